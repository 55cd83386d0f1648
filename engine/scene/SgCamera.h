#pragma once
// "Camera": a perspective or orthographic camera placed by its container. In "Look at" mode the camera turns
// towards the LookAt point (world space, with UpVector) every update; in "Free" mode the Transform's rotation
// holds. Cullmode lists the layers the camera does not see. A camera that is active when created joins the
// engine's camera list (the first one is the initial active camera).

#include "engine/render/scene/Camera.h"
#include "engine/scene/SgItem.h"

namespace korvanix::scene {

class SgCamera : public SgItem {
public:
    std::string getType() const override { return "Camera"; }
    Promise<void> create() override;
    bool updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    // Places the container by Mode (see above); the given record is ignored: the fields decide.
    void setTransform(const Value& transform) override;
    void update(double deltaMs) override;
    void destroy(bool withChildren, bool recreating) override;

    // The camera (null before creation).
    std::shared_ptr<render::Camera> camera() const { return mCamera; }

protected:
    friend class SgItem;
    using SgItem::SgItem;

private:
    void applyCullMode();
    void applyCameraTransform();

    std::shared_ptr<render::Camera> mCamera;
};

} // namespace korvanix::scene
