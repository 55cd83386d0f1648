/*
 * Reads reference PNGs into RGBA8 buffers and compares two such buffers sample by sample. readPng
 * checks the PNG signature before handing the open file to stb_image, which expands any accepted
 * format to four channels. compareImages validates both buffers, then in one pass over the pixels
 * sums the squared R, G and B differences, tracks the largest one, counts differing pixels and
 * fills an amplified difference picture. The mean squared error from that pass is turned into PSNR
 * by psnrFromMeanSquaredError.
 */
#include "tests/parity/support/ImageComparison.h"

#include <stb/stb_image.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace korvanix::parity {

namespace {

// Rejects an empty picture or a buffer whose length is not width x height x 4; a 2x3 picture needs
// exactly 24 bytes. `which` names the picture in the message.
void checkBuffer(const RgbaImage& image, const char* which) {
    if (image.width < 1 || image.height < 1)
        throw ImageError(fmt::format("Failed to compare images: the {} picture is {}x{}.", which, image.width, image.height));
    if (image.pixels.size() != size_t(image.width) * size_t(image.height) * 4)
        throw ImageError(fmt::format("Failed to compare images: the {} picture has {} bytes for {}x{} RGBA pixels.",
                                     which, image.pixels.size(), image.width, image.height));
}

} // namespace

RgbaImage readPng(const std::string& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // stbi_load also takes JPEG, BMP and others; a reference must be a PNG, so check the signature first.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw ImageError(fmt::format("Failed to read PNG '{}': cannot open it.", path));
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t head[8] = {};
    if (std::fread(head, 1, 8, file.get()) != 8 || !std::equal(head, head + 8, kSignature))
        throw ImageError(fmt::format("Failed to read PNG '{}': not a PNG file.", path));
    // The signature check moved the read position 8 bytes on, and stb_image reads from the current
    // position, so without the rewind it would miss the start of the file.
    std::rewind(file.get());
    // Requesting 4 components makes stb_image return RGBA8 whatever the source format, so the copy
    // below can take width x height x 4 bytes.
    std::unique_ptr<stbi_uc, void (*)(void*)> data(stbi_load_from_file(file.get(), &width, &height, &channels, 4),
                                                   &stbi_image_free);
    if (!data) throw ImageError(fmt::format("Failed to read PNG '{}': {}.", path, stbi_failure_reason()));
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(data.get(), data.get() + size_t(width) * size_t(height) * 4);
    return image;
}

double psnrFromMeanSquaredError(double meanSquaredError) {
    if (meanSquaredError <= 0) return std::numeric_limits<double>::infinity();
    // Example: an MSE of 1 gives 10 log10(65025), about 48.1 dB; an MSE of 20 gives about 35.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 / meanSquaredError);
}

ImageComparison compareImages(const RgbaImage& actual, const RgbaImage& expected, int differenceGain) {
    checkBuffer(actual, "actual");
    checkBuffer(expected, "expected");
    if (actual.width != expected.width || actual.height != expected.height)
        throw ImageError(fmt::format("Failed to compare images: sizes differ ({}x{} against {}x{}).", actual.width,
                                     actual.height, expected.width, expected.height));
    if (differenceGain < 1 || differenceGain > 255)
        throw ImageError(fmt::format("Failed to compare images: difference gain {} is outside 1 .. 255.", differenceGain));

    ImageComparison result;
    result.difference.width = actual.width;
    result.difference.height = actual.height;
    result.difference.pixels.resize(actual.pixels.size());
    uint64_t sumOfSquares = 0; // at most 3 x 255^2 per pixel: no overflow below 2^43 pixels
    const size_t pixelCount = size_t(actual.width) * size_t(actual.height);
    for (size_t i = 0; i < pixelCount; ++i) {
        bool differs = false;
        for (size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int(actual.pixels[i * 4 + c]) - int(expected.pixels[i * 4 + c]));
            sumOfSquares += uint64_t(d * d);
            result.maxDifference = std::max(result.maxDifference, d);
            differs = differs || d != 0;
            // Example: a difference of 3 with the default gain 8 shows as 24; a difference of 40
            // would be 320 and is clamped to 255.
            result.difference.pixels[i * 4 + c] = uint8_t(std::min(255, d * differenceGain));
        }
        // The difference picture is forced opaque; the alpha channels of the inputs are never
        // read.
        result.difference.pixels[i * 4 + 3] = 255;
        if (differs) ++result.differingPixels;
    }
    // Divides by the number of R, G and B samples, not pixels: four pixels with one sample off by
    // 6 give 36 / 12 = 3, a PSNR of about 43.4 dB.
    result.meanSquaredError = double(sumOfSquares) / double(pixelCount * 3);
    result.psnr = psnrFromMeanSquaredError(result.meanSquaredError);
    return result;
}

} // namespace korvanix::parity
