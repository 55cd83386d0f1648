/*
 * Tests an offscreen GL surface made through EGL's surfaceless platform: the context it creates,
 * its framebuffer size and binding, the row order of read-back images, multisampling, resizing,
 * and several surfaces alive at once. Each test first calls SKIP_WITHOUT_EGL, which probes EGL
 * once and skips the test with the reason when the probe fails. A draw always follows the same
 * order: beginFrame binds the surface's framebuffer, raw GL calls draw, and readPixels returns a
 * top-down RGBA image. pixelIs then checks single pixels of that image within a tolerance.
 * drawHalves and countEdgePixels are shared drawing steps, and the tests inspect the GL state they
 * leave behind.
 */
#include "engine/platform/HeadlessSurface.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace korvanix {
namespace {

// Why EGL cannot give a surfaceless display here, or empty when it can. Probed once; the display stays
// initialised, as HeadlessSurface keeps it.
const std::string& eglUnavailableReason() {
    // The lambda runs once, on the first call, as the initialiser of a function-local static. Its
    // three checks run in order and each failure returns its own reason, so a missing extension is
    // reported before any display is requested.
    static const std::string reason = [] {
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
            return std::string("EGL has no surfaceless platform");
        // Asks for the default display of the surfaceless platform, with no attribute list.
        EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) return std::string("no surfaceless EGL display");
        if (!eglInitialize(display, nullptr, nullptr)) return std::string("the surfaceless EGL display does not initialise");
        return std::string();
    }();
    return reason;
}

// Expands to a plain if statement, so GTEST_SKIP returns from the test body itself. It has to come
// first in a test, before anything touches GL.
#define SKIP_WITHOUT_EGL()                                                                   \
    if (!eglUnavailableReason().empty()) GTEST_SKIP() << eglUnavailableReason()

struct Rgba {
    int r, g, b, a;
};

::testing::AssertionResult pixelIs(const RgbaImage& image, int x, int y, Rgba expected, int tolerance = 1) {
    // Pixels are row-major, four bytes each, with row 0 at the top. For example, (x=10, y=24) in a
    // 64-wide image starts at byte (24*64+10)*4 = 6184. Sizes are widened to size_t before they
    // are multiplied.
    const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    // Bytes are widened to int so that the differences below can go negative for std::abs, and so
    // the failure message prints numbers rather than characters.
    Rgba got{p[0], p[1], p[2], p[3]};
    // Each channel may differ by up to the tolerance (default 1), which absorbs rounding when
    // float colours are converted to bytes.
    if (std::abs(got.r - expected.r) <= tolerance && std::abs(got.g - expected.g) <= tolerance &&
        std::abs(got.b - expected.b) <= tolerance && std::abs(got.a - expected.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got.r << " " << got.g << " "
                                         << got.b << " " << got.a << ", expected " << expected.r << " "
                                         << expected.g << " " << expected.b << " " << expected.a;
}

// Clears the top half red and the bottom half blue (GL's origin is the bottom left).
void drawHalves(HeadlessSurface& surface) {
    surface.beginFrame();
    // The whole surface is cleared blue first; the scissor then limits the second clear to the
    // upper rows.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor box starts at y = height/2 from the bottom and is height/2 tall. For 48 rows
    // that is GL rows 24..47, which read back as rows 0..23. The scissor test stays enabled when
    // this function returns, so callers can check it and must disable it.
    glScissor(0, surface.drawableHeight() / 2, surface.drawableWidth(), surface.drawableHeight() / 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

TEST(HeadlessSurfaceTest, CreatesAModernContextWithItsOwnFramebuffer) {
    SKIP_WITHOUT_EGL();
    HeadlessSurface surface({320, 200, false});
    const GlInfo& info = surface.glInfo();
    std::cout << "[ INFO     ] " << info.version << " | " << info.renderer << " | GLSL " << info.shadingLanguage << "\n";
    EXPECT_FALSE(info.renderer.empty());
    // A GLES context must report a versionNumber of at least 30, and a desktop context at least
    // 43.
    EXPECT_GE(info.versionNumber, info.gles ? 30 : 43) << info.version;
    EXPECT_EQ(info.samples, 0);
    EXPECT_EQ(surface.width(), 320);
    EXPECT_EQ(surface.height(), 200);
    EXPECT_EQ(surface.drawableWidth(), 320);
    EXPECT_EQ(surface.drawableHeight(), 200);
    EXPECT_EQ(surface.pixelRatio(), 1.0);
    EXPECT_FALSE(surface.vsync());
    // A nonzero id means the surface renders into a framebuffer object of its own rather than into
    // framebuffer 0.
    EXPECT_NE(surface.defaultFramebuffer(), 0u);

    // Before anything is drawn the surface reads as opaque black, like a new window.
    RgbaImage image = surface.readPixels();
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    // 320*200 pixels at four bytes each is 256000 bytes.
    ASSERT_EQ(image.pixels.size(), 320u * 200u * 4u);
    EXPECT_TRUE(pixelIs(image, 0, 0, {0, 0, 0, 255}));
    EXPECT_TRUE(pixelIs(image, 319, 199, {0, 0, 0, 255}));

    // beginFrame must bind the surface's framebuffer for drawing and set the viewport to the
    // drawable size; the two checks below confirm both.
    surface.beginFrame();
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), surface.defaultFramebuffer());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
}

TEST(HeadlessSurfaceTest, ClearReadsBackTopDownAndLeavesStateAlone) {
    SKIP_WITHOUT_EGL();
    // Each pass builds a fresh surface. The scissor test that drawHalves leaves on is turned off
    // at the end of the loop body.
    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias ? "multisampled" : "single-sampled");
        HeadlessSurface surface({64, 48, antialias});
        if (antialias) {
            EXPECT_GT(surface.glInfo().samples, 0);
        }
        surface.beginFrame();
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        RgbaImage image = surface.readPixels();
        // 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153. Pixel (0,0) is the top left of the
        // read-back image.
        EXPECT_TRUE(pixelIs(image, 0, 0, {51, 102, 153, 255}));
        EXPECT_TRUE(pixelIs(image, 63, 47, {51, 102, 153, 255}));

        drawHalves(surface);
        image = surface.readPixels();
        // With 48 rows the scissor covered GL rows 24..47, so read-back rows 0..23 are red and
        // rows 24..47 are blue. Rows 23 and 24 test the boundary exactly.
        EXPECT_TRUE(pixelIs(image, 10, 0, {255, 0, 0, 255}));   // top row
        EXPECT_TRUE(pixelIs(image, 10, 23, {255, 0, 0, 255}));
        EXPECT_TRUE(pixelIs(image, 10, 24, {0, 0, 255, 255}));
        EXPECT_TRUE(pixelIs(image, 63, 47, {0, 0, 255, 255}));  // bottom row

        // The renderer's state is as it left it: scissor on, its framebuffer bound, no read errors.
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        // The read and draw bindings are queried separately: reading back uses the read binding,
        // and the renderer draws through the draw binding.
        GLint read = 0, draw = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        EXPECT_EQ(static_cast<uint32_t>(read), surface.defaultFramebuffer());
        EXPECT_EQ(static_cast<uint32_t>(draw), surface.defaultFramebuffer());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDisable(GL_SCISSOR_TEST);
    }
}

// Compiles one shader. A failed compile becomes a non-fatal test failure that carries up to 1023
// bytes of the info log. The shader id is returned either way, and the caller deletes it.
GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        ADD_FAILURE() << log;
    }
    return shader;
}

// Draws a white triangle over black with GLSL ES 3.00 shaders (the renderer's shader language, also on
// desktop contexts) and counts pixels that are neither black nor white: only antialiasing makes them.
int countEdgePixels(HeadlessSurface& surface) {
    // The corners are indexed by gl_VertexID, so no vertex buffer is needed.
    static const char* kVertex = "#version 300 es\n"
                                 "const vec2 kCorners[3] = vec2[3](vec2(-0.9, -0.8), vec2(0.8, -0.9), vec2(-0.7, 0.9));\n"
                                 "void main() { gl_Position = vec4(kCorners[gl_VertexID], 0.0, 1.0); }\n";
    static const char* kFragment = "#version 300 es\n"
                                   "precision mediump float;\n"
                                   "out vec4 colour;\n"
                                   "void main() { colour = vec4(1.0); }\n";
    surface.beginFrame();
    GLuint program = glCreateProgram();
    GLuint vertex = compile(GL_VERTEX_SHADER, kVertex);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragment);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLuint vertexArray = 0;
    // No attributes are used, but a vertex array object must still be bound to draw on a core
    // desktop context.
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    RgbaImage image = surface.readPixels();
    // Only the red byte of each pixel is inspected. The triangle is white and the background
    // black, so a value strictly between 0 and 255 can only come from a partly covered edge pixel.
    int edges = 0, white = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        uint8_t value = image.pixels[i];
        if (value == 255) ++white;
        else if (value != 0) ++edges;
    }
    // The triangle spans most of clip space, so more than a quarter of the pixels must be fully
    // white (2304 of 96*96). This catches a draw that produced nothing.
    EXPECT_GT(white, image.width * image.height / 4);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return edges;
}

TEST(HeadlessSurfaceTest, AntialiasResolvesEdges) {
    SKIP_WITHOUT_EGL();
    HeadlessSurface plain({96, 96, false});
    // Without multisampling each pixel is either covered or not, so no grey edge pixels appear.
    EXPECT_EQ(countEdgePixels(plain), 0);
    HeadlessSurface smooth({96, 96, true});
    EXPECT_GT(countEdgePixels(smooth), 20);
}

TEST(HeadlessSurfaceTest, ResizeReallocatesAndRejectsBadSizes) {
    SKIP_WITHOUT_EGL();
    HeadlessSurface surface({32, 32, true});
    // A multisampled surface resized to 100x10. drawHalves then fills GL rows 5..9 red, which read
    // back as rows 0..4.
    surface.resize(100, 10);
    EXPECT_EQ(surface.width(), 100);
    EXPECT_EQ(surface.drawableHeight(), 10);
    drawHalves(surface);
    RgbaImage image = surface.readPixels();
    ASSERT_EQ(image.width, 100);
    ASSERT_EQ(image.height, 10);
    // (99,0) and (99,9) are the top-right and bottom-right corners of the new size, so the checks
    // fail if the old 32-wide buffers were kept.
    EXPECT_TRUE(pixelIs(image, 99, 0, {255, 0, 0, 255}));
    EXPECT_TRUE(pixelIs(image, 99, 9, {0, 0, 255, 255}));
    glDisable(GL_SCISSOR_TEST);

    // A zero width and a height of 16385 are both refused, and the surface keeps the size it had
    // before.
    EXPECT_THROW(surface.resize(0, 10), HeadlessSurfaceError);
    EXPECT_THROW(surface.resize(10, 16385), HeadlessSurfaceError);
    EXPECT_EQ(surface.width(), 100); // unchanged after a refused resize
    // A negative size is refused at construction as well.
    EXPECT_THROW(HeadlessSurface({-1, 10, false}), HeadlessSurfaceError);
}

// Surfaces share one EGL display: closing one must leave the others drawing, and a new one can follow.
TEST(HeadlessSurfaceTest, SurfacesAreIndependent) {
    SKIP_WITHOUT_EGL();
    // Holding the surfaces in unique_ptrs lets each one be destroyed at a chosen point while the
    // other lives on.
    auto first = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{16, 16, false});
    auto second = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{8, 8, false});

    first->beginFrame();
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    second->beginFrame();
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The first surface is read after the second began its frame and cleared, so this checks that
    // readPixels reads its own surface and that the second clear left the first alone.
    EXPECT_TRUE(pixelIs(first->readPixels(), 5, 5, {0, 255, 0, 255}));

    // Destroying the first surface must not tear down the display that the second still draws
    // through.
    first.reset();
    second->beginFrame();
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(pixelIs(second->readPixels(), 7, 7, {255, 255, 0, 255}));

    second.reset();
    // Once every surface is gone a new one can still be created, and it starts opaque black.
    HeadlessSurface third({4, 4, false});
    EXPECT_TRUE(pixelIs(third.readPixels(), 0, 0, {0, 0, 0, 255}));
}

} // namespace
} // namespace korvanix
