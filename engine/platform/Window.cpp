/*
 * Creates an SDL window holding an OpenGL context by trying a list of context kinds in order until
 * one yields both a window and a context, then gives it an icon, asks for vsync and shows it. The
 * other methods serve the drawing surface: sizes are read from SDL on each call, and drawing,
 * swapping and reading pixels first make this window's context current. makeWindowIcon computes
 * the icon's pixels from geometry rather than loading them. The destructor undoes the constructor
 * in reverse order and gives back its share of the video subsystem.
 */
#include "engine/platform/Window.h"

#include "engine/core/Logger.h"
#include "engine/platform/GlReadback.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvanix {

// Each pixel is sampled at its centre, and coverage values between 0 and 1 soften the edges; for
// example, pixel (16, 16) lies 0.71 from the centre, so its disc coverage is 1.
std::array<uint8_t, 32 * 32 * 4> makeWindowIcon() {
    // A planet with a ring: a shaded teal disc, a pale ellipse crossing it, transparent around.
    std::array<uint8_t, 32 * 32 * 4> pixels{};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Offsets run from -15.5 to 15.5, so the image is symmetric about its centre.
            double dx = x + 0.5 - 16.0, dy = y + 0.5 - 16.0;
            double r = std::sqrt(dx * dx + dy * dy);
            // Ring: an ellipse tilted by the slope of dy against dx, 2 pixels thick.
            double rx = dx * 0.94 + dy * 0.34, ry = -dx * 0.34 + dy * 0.94;
            // This is the normalised ellipse radius, with semi-axes 15 and 5 in the rotated frame;
            // it is 0 exactly on the ellipse. For example, rx = 16, ry = 0 gives 16/15 - 1 ≈
            // 0.067.
            double ringDistance = std::abs(std::sqrt(rx * rx / (15.0 * 15.0) + ry * ry / (5.0 * 5.0)) - 1.0);
            bool frontHalf = ry > 0;
            // The disc has radius 11 with a one-pixel ramp: coverage is 1 up to r = 10.5, 0.5 at r
            // = 11 and 0 from r = 11.5.
            double discCoverage = std::clamp(11.0 - r + 0.5, 0.0, 1.0);
            // Coverage reaches 0 once ringDistance is 1/7 or more; the value 0.067 from above
            // gives 1 - 0.47 ≈ 0.53.
            double ringCoverage = std::clamp(1.0 - ringDistance * 7.0, 0.0, 1.0);
            if (!frontHalf && discCoverage > 0) ringCoverage = 0; // the ring passes behind the planet

            // Brighter toward the top left: the centre gets 0.55, and dx = dy = -11 gives 1.28,
            // clamped to 1.0, so each channel stays within 0–255.
            double light = std::clamp(0.55 + (-dx - dy) / 30.0, 0.2, 1.0);
            double red = 30 * light, green = 170 * light, blue = 190 * light;
            double alpha = discCoverage;
            if (ringCoverage > 0) {
                red = red * (1 - ringCoverage) + 240 * ringCoverage;
                green = green * (1 - ringCoverage) + 220 * ringCoverage;
                blue = blue * (1 - ringCoverage) + 160 * ringCoverage;
                // Taking the larger alpha lets the ring stay visible where it extends past the
                // disc onto transparent pixels.
                alpha = std::max(alpha, ringCoverage);
            }
            // The layout is row-major with 4 bytes per pixel in R, G, B, A order, which matches
            // SDL_PIXELFORMAT_RGBA32 used when the icon is applied.
            uint8_t* p = &pixels[(size_t(y) * 32 + size_t(x)) * 4];
            p[0] = uint8_t(std::lround(red));
            p[1] = uint8_t(std::lround(green));
            p[2] = uint8_t(std::lround(blue));
            p[3] = uint8_t(std::lround(alpha * 255));
        }
    }
    return pixels;
}

namespace {

// One context configuration to try; samples 0 means no multisampling.
struct ContextAttempt {
    const char* name;
    int profile;
    int major;
    int minor;
    int samples;
};

// Resetting first keeps a previous attempt's settings from leaking into this one. SDL applies
// these attributes when the window and context are created, so they are set before each attempt.
void setAttributes(const ContextAttempt& attempt) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, attempt.profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, attempt.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, attempt.minor);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, attempt.samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, attempt.samples);
}

} // namespace

Window::Window(const WindowOptions& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw WindowError(fmt::format("Failed to initialise SDL video: {}", SDL_GetError()));
    // The player opens no files dropped on it; discarding the events at the source keeps them out of
    // every consumer of the queue.
    SDL_EventState(SDL_DROPFILE, SDL_IGNORE);
    SDL_EventState(SDL_DROPTEXT, SDL_IGNORE);
    SDL_EventState(SDL_DROPBEGIN, SDL_IGNORE);
    SDL_EventState(SDL_DROPCOMPLETE, SDL_IGNORE);

    // With antialias the order becomes 4.3 core with 4 samples, 4.3 core with none, ES 3.0 with 4,
    // then ES 3.0 with none; without it, only the two sample-free kinds are tried.
    const int samples = options.antialias ? 4 : 0;
    std::vector<ContextAttempt> attempts;
    for (ContextAttempt kind : {ContextAttempt{"OpenGL 4.3 core", SDL_GL_CONTEXT_PROFILE_CORE, 4, 3, 0},
                                ContextAttempt{"OpenGL ES 3.0", SDL_GL_CONTEXT_PROFILE_ES, 3, 0, 0}}) {
        if (samples > 0) attempts.push_back({kind.name, kind.profile, kind.major, kind.minor, samples});
        attempts.push_back(kind);
    }
    std::string failures;
    for (const auto& attempt : attempts) {
        setAttributes(attempt);
        // Hidden until the context exists, so failed attempts never flash on screen.
        mWindow = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   options.width, options.height,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                       SDL_WINDOW_HIDDEN);
        if (!mWindow) {
            failures += fmt::format("{} ({} samples): {}; ", attempt.name, attempt.samples, SDL_GetError());
            continue;
        }
        // A context that fails takes its window with it, so the next attempt makes a fresh window
        // under its own attributes.
        mContext = SDL_GL_CreateContext(mWindow);
        if (mContext) break;
        failures += fmt::format("{} ({} samples): {}; ", attempt.name, attempt.samples, SDL_GetError());
        SDL_DestroyWindow(mWindow);
        mWindow = nullptr;
    }
    if (!mContext) {
        // A throwing constructor never runs the destructor, so the video subsystem taken above is
        // released here.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowError("Failed to create the window's GL context: " + failures);
    }

    auto icon = makeWindowIcon();
    // The surface uses the icon's bytes directly, with a pitch of 32 × 4 = 128 bytes per row. If
    // creation fails, the window keeps SDL's default icon.
    if (SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), 32, 32, 32, 32 * 4, SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(mWindow, surface);
        SDL_FreeSurface(surface);
    }

    // The swap interval and the GL calls below act on the current context, so this must come
    // first.
    SDL_GL_MakeCurrent(mWindow, mContext);
    // SDL_GL_SetSwapInterval returns 0 on success, and it is only called when vsync was asked for.
    mVsync = options.vsync && SDL_GL_SetSwapInterval(1) == 0;
    if (options.vsync && !mVsync) logDebug("Vsync unavailable: {}", SDL_GetError());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    mInfo = queryGlInfo();
    logDebug("Window GL: {} on {} ({} samples)", mInfo.version, mInfo.renderer, mInfo.samples);
    SDL_ShowWindow(mWindow);
}

// The context is released from the current slot before being deleted, and the video subsystem is
// quit only after its window is gone.
Window::~Window() {
    SDL_GL_MakeCurrent(mWindow, nullptr);
    SDL_GL_DeleteContext(mContext);
    SDL_DestroyWindow(mWindow);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::makeCurrent() {
    // This skips a redundant SDL call when the context is already current.
    if (SDL_GL_GetCurrentContext() != mContext) SDL_GL_MakeCurrent(mWindow, mContext);
}

int Window::width() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(mWindow, &w, &h);
    return w;
}

int Window::height() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(mWindow, &w, &h);
    return h;
}

// This is in pixels, and may exceed width() on high-DPI displays.
int Window::drawableWidth() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(mWindow, &w, &h);
    return w;
}

int Window::drawableHeight() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(mWindow, &w, &h);
    return h;
}

double Window::pixelRatio() const {
    int layout = width();
    if (layout <= 0) return 1.0;
    // For example, a layout of 1280 with a drawable of 2560 gives 2.0, while a drawable of 3840
    // gives 3.0, capped to 2.0. A width of 0 or less returns 1.0 instead of dividing by it.
    return std::min(double(drawableWidth()) / layout, kMaxPixelRatio);
}

void Window::beginFrame() {
    makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The viewport is set from the live drawable size on every frame, so resizes take effect with
    // no event handling.
    glViewport(0, 0, drawableWidth(), drawableHeight());
}

void Window::present() {
    makeCurrent();
    SDL_GL_SwapWindow(mWindow);
}

RgbaImage Window::readPixels() {
    makeCurrent();
    return readFramebufferRgba(0, drawableWidth(), drawableHeight(), mInfo.samples);
}

uint32_t Window::id() const { return SDL_GetWindowID(mWindow); }

// Video must already be initialised before touch devices are counted, and the && makes that check
// come first.
bool hasTouchDevice() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetNumTouchDevices() > 0; }

} // namespace korvanix
