/*
 * Group item: recreation just applies the Transform field to its container.
 */
#include "engine/scene/SgGroup.h"

namespace korvanix::scene {

Promise<void> SgGroup::create() {
    return recreateObject([this]() -> Promise<void> {
        applyTransformField();
        return Promise<void>::resolved();
    });
}

} // namespace korvanix::scene
