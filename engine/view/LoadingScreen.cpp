/*
 * Lays out and paints the start-up progress screen and the start-up failure screen with the
 * overlay painter, clearing to the dark background on each draw. layoutFor and caption need no
 * surface, so the bar geometry and the percentage text can be computed alone. drawProgress places
 * the title above the bar and the caption beneath it.
 */
#include "engine/view/LoadingScreen.h"

#include "engine/core/Logger.h"
#include "engine/platform/DrawingSurface.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace korvanix {

namespace {

constexpr float kBackground[4] = {0.06f, 0.07f, 0.09f, 1};
constexpr float kTitleColour[4] = {0.94f, 0.95f, 0.96f, 1};
constexpr float kCaptionColour[4] = {0.62f, 0.66f, 0.70f, 1};
constexpr float kTrackColour[4] = {0.18f, 0.20f, 0.24f, 1};
constexpr float kFillColour[4] = {0.12f, 0.67f, 0.75f, 1};
constexpr float kFailureColour[4] = {1.0f, 0.45f, 0.40f, 1};
constexpr float kMessageColour[4] = {0.90f, 0.91f, 0.93f, 1};

constexpr float kFontHeight = OverlayPainter::kFontHeight;
constexpr float kFontAdvance = OverlayPainter::kFontAdvance;
constexpr float kMargin = 24;

} // namespace

LoadingScreen::Layout LoadingScreen::layoutFor(int width, int height) {
    Layout layout;
    // Example at 800x600: the bar is 480 by 10 at x 160 and y 300, and the caption starts at 322.
    layout.barWidth = std::max(1.0f, std::min(float(width) * 0.6f, 480.0f));
    layout.barHeight = std::clamp(float(height) / 60, 4.0f, 12.0f);
    layout.barX = std::floor((float(width) - layout.barWidth) / 2);
    layout.barY = std::floor(float(height) / 2);
    layout.captionY = layout.barY + layout.barHeight + 12;
    return layout;
}

std::string LoadingScreen::caption(double percent) {
    // NaN and infinities show 0, and 99.9 shows 99.
    const double shown = std::isfinite(percent) ? std::clamp(std::floor(percent), 0.0, 100.0) : 0.0;
    return fmt::format("Loading {:.0f}%", shown);
}

void LoadingScreen::drawProgress(DrawingSurface& surface, std::string_view title, double percent) {
    const int width = surface.width(), height = surface.height();
    const Layout layout = layoutFor(width, height);
    mPainter.clear();

    if (!title.empty()) {
        // As large as four font pixels a pixel, smaller when the name would not fit the width.
        const float natural = std::max(OverlayPainter::textWidth(title), 1.0f);
        // Example: 800 wide with a title 100 font pixels long gives floor(752 / 100) = 7, clamped
        // to 4.
        const float scale = std::clamp(std::floor((float(width) - 2 * kMargin) / natural), 1.0f, 4.0f);
        const float x = std::floor((float(width) - natural * scale) / 2);
        const float y = layout.barY - 24 - kFontHeight * scale;
        mPainter.addText(x, y, scale, title, kTitleColour);
    }

    // The bar uses the unrounded percentage, so 45.6 fills 45.6% of the bar while the caption
    // reads 45%.
    const double shown = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    mPainter.addRect(layout.barX, layout.barY, layout.barX + layout.barWidth, layout.barY + layout.barHeight, kTrackColour);
    // The fill is rounded to whole pixels, and nothing is drawn when it rounds to 0.
    const float filled = std::round(layout.barWidth * float(shown / 100));
    if (filled > 0) mPainter.addRect(layout.barX, layout.barY, layout.barX + filled, layout.barY + layout.barHeight, kFillColour);

    const std::string text = caption(percent);
    const float captionScale = 2;
    mPainter.addText(std::floor((float(width) - OverlayPainter::textWidth(text) * captionScale) / 2), layout.captionY, captionScale, text,
            kCaptionColour);
    mPainter.draw(surface, kBackground);
}

void LoadingScreen::drawFailure(DrawingSurface& surface, std::string_view title, std::string_view message) {
    const int width = surface.width(), height = surface.height();
    mPainter.clear();
    // Large text where the window has room for it; a narrow window still shows every word.
    const float scale = width >= 640 ? 2 : 1;
    float y = kMargin * 2;
    // The heading is one scale step larger than the text below it.
    mPainter.addText(kMargin, y, scale + 1, "The game could not start", kFailureColour);
    y += (kFontHeight + 6) * (scale + 1);
    if (!title.empty()) {
        mPainter.addText(kMargin, y, scale, title, kTitleColour);
        y += (kFontHeight + 6) * scale;
    }
    y += 8;
    // Characters per line: the usable width divided by one scaled glyph advance, at least 1.
    const auto maxChars = size_t(std::max(1.0f, (float(width) - 2 * kMargin) / (kFontAdvance * scale)));
    const float lineHeight = 12 * scale;
    for (const std::string& line : OverlayPainter::wrap(message, maxChars)) {
        // Lines that would fall off the bottom are left out; the log has the whole message.
        if (y + lineHeight > float(height)) break;
        mPainter.addText(kMargin, y, scale, line, kMessageColour);
        y += lineHeight;
    }
    mPainter.draw(surface, kBackground);
}

} // namespace korvanix
