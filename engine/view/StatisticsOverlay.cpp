/*
 * Turns a statistics record into three fixed lines of text, sizes a translucent backing rectangle
 * from the widest line, and refills the painter with that rectangle and the text on every call
 * before drawing it. Nothing from the previous frame is kept, so each draw reflects only the
 * record passed in.
 */
#include "engine/view/StatisticsOverlay.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvanix {

namespace {
constexpr float kScale = 2;      // the font's 6-pixel cells, doubled
constexpr float kMargin = 6;     // layout pixels around the text
// Each line advances 12 × 2 = 24 layout pixels.
constexpr float kLineHeight = 12;
} // namespace

std::vector<std::string> StatisticsOverlay::linesFor(const Value& info) {
    // A key that is missing or not a number prints as 0 rather than failing, so a partial record
    // still gives all three lines.
    auto number = [&](const char* key) { return info.get(key).isNumber() ? info.get(key).asNumber() : 0.0; };
    return {
        fmt::format("{:.0f} FPS  {:.2f} ms", number("fps"), number("frameMs")),
        fmt::format("calls {:.0f}  triangles {:.0f}", number("calls"), number("triangles")),
        fmt::format("programs {:.0f}  geometries {:.0f}  textures {:.0f}", number("programs"), number("geometries"),
                    number("textures")),
    };
}

void StatisticsOverlay::draw(DrawingSurface& surface, const Value& info) {
    const std::vector<std::string> lines = linesFor(info);
    float widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, OverlayPainter::textWidth(line));
    mPainter.clear();
    // Example: with three lines and a widest measured text width of 100, the box is 100 × 2 + 12 =
    // 212 wide and 3 × 24 + 6 = 78 high.
    mPainter.addRect(0, 0, widest * kScale + 2 * kMargin, float(lines.size()) * kLineHeight * kScale + kMargin,
                     {0, 0, 0.1f, 0.7f});
    for (size_t i = 0; i < lines.size(); ++i)
        mPainter.addText(kMargin, kMargin + float(i) * kLineHeight * kScale, kScale, lines[i], {1, 1, 1, 1});
    mPainter.draw(surface);
}

} // namespace korvanix
