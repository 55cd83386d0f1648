#include "engine/view/StatisticsOverlay.h"

#include "engine/core/Logger.h"
#include "engine/platform/DrawingSurface.h"

#include <epoxy/gl.h>
#include <algorithm>
#include <fmt/format.h>

// A public-domain bitmap font that emits quads; header-only with static functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

namespace korvanix {

namespace {
constexpr float kScale = 2;      // the font's 6-pixel cells, doubled
constexpr float kMargin = 6;     // layout pixels around the text
constexpr float kLineHeight = 12;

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

// One vertex: x, y, r, g, b, a.
void pushQuad(std::vector<float>& out, float x0, float y0, float x1, float y1, const float (&c)[4]) {
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (const auto& corner : corners) out.insert(out.end(), {corner[0], corner[1], c[0], c[1], c[2], c[3]});
}
} // namespace

StatisticsOverlay::~StatisticsOverlay() {
    if (mProgram) glDeleteProgram(mProgram);
    if (mBuffer) glDeleteBuffers(1, &mBuffer);
    if (mVao) glDeleteVertexArrays(1, &mVao);
}

std::vector<std::string> StatisticsOverlay::linesFor(const Value& info) {
    auto number = [&](const char* key) { return info.get(key).isNumber() ? info.get(key).asNumber() : 0.0; };
    return {
        fmt::format("{:.0f} FPS  {:.2f} ms", number("fps"), number("frameMs")),
        fmt::format("calls {:.0f}  triangles {:.0f}", number("calls"), number("triangles")),
        fmt::format("programs {:.0f}  geometries {:.0f}  textures {:.0f}", number("programs"), number("geometries"),
                    number("textures")),
    };
}

bool StatisticsOverlay::ensureProgram() {
    if (mProgram) return true;
    if (mFailed) return false;
    GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vertex || !fragment) {
        mFailed = true;
        logError("The statistics overlay's shaders do not compile on this GL");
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

void StatisticsOverlay::draw(DrawingSurface& surface, const Value& info) {
    if (!ensureProgram()) return;
    const std::vector<std::string> lines = linesFor(info);

    // Text quads from the bitmap font (16 bytes a vertex: x, y, z, colour), scaled into layout pixels.
    mVertices.clear();
    float widest = 0;
    std::vector<float> text;
    static char buffer[60000];
    for (size_t i = 0; i < lines.size(); ++i) {
        const int quads = stb_easy_font_print(0, 0, const_cast<char*>(lines[i].c_str()), nullptr, buffer,
                                              sizeof(buffer));
        widest = std::max(widest, float(stb_easy_font_width(const_cast<char*>(lines[i].c_str()))));
        const float* v = reinterpret_cast<const float*>(buffer);
        const float originY = kMargin + float(i) * kLineHeight * kScale;
        for (int q = 0; q < quads; ++q) {
            const float* quad = v + q * 16;
            pushQuad(text, kMargin + quad[0] * kScale, originY + quad[1] * kScale, kMargin + quad[8] * kScale,
                     originY + quad[9] * kScale, {1, 1, 1, 1});
        }
    }
    const float panelWidth = widest * kScale + 2 * kMargin;
    const float panelHeight = float(lines.size()) * kLineHeight * kScale + kMargin;
    pushQuad(mVertices, 0, 0, panelWidth, panelHeight, {0, 0, 0.1f, 0.7f});
    mVertices.insert(mVertices.end(), text.begin(), text.end());

    const double ratio = surface.width() > 0 ? double(surface.drawableWidth()) / surface.width() : 1;
    glBindFramebuffer(GL_FRAMEBUFFER, surface.defaultFramebuffer());
    glViewport(0, 0, surface.drawableWidth(), surface.drawableHeight());
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(mProgram);
    glUniform2f(mScaleLocation, float(2.0 * ratio / surface.drawableWidth()),
                float(2.0 * ratio / surface.drawableHeight()));
    glBindVertexArray(mVao);
    glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mVertices.size() * sizeof(float)), mVertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(mVertices.size() / 6));
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

} // namespace korvanix
