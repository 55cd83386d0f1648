#pragma once
// The small on-screen panel of per-frame counters (frame rate, frame time, draw calls, triangles, programs,
// geometries, textures), drawn over the finished picture in the top-left corner with a built-in bitmap font.
// GL objects are made on first use; the GL renderer's state cache must be reset after drawing. Main thread.

#include "engine/core/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvanix {

class DrawingSurface;

class StatisticsOverlay {
public:
    StatisticsOverlay() = default;
    ~StatisticsOverlay();
    StatisticsOverlay(const StatisticsOverlay&) = delete;
    StatisticsOverlay& operator=(const StatisticsOverlay&) = delete;

    // The panel's text for a statistics record, one line per group.
    static std::vector<std::string> linesFor(const Value& info);
    void draw(DrawingSurface& surface, const Value& info);

private:
    bool ensureProgram();
    uint32_t mProgram = 0;
    uint32_t mVao = 0;
    uint32_t mBuffer = 0;
    int mScaleLocation = -1;
    bool mFailed = false;
    std::vector<float> mVertices;
};

} // namespace korvanix
