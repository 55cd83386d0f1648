/*
 * Collects coloured rectangles in layout pixels, with text turned into rectangles by
 * stb_easy_font, and draws them all in one triangle batch with a small GLSL ES program. addRect
 * and addText append to one vertex list. draw uploads that list but does not empty it, so drawing
 * again repeats the picture. The program, vertex array and buffer are made on the first draw that
 * has vertices and are deleted with the painter, so a GL context must be current then too.
 */
#include "engine/view/OverlayPainter.h"

#include "engine/core/Logger.h"
#include "engine/platform/DrawingSurface.h"

#include <epoxy/gl.h>

#include <algorithm>

// A public-domain bitmap font that emits quads; header-only with static functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

namespace korvanix {

namespace {

// Positions arrive in layout pixels from the top left. Scaling them and subtracting y from 1 gives
// clip space, with y running down the screen.
const char* kVertexShader = R"(#version 300 es
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
uniform vec2 scale; // 2 / drawable size
out vec4 vColour;
void main() {
    vColour = colour;
    gl_Position = vec4(position.x * scale.x - 1.0, 1.0 - position.y * scale.y, 0.0, 1.0);
}
)";
const char* kFragmentShader = R"(#version 300 es
precision mediump float;
in vec4 vColour;
out vec4 fragColour;
void main() { fragColour = vColour; }
)";

GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

OverlayPainter::~OverlayPainter() {
    if (mProgram) glDeleteProgram(mProgram);
    if (mBuffer) glDeleteBuffers(1, &mBuffer);
    if (mVao) glDeleteVertexArrays(1, &mVao);
}

// Splits on newlines, then breaks each paragraph at the last space within maxChars, or hard at
// maxChars when there is none. Example with maxChars 5: "ab cd ef" gives "ab cd" and "ef", and the
// space is dropped. Empty text, or text ending in a newline, yields a final empty line.
std::vector<std::string> OverlayPainter::wrap(std::string_view text, size_t maxChars) {
    maxChars = std::max<size_t>(maxChars, 1);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view paragraph = text.substr(start, end - start);
        if (paragraph.empty()) lines.emplace_back();
        while (!paragraph.empty()) {
            if (paragraph.size() <= maxChars) {
                lines.emplace_back(paragraph);
                break;
            }
            size_t cut = paragraph.rfind(' ', maxChars);
            // A space at position 0 would give an empty line, so it counts as no space and the
            // paragraph is cut hard.
            const bool atSpace = cut != std::string_view::npos && cut > 0;
            if (!atSpace) cut = maxChars;
            lines.emplace_back(paragraph.substr(0, cut));
            paragraph.remove_prefix(atSpace ? cut + 1 : cut);
        }
        start = end + 1;
    }
    return lines;
}

// The font reads a table indexed by the character: anything outside printable ASCII must not reach it. A UTF-8
// sequence becomes one "?", a tab a space; control characters are left out.
std::string OverlayPainter::printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Continuation bytes 0x80 to 0xBF fall through and are dropped, so a multibyte sequence
        // leaves only its lead byte's "?".
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte <= 126) out += c;
        else if (byte == '\t') out += ' ';
        else if (byte >= 0xC0) out += '?';
    }
    return out;
}

float OverlayPainter::textWidth(std::string_view text) {
    std::string line = printable(text);
    // The width is in unscaled font pixels; callers multiply by their own scale.
    return float(stb_easy_font_width(line.data()));
}

void OverlayPainter::addRect(float x0, float y0, float x1, float y1, const Colour& c) {
    // Two triangles share the x0,y0 to x1,y1 diagonal, and each vertex is six floats, matching the
    // vertex array's layout.
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (const auto& corner : corners) mVertices.insert(mVertices.end(), {corner[0], corner[1], c[0], c[1], c[2], c[3]});
}

void OverlayPainter::addText(float x, float y, float scale, std::string_view text, const Colour& colour) {
    std::string line = printable(text);
    if (line.empty()) return;
    // 64 bytes a quad (four vertices of x, y, z and a colour); a glyph has at most a few dozen segments.
    std::vector<char> buffer(line.size() * 64 * 40);
    // Text is printed at the origin so that every quad can be scaled and then offset by x, y.
    const int quads = stb_easy_font_print(0, 0, line.data(), nullptr, buffer.data(), int(buffer.size()));
    const float* v = reinterpret_cast<const float*>(buffer.data());
    for (int q = 0; q < quads; ++q) {
        // Each quad is 16 floats. Floats 0-1 and 8-9 are its first and third corners, which lie
        // opposite each other.
        const float* quad = v + q * 16;
        addRect(x + quad[0] * scale, y + quad[1] * scale, x + quad[8] * scale, y + quad[9] * scale, colour);
    }
}

bool OverlayPainter::ensureProgram() {
    if (mProgram) return true;
    // A failed compile is not retried, so the error is logged once per painter.
    if (mFailed) return false;
    GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        mFailed = true;
        logError("The {}'s shaders do not compile on this GL", mOwner);
        return false;
    }
    mProgram = glCreateProgram();
    glAttachShader(mProgram, vertex);
    glAttachShader(mProgram, fragment);
    glLinkProgram(mProgram);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    mScaleLocation = glGetUniformLocation(mProgram, "scale");
    glGenVertexArrays(1, &mVao);
    glGenBuffers(1, &mBuffer);
    // The vertex array records the layout once: position at location 0 from offset 0, and colour
    // at location 1 from byte 8, with a stride of 24 bytes.
    glBindVertexArray(mVao);
    glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
    glBindVertexArray(0);
    return true;
}

void OverlayPainter::draw(DrawingSurface& surface, const float* clearColour) {
    glBindFramebuffer(GL_FRAMEBUFFER, surface.defaultFramebuffer());
    glViewport(0, 0, surface.drawableWidth(), surface.drawableHeight());
    // Scissor is off and all colour channels are writable so the clear reaches the whole drawable.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (clearColour) {
        glDepthMask(GL_TRUE);
        glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    // The clear still happens when there is nothing to draw or the program failed.
    if (mVertices.empty() || !ensureProgram()) return;

    // Drawable pixels per layout pixel. With it, the scale uniform becomes 2 / layout size, so
    // vertices stay in layout pixels on high-density displays.
    const double ratio = surface.width() > 0 ? double(surface.drawableWidth()) / surface.width() : 1;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colour blends by source alpha; destination alpha accumulates as src + dst * (1 - srcAlpha).
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(mProgram);
    glUniform2f(mScaleLocation, float(2.0 * ratio / surface.drawableWidth()),
                float(2.0 * ratio / surface.drawableHeight()));
    glBindVertexArray(mVao);
    glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mVertices.size() * sizeof(float)), mVertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(mVertices.size() / 6));
    glBindVertexArray(0);
    glUseProgram(0);
    // Blending is turned off and depth writes back on; the depth test and culling stay disabled.
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

} // namespace korvanix
