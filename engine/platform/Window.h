#pragma once
// The player's window: an SDL2 window (title "Quorrin", 1280 × 720 layout pixels, resizable, with a
// procedurally drawn 32 × 32 icon) holding an OpenGL context: desktop 4.3 core when available, else
// OpenGL ES 3.x. `antialias` asks for 4 samples per pixel and falls back to none. Vsync is requested;
// vsync() says whether the driver granted it. Files dropped onto the window are ignored: SDL is told to
// discard drop events, so none ever reaches the event queue.
//
// The window does not poll events: the frame loop owns SDL's event queue and can match events to this
// window by id(). Sizes are read live, so they follow resizes without any notification.
//
// Construction initialises SDL's video subsystem (reference-counted by SDL) and throws WindowError with
// SDL's reason when no window or context can be had. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/platform/DrawingSurface.h"

struct SDL_Window;

namespace korvanix {

class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WindowOptions {
    std::string title = "Quorrin";
    int width = 1280;
    int height = 720;
    bool antialias = true;
    bool vsync = true;
};

// The window icon: 32 × 32 RGBA8, top row first (4,096 bytes).
std::array<uint8_t, 32 * 32 * 4> makeWindowIcon();

// Whether the system reports a touch screen or pad (false while SDL's video is not started, as in headless runs).
bool hasTouchDevice();

class Window final : public DrawingSurface {
public:
    static constexpr double kMaxPixelRatio = 2.0;

    explicit Window(const WindowOptions& options = {});
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void makeCurrent() override;
    int width() const override;
    int height() const override;
    int drawableWidth() const override;
    int drawableHeight() const override;
    // Drawable over layout width, at most kMaxPixelRatio.
    double pixelRatio() const override;
    uint32_t defaultFramebuffer() const override { return 0; }
    void beginFrame() override;
    void present() override;
    RgbaImage readPixels() override;
    const GlInfo& glInfo() const override { return mInfo; }
    bool vsync() const override { return mVsync; }

    uint32_t id() const;
    SDL_Window* sdlWindow() const { return mWindow; }

private:
    SDL_Window* mWindow = nullptr;
    void* mContext = nullptr; // SDL_GLContext
    bool mVsync = false;
    GlInfo mInfo;
};

} // namespace korvanix
