#pragma once
// Writes RGBA8 pixels (top row first, as DrawingSurface::readPixels gives them) to a PNG file.
// Returns an empty string on success, else one line of the form "Failed to write PNG '<path>': <reason>."
// (the file is then removed rather than left half-written). Any thread.

#include <cstdint>
#include <span>
#include <string>

#include "engine/platform/DrawingSurface.h"

namespace korvanix {

std::string writePng(const std::string& path, int width, int height, std::span<const uint8_t> rgba);
std::string writePng(const std::string& path, const RgbaImage& image);

} // namespace korvanix
