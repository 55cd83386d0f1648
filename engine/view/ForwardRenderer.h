#pragma once
// The forward drawing strategy: clears the view, draws the scene in one pass with automatic clearing off (so a
// background shader drawn first would stay), and turns automatic clearing back on.

#include "engine/render/GlRenderer.h"

namespace korvanix {

class ForwardRenderer {
public:
    explicit ForwardRenderer(render::GlRenderer& gl) : mGl(gl) {}
    void render(render::Scene& scene, render::Camera& camera);

private:
    render::GlRenderer& mGl;
};

} // namespace korvanix
