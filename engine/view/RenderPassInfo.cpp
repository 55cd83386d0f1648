/*
 * Builds and adapts the per-frame pass record. The constructor checks its three inputs and copies
 * the options. setResolution keeps the aspect in step with the size, and setCamera pushes that
 * aspect into a perspective camera. The with... methods apply those setters to a copy and leave
 * the original record unchanged.
 */
#include "engine/view/RenderPassInfo.h"

#include "engine/core/Exceptions.h"
#include "engine/render/scene/PerspectiveCamera.h"

#include <stdexcept>

namespace korvanix {

RenderPassInfo::RenderPassInfo(scene::SceneGraphCollection* collection, std::shared_ptr<render::Camera> cam,
                               const RenderOptions* options) {
    require(collection != nullptr, "Need a sceneGraphCollection to construct RenderPassInfo");
    require(cam != nullptr, "Need a camera to construct RenderPassInfo");
    require(options != nullptr, "Need a renderOptions object to construct RenderPassInfo");
    sceneGraphCollection = collection;
    camera = std::move(cam);
    // The options are copied by value, so later changes to the caller's object do not reach this
    // record.
    renderOptions = *options;
}

void RenderPassInfo::setResolution(double width, double height) {
    require(width >= 0 && height >= 0, "Resolution can not be negative!");
    resolutionX = width;
    resolutionY = height;
    // For example, 1920 x 1080 gives about 1.778, and a height of 0 gives 1 instead of a division
    // by zero.
    aspect = height == 0 ? 1 : width / height;
}

void RenderPassInfo::setCamera(std::shared_ptr<render::Camera> cam) {
    camera = std::move(cam);
    if (auto* perspective = dynamic_cast<render::PerspectiveCamera*>(camera.get())) {
        // The projection matrix is rebuilt only when the aspect really differs. Copies of the
        // record share the camera object, so the new aspect is seen by every holder of that
        // camera.
        if (perspective->aspect() != aspect) {
            perspective->setAspect(aspect);
            perspective->updateProjectionMatrix();
        }
    }
}

RenderPassInfo RenderPassInfo::withOptions(const RenderOptions& options) const {
    RenderPassInfo copy = *this;
    copy.renderOptions = options;
    return copy;
}

RenderPassInfo RenderPassInfo::withResolution(double width, double height) const {
    RenderPassInfo copy = *this;
    copy.setResolution(width, height);
    return copy;
}

RenderPassInfo RenderPassInfo::withCamera(std::shared_ptr<render::Camera> cam) const {
    RenderPassInfo copy = *this;
    copy.setCamera(std::move(cam));
    return copy;
}

RenderPassInfo RenderPassInfo::withCameraAndResolution(std::shared_ptr<render::Camera> cam, double width,
                                                       double height) const {
    RenderPassInfo copy = *this;
    // The resolution is set before the camera so that a perspective camera takes the new aspect,
    // not the one the copy inherited.
    copy.setResolution(width, height);
    copy.setCamera(std::move(cam));
    return copy;
}

} // namespace korvanix
