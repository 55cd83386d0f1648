#pragma once
// The runtime form of Video items (`getType` "Video"): the item's own file, read from the package's bytes and
// decoded with FFmpeg through in-memory I/O (VideoDecoder: never a URL), shown as an RGBA texture that takes a new
// frame as the video plays. The file is opened and its first frame decoded on the decoders' worker pool; the
// texture exists from then on (isReadyForUse), showing the first frame.
//
// Playback follows play: the video starts at 0 when the items play and pauses, rewound, when they stop;
// vPlay / vPause resume and pause without rewinding. While playing, each frame (beforeRender) advances the
// video by the time passed and uploads the newest due frame; the video loops at its end. Frames are decoded on
// the main thread as they fall due.
//
// Bad input (not a video, no video stream, a size beyond VideoDecoder::kMaxDimension) logs one error naming the
// item and leaves it without texture in state Error, which the loading manager counts as settled. Main thread.

#include "engine/assets/ImageItem.h"
#include "engine/platform/VideoDecoder.h"

#include <chrono>
#include <memory>
#include <optional>

namespace korvanix::assets {

class VideoItem : public ImageItem {
public:
    VideoItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~VideoItem() override;

    std::string getType() const override { return "Video"; }
    Promise<void> create(const Value& options) override;
    void destroy() override;
    // Starts the video at time 0; stop() pauses it and rewinds to 0.
    Promise<void> play() override;
    Promise<void> stop() override;
    void beforeRender() override;

    // Resume and pause where the video stands.
    void vPlay();
    void vPause();
    bool isPlaying() const { return mPlaying; }
    // Seeks to fraction x duration.
    void setTimeRelative(double fraction);
    // Seeks to a time in milliseconds; a time outside the video is still applied after a warning.
    void setTimeAbsolute(const Value& timeMs);
    double currentTimeMs() const { return mTimeMs; }
    std::optional<double> durationMs() const;

    // While playing, moves playback on by `deltaMs` and shows the newest frame due (beforeRender does this with the
    // time passed since the previous frame); nothing while paused.
    void advance(double deltaMs);

private:
    void seekTo(double ms);
    // Shows the next decoded frame; at the end of the video starts it over once. False when no frame came.
    bool showNextFrame();
    void upload(const VideoFrame& frame);

    std::unique_ptr<VideoDecoder> mDecoder;
    std::optional<VideoFrame> mPending; // decoded, due later
    double mTimeMs = 0;
    bool mPlaying = false;
    std::optional<std::chrono::steady_clock::time_point> mLastTick;
};

} // namespace korvanix::assets
