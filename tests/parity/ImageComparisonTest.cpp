/*
 * Checks the image-comparison and PNG helpers the parity tests rely on. Synthetic gradient
 * pictures with known changes are compared, and the mean squared error, PSNR, count of differing
 * pixels, largest difference and amplified difference picture are checked against values worked
 * out by hand. Further tests write PNG files into a fresh scratch directory per test, read them
 * back with readPng, and check the error messages for missing, non-PNG and truncated files. The
 * last test goes through ParityFiles::compare with a committed reference, checking both written
 * pictures and the rejection of wrong sizes and unknown scenes.
 */
#include "tests/parity/support/ImageComparison.h"
#include "tests/parity/support/ParityFiles.h"

#include "engine/platform/PngWriter.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

namespace korvanix::parity {
namespace {

// The directory is emptied first, so files left by an earlier run cannot make a check pass; each
// test passes its own name to get its own directory.
std::filesystem::path scratchDir(const std::string& test) {
    const auto dir = std::filesystem::path(KORVANIX_BIN_DIR) / "parity-scratch" / test;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A picture with structure in every channel, so a comparison that mixes up channels or rows shows.
RgbaImage gradient(int width, int height) {
    // Red runs 20..219 along x and green 20..219 along y, and blue mixes both into 20..219. No
    // sample is near 0 or 255, so the noise below (at most +12, at least -3) never wraps a
    // uint8_t: 219+12 = 231 and 20-3 = 17.
    RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(20 + (x * 200) / width);
            p[1] = uint8_t(20 + (y * 200) / height);
            p[2] = uint8_t((x * 7 + y * 13) % 200 + 20);
            p[3] = 255;
        }
    }
    return image;
}

TEST(ImageComparison, IdenticalPicturesHaveInfinitePsnrAndABlackDifference) {
    const RgbaImage image = gradient(37, 23);
    const ImageComparison c = compareImages(image, image);
    // With zero error the PSNR 10·log10(255²/0) is positive infinity.
    EXPECT_TRUE(std::isinf(c.psnr) && c.psnr > 0);
    EXPECT_EQ(c.meanSquaredError, 0);
    EXPECT_EQ(c.maxDifference, 0);
    EXPECT_EQ(c.differingPixels, 0u);
    ASSERT_EQ(c.difference.pixels.size(), image.pixels.size());
    for (size_t i = 0; i < c.difference.pixels.size(); i += 4) {
        // The three colour channels are ORed so one check covers each pixel; the difference
        // picture keeps alpha at 255 even where nothing differs.
        ASSERT_EQ(c.difference.pixels[i] | c.difference.pixels[i + 1] | c.difference.pixels[i + 2], 0) << i / 4;
        ASSERT_EQ(c.difference.pixels[i + 3], 255) << i / 4;
    }
}

// Noise of a known mean squared error gives 10 log10(255^2 / MSE).
TEST(ImageComparison, KnownNoiseGivesTheKnownPsnr) {
    // Each case pairs a way of changing samples with the figures it must produce; the error is
    // averaged over the 3·n colour samples only.
    struct Case {
        const char* name;
        // Changes sample c (0..2) of pixel i; returns the new value.
        std::function<int(size_t i, int c, int value)> noise;
        double mse;
        size_t differingPixels;
        int maxDifference;
    };
    // 40 × 30 = 1200 pixels, that is 3600 colour samples.
    const size_t n = 40 * 30;
    // Worked figures: ±3 on every sample gives 9; +10 on 600 pixels × 3 channels gives 180000/3600
    // = 50; +12 on the green of 300 pixels gives 300·144/3600 = 12; a single +1 gives 1/3600.
    const Case cases[] = {
        {"every sample +3 or -3 alternately", [](size_t i, int c, int v) { return (i + c) % 2 ? v + 3 : v - 3; }, 9.0, n, 3},
        {"half the pixels +10 in every channel", [](size_t i, int, int v) { return i % 2 ? v + 10 : v; }, 50.0, n / 2, 10},
        {"only green, +12 in a quarter of the pixels", [](size_t i, int c, int v) { return c == 1 && i % 4 == 0 ? v + 12 : v; },
         144.0 / 12.0, n / 4, 12},
        {"one sample off by 1", [](size_t i, int c, int v) { return i == 77 && c == 2 ? v + 1 : v; }, 1.0 / double(n * 3), 1, 1},
    };
    const RgbaImage expected = gradient(40, 30);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RgbaImage actual = expected;
        for (size_t i = 0; i < n; ++i) {
            // Only channels 0..2 are changed; alpha stays as in expected.
            for (int c = 0; c < 3; ++c) actual.pixels[i * 4 + c] = uint8_t(k.noise(i, c, expected.pixels[i * 4 + c]));
        }
        const ImageComparison r = compareImages(actual, expected);
        EXPECT_DOUBLE_EQ(r.meanSquaredError, k.mse);
        // 65025 is 255², the square of the largest sample value.
        EXPECT_NEAR(r.psnr, 10.0 * std::log10(65025.0 / k.mse), 1e-9);
        EXPECT_EQ(r.differingPixels, k.differingPixels);
        EXPECT_EQ(r.maxDifference, k.maxDifference);
    }
    // Two figures worked by hand: MSE 9 is 38.588 dB, MSE 50 is 31.141 dB.
    EXPECT_NEAR(psnrFromMeanSquaredError(9.0), 38.588, 5e-4);
    EXPECT_NEAR(psnrFromMeanSquaredError(50.0), 31.141, 5e-4);
}

// Alpha is overwritten with arbitrary values, yet the PSNR stays infinite, which shows alpha takes
// no part in the error.
TEST(ImageComparison, AlphaDoesNotCount) {
    const RgbaImage expected = gradient(8, 8);
    RgbaImage actual = expected;
    for (size_t i = 3; i < actual.pixels.size(); i += 4) actual.pixels[i] = uint8_t(i % 256);
    EXPECT_TRUE(std::isinf(compareImages(actual, expected).psnr));
}

// With amplification 8 the absolute differences 3, 10 and 0 become 24, 80 and 0. The red 200 of
// the second pixel would be 1600 and is clamped to 255, and its blue 1 becomes 8. Alpha is 255 in
// the output even though actual's first alpha is 0. maxDifference reports the raw 200, not the
// amplified value.
TEST(ImageComparison, DifferenceIsAmplifiedPerChannelAndClamped) {
    RgbaImage expected{2, 1, {100, 100, 100, 255, 0, 0, 0, 255}};
    RgbaImage actual{2, 1, {103, 90, 100, 0, 200, 0, 1, 255}};
    const ImageComparison c = compareImages(actual, expected, 8);
    const std::vector<uint8_t> want = {24, 80, 0, 255, 255, 0, 8, 255};
    EXPECT_EQ(c.difference.pixels, want);
    EXPECT_EQ(c.maxDifference, 200);
    EXPECT_EQ(compareImages(actual, expected, 1).difference.pixels[4], 200);
}

// Rejected inputs: a height or width mismatch, a buffer one byte short of width·height·4, empty
// images, and amplification 0 or 256.
TEST(ImageComparison, RejectsMismatchedOrMalformedPictures) {
    const RgbaImage a = gradient(10, 10);
    EXPECT_THROW(compareImages(a, gradient(10, 11)), ImageError);
    EXPECT_THROW(compareImages(a, gradient(11, 10)), ImageError);
    RgbaImage truncated = a;
    truncated.pixels.pop_back();
    EXPECT_THROW(compareImages(truncated, a), ImageError);
    EXPECT_THROW(compareImages(RgbaImage{}, RgbaImage{}), ImageError);
    EXPECT_THROW(compareImages(a, a, 0), ImageError);
    EXPECT_THROW(compareImages(a, a, 256), ImageError);
}

TEST(PngReading, ReadsWhatThePngWriterWritesAndRgbPicturesAsOpaque) {
    const auto dir = scratchDir("PngReading");
    RgbaImage image = gradient(19, 7);
    image.pixels[3] = 17; // one translucent pixel survives the round trip
    const auto rgbaPath = (dir / "rgba.png").string();
    // writePng reports success with an empty string.
    ASSERT_EQ(writePng(rgbaPath, image), "");
    const RgbaImage back = readPng(rgbaPath);
    EXPECT_EQ(back.width, 19);
    EXPECT_EQ(back.height, 7);
    EXPECT_EQ(back.pixels, image.pixels);

    // The references are RGB without alpha, top row first.
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < image.pixels.size(); i += 4) rgb.insert(rgb.end(), {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
    const auto rgbPath = (dir / "rgb.png").string();
    // The row stride is 19·3 bytes because the rows are packed RGB.
    ASSERT_TRUE(stbi_write_png(rgbPath.c_str(), 19, 7, 3, rgb.data(), 19 * 3));
    const RgbaImage opaque = readPng(rgbPath);
    // An RGB file is read back with alpha 255, so the expected pixel loses its translucent alpha.
    image.pixels[3] = 255;
    EXPECT_EQ(opaque.pixels, image.pixels);
}

TEST(PngReading, FailsWithThePathForMissingAndBrokenFiles) {
    const auto dir = scratchDir("PngReadingErrors");
    auto message = [](const std::string& path) {
        try {
            readPng(path);
        } catch (const ImageError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const auto missing = (dir / "missing.png").string();
    EXPECT_EQ(message(missing), "Failed to read PNG '" + missing + "': cannot open it.");

    const auto notPng = (dir / "not.png").string();
    std::ofstream(notPng, std::ios::binary) << "BM this is a bitmap header";
    EXPECT_EQ(message(notPng), "Failed to read PNG '" + notPng + "': not a PNG file.");

    // A real PNG cut short after its header.
    const auto cut = (dir / "cut.png").string();
    ASSERT_EQ(writePng(cut, gradient(64, 64)), "");
    // After truncation to 60 bytes only the message prefix with the path is checked; the reason
    // text for a cut file is not pinned down.
    std::filesystem::resize_file(cut, 60);
    EXPECT_NE(message(cut).find("Failed to read PNG '" + cut + "': "), std::string::npos) << message(cut);
}

// The path a native render takes: compared with the committed reference, both pictures written beside the build.
TEST(ParityFiles, ComparingAReferenceWithItselfWritesBothPicturesAndPasses) {
    const auto out = scratchDir("ParityFiles");
    // The nested output directory does not exist yet, so compare has to create it before writing.
    const ParityFiles files(KORVANIX_SOURCE_DIR, out / "nested");
    const RgbaImage reference = readPng(files.referencePicture("light-spot").string());
    RgbaImage changed = reference;
    // Flipping bit 6 changes the sample by exactly 64 whichever way it goes, which fixes the MSE
    // at 64²/(w·h·3).
    changed.pixels[0] = uint8_t(changed.pixels[0] ^ 0x40); // one sample off by 64

    const ParityResult same = files.compare("light-spot", reference);
    EXPECT_TRUE(std::isinf(same.comparison.psnr));
    const ParityResult off = files.compare("light-spot", changed);
    const double mse = 64.0 * 64.0 / double(reference.width * reference.height * 3);
    EXPECT_NEAR(off.comparison.psnr, psnrFromMeanSquaredError(mse), 1e-9);
    // A single sample off by 64 still reaches kMinimumPsnr.
    EXPECT_GE(off.comparison.psnr, kMinimumPsnr);
    EXPECT_EQ(readPng(off.nativePicture.string()).pixels, changed.pixels);
    const RgbaImage difference = readPng(off.differencePicture.string());
    // The changed red sample shows as 255 in the difference picture, and its unchanged green stays
    // 0.
    EXPECT_EQ(difference.pixels[0], 255);
    EXPECT_EQ(difference.pixels[1], 0);

    RgbaImage wrongSize = reference;
    wrongSize.height -= 1;
    // The pixel buffer is shrunk along with the height, so only the size mismatch with the
    // reference can cause the throw.
    wrongSize.pixels.resize(size_t(wrongSize.width) * size_t(wrongSize.height) * 4);
    EXPECT_THROW(files.compare("light-spot", wrongSize), ImageError);
    // A scene with no reference picture also throws ImageError.
    EXPECT_THROW(files.compare("no-such-scene", reference), ImageError);
}

} // namespace
} // namespace korvanix::parity
