#pragma once
// What the renderer shows besides the scene: editing aids (wireframe, grid, axes, normals, helpers) and the
// scene background. Options arrive as partial records; the missing keys are filled with one of two default
// sets, and play runs with its own fixed set (aids off, background on).

#include "engine/core/Value.h"

namespace korvanix {

struct RenderOptions {
    bool showWireframe = false;
    bool showGrid = true;
    bool showAxes = true;
    bool showNormals = false;
    bool showHelpers = true;
    bool showBackground = true;

    // Missing keys: wireframe false, grid true, axes true, background true, normals false, helpers true.
    static RenderOptions set(const Value& partial);
    // As the renderer's setRenderOptions fills them: the same, but background false.
    static RenderOptions forRenderer(const Value& partial);
    // During play: every aid off, background on.
    static RenderOptions forPlay();

    Value toValue() const;
    bool operator==(const RenderOptions&) const = default;
};

} // namespace korvanix
