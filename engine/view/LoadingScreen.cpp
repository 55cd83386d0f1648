#include "engine/view/LoadingScreen.h"

#include "engine/core/Logger.h"
#include "engine/platform/DrawingSurface.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

// A public-domain bitmap font that emits quads; header-only with static functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

namespace korvanix {

namespace {

constexpr float kBackground[4] = {0.06f, 0.07f, 0.09f, 1};
constexpr float kTitleColour[4] = {0.94f, 0.95f, 0.96f, 1};
constexpr float kCaptionColour[4] = {0.62f, 0.66f, 0.70f, 1};
constexpr float kTrackColour[4] = {0.18f, 0.20f, 0.24f, 1};
constexpr float kFillColour[4] = {0.12f, 0.67f, 0.75f, 1};
constexpr float kFailureColour[4] = {1.0f, 0.45f, 0.40f, 1};
constexpr float kMessageColour[4] = {0.90f, 0.91f, 0.93f, 1};

constexpr float kFontHeight = 9;   // the font's tallest glyphs, descenders included
constexpr float kFontAdvance = 7;  // a wide glyph's advance, for wrapping
constexpr float kMargin = 24;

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

// The font reads a table indexed by the character: anything outside printable ASCII must not reach it. A UTF-8
// sequence becomes one "?", a tab a space; control characters are left out.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte <= 126) out += c;
        else if (byte == '\t') out += ' ';
        else if (byte >= 0xC0) out += '?';
    }
    return out;
}

} // namespace

LoadingScreen::~LoadingScreen() {
    if (mProgram) glDeleteProgram(mProgram);
    if (mBuffer) glDeleteBuffers(1, &mBuffer);
    if (mVao) glDeleteVertexArrays(1, &mVao);
}

LoadingScreen::Layout LoadingScreen::layoutFor(int width, int height) {
    Layout layout;
    layout.barWidth = std::max(1.0f, std::min(float(width) * 0.6f, 480.0f));
    layout.barHeight = std::clamp(float(height) / 60, 4.0f, 12.0f);
    layout.barX = std::floor((float(width) - layout.barWidth) / 2);
    layout.barY = std::floor(float(height) / 2);
    layout.captionY = layout.barY + layout.barHeight + 12;
    return layout;
}

std::vector<std::string> LoadingScreen::wrap(std::string_view text, size_t maxChars) {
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
            const bool atSpace = cut != std::string_view::npos && cut > 0;
            if (!atSpace) cut = maxChars;
            lines.emplace_back(paragraph.substr(0, cut));
            paragraph.remove_prefix(atSpace ? cut + 1 : cut);
        }
        start = end + 1;
    }
    return lines;
}

std::string LoadingScreen::caption(double percent) {
    const double shown = std::isfinite(percent) ? std::clamp(std::floor(percent), 0.0, 100.0) : 0.0;
    return fmt::format("Loading {:.0f}%", shown);
}

bool LoadingScreen::ensureProgram() {
    if (mProgram) return true;
    if (mFailed) return false;
    GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        mFailed = true;
        logError("The loading screen's shaders do not compile on this GL");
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
    glBindVertexArray(mVao);
    glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
    glBindVertexArray(0);
    return true;
}

void LoadingScreen::addRect(float x0, float y0, float x1, float y1, const float (&c)[4]) {
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (const auto& corner : corners) mVertices.insert(mVertices.end(), {corner[0], corner[1], c[0], c[1], c[2], c[3]});
}

float LoadingScreen::textWidth(std::string_view text) {
    std::string line = printable(text);
    return float(stb_easy_font_width(line.data()));
}

void LoadingScreen::addText(float x, float y, float scale, std::string_view text, const float (&colour)[4]) {
    std::string line = printable(text);
    if (line.empty()) return;
    // 64 bytes a quad (four vertices of x, y, z and a colour); a glyph has at most a few dozen segments.
    std::vector<char> buffer(line.size() * 64 * 40);
    const int quads = stb_easy_font_print(0, 0, line.data(), nullptr, buffer.data(), int(buffer.size()));
    const float* v = reinterpret_cast<const float*>(buffer.data());
    for (int q = 0; q < quads; ++q) {
        const float* quad = v + q * 16;
        addRect(x + quad[0] * scale, y + quad[1] * scale, x + quad[8] * scale, y + quad[9] * scale, colour);
    }
}

void LoadingScreen::flush(DrawingSurface& surface) {
    glBindFramebuffer(GL_FRAMEBUFFER, surface.defaultFramebuffer());
    glViewport(0, 0, surface.drawableWidth(), surface.drawableHeight());
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (mVertices.empty() || !ensureProgram()) return;

    const double ratio = surface.width() > 0 ? double(surface.drawableWidth()) / surface.width() : 1;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glUseProgram(mProgram);
    glUniform2f(mScaleLocation, float(2.0 * ratio / surface.drawableWidth()),
                float(2.0 * ratio / surface.drawableHeight()));
    glBindVertexArray(mVao);
    glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mVertices.size() * sizeof(float)), mVertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(mVertices.size() / 6));
    glBindVertexArray(0);
    glUseProgram(0);
    glDepthMask(GL_TRUE);
}

void LoadingScreen::drawProgress(DrawingSurface& surface, std::string_view title, double percent) {
    const int width = surface.width(), height = surface.height();
    const Layout layout = layoutFor(width, height);
    mVertices.clear();

    if (!title.empty()) {
        // As large as four font pixels a pixel, smaller when the name would not fit the width.
        const float natural = std::max(textWidth(title), 1.0f);
        const float scale = std::clamp(std::floor((float(width) - 2 * kMargin) / natural), 1.0f, 4.0f);
        const float x = std::floor((float(width) - natural * scale) / 2);
        const float y = layout.barY - 24 - kFontHeight * scale;
        addText(x, y, scale, title, kTitleColour);
    }

    const double shown = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    addRect(layout.barX, layout.barY, layout.barX + layout.barWidth, layout.barY + layout.barHeight, kTrackColour);
    const float filled = std::round(layout.barWidth * float(shown / 100));
    if (filled > 0) addRect(layout.barX, layout.barY, layout.barX + filled, layout.barY + layout.barHeight, kFillColour);

    const std::string text = caption(percent);
    const float captionScale = 2;
    addText(std::floor((float(width) - textWidth(text) * captionScale) / 2), layout.captionY, captionScale, text,
            kCaptionColour);
    flush(surface);
}

void LoadingScreen::drawFailure(DrawingSurface& surface, std::string_view title, std::string_view message) {
    const int width = surface.width(), height = surface.height();
    mVertices.clear();
    // Large text where the window has room for it; a narrow window still shows every word.
    const float scale = width >= 640 ? 2 : 1;
    float y = kMargin * 2;
    addText(kMargin, y, scale + 1, "The game could not start", kFailureColour);
    y += (kFontHeight + 6) * (scale + 1);
    if (!title.empty()) {
        addText(kMargin, y, scale, title, kTitleColour);
        y += (kFontHeight + 6) * scale;
    }
    y += 8;
    const auto maxChars = size_t(std::max(1.0f, (float(width) - 2 * kMargin) / (kFontAdvance * scale)));
    const float lineHeight = 12 * scale;
    for (const std::string& line : wrap(message, maxChars)) {
        // Lines that would fall off the bottom are left out; the log has the whole message.
        if (y + lineHeight > float(height)) break;
        addText(kMargin, y, scale, line, kMessageColour);
        y += lineHeight;
    }
    flush(surface);
}

} // namespace korvanix
