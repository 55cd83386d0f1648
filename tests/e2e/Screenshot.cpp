/*
 * Decodes a PNG into an owned RGBA8 buffer and measures it: whether a row is black, the luma range
 * along a row, and how many RGB colours a band of rows holds. Every query reads the buffer as
 * width*4 bytes per row, top row first, and ignores alpha.
 */
#include "tests/e2e/Screenshot.h"

// Static, so that these functions never clash with another copy of stb_image linked into the test.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <algorithm>
#include <unordered_set>

namespace korvanix::e2e {

std::optional<Screenshot> Screenshot::load(const std::filesystem::path& path, std::string& error) {
    int width = 0, height = 0, channels = 0;
    // Asking stb_image for 4 channels makes it expand grey or RGB files to RGBA, so the buffer is
    // 4 bytes per pixel whatever `channels` reports.
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!pixels) {
        error = path.string() + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot be read");
        return std::nullopt;
    }
    Screenshot shot;
    shot.mWidth = width;
    shot.mHeight = height;
    shot.mRgba.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    return shot;
}

int Screenshot::luma(int x, int y) const {
    // x and y must lie inside the image, since nothing is checked. The >>8 divides by the sum of
    // the weights, so white stays white: (256*255)>>8 = 255.
    const uint8_t* p = &mRgba[(size_t(y) * size_t(mWidth) + size_t(x)) * 4];
    // Rec. 709 weights in integers (they sum to 256).
    return (54 * p[0] + 183 * p[1] + 19 * p[2]) >> 8;
}

bool Screenshot::rowIsBlack(int y, int tolerance) const {
    const uint8_t* row = &mRgba[size_t(y) * size_t(mWidth) * 4];
    for (int x = 0; x < mWidth; ++x, row += 4)
        if (row[0] > tolerance || row[1] > tolerance || row[2] > tolerance) return false;
    return true;
}

int Screenshot::rowLumaSpread(int y) const {
    int lowest = 255, highest = 0;
    for (int x = 0; x < mWidth; ++x) {
        int value = luma(x, y);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    return highest - lowest;
}

size_t Screenshot::distinctColours(int top, int bottom) const {
    std::unordered_set<uint32_t> colours;
    // Clamping to [0, height) turns a band that is out of range or inverted into 0 colours instead
    // of a read outside the buffer.
    for (int y = std::max(top, 0); y < std::min(bottom, mHeight); ++y) {
        const uint8_t* row = &mRgba[size_t(y) * size_t(mWidth) * 4];
        for (int x = 0; x < mWidth; ++x, row += 4) colours.insert(uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2]);
    }
    return colours.size();
}

} // namespace korvanix::e2e
