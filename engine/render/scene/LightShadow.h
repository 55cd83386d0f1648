#pragma once
// Shadow settings of one light and the camera its shadow map is drawn with (three's LightShadow and its
// directional, spot and point variants). The shadow map itself belongs to the renderer.

#include "engine/render/scene/Frustum.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/RenderTarget.h"

#include <glm/vec2.hpp>

#include <memory>

namespace korvanix::render {

class Light;

class LightShadow {
public:
    enum class Kind { Directional, Spot, Point };

    explicit LightShadow(Kind kind);

    Kind kind() const { return mKind; }
    Camera& camera() { return *mCamera; }
    const Camera& camera() const { return *mCamera; }

    double intensity = 1;
    double bias = 0;
    double normalBias = 0;
    double radius = 1;
    int blurSamples = 8;
    glm::dvec2 mapSize = glm::dvec2(512, 512);
    bool autoUpdate = true;
    bool needsUpdate = false;
    // Spot lights only: the share of the cone the shadow camera covers, and an extra aspect factor.
    double focus = 1;
    double aspect = 1;

    // World to shadow-map texture coordinates (bias matrix x projection x view of the shadow camera).
    const Mat4& matrix() const { return mMatrix; }
    const Frustum& frustum() const { return mFrustum; }

    // Places the shadow camera at the light, looking at its target, and recomputes the matrix and frustum. Spot
    // lights first fit the camera's field of view to the cone and its far plane to the light's distance.
    void updateMatrices(const Light& light);
    // Point lights: turns the camera to cube face 0..5 (+x, -x, +y, -y, +z, -z, in GL's cube-map orientation),
    // sets the far plane to the light's distance when it has one, and makes the matrix the translation from the
    // light, which the shaders turn into the direction to look up.
    void updatePointFace(const Light& light, int face);

    // The shadow map (and for VSM the blur pass's intermediate) the renderer draws into; made on first use.
    std::shared_ptr<RenderTarget> map;
    std::shared_ptr<RenderTarget> mapPass;

private:
    Kind mKind;
    std::unique_ptr<Camera> mCamera;
    Mat4 mMatrix = Mat4(1.0);
    Frustum mFrustum;
};

} // namespace korvanix::render
