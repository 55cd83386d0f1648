// Feeds arbitrary bytes to the in-memory video decoder (FFmpeg behind a custom I/O context) and decodes a few
// frames. Findings: a crash, an exception other than VideoDecodeError, or a frame whose bytes do not match its
// size and limits.

#include "engine/platform/VideoDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace korvanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        VideoDecoder decoder(Blob::fromBytes(std::vector<uint8_t>(data, data + size)));
        VideoFrame frame;
        for (int i = 0; i < 4 && decoder.next(frame); ++i) {
            if (frame.width <= 0 || frame.height <= 0 || frame.width > VideoDecoder::kMaxDimension ||
                frame.height > VideoDecoder::kMaxDimension ||
                frame.rgba.size() != size_t(frame.width) * size_t(frame.height) * 4)
                std::abort();
        }
        decoder.seek(0);
        decoder.next(frame);
    } catch (const VideoDecodeError&) {
    }
    return 0;
}
