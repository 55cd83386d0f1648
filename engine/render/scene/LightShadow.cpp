/*
 * Creates the shadow camera suited to each light kind. It then recomputes, per frame, the shadow
 * matrix and frustum from the light's world position and target. updateMatrices serves directional
 * and spot shadows. updatePointFace is called once per cube face for point shadows, and each call
 * overwrites the camera, matrix and frustum left by the previous face.
 */
#include "engine/render/scene/LightShadow.h"

#include "engine/render/scene/Lights.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <numbers>

namespace korvanix::render {

LightShadow::LightShadow(Kind kind) : mKind(kind) {
    switch (kind) {
    // Directional shadows get a 10 x 10 orthographic box. The perspective cameras take a field of
    // view in degrees, 90 for point lights so that six faces cover the sphere.
    case Kind::Directional: mCamera = std::make_unique<OrthographicCamera>(-5, 5, 5, -5, 0.5, 500); break;
    case Kind::Spot: mCamera = std::make_unique<PerspectiveCamera>(50, 1, 0.5, 500); break;
    case Kind::Point: mCamera = std::make_unique<PerspectiveCamera>(90, 1, 0.5, 500); break;
    }
}

void LightShadow::updateMatrices(const Light& light) {
    // Both checks back the static casts below.
    if (mKind == Kind::Spot && light.type() == LightType::Spot) {
        const auto& spot = static_cast<const SpotLight&>(light);
        auto& camera = static_cast<PerspectiveCamera&>(*mCamera);
        // The cone half-angle in radians is doubled and converted to degrees, then scaled by
        // focus. For example, angle π/6 with focus 1 gives 60.
        const double fov = 180 / std::numbers::pi * 2 * spot.angle() * focus;
        // A 1024 x 512 map with aspect 1 gives 2.
        const double cameraAspect = (mapSize.x / mapSize.y) * aspect;
        // A distance of 0 keeps the camera's current far plane.
        const double farPlane = spot.distance() != 0 ? spot.distance() : camera.farPlane();
        // The projection is rebuilt only when one of the three values changed.
        if (fov != camera.fov() || cameraAspect != camera.aspect() || farPlane != camera.farPlane()) {
            camera.setFov(fov);
            camera.setAspect(cameraAspect);
            camera.setFarPlane(farPlane);
            camera.updateProjectionMatrix();
        }
    }

    mCamera->setPosition(matrixPosition(light.matrixWorld()));
    const Node* target = light.target();
    mCamera->lookAt(target != nullptr ? matrixPosition(target->matrixWorld()) : Vec3(0.0));
    // This must run before projScreen, so that matrixWorldInverse reflects the new position and
    // orientation.
    mCamera->updateMatrixWorld();

    const Mat4 projScreen = multiplyMatrices(mCamera->projectionMatrix(), mCamera->matrixWorldInverse());
    mFrustum.setFromProjectionMatrix(projScreen, mCamera->reversedDepth());

    // Clip space to texture space: x, y (and z unless depth is reversed) from [-1, 1] to [0, 1].
    Mat4 bias(0.0);
    double* b = glm::value_ptr(bias);
    b[0] = 0.5;
    b[5] = 0.5;
    b[10] = mCamera->reversedDepth() ? 1.0 : 0.5;
    b[12] = 0.5;
    b[13] = 0.5;
    b[14] = mCamera->reversedDepth() ? 0.0 : 0.5;
    b[15] = 1;
    mMatrix = multiplyMatrices(bias, projScreen);
}

void LightShadow::updatePointFace(const Light& light, int face) {
    static const Vec3 kDirections[6] = {Vec3(1, 0, 0),  Vec3(-1, 0, 0), Vec3(0, 1, 0),
                                        Vec3(0, -1, 0), Vec3(0, 0, 1),  Vec3(0, 0, -1)};
    static const Vec3 kUps[6] = {Vec3(0, -1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1),
                                 Vec3(0, 0, -1), Vec3(0, -1, 0), Vec3(0, -1, 0)};
    auto& camera = static_cast<PerspectiveCamera&>(*mCamera);
    double farPlane = camera.farPlane();
    // Only point lights supply a distance here; other lights keep the camera's far plane.
    if (light.type() == LightType::Point) {
        const double distance = static_cast<const PointLight&>(light).distance();
        if (distance != 0) farPlane = distance;
    }
    if (farPlane != camera.farPlane()) {
        camera.setFarPlane(farPlane);
        camera.updateProjectionMatrix();
    }
    const Vec3 position = matrixPosition(light.matrixWorld());
    // An out-of-range face is clamped, so 7 turns the camera to face 5 (-z).
    const int f = std::clamp(face, 0, 5);
    camera.setPosition(position);
    camera.setUp(kUps[f]);
    camera.lookAt(position + kDirections[f]);
    camera.updateMatrixWorld();

    mMatrix = Mat4(1.0);
    // Column 3 holds the translation, so the matrix maps a world point to its offset from the
    // light.
    mMatrix[3] = Vec4(-position, 1.0);

    const Mat4 projScreen = multiplyMatrices(camera.projectionMatrix(), camera.matrixWorldInverse());
    mFrustum.setFromProjectionMatrix(projScreen, camera.reversedDepth());
}

} // namespace korvanix::render
