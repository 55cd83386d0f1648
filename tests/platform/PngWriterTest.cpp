/*
 * Tests the PNG writer. A fixture gives each test a fresh temporary directory and removes it
 * afterwards. `load` reads a written file back with stb_image, forced to four channels, so it can
 * be compared byte for byte with the `RgbaImage` that was written. One test round-trips a pattern,
 * one feeds bad paths and sizes and expects a prefixed error and no file, and one draws on a
 * headless GL surface, reads it back and saves it as a screenshot.
 */
#include "engine/platform/HeadlessSurface.h"
#include "engine/platform/PngWriter.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace korvanix {
namespace {

namespace fs = std::filesystem;

class PngWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and the test name make the directory name differ between tests and runs.
        // Removing it first clears anything an interrupted earlier run left behind.
        mDirectory = fs::temp_directory_path() /
                     ("korvanix-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDirectory);
        fs::create_directories(mDirectory);
    }
    void TearDown() override { fs::remove_all(mDirectory); }

    // Reads a PNG back as RGBA.
    static RgbaImage load(const fs::path& path) {
        int width = 0, height = 0, channels = 0;
        // The last argument asks stb for RGBA whatever the file holds, so a PNG saved without
        // alpha still yields width*height*4 bytes.
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
        RgbaImage image;
        // An unreadable file gives an empty image of size zero, which the callers' width checks
        // then fail on.
        if (!data) return image;
        image.width = width;
        image.height = height;
        image.pixels.assign(data, data + size_t(width) * size_t(height) * 4);
        stbi_image_free(data);
        return image;
    }

    fs::path mDirectory;
};

TEST_F(PngWriterTest, RoundTripsEveryByteIncludingAlpha) {
    RgbaImage image{7, 5, {}};
    // i*37+11 wraps modulo 256 (11, 48, 85, ...), so every channel, alpha included, gets varied
    // values; premultiplying or dropping alpha would change them.
    for (int i = 0; i < 7 * 5 * 4; ++i) image.pixels.push_back(static_cast<uint8_t>(i * 37 + 11));
    auto path = mDirectory / "pattern.png";
    ASSERT_EQ(writePng(path.string(), image), "");
    RgbaImage back = load(path);
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    EXPECT_TRUE(back.pixels == image.pixels);
}

TEST_F(PngWriterTest, FailuresNameThePathAndLeaveNoFile) {
    std::vector<uint8_t> pixels(4 * 4 * 4, 128);
    struct Case {
        fs::path path;
        int width, height;
        size_t bytes;
    };
    // Each case must fail: a missing parent folder, a path that is a directory, one byte fewer
    // than 4*4*4, zero width, and negative height.
    const Case cases[] = {
        {mDirectory / "missing-folder" / "shot.png", 4, 4, pixels.size()},
        {mDirectory, 4, 4, pixels.size()}, // a directory, not a file
        {mDirectory / "short.png", 4, 4, pixels.size() - 1},
        {mDirectory / "zero.png", 0, 4, 0},
        {mDirectory / "negative.png", 4, -4, pixels.size()},
    };
    for (const auto& c : cases) {
        std::string error = writePng(c.path.string(), c.width, c.height, {pixels.data(), c.bytes});
        EXPECT_TRUE(error.starts_with("Failed to write PNG '" + c.path.string() + "': ")) << error;
        // The directory case is skipped because that directory exists both before and after the
        // call.
        if (c.path != mDirectory) {
            EXPECT_FALSE(fs::exists(c.path)) << c.path;
        }
    }
}

// The --screenshot path end to end: draw, read back, write, read the file.
TEST_F(PngWriterTest, ScreenshotOfAHeadlessSurface) {
    std::unique_ptr<HeadlessSurface> surface;
    try {
        surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{40, 30, true});
    } catch (const HeadlessSurfaceError& error) {
        // HeadlessSurfaceTest tells a missing EGL from a broken surface; here only the PNG matters.
        GTEST_SKIP() << error.what();
    }
    surface->beginFrame();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // GL's scissor origin is the bottom-left, so y 20 to 29 of a 30-row surface are the top 10
    // rows.
    glScissor(0, 20, 40, 10); // the top 10 rows
    glClearColor(1, 0.5f, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    RgbaImage image = surface->readPixels();
    auto path = mDirectory / "screenshot.png";
    ASSERT_EQ(writePng(path.string(), image), "");
    RgbaImage back = load(path);
    ASSERT_EQ(back.width, 40);
    ASSERT_EQ(back.height, 30);
    EXPECT_TRUE(back.pixels == image.pixels);
    // `readPixels` must put the top row first, since byte 0 has to lie in the orange band; green
    // 0.5 may come out as 127 or 128, hence the tolerance of 1.
    EXPECT_EQ(back.pixels[0], 255);                      // top-left: orange
    EXPECT_NEAR(back.pixels[1], 128, 1);
    // (29*40+39)*4 = 4796 is the red byte of the last pixel of the bottom row, outside the
    // scissor, so it stays black with opaque alpha.
    EXPECT_EQ(back.pixels[(29 * 40 + 39) * 4], 0);       // bottom-right: black
    EXPECT_EQ(back.pixels[(29 * 40 + 39) * 4 + 3], 255);
}

} // namespace
} // namespace korvanix
