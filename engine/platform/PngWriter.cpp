/*
 * Encodes the RGBA8 pixels to PNG in memory with stb_image_write, then writes the whole encoded
 * buffer to the file in one pass, so a failure in the encoder never touches the disk. Each failure
 * comes back as one formatted line, and a failed write or close removes the file.
 */
#include "engine/platform/PngWriter.h"

#include <stb/stb_image_write.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace korvanix {

namespace {

// This is stb's write callback. Each call appends `size` encoded bytes to the vector passed as
// context, so the vector holds the complete PNG once the encoder returns.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::string failure(const std::string& path, std::string_view reason) {
    return fmt::format("Failed to write PNG '{}': {}.", path, reason);
}

} // namespace

std::string writePng(const std::string& path, int width, int height, std::span<const uint8_t> rgba) {
    if (width < 1 || height < 1) return failure(path, fmt::format("invalid size {}x{}", width, height));
    // stb works with int strides; larger images are not something a drawing surface produces.
    if (width > std::numeric_limits<int>::max() / 4 / height)
        return failure(path, fmt::format("image too large ({}x{})", width, height));
    // The buffer must match exactly: a 2x2 image needs 16 bytes, no more and no fewer.
    if (rgba.size() != size_t(width) * size_t(height) * 4)
        return failure(path, fmt::format("{} bytes given for {}x{} RGBA pixels", rgba.size(), width, height));

    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, 4, rgba.data(), width * 4))
        return failure(path, "the PNG encoder failed");

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return failure(path, std::strerror(errno));
    bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose may change errno, so the fwrite error is saved first. When fwrite succeeded, the
    // reported reason comes from fclose instead.
    int writeErrno = errno;
    bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        int error = written ? errno : writeErrno;
        std::remove(path.c_str());
        return failure(path, std::strerror(error));
    }
    return {};
}

std::string writePng(const std::string& path, const RgbaImage& image) {
    return writePng(path, image.width, image.height, image.pixels);
}

} // namespace korvanix
