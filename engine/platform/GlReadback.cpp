/*
 * Queries the current context's identity strings and reads a framebuffer back as a top-down RGBA8
 * image. readFramebufferRgba saves every binding and pack setting it changes. It resolves a
 * multisampled source by blitting into a temporary renderbuffer, reads with tight packing,
 * restores the saved state and then flips the rows in place.
 */
#include "engine/platform/GlReadback.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace korvanix {

namespace {

std::string glString(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString may return null, for instance with no current context, and that case becomes an
    // empty string.
    return text ? text : "";
}

GLint getInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

GlInfo queryGlInfo() {
    GlInfo info;
    info.version = glString(GL_VERSION);
    info.renderer = glString(GL_RENDERER);
    info.vendor = glString(GL_VENDOR);
    info.shadingLanguage = glString(GL_SHADING_LANGUAGE_VERSION);
    info.gles = !epoxy_is_desktop_gl();
    info.versionNumber = epoxy_gl_version();
    info.samples = getInteger(GL_SAMPLES);
    return info;
}

RgbaImage readFramebufferRgba(uint32_t framebuffer, int width, int height, int samples) {
    RgbaImage image;
    // A non-positive size returns a 0 × 0 image with no pixels and leaves the GL state alone.
    if (width <= 0 || height <= 0) return image;
    image.width = width;
    image.height = height;
    // size_t products keep a large drawable from overflowing int: 32768 × 32768 × 4 is 2^32.
    image.pixels.resize(size_t(width) * size_t(height) * 4);

    const GLint previousRead = getInteger(GL_READ_FRAMEBUFFER_BINDING);
    const GLint previousDraw = getInteger(GL_DRAW_FRAMEBUFFER_BINDING);
    const GLint previousPackBuffer = getInteger(GL_PIXEL_PACK_BUFFER_BINDING);
    const GLint previousAlignment = getInteger(GL_PACK_ALIGNMENT);
    const GLint previousRowLength = getInteger(GL_PACK_ROW_LENGTH);
    const GLint previousSkipRows = getInteger(GL_PACK_SKIP_ROWS);
    const GLint previousSkipPixels = getInteger(GL_PACK_SKIP_PIXELS);
    const GLint previousRenderbuffer = getInteger(GL_RENDERBUFFER_BINDING);
    // Saved so the blit can run with scissoring off and the test can be switched back on
    // afterwards.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);

    GLuint resolveFramebuffer = 0, resolveColour = 0;
    GLuint source = framebuffer;
    if (samples > 0) {
        // Reading a multisampled buffer is an error in GLES 3 (and for framebuffer objects in
        // desktop GL): resolve into a single-sampled copy. Blits obey the scissor test.
        glGenFramebuffers(1, &resolveFramebuffer);
        glGenRenderbuffers(1, &resolveColour);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        if (scissor) glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = resolveFramebuffer;
    }

    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    // Framebuffer 0 is the window's default framebuffer, whose back buffer holds the frame that
    // has not yet been presented.
    if (source == 0) glReadBuffer(GL_BACK);
    // With no pack buffer bound, glReadPixels writes into client memory instead of at an offset in
    // a buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Each RGBA8 row is a multiple of 4 bytes long, so an alignment of 4 adds no padding and rows
    // lie exactly width × 4 bytes apart.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());

    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, previousRowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, previousSkipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, previousSkipPixels);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPackBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (resolveFramebuffer) {
        glDeleteFramebuffers(1, &resolveFramebuffer);
        glDeleteRenderbuffers(1, &resolveColour);
        // The resolve bound its own renderbuffer, so the previous binding is restored only in that
        // case.
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer));
    }

    // GL's rows run bottom-up.
    const size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> row(rowBytes);
    // Row y swaps with row height-1-y through a scratch row. For a height of 5, rows 0 and 4 swap,
    // rows 1 and 3 swap, and the middle row 2 stays where it is.
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* top = image.pixels.data() + size_t(y) * rowBytes;
        uint8_t* bottom = image.pixels.data() + size_t(height - 1 - y) * rowBytes;
        std::memcpy(row.data(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, row.data(), rowBytes);
    }
    return image;
}

} // namespace korvanix
