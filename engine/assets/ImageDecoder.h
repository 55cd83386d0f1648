#pragma once
// Decoding of image files into texels: PNG and JPEG (stb), WebP (libwebp), AVIF (libavif) and Radiance HDR
// (stb's RGBE reader). Pure functions over bytes in memory, safe to call on any thread: the worker pool runs
// them for image items.
//
// Outside input is checked before anything is allocated for it: the size a header claims must stay within
// ImageLimits (a header claiming 100,000 x 100,000 pixels is refused without decoding), and undecodable or
// truncated files fail. Failures throw ImageDecodeError with a message for the log.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix::assets {

enum class ImageFormat { Unknown, Png, Jpeg, WebP, Avif, Hdr };

std::string_view imageFormatName(ImageFormat format);
// The format by the file's signature (not by its name or MIME type, which packages may get wrong).
ImageFormat sniffImageFormat(std::span<const uint8_t> bytes);

struct ImageLimits {
    // The largest side GL implementations commonly accept, and at most 64 Mpx (256 MiB of 8-bit RGBA).
    int maxSide = 16384;
    uint64_t maxPixels = uint64_t(1) << 26;
};

struct DecodedImage {
    int width = 0;
    int height = 0;
    // RGBA texels, rows top first: 8 bits per component, or 16-bit half floats for HDR images.
    bool halfFloat = false;
    std::vector<uint8_t> texels;
    ImageFormat format = ImageFormat::Unknown;

    size_t bytesPerTexel() const { return halfFloat ? 8 : 4; }
};

class ImageDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes any of the formats above; throws ImageDecodeError for an unknown format, a size beyond `limits`, or a
// file the decoder rejects.
DecodedImage decodeImage(std::span<const uint8_t> bytes, const ImageLimits& limits = {});

// IEEE 754 half from float, rounding to nearest even (overflow gives infinity, NaN stays NaN).
uint16_t floatToHalf(float value);
float halfToFloat(uint16_t half);

} // namespace korvanix::assets
