/*
 * Gives the engine an off-screen GL target: a context on the process-wide surfaceless EGL display,
 * drawing into a framebuffer object made of renderbuffers in place of a window. acquireDisplay
 * initialises the display once and every surface reuses it, while each surface gets its own
 * context from createContext, which tries desktop GL and then ES. Each method that touches GL
 * first calls makeCurrent, because several surfaces can exist at once and GL object names belong
 * to whichever context is current. Construction and resize both run checkSize and then
 * createFramebuffer, which also clears the new buffers. destroyFramebuffer and releaseContext undo
 * that work in reverse order.
 */
#include "engine/platform/HeadlessSurface.h"

#include "engine/core/Logger.h"
#include "engine/platform/GlReadback.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace korvanix {

namespace {

// Largest side that checkSize accepts; at 16384 x 16384 the RGBA8 colour buffer alone takes 1 GiB,
// before depth and samples are counted.
constexpr int kMaxSide = 16384;
// Sample count requested when antialias is on; the constructor clamps it to the driver's
// GL_MAX_SAMPLES.
constexpr int kAntialiasSamples = 4;

// Turns an EGL error code into a readable name for exception messages; codes not listed here come
// out as hex.
std::string eglErrorName(EGLint error) {
    switch (error) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    default: return fmt::format("EGL error 0x{:x}", error);
    }
}

// The surfaceless display is initialised once and kept for the life of the process. eglTerminate is not
// reference-counted (terminating under a live context pulls it away), and each terminate unloads the
// Mesa driver, which leaks a few allocations per initialise/terminate cycle (Mesa 22.3).
EGLDisplay acquireDisplay() {
    // Cached after the first successful initialise, so later calls return it without touching EGL.
    static EGLDisplay display = EGL_NO_DISPLAY;
    if (display != EGL_NO_DISPLAY) return display;
    // Queried with EGL_NO_DISPLAY, so this checks the client extensions before any display exists.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        throw HeadlessSurfaceError("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
    EGLDisplay candidate = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (candidate == EGL_NO_DISPLAY)
        throw HeadlessSurfaceError("no surfaceless EGL display: " + eglErrorName(eglGetError()));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(candidate, &major, &minor))
        throw HeadlessSurfaceError("cannot initialise the surfaceless EGL display: " + eglErrorName(eglGetError()));
    // On this failure the display is terminated and not cached, so the next surface starts again
    // from the beginning.
    if (!epoxy_has_egl_extension(candidate, "EGL_KHR_surfaceless_context")) {
        eglTerminate(candidate);
        throw HeadlessSurfaceError("EGL cannot make a context current without a surface");
    }
    display = candidate;
    return display;
}

} // namespace

// Holds the EGL handles so they stay out of the header, which only forward-declares this struct.
// api is desktop GL until createContext records the API that actually worked.
struct HeadlessSurface::Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLenum api = EGL_OPENGL_API;
};

namespace {

// A config for the API, or EGL_NO_CONFIG_KHR where the display allows contexts without one
// (Mesa's surfaceless display lists no configs for desktop GL).
bool chooseConfig(EGLDisplay display, EGLint renderableBit, EGLConfig& config) {
    // With this extension the config query is skipped entirely and the context is created without
    // a config.
    if (epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
        config = EGL_NO_CONFIG_KHR;
        return true;
    }
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, renderableBit, EGL_NONE};
    EGLint count = 0;
    // Takes only the first matching config; a call that succeeds but finds zero matches still
    // counts as a failure.
    return eglChooseConfig(display, attributes, &config, 1, &count) && count > 0;
}

// Desktop OpenGL 4.3 core first, OpenGL ES 3.0 second. Returns the context and sets `api`; on failure
// EGL_NO_CONTEXT with each attempt's reason in `failures`.
EGLContext createContext(EGLDisplay display, EGLenum& api, std::string& failures) {
    struct Attempt {
        EGLenum api;
        EGLint renderableBit;
        std::vector<EGLint> attributes;
        const char* name;
    };
    const Attempt attempts[] = {
        {EGL_OPENGL_API, EGL_OPENGL_BIT,
         {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE},
         "OpenGL 4.3 core"},
        {EGL_OPENGL_ES_API, EGL_OPENGL_ES3_BIT, {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE},
         "OpenGL ES 3.0"},
    };
    // Attempts run in array order and stop at the first context created; the failure text builds
    // up like "OpenGL 4.3 core: no config; OpenGL ES 3.0: EGL_BAD_ALLOC; ".
    for (const auto& attempt : attempts) {
        // eglBindAPI sets the calling thread's current API, which eglCreateContext uses to pick
        // the context type; after the loop the last attempted API stays bound.
        if (!eglBindAPI(attempt.api)) {
            failures += fmt::format("{}: API unavailable; ", attempt.name);
            continue;
        }
        EGLConfig config = EGL_NO_CONFIG_KHR;
        if (!chooseConfig(display, attempt.renderableBit, config)) {
            failures += fmt::format("{}: no config; ", attempt.name);
            continue;
        }
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attempt.attributes.data());
        if (context != EGL_NO_CONTEXT) {
            api = attempt.api;
            return context;
        }
        failures += fmt::format("{}: {}; ", attempt.name, eglErrorName(eglGetError()));
    }
    return EGL_NO_CONTEXT;
}

void checkSize(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw HeadlessSurfaceError(fmt::format("invalid surface size {}x{}", width, height));
}

} // namespace

HeadlessSurface::HeadlessSurface(const HeadlessSurfaceOptions& options)
    : mEgl(std::make_unique<Egl>()), mWidth(options.width), mHeight(options.height) {
    // The size is checked before any EGL work, so a bad size throws without touching the display.
    checkSize(mWidth, mHeight);
    mEgl->display = acquireDisplay();

    std::string failures;
    mEgl->context = createContext(mEgl->display, mEgl->api, failures);
    // No context exists yet, so there is nothing to release before throwing.
    if (mEgl->context == EGL_NO_CONTEXT) {
        throw HeadlessSurfaceError("no GL context on the surfaceless display (" + failures + ")");
    }
    // From here a context exists; a constructor that throws skips the destructor, so the catch has
    // to destroy the context itself.
    try {
        makeCurrent();
        if (options.antialias) {
            GLint maxSamples = 0;
            glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
            // Examples: a driver maximum of 8 gives 4, a maximum of 2 gives 2, and 0 gives 0,
            // which createFramebuffer treats as single-sampled.
            mSamples = std::clamp(kAntialiasSamples, 0, static_cast<int>(maxSamples));
        }
        createFramebuffer();
    } catch (...) {
        releaseContext();
        throw;
    }
    // Queried while the context is still current from the makeCurrent call above.
    mInfo = queryGlInfo();
    logDebug("Headless GL: {} on {} ({} samples)", mInfo.version, mInfo.renderer, mInfo.samples);
}

void HeadlessSurface::releaseContext() {
    // Unbinding first lets eglDestroyContext free the context right away; a context still current
    // on this thread would only be marked for deletion.
    eglMakeCurrent(mEgl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(mEgl->display, mEgl->context);
}

HeadlessSurface::~HeadlessSurface() {
    // Made current first because the framebuffer names belong to this context; with another
    // surface's context current, the deletes would hit that context's objects.
    makeCurrent();
    destroyFramebuffer();
    releaseContext();
}

void HeadlessSurface::makeCurrent() {
    // The bound API is per thread; the context's own one must be bound when making it current.
    eglBindAPI(mEgl->api);
    // eglGetCurrentContext is per thread, so the switch is skipped only when this thread already
    // has this context current.
    if (eglGetCurrentContext() != mEgl->context)
        eglMakeCurrent(mEgl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, mEgl->context);
}

void HeadlessSurface::createFramebuffer() {
    glGenFramebuffers(1, &mFramebuffer);
    glGenRenderbuffers(1, &mColour);
    glGenRenderbuffers(1, &mDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, mColour);
    // Colour and depth use the same sample count, because a framebuffer whose attachments differ
    // in sample count is not complete.
    if (mSamples > 0) glRenderbufferStorageMultisample(GL_RENDERBUFFER, mSamples, GL_RGBA8, mWidth, mHeight);
    else glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, mWidth, mHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, mDepth);
    if (mSamples > 0)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, mSamples, GL_DEPTH24_STENCIL8, mWidth, mHeight);
    else glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, mWidth, mHeight);
    // The framebuffer itself stays bound afterwards, so the clear below reaches the new buffers.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mDepth);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // Deleting here sets all three names back to 0 before the throw.
        destroyFramebuffer();
        throw HeadlessSurfaceError(fmt::format("incomplete off-screen framebuffer (status 0x{:x})", status));
    }
    // A fresh surface reads back as opaque black, like a new window, not as driver leftovers.
    glViewport(0, 0, mWidth, mHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Resets the clear colour to GL's default transparent black, so later clears by the caller do
    // not inherit the opaque colour used above.
    glClearColor(0, 0, 0, 0);
}

// Each name is reset to 0, so a second call, such as the destructor's after a failed create,
// deletes nothing.
void HeadlessSurface::destroyFramebuffer() {
    if (mFramebuffer) glDeleteFramebuffers(1, &mFramebuffer);
    if (mColour) glDeleteRenderbuffers(1, &mColour);
    if (mDepth) glDeleteRenderbuffers(1, &mDepth);
    mFramebuffer = mColour = mDepth = 0;
}

void HeadlessSurface::resize(int width, int height) {
    // Checked before the old framebuffer is destroyed, so an invalid size leaves the surface as it
    // was.
    checkSize(width, height);
    makeCurrent();
    destroyFramebuffer();
    mWidth = width;
    mHeight = height;
    createFramebuffer();
}

void HeadlessSurface::beginFrame() {
    makeCurrent();
    // Rebound every frame because other code may bind its own framebuffers in between;
    // defaultFramebuffer() reports this same name.
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    glViewport(0, 0, mWidth, mHeight);
}

void HeadlessSurface::present() {
    makeCurrent();
    // Nothing is shown; flushing keeps a long headless run from queueing unbounded work.
    glFlush();
}

RgbaImage HeadlessSurface::readPixels() {
    makeCurrent();
    // mSamples is passed along so the read-back knows whether the buffer is multisampled.
    return readFramebufferRgba(mFramebuffer, mWidth, mHeight, mSamples);
}

} // namespace korvanix
