#pragma once
// What the window shows before the game's first frame: the project's name over a progress bar, with the
// percentage beneath, on a dark background; or, when start-up failed, a heading and the failure's message
// wrapped to the width of the window, so that a failed start never leaves a black window. Text uses the
// built-in bitmap font (see OverlayPainter).
//
// Each draw clears the whole surface and draws the screen over it; GL objects are made on first use. After
// drawing, the GL renderer's state cache must be reset. Main thread, with the surface's context current.

#include "engine/view/OverlayPainter.h"

#include <string>
#include <string_view>

namespace korvanix {

class DrawingSurface;

class LoadingScreen {
public:
    // The layout of the progress screen in layout pixels, for a surface of the given layout size.
    struct Layout {
        float barX = 0, barY = 0, barWidth = 0, barHeight = 0;
        float captionY = 0; // top of the percentage line
    };
    static Layout layoutFor(int width, int height);

    // "Loading 45%": the percentage (0 to 100) rounded down, so 100 shows only once loading is complete.
    static std::string caption(double percent);

    // `title` is the project's name (nothing is shown above the bar while it is empty); `percent` 0 to 100.
    void drawProgress(DrawingSurface& surface, std::string_view title, double percent);
    // The failure screen: "The game could not start", the project's name when known, and the message.
    void drawFailure(DrawingSurface& surface, std::string_view title, std::string_view message);

private:
    OverlayPainter mPainter{"loading screen"};
};

} // namespace korvanix
