/*
 * Tests the loading and failure screens in two ways. The pure helpers, line wrapping and the
 * percentage caption, are checked against literal tables. The drawing calls are checked by
 * rendering into a 640 by 360 off-screen surface and reading the pixels back. Drawn frames are
 * judged by colour samples taken at positions from LoadingScreen::layoutFor and by counts of
 * bright pixels in rectangles, so no check depends on exact glyph shapes. Each drawing test calls
 * beginFrame before drawing and readPixels after.
 */
#include "engine/view/LoadingScreen.h"

#include "engine/platform/HeadlessSurface.h"
#include "engine/platform/PngWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace korvanix {
namespace {

TEST(LoadingScreen, WrapsAtSpacesAndLineBreaksAndSplitsWordsLongerThanALine) {
    struct Case {
        std::string text;
        size_t maxChars;
        std::vector<std::string> lines;
    };
    // The cases show that a word wider than the limit is cut at exactly maxChars characters, and
    // that an empty line between two line breaks is kept as an empty string.
    const std::vector<Case> cases = {
        {"short", 10, {"short"}},
        {"one two three four", 9, {"one two", "three", "four"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"first\n\nthird line", 20, {"first", "", "third line"}},
        {"", 5, {""}},
        {"a b", 0, {"a", "b"}}, // a width below one character still makes progress
    };
    for (const Case& c : cases) EXPECT_EQ(OverlayPainter::wrap(c.text, c.maxChars), c.lines) << c.text;
}

TEST(LoadingScreen, CaptionShowsWholePercentsAndOneHundredOnlyWhenComplete) {
    EXPECT_EQ(LoadingScreen::caption(0), "Loading 0%");
    // 99.7 shows that the caption truncates rather than rounds, so 100% appears only for a
    // complete load; 250 is clamped and NaN reads as 0.
    EXPECT_EQ(LoadingScreen::caption(99.7), "Loading 99%");
    EXPECT_EQ(LoadingScreen::caption(100), "Loading 100%");
    EXPECT_EQ(LoadingScreen::caption(250), "Loading 100%");
    EXPECT_EQ(LoadingScreen::caption(std::numeric_limits<double>::quiet_NaN()), "Loading 0%");
}

struct Rgb {
    int r, g, b;
};

Rgb pixel(const RgbaImage& image, int x, int y) {
    // Pixels are row-major RGBA, four bytes each; alpha is dropped.
    const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

// Integer weights 3, 6 and 1 over 10 approximate brightness: white gives 255, while pure blue at
// 255 gives only 25, below the threshold of 100 used below.
int luma(Rgb c) { return (c.r * 3 + c.g * 6 + c.b) / 10; }

// Pixels of the rectangle [x0, x1) × [y0, y1) brighter than the background (text, in these screens).
int brightPixels(const RgbaImage& image, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (luma(pixel(image, x, y)) > 100) ++count;
    return count;
}

// Allows 3 levels per channel, so that nearby samples of one flat colour compare equal.
bool near(Rgb actual, Rgb expected) {
    return std::abs(actual.r - expected.r) <= 3 && std::abs(actual.g - expected.g) <= 3 &&
           std::abs(actual.b - expected.b) <= 3;
}

class LoadingScreenDrawing : public ::testing::Test {
protected:
    static constexpr int kWidth = 640, kHeight = 360;
    HeadlessSurface surface{HeadlessSurfaceOptions{kWidth, kHeight, false}};
    LoadingScreen screen;
};

TEST_F(LoadingScreenDrawing, ShowsTheProjectNameAboveABarFilledToThePercentage) {
    surface.beginFrame();
    screen.drawProgress(surface, "Marble Run", 40);
    const RgbaImage image = surface.readPixels();
    const LoadingScreen::Layout layout = LoadingScreen::layoutFor(kWidth, kHeight);
    // Samples the bar's middle row, so they stay clear of its top and bottom edges.
    const int barY = int(layout.barY + layout.barHeight / 2);
    const int barLeft = int(layout.barX), barRight = int(layout.barX + layout.barWidth);
    // This is where a 40 % fill should end; the samples 2 pixels on either side of it must match
    // the fill and the track respectively.
    const int fillEnd = barLeft + int(layout.barWidth * 0.4f);

    const Rgb fill = pixel(image, barLeft + 2, barY), track = pixel(image, barRight - 2, barY);
    EXPECT_GT(fill.b, 150) << "the filled part is teal";
    EXPECT_LT(track.b, 80) << "the rest is a dim track";
    EXPECT_TRUE(near(pixel(image, fillEnd - 2, barY), fill));
    EXPECT_TRUE(near(pixel(image, fillEnd + 2, barY), track));
    EXPECT_FALSE(near(pixel(image, barRight + 2, barY), track)) << "the bar ends where its layout says";

    // The name in large letters above the bar, the percentage below it, nothing at the bottom.
    EXPECT_GT(brightPixels(image, 0, int(layout.barY) - 70, kWidth, int(layout.barY) - 8), 400);
    EXPECT_GT(brightPixels(image, 0, int(layout.captionY), kWidth, int(layout.captionY) + 20), 50);
    EXPECT_EQ(brightPixels(image, 0, kHeight - 40, kWidth, kHeight), 0);

    // Setting this environment variable saves the frame as a PNG for checking by eye; the test
    // passes or fails the same either way.
    if (const char* out = std::getenv("KORVANIX_LOADING_SCREEN_PNG")) writePng(out, image);
}

TEST_F(LoadingScreenDrawing, AnEmptyBarWithoutAName) {
    surface.beginFrame();
    screen.drawProgress(surface, "", 0);
    const RgbaImage image = surface.readPixels();
    const LoadingScreen::Layout layout = LoadingScreen::layoutFor(kWidth, kHeight);
    const int barY = int(layout.barY + layout.barHeight / 2);
    // At 0 % the first and last pixels of the bar match, so no fill was drawn.
    EXPECT_TRUE(near(pixel(image, int(layout.barX) + 1, barY), pixel(image, int(layout.barX + layout.barWidth) - 2, barY)));
    EXPECT_EQ(brightPixels(image, 0, 0, kWidth, int(layout.barY) - 4), 0);
}

TEST_F(LoadingScreenDrawing, AFailureShowsItsWholeMessageWrappedInsideTheWindow) {
    // A long message of unbroken words and a non-ASCII name: wrapped inside the margins, nothing lost.
    std::string message = "Failed to run package 'game.pkg':";
    // Twelve repeats make a message of over 600 characters, far more than one line can hold.
    for (int i = 0; i < 12; ++i) message += " the header length runs past the end of the file";
    surface.beginFrame();
    screen.drawFailure(surface, "Caf\xc3\xa9 Racer", message);
    const RgbaImage image = surface.readPixels();

    EXPECT_GT(brightPixels(image, 0, 0, kWidth, 60), 0) << "the heading";
    // 12 repetitions of about 50 characters at 14 pixels each need several lines down the screen.
    EXPECT_GT(brightPixels(image, 0, 140, kWidth, 240), 300);
    // The rightmost 20 columns must stay dark, which shows every wrapped line ends inside the
    // right margin.
    EXPECT_EQ(brightPixels(image, kWidth - 20, 0, kWidth, kHeight), 0) << "text runs off the right edge";
    if (const char* out = std::getenv("KORVANIX_FAILURE_SCREEN_PNG")) writePng(out, image);
}

} // namespace
} // namespace korvanix
