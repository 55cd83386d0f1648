#pragma once
// Builds a parity scene description with the native renderer's scene classes, the way reference-page.mjs builds
// it with three.js: renderer settings, a Scene with background and environment, lights (with their targets in
// the scene and their shadow settings), meshes sharing geometries and materials as the description says, and
// the camera. Main thread; the renderer's context is used to pre-filter an environment.

#include "engine/render/GlRenderer.h"
#include "engine/render/scene/Camera.h"
#include "engine/render/scene/RenderTarget.h"
#include "engine/render/scene/Scene.h"
#include "tests/parity/support/SceneDescription.h"

#include <memory>

namespace korvanix::parity {

struct BuiltScene {
    std::shared_ptr<render::Scene> scene;
    std::shared_ptr<render::Camera> camera;
    // The pre-filtered environment's target, which owns the scene's environment texture.
    std::shared_ptr<render::RenderTarget> environment;
};

// Sets the description's tone mapping, exposure, output colour space and shadow map settings on `renderer` and
// builds the scene and camera.
BuiltScene buildScene(const SceneDescription& description, render::GlRenderer& renderer);

} // namespace korvanix::parity
