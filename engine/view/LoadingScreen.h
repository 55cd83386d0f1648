#pragma once
// What the window shows before the game's first frame: the project's name over a progress bar, with the
// percentage beneath, on a dark background; or, when start-up failed, a heading and the failure's message
// wrapped to the width of the window, so that a failed start never leaves a black window. Text uses the
// built-in bitmap font, which has printable ASCII only: any other character shows as "?" (a tab as a
// space; control characters are left out).
//
// Each draw clears the whole surface and draws the screen over it; GL objects are made on first use. After
// drawing, the GL renderer's state cache must be reset. Main thread, with the surface's context current.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

    // Splits `text` into lines of at most `maxChars` characters: at line breaks always, at the last space that
    // fits where there is one, else inside the word. Empty lines from blank line breaks stay.
    static std::vector<std::string> wrap(std::string_view text, size_t maxChars);
    // "Loading 45%": the percentage (0 to 100) rounded down, so 100 shows only once loading is complete.
    static std::string caption(double percent);

    LoadingScreen() = default;
    ~LoadingScreen();
    LoadingScreen(const LoadingScreen&) = delete;
    LoadingScreen& operator=(const LoadingScreen&) = delete;

    // `title` is the project's name (nothing is shown above the bar while it is empty); `percent` 0 to 100.
    void drawProgress(DrawingSurface& surface, std::string_view title, double percent);
    // The failure screen: "The game could not start", the project's name when known, and the message.
    void drawFailure(DrawingSurface& surface, std::string_view title, std::string_view message);

private:
    bool ensureProgram();
    void addRect(float x0, float y0, float x1, float y1, const float (&colour)[4]);
    // Text with its top-left corner at (x, y), `scale` layout pixels per font pixel.
    void addText(float x, float y, float scale, std::string_view text, const float (&colour)[4]);
    static float textWidth(std::string_view text);
    void flush(DrawingSurface& surface);

    uint32_t mProgram = 0;
    uint32_t mVao = 0;
    uint32_t mBuffer = 0;
    int mScaleLocation = -1;
    bool mFailed = false;
    std::vector<float> mVertices;
};

} // namespace korvanix
