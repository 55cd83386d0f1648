/*
 * Builds three textures in memory: a decoded embedded PNG, a radial grey gradient computed texel
 * by texel, and a flat white image. Each one gets its size, RGBA8 texels and sampling settings, is
 * flagged for upload with needsUpdate, and is returned new on every call.
 */
#include "engine/render/BuiltinTextures.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace korvanix::render {

std::shared_ptr<Texture> makeUvTestTexture() {
    const std::span<const uint8_t> png = uvTestPng();
    int width = 0, height = 0, components = 0;
    // The last argument asks stb for 4 channels whatever the file holds, so the copy below is
    // always width x height x 4 bytes.
    stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &components, 4);
    if (!pixels) throw std::runtime_error("the embedded UV test texture cannot be decoded");
    auto texture = std::make_shared<Texture>();
    texture->name = "UV test texture";
    texture->width = width;
    texture->height = height;
    texture->data.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    texture->colorSpace = std::string(kSrgbColorSpace);
    texture->wrapS = TextureWrap::Repeat;
    texture->wrapT = TextureWrap::Repeat;
    texture->needsUpdate();
    return texture;
}

std::shared_ptr<Texture> makeShadowTexture() {
    constexpr int kSize = 256;
    constexpr int kStops = 128;
    std::vector<uint8_t> texels(size_t(kSize) * kSize * 4);
    // The canvas gradient: grey(t) interpolated between stops i / 128, clamped past the last stop.
    auto grey = [](double t) {
        // t is the distance from the texel centre divided by the radius, 128. Near the centre, t =
        // 0.0055 gives stop 0.707, which lies between g(0) = 255 and g(1) ≈ 251.0, so the grey is
        // about 252. From stop 127 outward, corners included, the grey is g(127) ≈ 0.016, which
        // rounds to 0.
        const double stop = std::clamp(t * kStops, 0.0, double(kStops - 1));
        const int i = int(std::floor(stop));
        const int j = std::min(i + 1, kStops - 1);
        auto g = [](int s) { const double f = double(kStops - s) / kStops; return f * f * 255.0; };
        return g(i) + (g(j) - g(i)) * (stop - i);
    };
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double dx = x + 0.5 - kSize / 2.0, dy = y + 0.5 - kSize / 2.0;
            const auto v = uint8_t(std::lround(grey(std::sqrt(dx * dx + dy * dy) / (kSize / 2.0))));
            uint8_t* p = &texels[(size_t(y) * kSize + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    auto texture = std::make_shared<Texture>();
    texture->name = "Shadow texture";
    texture->width = kSize;
    texture->height = kSize;
    texture->data = std::move(texels);
    texture->needsUpdate();
    return texture;
}

std::shared_ptr<Texture> makeDefaultEnvironmentSource() {
    constexpr int kSize = 128;
    auto texture = std::make_shared<Texture>();
    texture->name = "Default environment";
    texture->width = kSize;
    texture->height = kSize;
    // Every byte is 255: opaque white.
    texture->data.assign(size_t(kSize) * kSize * 4, 255);
    texture->mapping = TextureMapping::EquirectangularReflection;
    texture->needsUpdate();
    return texture;
}

} // namespace korvanix::render
