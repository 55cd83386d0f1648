#pragma once
// An off-screen GL context for render tests: EGL surfaceless on Mesa (llvmpipe here), either OpenGL ES 3.2 or
// desktop OpenGL 4.5 core. Tests skip when the machine has neither.

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <string>

namespace korvanix::render::testing {

enum class GlApi { Gles, DesktopCore };

inline const char* glApiName(GlApi api) {
    return api == GlApi::Gles ? "GLES 3.2" : "GL 4.5 core";
}

class GlTestContext {
public:
    explicit GlTestContext(GlApi api) {
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
            mError = "EGL_MESA_platform_surfaceless is not available";
            return;
        }
        mDisplay = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (mDisplay == EGL_NO_DISPLAY || !eglInitialize(mDisplay, &major, &minor)) {
            mError = "eglInitialize failed";
            return;
        }
        const bool gles = api == GlApi::Gles;
        eglBindAPI(gles ? EGL_OPENGL_ES_API : EGL_OPENGL_API);
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION, gles ? 3 : 4,
            EGL_CONTEXT_MINOR_VERSION, gles ? 2 : 5,
            gles ? EGL_NONE : EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
            EGL_NONE,
        };
        mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (mContext == EGL_NO_CONTEXT) {
            mError = "eglCreateContext failed";
            return;
        }
        if (!eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext)) {
            mError = "eglMakeCurrent failed";
            return;
        }
        mReady = true;
    }

    // The display stays initialised: it is the same one HeadlessSurface keeps for the process, and every
    // terminate unloads the Mesa driver, which leaks a little each time (Mesa 22.3).
    ~GlTestContext() {
        if (mDisplay != EGL_NO_DISPLAY) {
            eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (mContext != EGL_NO_CONTEXT) eglDestroyContext(mDisplay, mContext);
        }
    }

    GlTestContext(const GlTestContext&) = delete;
    GlTestContext& operator=(const GlTestContext&) = delete;

    bool ready() const { return mReady; }
    const std::string& error() const { return mError; }

private:
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLContext mContext = EGL_NO_CONTEXT;
    bool mReady = false;
    std::string mError;
};

} // namespace korvanix::render::testing
