#pragma once
// Encoding read-back pictures for screenshots: PNG or JPEG bytes in memory, a base64 data URL, and a resize.
// Any thread.

#include "engine/platform/DrawingSurface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvanix {

// `mime` "image/png" or "image/jpeg" (quality 1-100, JPEG only); anything else throws std::invalid_argument.
std::vector<uint8_t> encodeImage(const RgbaImage& image, const std::string& mime, int quality = 100);
// "data:<mime>;base64,<bytes>".
std::string toDataUrl(const std::string& mime, const std::vector<uint8_t>& bytes);
// Bilinear resampling to width x height (each at least 1).
RgbaImage resizeImage(const RgbaImage& image, int width, int height);

} // namespace korvanix
