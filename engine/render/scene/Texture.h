#pragma once
// A texture as materials, lights and render targets refer to it (three's Texture, DataTexture and the textures of
// render targets): the settings that select shader code (mapping, texture coordinate set, colour space), the
// sampling settings, the uv transform, and for data textures the texels themselves. GL objects are made by the
// renderer (GlTextures) and follow version(): change the data or a sampling setting, then call needsUpdate().
// Main thread.

#include "engine/render/RenderConstants.h"
#include "engine/render/scene/SceneMath.h"

#include <glm/vec2.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace korvanix::render {

// Texel layouts (three's RGBAFormat, RGFormat, RedFormat, DepthFormat).
enum class TextureFormat { RGBA, RG, Red, Depth };
// Component types (three's UnsignedByteType, HalfFloatType, FloatType, UnsignedIntType).
enum class TextureDataType { UnsignedByte, HalfFloat, Float, UnsignedInt };
enum class TextureFilter { Nearest, Linear, NearestMipmapNearest, LinearMipmapNearest, NearestMipmapLinear,
                           LinearMipmapLinear };
enum class TextureWrap { ClampToEdge, Repeat, MirroredRepeat };
// Depth textures sampled with comparison (shadow samplers) compare with this function; None samples the depth.
enum class TextureCompare { None, LessEqual, GreaterEqual };

class Texture {
public:
    Texture() : mId(sNextId++) {}
    virtual ~Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int id() const { return mId; }
    // Bumped by needsUpdate(); the GL copy is remade when it differs.
    int version() const { return mVersion; }
    void needsUpdate() { ++mVersion; }

    std::string name;
    TextureMapping mapping = TextureMapping::UV;
    int channel = 0;                 // texture coordinate set: 0 "uv", 1 "uv1", ...
    std::string colorSpace = "";     // kSrgbColorSpace, kLinearSrgbColorSpace or none
    bool isVideo = false;

    // --- Sampling (three's defaults for image textures) ---
    TextureWrap wrapS = TextureWrap::ClampToEdge;
    TextureWrap wrapT = TextureWrap::ClampToEdge;
    TextureFilter magFilter = TextureFilter::Linear;
    TextureFilter minFilter = TextureFilter::LinearMipmapLinear;
    bool generateMipmaps = true;
    int anisotropy = 1;
    bool flipY = true; // rows of `data` are top first; GL wants bottom first
    TextureCompare compare = TextureCompare::None;

    // --- Texels (data textures); render-target textures have none ---
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::RGBA;
    TextureDataType type = TextureDataType::UnsignedByte;
    // width x height texels of `format` x `type`, tightly packed; six faces one after another for cube maps.
    std::vector<uint8_t> data;
    bool isCube = false;
    // A stack of `depth` layers of width x height texels (three's DataArrayTexture), one after another in `data`;
    // sampled by sampler2DArray.
    bool isArray = false;
    int depth = 1;
    // The colour or depth attachment of a render target: the renderer owns its texels.
    bool isRenderTargetTexture = false;

    // --- uv transform (three's offset, repeat, center, rotation -> matrix) ---
    glm::dvec2 offset = glm::dvec2(0.0);
    glm::dvec2 repeat = glm::dvec2(1.0);
    glm::dvec2 center = glm::dvec2(0.0);
    double rotation = 0;
    bool matrixAutoUpdate = true;
    Mat3 matrix = Mat3(1.0);
    // three's Texture.updateMatrix (Matrix3.setUvTransform).
    void updateMatrix();

    // Bytes per texel of a format and type.
    static int bytesPerTexel(TextureFormat format, TextureDataType type);

private:
    static inline std::atomic<int> sNextId{0};
    int mId;
    int mVersion = 0;
};

// A texture made from texels in memory (three's DataTexture): nearest filtering, no mipmaps, rows as given.
class DataTexture : public Texture {
public:
    DataTexture(std::vector<uint8_t> texels, int width, int height, TextureFormat format = TextureFormat::RGBA,
                TextureDataType type = TextureDataType::UnsignedByte);
};

} // namespace korvanix::render
