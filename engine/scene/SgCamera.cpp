/*
 * Camera item: create() reads the fields once and, through recreateObject, builds a perspective or
 * orthographic camera as the item's render object, joining the services' camera list when Active.
 * applyCameraTransform places the container, and update() reruns it each tick so Look at mode
 * follows moving targets and parents. Field edits either patch projection values in place or
 * recreate the camera when Type changes.
 */
#include "engine/scene/SgCamera.h"

#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/scene/SceneServices.h"

namespace korvanix::scene {

namespace {

// The fallback is used both when the field is missing and when its value is not a number.
double numberField(const SgItem& item, const std::string& name, double fallback) {
    return item.getFieldValue(name, Value(fallback)).numberOr(fallback);
}

} // namespace

Promise<void> SgCamera::create() {
    // Keeps the item alive across the co_await below.
    auto self = shared_from_this();
    const std::string type = getFieldValue("Type", Value("Perspective")).stringOr("Perspective");
    const double fov = numberField(*this, "FieldOfView", 60);
    const double nearPlane = numberField(*this, "NearPlane", 0.1);
    const double farPlane = numberField(*this, "FarPlane", 1000);
    const double left = numberField(*this, "Left", -1), right = numberField(*this, "Right", 1);
    const double top = numberField(*this, "Top", -1), bottom = numberField(*this, "Bottom", 1);
    const bool active = getFieldValue("Active", Value(true)).truthy();

    // Values are captured now, so the build uses the fields as they were when create() began.
    auto build = [this, type, fov, nearPlane, farPlane, left, right, top, bottom, active]() -> Promise<void> {
        // Zero near and far planes become 0.01 and 1000, and a zero field of view becomes 60.
        const double zNear = nearPlane == 0 ? 0.01 : nearPlane;
        const double zFar = farPlane == 0 ? 1000 : farPlane;
        if (type == "Orthographic") {
            mCamera = std::make_shared<render::OrthographicCamera>(left, right, top, bottom, zNear, zFar);
        } else {
            // The renderer fits the aspect to the view every frame.
            mCamera = std::make_shared<render::PerspectiveCamera>(fov == 0 ? 60 : fov, 4.0 / 3.0, zNear, zFar);
        }
        mCamera->setName(getName());
        mCamera->updateProjectionMatrix();
        // The camera becomes the item's render object before applyCullMode, which applies the
        // layer mask to that object.
        mObject = mCamera;
        applyCullMode();
        // Active is read only here. destroy() removes the camera from the list, so a recreation
        // rejoins it only if Active is true at that time.
        if (active) mServices->addCamera(mCamera);
        return Promise<void>::resolved();
    };
    auto recreating = recreateObject(build);
    co_await recreating;
    // Skipped when the item was disposed while the build was pending.
    if (!mDisposed) applyCameraTransform();
}

// Cullmode lists hidden layers, so the mask is inverted: Cullmode [1] sets every bit but bit 1,
// and an empty or missing list leaves every layer visible.
void SgCamera::applyCullMode() { setLayers(getFieldValue("Cullmode", Value(Array{})), true); }

void SgCamera::setTransform(const Value&) { applyCameraTransform(); }

void SgCamera::applyCameraTransform() {
    const TransformRecord t = readTransform(getFieldValue("Transform"));
    if (getFieldValue("Mode", Value("Free")).stringOr("Free") == "Look at") {
        mContainer->setScale(t.scale);
        mContainer->setPosition(t.position);
        mContainer->updateMatrix();
        mContainer->updateWorldMatrix(true, false);
        // Refreshing the world matrix first makes eye the world position including every
        // ancestor's transform.
        const Vec3 eye = render::matrixPosition(mContainer->matrixWorld());
        const Vec3 target = readVector3(getFieldValue("LookAt"), Vec3(0.0));
        const Vec3 up = readVector3(getFieldValue("UpVector"), Vec3(0, 1, 0));
        // Cameras look down -z: three builds their rotation with eye and target in this order.
        Quat rotation = render::quaternionFromRotationMatrix(render::lookAtRotation(eye, target, up));
        if (render::Node* parent = mContainer->parent()) {
            const Quat parentWorld = parent->getWorldQuaternion();
            // lookAtRotation is in world space; premultiplying by the inverse parent world
            // rotation turns it into the local rotation the container stores.
            rotation = render::multiplyQuaternions(glm::inverse(parentWorld), rotation);
        }
        mContainer->setQuaternion(rotation);
        mContainer->updateMatrix();
    } else {
        mContainer->setScale(t.scale);
        mContainer->setPosition(t.position);
        mContainer->setQuaternion(t.rotation);
        mContainer->updateMatrix();
    }
    updateTransformChangesOnDescendants();
}

void SgCamera::update(double) { applyCameraTransform(); }

bool SgCamera::updateEvent(const std::string& field, const Value& value, const std::string&, const Value&) {
    auto* perspective = dynamic_cast<render::PerspectiveCamera*>(mCamera.get());
    auto* orthographic = dynamic_cast<render::OrthographicCamera*>(mCamera.get());
    if (field == "Type") {
        // A type change rebuilds the whole camera; the returned promise is not awaited.
        Promise<void> recreating = recreate();
        (void)recreating;
    } else if (field == "Cullmode") {
        applyCullMode();
    } else if (field == "Name") {
        if (mCamera) mCamera->setName(value.stringOr(""));
    } else if (field == "Mode" || field == "LookAt" || field == "UpVector" || field == "Transform") {
        applyCameraTransform();
    } else if (field == "FieldOfView" || field == "NearPlane" || field == "FarPlane") {
        // Returns true without effect when the camera is not perspective. A non-number value is
        // applied as 0, with no zero substitution as in create().
        if (!perspective) return true;
        const double v = value.numberOr(0);
        if (field == "FieldOfView") perspective->setFov(v);
        if (field == "NearPlane") perspective->setNearPlane(v);
        if (field == "FarPlane") perspective->setFarPlane(v);
        perspective->updateProjectionMatrix();
    } else if (field == "Left" || field == "Right" || field == "Top" || field == "Bottom") {
        // The renderer refits the orthographic projection to the view every frame.
        if (!orthographic) return true;
        const double v = value.numberOr(0);
        if (field == "Left") orthographic->setLeft(v);
        if (field == "Right") orthographic->setRight(v);
        if (field == "Top") orthographic->setTop(v);
        if (field == "Bottom") orthographic->setBottom(v);
    } else if (field == "Active") {
        // Only the editor's helper follows Active; the camera list keeps the camera.
    } else {
        return false;
    }
    return true;
}

void SgCamera::destroy(bool withChildren, bool recreating) {
    // Removal comes before the base destroy and the reset, while mCamera still points at the
    // registered camera; a rebuild goes through here too.
    if (mCamera) mServices->removeCamera(mCamera.get());
    SgItem::destroy(withChildren, recreating);
    mCamera.reset();
}

} // namespace korvanix::scene
