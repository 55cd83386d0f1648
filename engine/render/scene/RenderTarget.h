#pragma once
// An off-screen drawing destination (three's WebGLRenderTarget and WebGLCubeRenderTarget): a colour texture, a
// depth buffer or depth texture, and the viewport and scissor the renderer uses while it is the target. GL-free:
// the renderer makes the framebuffer when the target is first drawn into and remakes it after setSize().
// Main thread.

#include "engine/render/scene/Texture.h"

#include <memory>

namespace korvanix::render {

struct RenderTargetOptions {
    TextureFormat format = TextureFormat::RGBA;
    TextureDataType type = TextureDataType::UnsignedByte;
    TextureFilter minFilter = TextureFilter::Linear;
    TextureFilter magFilter = TextureFilter::Linear;
    bool generateMipmaps = false;
    std::string colorSpace = "";
    bool depthBuffer = true;
    // Six square faces instead of one image (point-light shadow maps, cube cameras).
    bool cube = false;
};

class RenderTarget {
public:
    RenderTarget(int width, int height, const RenderTargetOptions& options = {});
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    int id() const { return mId; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    bool isCube() const { return mCube; }
    // Bumped by setSize(); the GL framebuffer is remade when it differs.
    int version() const { return mVersion; }
    // Resizes the textures (their contents are lost) and resets viewport and scissor to the whole target.
    void setSize(int width, int height);

    const std::shared_ptr<Texture>& texture() const { return mTexture; }
    // A depth attachment that can be sampled afterwards (shadow maps), or none.
    const std::shared_ptr<Texture>& depthTexture() const { return mDepthTexture; }
    void setDepthTexture(std::shared_ptr<Texture> texture);
    // Without a depth texture: whether a depth renderbuffer is attached.
    bool depthBuffer = true;

    // Pixels of the target drawn into while it is the renderer's target (x, y, width, height from the bottom
    // left), and the scissor rectangle when scissorTest is on.
    Vec4 viewport;
    Vec4 scissor;
    bool scissorTest = false;

private:
    static int nextId();

    int mId;
    int mWidth;
    int mHeight;
    bool mCube;
    int mVersion = 0;
    std::shared_ptr<Texture> mTexture;
    std::shared_ptr<Texture> mDepthTexture;
};

} // namespace korvanix::render
