#pragma once
// Flat-coloured rectangles and text of the built-in bitmap font drawn straight onto a surface's default
// framebuffer, in layout pixels (top-left origin): what the loading screen, the statistics panel and the error
// overlay are made of. Text is printable ASCII: any other character shows as "?" (a tab as a space; control
// characters are left out). Collect shapes with addRect/addText, then draw(): once over a cleared surface, or
// blended over the picture already there. GL objects are made on first use; after drawing, the GL renderer's state
// cache must be reset. Main thread, with the surface's context current.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix {

class DrawingSurface;

class OverlayPainter {
public:
    using Colour = float[4];
    // The font's tallest glyphs (descenders included) and a wide glyph's advance, in font pixels.
    static constexpr float kFontHeight = 9;
    static constexpr float kFontAdvance = 7;

    // Splits `text` into lines of at most `maxChars` characters: at line breaks always, at the last space that
    // fits where there is one, else inside the word. Empty lines from blank line breaks stay.
    static std::vector<std::string> wrap(std::string_view text, size_t maxChars);
    // The text as the font shows it (see above).
    static std::string printable(std::string_view text);
    // Width of a line in font pixels.
    static float textWidth(std::string_view text);

    explicit OverlayPainter(std::string owner) : mOwner(std::move(owner)) {}
    ~OverlayPainter();
    OverlayPainter(const OverlayPainter&) = delete;
    OverlayPainter& operator=(const OverlayPainter&) = delete;

    void clear() { mVertices.clear(); }
    bool empty() const { return mVertices.empty(); }
    void addRect(float x0, float y0, float x1, float y1, const Colour& colour);
    // Text with its top-left corner at (x, y), `scale` layout pixels per font pixel.
    void addText(float x, float y, float scale, std::string_view text, const Colour& colour);
    // Draws what was collected: over the surface cleared to `clearColour` when one is given, else alpha-blended
    // over what the surface shows.
    void draw(DrawingSurface& surface, const float* clearColour = nullptr);

private:
    bool ensureProgram();

    std::string mOwner; // named in the log when the shaders do not compile
    uint32_t mProgram = 0;
    uint32_t mVao = 0;
    uint32_t mBuffer = 0;
    int mScaleLocation = -1;
    bool mFailed = false;
    std::vector<float> mVertices;
};

} // namespace korvanix
