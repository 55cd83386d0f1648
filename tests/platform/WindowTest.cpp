/*
 * Tests the window. Its generated 32x32 RGBA icon must be a disc on transparency. When a display
 * is present, the window must open with the expected title, size, flags and GL version, then
 * clear, read back and present a frame.
 */
#include "engine/platform/Window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace korvanix {
namespace {

TEST(WindowTest, IconIsAPlanetOnTransparency) {
    auto icon = makeWindowIcon();
    // 32*32 pixels of 4 bytes each; alpha is byte 3 of each pixel, as the `alpha` lambda indexes
    // it.
    static_assert(sizeof(icon) == 4096);
    auto alpha = [&](int x, int y) { return icon[(size_t(y) * 32 + size_t(x)) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(31, 0), 0);
    EXPECT_EQ(alpha(0, 31), 0);
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 16), 255);
    int opaque = 0;
    for (int i = 3; i < 4096; i += 4) opaque += icon[size_t(i)] == 255;
    // Of the 1024 pixels, between 300 and 1000 must be fully opaque: the disc is neither a speck
    // nor a filled square.
    EXPECT_GT(opaque, 300);
    EXPECT_LT(opaque, 1000);
}

// Needs a display (an X server or Wayland compositor); headless CI skips it.
TEST(WindowTest, OpensTheGameWindowWithAContext) {
    // Probing video init before building `Window` turns a missing display into a skip rather than
    // a failure; the probe is quit again right away.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    Window window;
    EXPECT_STREQ(SDL_GetWindowTitle(window.sdlWindow()), "Quorrin");
    EXPECT_EQ(window.width(), 1280);
    EXPECT_EQ(window.height(), 720);
    EXPECT_GE(window.pixelRatio(), 1.0);
    EXPECT_LE(window.pixelRatio(), 2.0);
    EXPECT_TRUE(SDL_GetWindowFlags(window.sdlWindow()) & SDL_WINDOW_RESIZABLE);
    EXPECT_EQ(SDL_EventState(SDL_DROPFILE, SDL_QUERY), SDL_IGNORE);
    EXPECT_EQ(window.defaultFramebuffer(), 0u);
    // The thresholds 43 and 30 require GL 4.3 on desktop and GLES 3.0.
    EXPECT_GE(window.glInfo().versionNumber, window.glInfo().gles ? 30 : 43) << window.glInfo().version;

    window.beginFrame();
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    RgbaImage image = window.readPixels();
    // The image is compared with the drawable size, not `width()`, because the pixel ratio may be
    // above 1.
    ASSERT_EQ(image.width, window.drawableWidth());
    ASSERT_EQ(image.height, window.drawableHeight());
    // A green clear gives green 255 and red 0 in the first pixel.
    EXPECT_EQ(image.pixels[1], 255);
    EXPECT_EQ(image.pixels[0], 0);
    window.present();
}

} // namespace
} // namespace korvanix
