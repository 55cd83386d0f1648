#pragma once
// Comparing a native render with a reference picture: PNG reading (stb_image), PSNR over the R, G and B channels
// and a difference image. Alpha is ignored: the references are opaque RGB and a drawing surface's alpha says
// nothing about what is seen. Any thread.

#include "engine/platform/DrawingSurface.h"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace korvanix::parity {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Any PNG stb_image reads (grey, grey + alpha, RGB, RGBA; 8 or 16 bits), as RGBA8 rows top first; a picture
// without alpha gets 255. Throws ImageError "Failed to read PNG '<path>': <reason>."
RgbaImage readPng(const std::string& path);

struct ImageComparison {
    // 10 log10(255^2 / MSE) in dB over every R, G and B sample; +infinity for identical pictures.
    double psnr = 0;
    double meanSquaredError = 0;
    int maxDifference = 0;      // the largest difference of one sample, 0 .. 255
    size_t differingPixels = 0; // pixels with any R, G or B difference
    // Per pixel |actual - expected| in each of R, G and B, multiplied by the gain and clamped to 255; opaque.
    RgbaImage difference;
};

// Both pictures must have the same size and whole RGBA8 pixel buffers, and the gain must be in 1 .. 255, else
// ImageError.
ImageComparison compareImages(const RgbaImage& actual, const RgbaImage& expected, int differenceGain = 8);

// PSNR in dB of 8-bit samples for a mean squared error; +infinity for 0.
double psnrFromMeanSquaredError(double meanSquaredError);

} // namespace korvanix::parity
