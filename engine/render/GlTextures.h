#pragma once
// The GL copies of textures (three's WebGLTextures): data textures uploaded on first use and again after their
// version changes, render-target textures allocated (without texels) for their framebuffers, and 1 x 1 stand-ins
// for samplers whose texture is missing. GL objects of textures that no longer exist are deleted by
// collectGarbage(). Main thread, context current.

#include "engine/render/GlState.h"
#include "engine/render/scene/Texture.h"

#include <epoxy/gl.h>

#include <array>
#include <memory>
#include <unordered_map>

namespace korvanix::render {

class GlTextures {
public:
    explicit GlTextures(GlState& state);
    ~GlTextures();
    GlTextures(const GlTextures&) = delete;
    GlTextures& operator=(const GlTextures&) = delete;

    // The GL texture, uploaded or (for render-target textures) allocated when needed; 0 when a data texture has
    // no texels.
    GLuint get(const std::shared_ptr<Texture>& texture);
    static GLenum target(const Texture& texture) {
        return texture.isCube ? GL_TEXTURE_CUBE_MAP : texture.isArray ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    }

    // Binds the texture for a sampler of `samplerType` (a GL sampler type) at `unit`, or a stand-in of the
    // sampler's target when there is no texture.
    void bind(int unit, GLenum samplerType, const std::shared_ptr<Texture>& texture);

    // Mipmaps of a render-target texture after it was drawn into, when its settings ask for them.
    void updateRenderTargetMipmap(const std::shared_ptr<Texture>& texture);

    // Deletes the GL copies of textures that no longer exist.
    void collectGarbage();
    size_t count() const { return mEntries.size(); }

private:
    struct Entry {
        std::weak_ptr<Texture> owner;
        GLuint name = 0;
        int version = -1;
        GLenum target = GL_TEXTURE_2D;
        // The storage last allocated, so that new texels of the same size replace the old in place.
        int width = 0;
        int height = 0;
        GLenum internalFormat = 0;
    };
    void upload(Entry& entry, const Texture& texture);
    GLuint standIn(GLenum samplerType);

    GlState& mState;
    std::unordered_map<int, Entry> mEntries;
    // What bind() last resolved per unit (the same texture is bound to the same unit draw after draw): the
    // texture's id (-1: none) and version and the sampler type, and the GL texture and target it gave.
    struct Resolved {
        int textureId = -2;
        int version = -1;
        GLenum samplerType = 0;
        GLuint name = 0;
        GLenum target = 0;
    };
    static constexpr int kResolvedUnits = 32;
    std::array<Resolved, kResolvedUnits> mResolved{};
    std::unordered_map<GLenum, GLuint> mStandIns; // by sampler type
};

} // namespace korvanix::render
