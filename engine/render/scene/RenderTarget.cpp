/*
 * Builds an off-screen target's colour texture from its options, attaches an optional depth
 * texture that is made to match the target's size and cube flag, and keeps both textures, the
 * viewport and the scissor in step when the size changes. Replacing the depth texture or changing
 * the size increments mVersion; an unchanged size leaves everything alone.
 */
#include "engine/render/scene/RenderTarget.h"

#include <atomic>

namespace korvanix::render {

int RenderTarget::nextId() {
    // Function-local atomic counter, so ids stay distinct even when targets are built on several
    // threads; the post-increment returns the old value, so the first target gets 0, the next 1.
    static std::atomic<int> next{0};
    return next++;
}

RenderTarget::RenderTarget(int width, int height, const RenderTargetOptions& options)
    : depthBuffer(options.depthBuffer), viewport(0, 0, width, height), scissor(0, 0, width, height), mId(nextId()),
      mWidth(width), mHeight(height), mCube(options.cube), mTexture(std::make_shared<Texture>()) {
    Texture& t = *mTexture;
    t.isRenderTargetTexture = true;
    t.isCube = options.cube;
    t.width = width;
    t.height = height;
    t.format = options.format;
    t.type = options.type;
    t.minFilter = options.minFilter;
    t.magFilter = options.magFilter;
    t.generateMipmaps = options.generateMipmaps;
    t.colorSpace = options.colorSpace;
    t.flipY = false;
    // Only cube targets change the mapping; a flat target keeps whatever mapping Texture defaults
    // to.
    if (options.cube) t.mapping = TextureMapping::CubeReflection;
}

// Overwrites size, cube flag, format and mipmapping on the given texture so it fits this target. A
// null pointer removes the depth texture, and the version is bumped in both cases.
void RenderTarget::setDepthTexture(std::shared_ptr<Texture> texture) {
    mDepthTexture = std::move(texture);
    if (mDepthTexture) {
        mDepthTexture->isRenderTargetTexture = true;
        mDepthTexture->isCube = mCube;
        mDepthTexture->width = mWidth;
        mDepthTexture->height = mHeight;
        mDepthTexture->format = TextureFormat::Depth;
        mDepthTexture->flipY = false;
        mDepthTexture->generateMipmaps = false;
    }
    ++mVersion;
}

void RenderTarget::setSize(int width, int height) {
    // Returning before the bump keeps a same-size call from invalidating the framebuffer.
    if (width == mWidth && height == mHeight) return;
    mWidth = width;
    mHeight = height;
    // The depth texture may be absent, hence the null check inside the loop.
    for (Texture* t : {mTexture.get(), mDepthTexture.get()}) {
        if (t == nullptr) continue;
        t->width = width;
        t->height = height;
        t->needsUpdate();
    }
    // Any custom viewport or scissor set earlier is discarded here.
    viewport = Vec4(0, 0, width, height);
    scissor = Vec4(0, 0, width, height);
    ++mVersion;
}

} // namespace korvanix::render
