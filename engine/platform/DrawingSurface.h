#pragma once
// Where the renderer draws: a window's framebuffer (Window) or an off-screen one (HeadlessSurface).
//
// Contract for every implementation:
//  - GL work, and so every call here, happens on the main thread only.
//  - width()/height() are layout pixels (what the page's element sizes were); drawableWidth()/
//    drawableHeight() are the framebuffer's pixels, about layout × pixelRatio(). pixelRatio() is at most 2.
//  - defaultFramebuffer() is the framebuffer object that stands for "the screen": the renderer binds it
//    wherever it would bind framebuffer 0 (a window's is 0, a headless surface's is its own object).
//  - beginFrame() makes the context current, binds defaultFramebuffer() for drawing and sets the
//    viewport to the whole drawable. present() shows the frame (swaps buffers when there is a window).
//  - readPixels() returns the whole drawable as RGBA8 rows from top to bottom, multisampling resolved.
//    Call it after drawing a frame and before present(): a window's back buffer is undefined after a swap.

#include <cstdint>
#include <string>
#include <vector>

namespace korvanix {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width × height × 4 bytes, top row first
};

// What the context turned out to be.
struct GlInfo {
    std::string version;  // GL_VERSION, e.g. "4.5 (Core Profile) Mesa 22.3.6"
    std::string renderer; // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
    std::string vendor;
    std::string shadingLanguage;
    bool gles = false;    // OpenGL ES rather than desktop core
    int versionNumber = 0; // major × 10 + minor, e.g. 43
    int samples = 0;      // samples per pixel of the default framebuffer (0: not multisampled)
};

class DrawingSurface {
public:
    virtual ~DrawingSurface() = default;

    virtual void makeCurrent() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int drawableWidth() const = 0;
    virtual int drawableHeight() const = 0;
    virtual double pixelRatio() const = 0;
    virtual uint32_t defaultFramebuffer() const = 0;
    virtual void beginFrame() = 0;
    virtual void present() = 0;
    virtual RgbaImage readPixels() = 0;
    virtual const GlInfo& glInfo() const = 0;
    // Whether present() waits for the display; without it the frame loop paces itself.
    virtual bool vsync() const = 0;
};

} // namespace korvanix
