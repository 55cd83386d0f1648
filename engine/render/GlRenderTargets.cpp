/*
 * Keeps one cache entry per render target id, holding the target's framebuffers and an optional
 * depth renderbuffer. framebuffer() finds or makes the entry, records a weak owner and calls
 * setup() when the target's version differs or no framebuffer exists yet. setup() first releases
 * the entry's old GL objects, then builds one framebuffer per face and clears each complete one.
 * collectGarbage() releases and erases entries whose targets are gone, and the destructor releases
 * every entry.
 */
#include "engine/render/GlRenderTargets.h"

#include "engine/core/Logger.h"

#include <algorithm>

namespace korvanix::render {

GlRenderTargets::GlRenderTargets(GlState& state, GlTextures& textures) : mState(state), mTextures(textures) {}

GlRenderTargets::~GlRenderTargets() {
    for (auto& [id, entry] : mEntries) release(entry);
}

// Each framebuffer is removed from the state cache before it is deleted, so the cache keeps no
// deleted handle. Handles are zeroed so that setup() and framebuffer() see the entry as empty.
void GlRenderTargets::release(Entry& entry) {
    for (GLuint& fbo : entry.framebuffers) {
        if (fbo != 0) {
            mState.forgetFramebuffer(fbo);
            glDeleteFramebuffers(1, &fbo);
        }
        fbo = 0;
    }
    if (entry.depthRenderbuffer != 0) glDeleteRenderbuffers(1, &entry.depthRenderbuffer);
    entry.depthRenderbuffer = 0;
}

void GlRenderTargets::setup(Entry& entry, const std::shared_ptr<RenderTarget>& target) {
    release(entry);
    const GLuint colour = mTextures.get(target->texture());
    const GLuint depth = target->depthTexture() ? mTextures.get(target->depthTexture()) : 0;
    // A depth renderbuffer is made only when the target wants depth and has no depth texture; a
    // depth texture always takes precedence.
    if (!target->depthTexture() && target->depthBuffer) {
        glGenRenderbuffers(1, &entry.depthRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, entry.depthRenderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, target->width(), target->height());
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    const int faces = target->isCube() ? 6 : 1;
    for (int face = 0; face < faces; ++face) {
        GLuint& fbo = entry.framebuffers[size_t(face)];
        glGenFramebuffers(1, &fbo);
        mState.bindFramebuffer(fbo);
        // For a cube target, faces 0 to 5 map to +X, -X, +Y, -Y, +Z and -Z in GL's consecutive
        // enum order; a 2D target uses its single image.
        const GLenum image = target->isCube() ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GLenum(GL_TEXTURE_2D);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image, colour, 0);
        if (depth != 0) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, image, depth, 0);
        else if (entry.depthRenderbuffer != 0)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, entry.depthRenderbuffer);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            logError("THREE.WebGLRenderer: render target {} x {} is incomplete (status 0x{:x})", target->width(),
                     target->height(), status);
            // An incomplete face keeps its framebuffer handle but is not cleared. The version is
            // still recorded below, so setup is not retried until the target's version changes.
            continue;
        }
        // New attachments start as WebGL guarantees: colour 0, depth 1, stencil 0. GL leaves them undefined, and
        // passes that draw without clearing first (PMREM faces) rely on it.
        mState.setScissorTest(false);
        mState.setColorMask(true);
        mState.setDepthMask(true);
        mState.setClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    entry.version = target->version();
}

GLuint GlRenderTargets::framebuffer(const std::shared_ptr<RenderTarget>& target, int face) {
    Entry& entry = mEntries[target->id()];
    // The weak owner is set only when it is missing or expired, so an entry found under a reused
    // id tracks the live target.
    if (entry.owner.expired()) entry.owner = target;
    // A new entry has version -1 and framebuffers[0] equal to 0, so its first lookup always runs
    // setup().
    if (entry.version != target->version() || entry.framebuffers[0] == 0) setup(entry, target);
    // Out-of-range faces are clamped: face 7 of a cube gives face 5, face -1 gives 0, and any face
    // of a 2D target gives 0.
    const int index = target->isCube() ? std::clamp(face, 0, 5) : 0;
    return entry.framebuffers[size_t(index)];
}

void GlRenderTargets::collectGarbage() {
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (it->second.owner.expired()) {
            release(it->second);
            it = mEntries.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace korvanix::render
