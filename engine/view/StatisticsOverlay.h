#pragma once
// The small on-screen panel of per-frame counters (frame rate, frame time, draw calls, triangles, programs,
// geometries, textures), drawn over the finished picture in the top-left corner with a built-in bitmap font.
// GL objects are made on first use; the GL renderer's state cache must be reset after drawing. Main thread.

#include "engine/core/Value.h"
#include "engine/view/OverlayPainter.h"

#include <string>
#include <vector>

namespace korvanix {

class DrawingSurface;

class StatisticsOverlay {
public:
    // The panel's text for a statistics record, one line per group.
    static std::vector<std::string> linesFor(const Value& info);
    void draw(DrawingSurface& surface, const Value& info);

private:
    OverlayPainter mPainter{"statistics overlay"};
};

} // namespace korvanix
