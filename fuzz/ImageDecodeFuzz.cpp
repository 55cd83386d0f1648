// Feeds arbitrary bytes to the image decoders (PNG, JPEG, WebP, AVIF, Radiance HDR: the format comes from the
// bytes' signature, so seeds of each format steer the fuzzer into each decoder). Findings: a crash, an exception
// other than ImageDecodeError, or a decoded image whose texel count does not match its size and limits.

#include "engine/assets/ImageDecoder.h"

#include <cstdint>
#include <cstdlib>

using namespace korvanix::assets;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small limits keep each run fast; the size checks are what is under test, not the allocator.
    ImageLimits limits;
    limits.maxSide = 2048;
    limits.maxPixels = 1 << 20;
    try {
        DecodedImage image = decodeImage({data, size}, limits);
        if (image.width <= 0 || image.height <= 0 || image.width > limits.maxSide || image.height > limits.maxSide ||
            image.texels.size() != size_t(image.width) * size_t(image.height) * image.bytesPerTexel()) {
            std::abort();
        }
    } catch (const ImageDecodeError&) {
    }
    return 0;
}
