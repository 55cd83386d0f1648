#pragma once
// Reading a framebuffer back to memory, shared by the drawing surfaces. Needs a current GL context.

#include <cstdint>

#include "engine/platform/DrawingSurface.h"

namespace korvanix {

// Fills GlInfo from the current context (samples: of the framebuffer bound for drawing).
GlInfo queryGlInfo();

// Reads the colour buffer of `framebuffer` (0 = the window's back buffer) as top-down RGBA8. A
// multisampled framebuffer is first resolved into a temporary one. GL bindings and pack state are
// restored afterwards, so the renderer's state is untouched.
RgbaImage readFramebufferRgba(uint32_t framebuffer, int width, int height, int samples);

} // namespace korvanix
