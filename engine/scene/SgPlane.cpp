#include "engine/scene/SgPlane.h"

#include "engine/render/scene/PlaneGeometry.h"

namespace korvanix::scene {

render::BufferGeometry SgPlane::buildGeometry() const {
    // A block without these fields gets 1 for each.
    return render::PlaneGeometry::create(number("Width", 1), number("Height", 1), number("WidthSegments", 1),
                                         number("HeightSegments", 1));
}

} // namespace korvanix::scene
