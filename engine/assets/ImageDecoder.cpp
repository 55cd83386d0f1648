/*
 * Picks a decoder by the file's leading signature and returns 8-bit RGBA texels, or half-float
 * RGBA for Radiance files. Each decoder reads the size the header claims and passes it through
 * checkSize before allocating or decoding pixels, so an oversized image fails early with
 * ImageDecodeError. floatToHalf and halfToFloat convert between 32-bit floats and IEEE half bits;
 * the HDR path uses floatToHalf to pack stb's float output.
 */
#include "engine/assets/ImageDecoder.h"

#include <avif/avif.h>
#include <fmt/format.h>
#include <stb/stb_image.h>
#include <webp/decode.h>

#include <climits>
#include <cstring>
#include <memory>

namespace korvanix::assets {

namespace {

// Returns false when the span is too short for the prefix at offset `at`, so short or empty files
// are never read out of range.
bool startsWith(std::span<const uint8_t> bytes, std::string_view prefix, size_t at = 0) {
    return bytes.size() >= at + prefix.size() && std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Zero or negative sizes throw, and so do sizes beyond either limit. The pixel product is taken in
// 64 bits, so it cannot overflow int.
void checkSize(long long width, long long height, const ImageLimits& limits) {
    if (width <= 0 || height <= 0) throw ImageDecodeError(fmt::format("invalid image size {} x {}", width, height));
    if (width > limits.maxSide || height > limits.maxSide ||
        uint64_t(width) * uint64_t(height) > limits.maxPixels) {
        throw ImageDecodeError(fmt::format("image of {} x {} pixels exceeds the limit of {} pixels per side and {} "
                                           "pixels in all",
                                           width, height, limits.maxSide, limits.maxPixels));
    }
}

int byteCount(std::span<const uint8_t> bytes) {
    if (bytes.size() > size_t(INT_MAX)) throw ImageDecodeError("image file too large");
    return int(bytes.size());
}

struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

uint32_t bigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

DecodedImage decodeStb(std::span<const uint8_t> bytes, ImageFormat format, const ImageLimits& limits) {
    // stb refuses PNG headers beyond its own limits with a vague reason: check the size the header claims first.
    if (format == ImageFormat::Png && bytes.size() >= 24 && startsWith(bytes, "IHDR", 12)) {
        checkSize(bigEndian32(bytes.data() + 16), bigEndian32(bytes.data() + 20), limits);
    }
    int width = 0, height = 0, components = 0;
    const int size = byteCount(bytes);
    if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &components)) {
        throw ImageDecodeError(fmt::format("cannot read the {} header: {}", imageFormatName(format),
                                           stbi_failure_reason() ? stbi_failure_reason() : "unknown error"));
    }
    checkSize(width, height, limits);
    DecodedImage out;
    out.format = format;
    if (format == ImageFormat::Hdr) {
        // Asking for 4 components makes stb expand grey, grey-alpha and RGB input to RGBA, here as
        // floats.
        std::unique_ptr<float, StbFree> pixels(stbi_loadf_from_memory(bytes.data(), size, &width, &height, &components, 4));
        if (!pixels) throw ImageDecodeError(fmt::format("cannot decode the Radiance file: {}", stbi_failure_reason()));
        out.width = width;
        out.height = height;
        out.halfFloat = true;
        // count is in floats, four per texel. Each float becomes a 2-byte half, so a 2 x 2 image
        // needs 16 halves in 32 bytes.
        const size_t count = size_t(width) * size_t(height) * 4;
        out.texels.resize(count * 2);
        auto* halves = reinterpret_cast<uint16_t*>(out.texels.data());
        for (size_t i = 0; i < count; ++i) halves[i] = floatToHalf(pixels.get()[i]);
        return out;
    }
    // The same forced RGBA applies to PNG and JPEG, so the copy below takes width x height x 4
    // bytes.
    std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(bytes.data(), size, &width, &height, &components, 4));
    if (!pixels) {
        throw ImageDecodeError(fmt::format("cannot decode the {} file: {}", imageFormatName(format),
                                           stbi_failure_reason() ? stbi_failure_reason() : "unknown error"));
    }
    out.width = width;
    out.height = height;
    out.texels.assign(pixels.get(), pixels.get() + size_t(width) * size_t(height) * 4);
    return out;
}

DecodedImage decodeWebp(std::span<const uint8_t> bytes, const ImageLimits& limits) {
    int width = 0, height = 0;
    // WebPGetInfo parses only the header. The buffer is sized from that header, and
    // WebPDecodeRGBAInto writes rows of width x 4 bytes straight into it.
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) throw ImageDecodeError("cannot read the WebP header");
    checkSize(width, height, limits);
    DecodedImage out;
    out.format = ImageFormat::WebP;
    out.width = width;
    out.height = height;
    out.texels.resize(size_t(width) * size_t(height) * 4);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.texels.data(), out.texels.size(), width * 4)) {
        throw ImageDecodeError("cannot decode the WebP file");
    }
    return out;
}

DecodedImage decodeAvif(std::span<const uint8_t> bytes, const ImageLimits& limits) {
    std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)> decoder(avifDecoderCreate(), &avifDecoderDestroy);
    if (!decoder) throw ImageDecodeError("cannot create the AVIF decoder");
    // The decoder enforces the same limits while parsing. Its total limit never rises above
    // libavif's default.
    decoder->imageDimensionLimit = uint32_t(limits.maxSide);
    decoder->imageSizeLimit = uint32_t(std::min<uint64_t>(limits.maxPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
    decoder->maxThreads = 1;
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    avifResult result = avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
    if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
    if (result != AVIF_RESULT_OK) {
        throw ImageDecodeError(fmt::format("cannot read the AVIF file: {}", avifResultToString(result)));
    }
    // Parsing fills in the image size without decoding pixels, so the size check again comes
    // before the pixel buffer. avifDecoderNextImage then decodes only the first frame.
    checkSize(decoder->image->width, decoder->image->height, limits);
    result = avifDecoderNextImage(decoder.get());
    if (result != AVIF_RESULT_OK) {
        throw ImageDecodeError(fmt::format("cannot decode the AVIF file: {}", avifResultToString(result)));
    }
    DecodedImage out;
    out.format = ImageFormat::Avif;
    out.width = int(decoder->image->width);
    out.height = int(decoder->image->height);
    out.texels.resize(size_t(out.width) * size_t(out.height) * 4);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, decoder->image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = out.texels.data();
    rgb.rowBytes = uint32_t(out.width) * 4;
    result = avifImageYUVToRGB(decoder->image, &rgb);
    if (result != AVIF_RESULT_OK) {
        throw ImageDecodeError(fmt::format("cannot convert the AVIF image: {}", avifResultToString(result)));
    }
    return out;
}

} // namespace

std::string_view imageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Avif: return "AVIF";
    case ImageFormat::Hdr: return "Radiance HDR";
    case ImageFormat::Unknown: break;
    }
    return "unknown";
}

// Checks bytes at fixed offsets: the PNG and JPEG signatures, a RIFF container with WEBP at byte
// 8, an ftyp box whose brand at byte 8 is one of four, and Radiance's text header.
ImageFormat sniffImageFormat(std::span<const uint8_t> bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
    if (startsWith(bytes, "\xff\xd8\xff")) return ImageFormat::Jpeg;
    if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return ImageFormat::WebP;
    if (startsWith(bytes, "ftyp", 4) && (startsWith(bytes, "avif", 8) || startsWith(bytes, "avis", 8) ||
                                         startsWith(bytes, "mif1", 8) || startsWith(bytes, "heic", 8))) {
        return ImageFormat::Avif;
    }
    if (startsWith(bytes, "#?RADIANCE") || startsWith(bytes, "#?RGBE")) return ImageFormat::Hdr;
    return ImageFormat::Unknown;
}

DecodedImage decodeImage(std::span<const uint8_t> bytes, const ImageLimits& limits) {
    const ImageFormat format = sniffImageFormat(bytes);
    switch (format) {
    case ImageFormat::Png:
    case ImageFormat::Jpeg:
    case ImageFormat::Hdr: return decodeStb(bytes, format, limits);
    case ImageFormat::WebP: return decodeWebp(bytes, limits);
    case ImageFormat::Avif: return decodeAvif(bytes, limits);
    case ImageFormat::Unknown: break;
    }
    throw ImageDecodeError(bytes.empty() ? "the file is empty" : "unknown image format");
}

// Re-biases the exponent from 127 to 15 and rounds the 23-bit mantissa to 10 bits, to nearest with
// ties to even. For 1.0f, exponent 127 gives e = 15 and the result 15 << 10. NaN and infinity keep
// exponent 31, with a mantissa bit set only for NaN.
uint16_t floatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xffu;
    uint32_t mantissa = bits & 0x7fffffu;
    if (exponent == 0xff) return uint16_t(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
    int e = int(exponent) - 127 + 15;
    // The value is too large for a half because the exponent field would be 31 or more, so the
    // result is a signed infinity.
    if (e >= 0x1f) return uint16_t(sign | 0x7c00u);
    // Subnormal half: the implicit leading 1 is made explicit and shifted right by 14 - e. For
    // 2^-15, e = 0, so 0x800000 >> 14 gives 0x200. Below e = -10 every bit shifts out and the
    // result is a signed zero.
    if (e <= 0) {
        if (e < -10) return uint16_t(sign);
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = (uint32_t(e) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half; // may carry into the exponent: still right
    return uint16_t(sign | half);
}

float halfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1fu;
    uint32_t mantissa = half & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal half is normalised: the mantissa shifts left until its bit 10 is set,
            // lowering the exponent each time. 0x0001 needs ten shifts and ends at exponent 103,
            // which is 2^-24.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

} // namespace korvanix::assets
