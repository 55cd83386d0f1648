/*
 * Turns read-back RGBA images into bytes. encodeImage hands the pixels to stb_image_write and
 * collects the output through appendBytes into a vector. toDataUrl wraps any bytes as base64 in a
 * data URL, and resizeImage resamples bilinearly. The three functions are independent of one
 * another and share no state.
 */
#include "engine/platform/ImageEncoder.h"

#include "engine/core/Exceptions.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace korvanix {

namespace {
// Write callback for stb: context is the output vector given to the write call, and each chunk is
// appended in the order stb produces it.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}
} // namespace

std::vector<uint8_t> encodeImage(const RgbaImage& image, const std::string& mime, int quality) {
    require(image.width > 0 && image.height > 0, "Cannot encode an empty image");
    std::vector<uint8_t> out;
    int ok = 0;
    if (mime == "image/png") {
        // Rows are tightly packed, so the stride is width * 4 bytes.
        ok = stbi_write_png_to_func(appendBytes, &out, image.width, image.height, 4, image.pixels.data(),
                                    image.width * 4);
    } else if (mime == "image/jpeg") {
        // An out-of-range quality is clamped rather than rejected, so 0 becomes 1 and 150 becomes
        // 100.
        ok = stbi_write_jpg_to_func(appendBytes, &out, image.width, image.height, 4, image.pixels.data(),
                                    std::clamp(quality, 1, 100));
    } else {
        throw InvalidArgumentException("Unsupported image format " + mime);
    }
    if (!ok) throw std::runtime_error("Cannot encode the image as " + mime);
    return out;
}

std::string toDataUrl(const std::string& mime, const std::vector<uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:" + mime + ";base64,";
    // Reserves the exact size of the base64 part: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Handles whole 3-byte groups, each giving four 6-bit indices; with 5 bytes this runs once and
    // leaves i = 3.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters plus "==", and two leftover bytes give three
    // characters plus "=".
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const uint32_t v = uint32_t(bytes[i]) << 16 | (two ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += two ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

RgbaImage resizeImage(const RgbaImage& image, int width, int height) {
    RgbaImage out;
    out.width = std::max(width, 1);
    out.height = std::max(height, 1);
    out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
    // An empty source yields a zero-filled image of the requested size, at least 1 x 1.
    if (image.width <= 0 || image.height <= 0) return out;
    for (int y = 0; y < out.height; ++y) {
        // Maps pixel centres to pixel centres: shrinking 4 pixels to 2 gives sx = 0.5 for x = 0
        // and 2.5 for x = 1, each the average of two source pixels. When enlarging, positions
        // below 0 at the edges clamp to the first pixel.
        const double sy = std::clamp((y + 0.5) * image.height / out.height - 0.5, 0.0, double(image.height - 1));
        const int y0 = int(sy), y1 = std::min(y0 + 1, image.height - 1);
        const double fy = sy - y0;
        for (int x = 0; x < out.width; ++x) {
            const double sx = std::clamp((x + 0.5) * image.width / out.width - 0.5, 0.0, double(image.width - 1));
            const int x0 = int(sx), x1 = std::min(x0 + 1, image.width - 1);
            const double fx = sx - x0;
            auto at = [&](int px, int py, int c) {
                return double(image.pixels[(size_t(py) * size_t(image.width) + size_t(px)) * 4 + size_t(c)]);
            };
            for (int c = 0; c < 4; ++c) {
                const double top = at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx;
                const double bottom = at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx;
                // lround rounds to the nearest value, and the result stays within 0-255 because it
                // blends inputs from that range.
                out.pixels[(size_t(y) * size_t(out.width) + size_t(x)) * 4 + size_t(c)] =
                    uint8_t(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

} // namespace korvanix
