#pragma once
// An off-screen drawing surface: an EGL context on Mesa's surfaceless platform (no display server, no
// window; llvmpipe when there is no GPU) with a framebuffer object of the requested size standing in for
// the screen. Used by --headless and by every test that draws.
//
// The context is desktop OpenGL 4.3 core when available, else OpenGL ES 3.x. With `antialias` the colour
// and depth buffers are multisampled (4 samples, fewer if the driver has fewer) and readPixels() resolves
// them. Pixel ratio 1: layout and drawable sizes are the same.
//
// Construction throws HeadlessSurfaceError with the reason when EGL or the context is unavailable.
// Main thread only; several surfaces may exist one after another or side by side (each its own context).

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/platform/DrawingSurface.h"

namespace korvanix {

class HeadlessSurfaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HeadlessSurfaceOptions {
    int width = 1280;
    int height = 720;
    bool antialias = false;
};

class HeadlessSurface final : public DrawingSurface {
public:
    explicit HeadlessSurface(const HeadlessSurfaceOptions& options = {});
    ~HeadlessSurface() override;
    HeadlessSurface(const HeadlessSurface&) = delete;
    HeadlessSurface& operator=(const HeadlessSurface&) = delete;

    void makeCurrent() override;
    int width() const override { return mWidth; }
    int height() const override { return mHeight; }
    int drawableWidth() const override { return mWidth; }
    int drawableHeight() const override { return mHeight; }
    double pixelRatio() const override { return 1.0; }
    uint32_t defaultFramebuffer() const override { return mFramebuffer; }
    void beginFrame() override;
    void present() override;
    RgbaImage readPixels() override;
    const GlInfo& glInfo() const override { return mInfo; }
    bool vsync() const override { return false; }

    // Reallocates the framebuffer at a new size (contents undefined afterwards). Sides from 1 to 16384.
    void resize(int width, int height);

private:
    void createFramebuffer();
    void destroyFramebuffer();
    void releaseContext();

    struct Egl;
    std::unique_ptr<Egl> mEgl;
    int mWidth = 0;
    int mHeight = 0;
    int mSamples = 0;
    uint32_t mFramebuffer = 0;
    uint32_t mColour = 0;
    uint32_t mDepth = 0;
    GlInfo mInfo;
};

} // namespace korvanix
