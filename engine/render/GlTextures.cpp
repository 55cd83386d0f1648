#include "engine/render/GlTextures.h"

#include "engine/core/Logger.h"

#include <algorithm>
#include <vector>

namespace korvanix::render {

namespace {

// The unit uploads bind to; samplers of drawn programs start at 0 and never reach it.
constexpr int kUploadUnit = 31;

// The three format arguments that glTexImage2D/3D take.
struct GlFormat {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
};

// Picks by format, then by data type; any type other than HalfFloat or Float gets 8-bit normalized
// storage, and only RGBA looks at the colour space.
GlFormat glFormatOf(const Texture& t) {
    const bool srgb = t.colorSpace == kSrgbColorSpace;
    switch (t.format) {
    case TextureFormat::Depth:
        if (t.type == TextureDataType::Float) return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
        return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    case TextureFormat::Red:
        if (t.type == TextureDataType::HalfFloat) return {GL_R16F, GL_RED, GL_HALF_FLOAT};
        if (t.type == TextureDataType::Float) return {GL_R32F, GL_RED, GL_FLOAT};
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::RG:
        if (t.type == TextureDataType::HalfFloat) return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
        if (t.type == TextureDataType::Float) return {GL_RG32F, GL_RG, GL_FLOAT};
        return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case TextureFormat::RGBA:
        if (t.type == TextureDataType::HalfFloat) return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        if (t.type == TextureDataType::Float) return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
        // sRGB texels are decoded to linear by the sampler, as three has WebGL 2 do.
        return {srgb ? GLenum(GL_SRGB8_ALPHA8) : GLenum(GL_RGBA8), GL_RGBA, GL_UNSIGNED_BYTE};
    }
    // Reached only for a format value the switch does not list.
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

GLenum filterToGl(TextureFilter f) {
    switch (f) {
    case TextureFilter::Nearest: return GL_NEAREST;
    case TextureFilter::Linear: return GL_LINEAR;
    case TextureFilter::NearestMipmapNearest: return GL_NEAREST_MIPMAP_NEAREST;
    case TextureFilter::LinearMipmapNearest: return GL_LINEAR_MIPMAP_NEAREST;
    case TextureFilter::NearestMipmapLinear: return GL_NEAREST_MIPMAP_LINEAR;
    case TextureFilter::LinearMipmapLinear: return GL_LINEAR_MIPMAP_LINEAR;
    }
    return GL_LINEAR;
}

GLenum wrapToGl(TextureWrap w) {
    switch (w) {
    case TextureWrap::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case TextureWrap::Repeat: return GL_REPEAT;
    case TextureWrap::MirroredRepeat: return GL_MIRRORED_REPEAT;
    }
    return GL_CLAMP_TO_EDGE;
}

// True for the four *Mipmap* filters, which sample from mip levels.
bool usesMipmaps(TextureFilter f) {
    return f != TextureFilter::Nearest && f != TextureFilter::Linear;
}

// Mipmaps are built only when the texture asks for them and its min filter would read them.
bool needsMipmaps(const Texture& t) {
    return t.generateMipmaps && usesMipmaps(t.minFilter);
}

// Applies wrap, filter and depth-compare settings to the texture bound at `target` on the active
// unit, so the caller must bind first.
void setParameters(GLenum target, const Texture& t, bool hasMipmaps) {
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(wrapToGl(t.wrapS)));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(wrapToGl(t.wrapT)));
    // Cube maps also get an R wrap, always clamped.
    if (target == GL_TEXTURE_CUBE_MAP) glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(filterToGl(t.magFilter)));
    // A mipmap filter on a texture without mipmaps would make it incomplete (black).
    const TextureFilter min = hasMipmaps || !usesMipmaps(t.minFilter)
                                  ? t.minFilter
                                  : (t.minFilter == TextureFilter::NearestMipmapNearest ||
                                             t.minFilter == TextureFilter::NearestMipmapLinear
                                         ? TextureFilter::Nearest
                                         : TextureFilter::Linear);
    // The within-level half of the name is kept: LinearMipmapNearest falls back to Linear and
    // NearestMipmapLinear to Nearest.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(filterToGl(min)));
    if (t.compare != TextureCompare::None) {
        glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, t.compare == TextureCompare::LessEqual ? GL_LEQUAL : GL_GEQUAL);
    } else {
        // Set explicitly because an existing GL texture can be uploaded again after its compare
        // setting was switched off.
        glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    }
}

// Rows bottom first, as GL takes them, from rows top first.
std::vector<uint8_t> flippedRows(const uint8_t* data, int width, int height, int bytesPerTexel) {
    // For example, width 4, height 2 and 4 bytes per texel give 16-byte rows; output row 0
    // receives input row 1.
    const size_t row = size_t(width) * size_t(bytesPerTexel);
    std::vector<uint8_t> out(row * size_t(height));
    for (int y = 0; y < height; ++y)
        std::copy_n(data + size_t(height - 1 - y) * row, row, out.data() + size_t(y) * row);
    return out;
}

} // namespace

// The GlState must outlive this object, because every bind goes through it.
GlTextures::GlTextures(GlState& state) : mState(state) {}

GlTextures::~GlTextures() {
    for (auto& [id, entry] : mEntries) glDeleteTextures(1, &entry.name);
    for (auto& [type, name] : mStandIns) glDeleteTextures(1, &name);
}

// A GL name keeps the target it was first bound to, so a texture whose target changed, for example
// from 2D to cube, gets a new name; GlState forgets the old one first so that it holds no deleted
// binding.
void GlTextures::upload(Entry& entry, const Texture& t) {
    const GlFormat f = glFormatOf(t);
    const GLenum target = GlTextures::target(t);
    if (entry.name != 0 && entry.target != target) {
        mState.forgetTexture(entry.name);
        glDeleteTextures(1, &entry.name);
        entry.name = 0;
    }
    // A new name means new storage, which rules out the in-place path below.
    const bool reallocate = entry.name == 0;
    if (entry.name == 0) glGenTextures(1, &entry.name);
    entry.target = target;
    mState.bindTexture(kUploadUnit, target, entry.name);
    // Rows are tightly packed; with GL's default alignment of 4, a 3-texel row of one-byte texels
    // would be read as 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // Six faces for a cube, one layer per `depth` for an array (negative counts as 0), otherwise
    // one image.
    const int faces = t.isCube ? 6 : t.isArray ? std::max(t.depth, 0) : 1;
    const int bpt = Texture::bytesPerTexel(t.format, t.type);
    const size_t faceBytes = size_t(std::max(t.width, 0)) * size_t(std::max(t.height, 0)) * size_t(bpt);
    // Texels are used only when all of them are present: a 2 x 2 RGBA8 cube needs 16 x 6 = 96
    // bytes, and with fewer the storage is allocated empty.
    const bool hasData = !t.isRenderTargetTexture && t.data.size() >= faceBytes * size_t(faces) && faceBytes > 0;
    // Logged only when some texels are given but too few; render targets and empty data stay
    // silent.
    if (!t.isRenderTargetTexture && !hasData && !t.data.empty())
        logError("THREE.WebGLTextures: texture \"{}\" has {} bytes of texels, {} x {} needs {}", t.name, t.data.size(),
                 t.width, t.height, faceBytes * size_t(faces));
    // Texels of a plain 2D data texture whose size and format stay (a skeleton's bone texture, every frame)
    // replace the old ones in place instead of reallocating the storage.
    if (!reallocate && target == GL_TEXTURE_2D && hasData && !t.flipY && !needsMipmaps(t) &&
        entry.width == t.width && entry.height == t.height && entry.internalFormat == f.internalFormat) {
        // Level 0 only, and without any flip, which is why flipY and mipmaps rule this path out.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, f.format, f.type, t.data.data());
        setParameters(target, t, false);
        entry.version = t.version();
        return;
    }
    // Recorded so that the next upload can decide whether to take the in-place path.
    entry.width = t.width;
    entry.height = t.height;
    entry.internalFormat = f.internalFormat;
    if (t.isArray) {
        // Layers as given (data textures are not flipped).
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GLint(f.internalFormat), t.width, t.height, std::max(t.depth, 0), 0,
                     f.format, f.type, hasData ? t.data.data() : nullptr);
    }
    // Runs zero times for arrays, since glTexImage3D above already set every layer.
    for (int face = 0; face < (t.isArray ? 0 : faces); ++face) {
        // The six cube face targets are consecutive enum values starting at POSITIVE_X, and face i
        // reads the i-th block of `faceBytes` in `data`.
        const GLenum imageTarget = t.isCube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GLenum(GL_TEXTURE_2D);
        const uint8_t* texels = hasData ? t.data.data() + faceBytes * size_t(face) : nullptr;
        std::vector<uint8_t> flipped;
        if (texels != nullptr && t.flipY) {
            flipped = flippedRows(texels, t.width, t.height, bpt);
            texels = flipped.data();
        }
        glTexImage2D(imageTarget, 0, GLint(f.internalFormat), t.width, t.height, 0, f.format, f.type, texels);
    }
    // Render-target textures have no texels here; they get their mipmaps from
    // updateRenderTargetMipmap() after being drawn into, yet keep their mipmap min filter.
    const bool mipmaps = needsMipmaps(t) && hasData;
    if (mipmaps) glGenerateMipmap(target);
    setParameters(target, t, mipmaps || (t.isRenderTargetTexture && needsMipmaps(t)));
    // Remembered so that get() does not upload again until the Texture's version moves.
    entry.version = t.version();
}

// Entries are keyed by texture id and created on first use; `owner` is refilled once it has
// expired, so collectGarbage() keeps the entry while some Texture of that id is alive.
GLuint GlTextures::get(const std::shared_ptr<Texture>& texture) {
    if (!texture) return 0;
    Entry& entry = mEntries[texture->id()];
    if (entry.owner.expired()) entry.owner = texture;
    if (entry.version != texture->version() || entry.name == 0) {
        // A data texture without texels, or with width ≤ 0, returns 0 and keeps its old version,
        // so the next call tries again.
        if (!texture->isRenderTargetTexture && (texture->data.empty() || texture->width <= 0)) return 0;
        upload(entry, *texture);
    }
    return entry.name;
}

GLuint GlTextures::standIn(GLenum samplerType) {
    if (const auto it = mStandIns.find(samplerType); it != mStandIns.end()) return it->second;
    GLuint name = 0;
    glGenTextures(1, &name);
    const bool cube = samplerType == GL_SAMPLER_CUBE || samplerType == GL_SAMPLER_CUBE_SHADOW;
    const bool shadow = samplerType == GL_SAMPLER_2D_SHADOW || samplerType == GL_SAMPLER_CUBE_SHADOW;
    const bool array = samplerType == GL_SAMPLER_2D_ARRAY;
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    mState.bindTexture(kUploadUnit, target, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t black[4] = {0, 0, 0, 255};
    // The largest unsigned depth, which normalizes to 1.0; with the LEQUAL compare below, any
    // reference depth up to 1 passes.
    const uint32_t farthest = 0xffffffffu;
    if (array) glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
    // Loop counts are one cube face each or a single 2D image; arrays were filled by the 3D call.
    for (int face = 0; face < (cube ? 6 : array ? 0 : 1); ++face) {
        const GLenum imageTarget = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GLenum(GL_TEXTURE_2D);
        if (shadow)
            glTexImage2D(imageTarget, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &farthest);
        else
            glTexImage2D(imageTarget, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
    }
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (shadow) {
        glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    mStandIns.emplace(samplerType, name);
    return name;
}

// Units from 0 to 31 reuse the last resolution when id, version and sampler type all match, with
// no map lookup or upload; other units resolve every time.
void GlTextures::bind(int unit, GLenum samplerType, const std::shared_ptr<Texture>& texture) {
    // -1 for no texture, which never equals the initial -2 of a Resolved, so the first bind on
    // each unit always resolves.
    const int id = texture ? texture->id() : -1;
    const int version = texture ? texture->version() : 0;
    const bool remembered = unit >= 0 && unit < kResolvedUnits;
    if (remembered) {
        const Resolved& r = mResolved[size_t(unit)];
        if (r.textureId == id && r.version == version && r.samplerType == samplerType) {
            mState.bindTexture(unit, r.target, r.name);
            return;
        }
    }
    const bool cubeSampler = samplerType == GL_SAMPLER_CUBE || samplerType == GL_SAMPLER_CUBE_SHADOW;
    const bool arraySampler = samplerType == GL_SAMPLER_2D_ARRAY;
    GLuint name = get(texture);
    GLenum target = cubeSampler ? GL_TEXTURE_CUBE_MAP : arraySampler ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    if (name == 0 || GlTextures::target(*texture) != target) name = standIn(samplerType);
    mState.bindTexture(unit, target, name);
    // A data texture without texels is not remembered: it is uploaded once it has them, version or not.
    if (remembered && (!texture || name != standIn(samplerType) || texture->isRenderTargetTexture))
        mResolved[size_t(unit)] = Resolved{id, version, samplerType, name, target};
}

// get() first makes sure the storage exists, and the texture is bound on the upload unit so that
// no draw unit changes.
void GlTextures::updateRenderTargetMipmap(const std::shared_ptr<Texture>& texture) {
    if (!texture || !needsMipmaps(*texture)) return;
    const GLuint name = get(texture);
    if (name == 0) return;
    const GLenum target = GlTextures::target(*texture);
    mState.bindTexture(kUploadUnit, target, name);
    glGenerateMipmap(target);
}

// The per-unit memory is cleared first because it can hold names that are deleted below.
void GlTextures::collectGarbage() {
    mResolved.fill(Resolved{});
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (it->second.owner.expired()) {
            // GlState forgets the name before it is deleted, so a later name GL hands out again is
            // not taken as already bound.
            mState.forgetTexture(it->second.name);
            if (it->second.name != 0) glDeleteTextures(1, &it->second.name);
            it = mEntries.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace korvanix::render
