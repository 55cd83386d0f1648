#pragma once
// An off-screen surface shared by the view tests, and a wrapper that reports a layout size of the test's choosing.

#include "engine/platform/HeadlessSurface.h"

namespace korvanix {

// The off-screen surface, reporting a layout size of the test's choosing (as a window being resized would).
class SizedSurface final : public DrawingSurface {
public:
    explicit SizedSurface(DrawingSurface& inner) : mInner(inner), mWidth(inner.width()), mHeight(inner.height()) {}
    void setLayoutSize(int width, int height) {
        mWidth = width;
        mHeight = height;
    }
    void makeCurrent() override { mInner.makeCurrent(); }
    int width() const override { return mWidth; }
    int height() const override { return mHeight; }
    int drawableWidth() const override { return mInner.drawableWidth(); }
    int drawableHeight() const override { return mInner.drawableHeight(); }
    double pixelRatio() const override { return mInner.pixelRatio(); }
    uint32_t defaultFramebuffer() const override { return mInner.defaultFramebuffer(); }
    void beginFrame() override { mInner.beginFrame(); }
    void present() override { mInner.present(); }
    RgbaImage readPixels() override { return mInner.readPixels(); }
    const GlInfo& glInfo() const override { return mInner.glInfo(); }
    bool vsync() const override { return false; }

private:
    DrawingSurface& mInner;
    int mWidth, mHeight;
};

inline HeadlessSurface& sharedSurface() {
    static HeadlessSurface surface(HeadlessSurfaceOptions{64, 48, false});
    return surface;
}

} // namespace korvanix
