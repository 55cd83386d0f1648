/*
 * Builds a texture's uv transform matrix from offset, repeat, centre and rotation. It also gives
 * byte sizes for texel layouts and sets the sampling defaults of data textures.
 */
#include "engine/render/scene/Texture.h"

#include <cmath>

namespace korvanix::render {

void Texture::updateMatrix() {
    // Matrix3.setUvTransform, rows as three sets them; glm stores columns.
    const double c = std::cos(rotation);
    const double s = std::sin(rotation);
    const double sx = repeat.x, sy = repeat.y, cx = center.x, cy = center.y;
    // glm's Mat3 takes its values column by column, so the translation goes in column 2. Example:
    // rotation 0, repeat (2, 2), centre 0 and offset (0.5, 0) give a scale of 2 and a translation
    // of (0.5, 0).
    matrix = Mat3(sx * c, -sy * s, 0.0,                                   // column 0
                  sx * s, sy * c, 0.0,                                    // column 1
                  -sx * (c * cx + s * cy) + cx + offset.x,                // column 2
                  -sy * (-s * cx + c * cy) + cy + offset.y, 1.0);
}

int Texture::bytesPerTexel(TextureFormat format, TextureDataType type) {
    int components = 4;
    switch (format) {
    case TextureFormat::RGBA: components = 4; break;
    case TextureFormat::RG: components = 2; break;
    case TextureFormat::Red:
    case TextureFormat::Depth: components = 1; break;
    }
    int size = 1;
    switch (type) {
    case TextureDataType::UnsignedByte: size = 1; break;
    case TextureDataType::HalfFloat: size = 2; break;
    case TextureDataType::Float:
    case TextureDataType::UnsignedInt: size = 4; break;
    }
    // Example: RG with HalfFloat gives 2 x 2 = 4 bytes.
    return components * size;
}

DataTexture::DataTexture(std::vector<uint8_t> texels, int w, int h, TextureFormat f, TextureDataType t) {
    data = std::move(texels);
    width = w;
    height = h;
    format = f;
    type = t;
    magFilter = TextureFilter::Nearest;
    minFilter = TextureFilter::Nearest;
    generateMipmaps = false;
    flipY = false;
    // Bumps the version to 1 at construction, so the renderer sees the texels as changed.
    needsUpdate();
}

} // namespace korvanix::render
