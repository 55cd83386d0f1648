#pragma once
// Framebuffers of render targets (three's setupRenderTarget): the colour texture and either the depth texture or a
// depth renderbuffer attached, one framebuffer per face for cube targets. Remade when the target's version
// changes; deleted by collectGarbage() once the target no longer exists. Main thread, context current.

#include "engine/render/GlTextures.h"
#include "engine/render/scene/RenderTarget.h"

#include <epoxy/gl.h>

#include <array>
#include <memory>
#include <unordered_map>

namespace korvanix::render {

class GlRenderTargets {
public:
    GlRenderTargets(GlState& state, GlTextures& textures);
    ~GlRenderTargets();
    GlRenderTargets(const GlRenderTargets&) = delete;
    GlRenderTargets& operator=(const GlRenderTargets&) = delete;

    // The framebuffer drawing into `face` (0 for 2D targets), made or remade as needed.
    GLuint framebuffer(const std::shared_ptr<RenderTarget>& target, int face);

    void collectGarbage();

private:
    struct Entry {
        std::weak_ptr<RenderTarget> owner;
        int version = -1;
        std::array<GLuint, 6> framebuffers{};
        GLuint depthRenderbuffer = 0;
    };
    void release(Entry& entry);
    void setup(Entry& entry, const std::shared_ptr<RenderTarget>& target);

    GlState& mState;
    GlTextures& mTextures;
    std::unordered_map<int, Entry> mEntries;
};

} // namespace korvanix::render
