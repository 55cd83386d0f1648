#pragma once
// Decodes a video file held in memory with FFmpeg (libavformat, libavcodec, libswscale). The bytes are read through
// a custom I/O context over the buffer: no URL, file or network protocol is opened, and a container that asks to
// open another resource (playlists, references to other files) is refused. Frames come out as RGBA, top row first.
// One decoder per video; not thread-safe, but it may move between threads (decode on a worker, hand it back).

#include "engine/platform/Blob.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korvanix {

class VideoDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct VideoFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width x height x 4 bytes, top row first
    double timeMs = 0;         // presentation time from the start of the video
};

class VideoDecoder {
public:
    // Videos wider or higher than this are refused before any frame is decoded.
    static constexpr int kMaxDimension = 8192;

    // Opens the container and the first video stream's decoder; throws VideoDecodeError naming what failed (not a
    // video, no video stream, an unsupported codec, a size beyond kMaxDimension).
    explicit VideoDecoder(Blob bytes);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    int width() const;
    int height() const;
    // The duration in milliseconds; none when the container does not state one.
    std::optional<double> durationMs() const;
    // The next frame in presentation order; false at the end of the video (or on a decoding error, which ends it).
    bool next(VideoFrame& frame);
    // Moves to `ms` (clamped to 0): the next frame returned is the first at or after it.
    void seek(double ms);

private:
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace korvanix
