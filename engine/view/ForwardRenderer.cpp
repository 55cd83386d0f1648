/*
 * Clears once, then draws the scene with automatic clearing suspended.
 */
#include "engine/view/ForwardRenderer.h"

#include "engine/render/scene/Scene.h"

namespace korvanix {

void ForwardRenderer::render(render::Scene& scene, render::Camera& camera) {
    mGl.clear();
    mGl.autoClear = false;
    // Its destructor restores automatic clearing even if render throws.
    struct RestoreAutoClear {
        render::GlRenderer& gl;
        ~RestoreAutoClear() { gl.autoClear = true; }
    } restore{mGl};
    mGl.render(scene, camera);
}

} // namespace korvanix
