/*
 * Runtime video item that turns the item's file into a texture and advances it while the items
 * play. create resolves the file's bytes, opens a VideoDecoder and decodes its first frame, on the
 * engine's worker pool when there is one. It then builds a linear-filtered texture without mipmaps
 * and uploads that frame. After that, beforeRender feeds the time passed into advance, which
 * decodes frames until it reaches one not yet due and uploads the newest due one. seekTo, play,
 * stop and the setTime methods move the decoder and mTimeMs together and clear mPending. Until
 * create has stored both mDecoder and mTexture, the playback and seek methods do nothing.
 */
#include "engine/assets/VideoItem.h"

#include "engine/core/Logger.h"
#include "engine/platform/ObjectUrlRegistry.h"
#include "engine/platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace korvanix::assets {

namespace {

// What the pool hands back: the opened decoder and the first frame.
struct OpenedVideo {
    // Moved out of the shared object into mDecoder once loading succeeds.
    std::unique_ptr<VideoDecoder> decoder;
    std::optional<VideoFrame> first;
};

} // namespace

VideoItem::VideoItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : ImageItem(std::move(item), engine, lodMode) {}

VideoItem::~VideoItem() = default;

Promise<void> VideoItem::create(const Value& options) {
    mOptions = ImageOptions::fromValue(options);
    setState(ItemState::Created);
    // Only a weak reference is kept across the suspension, so a pending load does not keep the
    // item alive. The generation number lets a result from an older create call be dropped.
    auto self = std::static_pointer_cast<VideoItem>(shared_from_this());
    std::weak_ptr<VideoItem> weak = self;
    const uint64_t generation = ++mGeneration;
    PreloadOptions preload;
    preload.returnObjectUrlAlso = true;
    auto file = preloadAndReturnUrl({}, preload);
    // With no file the item is reported ready and keeps no texture.
    if (!file) {
        loadingManagerReady();
        co_return;
    }
    // The object URL is reported when there is one, otherwise the plain URL.
    loadingManagerImport(file->objectUrl.empty() ? file->url : file->objectUrl);
    std::optional<Blob> blob = ObjectUrlRegistry::instance().resolve(file->objectUrl);
    if (!blob) {
        mError = "the file's bytes are not available";
        logError("Failed to load video '{}' ({}): {}", getName(), getId(), mError);
        loadingManagerProgress(LoadingState::DONE);
        setState(ItemState::Error);
        co_return;
    }
    // The Blob is captured by value, so the work runs without touching the item. A video whose
    // first decode yields no frame leaves `first` empty; that case is turned into an error below.
    std::function<std::shared_ptr<OpenedVideo>()> open = [bytes = *blob] {
        auto opened = std::make_shared<OpenedVideo>();
        opened->decoder = std::make_unique<VideoDecoder>(bytes);
        VideoFrame frame;
        if (opened->decoder->next(frame)) opened->first = std::move(frame);
        return opened;
    };
    std::shared_ptr<OpenedVideo> opened;
    std::string error;
    try {
        // With no engine the pool pointer passed is null.
        WorkerPool* pool = engine() ? engine()->workerPool() : nullptr;
        auto running = runOnPoolOrHere<std::shared_ptr<OpenedVideo>>(pool, std::move(open));
        opened = co_await running;
        if (!opened->first) error = "the video holds no frame";
    } catch (const std::exception& e) {
        error = e.what();
    }
    auto alive = weak.lock();
    // Progress is reported only for a load that is still current.
    if (!alive || generation != mGeneration) co_return; // destroyed meanwhile
    loadingManagerProgress(LoadingState::DONE);
    if (state() == ItemState::Destroyed) {
        logWarn("Item was already destroyed. Freeing the texture.");
        co_return;
    }
    if (!error.empty()) {
        mError = error;
        logError("Failed to load video '{}' ({}): {}", getName(), getId(), error);
        setState(ItemState::Error);
        co_return;
    }
    // The decoder is kept positioned just after the first frame, so playback continues from there.
    mDecoder = std::move(opened->decoder);
    // As three's VideoTexture: linear filtering, no mipmaps (the texels change every frame).
    auto texture = std::make_shared<render::Texture>();
    texture->name = getName();
    texture->isVideo = true;
    texture->flipY = mOptions.flipY;
    texture->minFilter = render::TextureFilter::Linear;
    texture->magFilter = render::TextureFilter::Linear;
    texture->generateMipmaps = false;
    // The color space is set only when the item has an Encoding field.
    if (getField("Encoding")) texture->colorSpace = getEncoding();
    // mTexture must be set before upload, which returns early without it.
    mTexture = texture;
    upload(*opened->first);
    installTexture(std::move(texture));
    loadingManagerReady();
}

// Playback state and the decoder are dropped before the base teardown, so advance and seekTo
// become no-ops afterwards.
void VideoItem::destroy() {
    mPlaying = false;
    mPending.reset();
    mDecoder.reset();
    ImageItem::destroy();
}

Promise<void> VideoItem::play() {
    // Rewinding uploads the frame at time 0 at once. The promise is already resolved, because
    // playback itself runs from beforeRender.
    seekTo(0);
    vPlay();
    return Promise<void>::resolved();
}

Promise<void> VideoItem::stop() {
    vPause();
    // Pausing before the seek leaves the stopped item showing its first frame.
    seekTo(0);
    return Promise<void>::resolved();
}

void VideoItem::vPlay() {
    mPlaying = true;
    // Clearing the last tick makes the first beforeRender after resuming count a delta of 0, not
    // the time spent paused.
    mLastTick.reset();
}

void VideoItem::vPause() {
    mPlaying = false;
    mLastTick.reset();
}

void VideoItem::beforeRender() {
    ImageItem::beforeRender();
    if (!mPlaying) return;
    const auto now = std::chrono::steady_clock::now();
    // The delta is wall time in milliseconds since the previous rendered frame while playing.
    const double delta = mLastTick ? std::chrono::duration<double, std::milli>(now - *mLastTick).count() : 0.0;
    mLastTick = now;
    advance(delta);
}

std::optional<double> VideoItem::durationMs() const {
    return mDecoder ? mDecoder->durationMs() : std::nullopt;
}

// Example: with a duration of 1000 ms and mTimeMs at 1030, the decoder runs out of frames. The
// time wraps to 30, the decoder seeks to 0, and the loop goes on until a frame later than 30 ms is
// pending. Only the last due frame is uploaded.
void VideoItem::advance(double deltaMs) {
    if (!mDecoder || !mTexture || !mPlaying) return;
    mTimeMs += std::max(deltaMs, 0.0);
    std::optional<VideoFrame> due;
    bool restarted = false;
    for (;;) {
        if (!mPending) {
            VideoFrame frame;
            if (mDecoder->next(frame)) {
                mPending = std::move(frame);
            } else {
                // The end: the video loops (once per step, so a video without frames cannot spin).
                if (restarted) break;
                // When the duration is unknown, fmod(t, t) puts the time at 0.
                const double length = durationMs().value_or(mTimeMs);
                mTimeMs = length > 0 ? std::fmod(mTimeMs, length) : 0;
                mDecoder->seek(0);
                restarted = true;
                continue;
            }
        }
        // A frame not yet due stays in mPending for a later call instead of being decoded again.
        if (mPending->timeMs > mTimeMs) break;
        due = std::move(mPending);
        mPending.reset();
    }
    if (due) upload(*due);
}

// The first frame the decoder gives after seeking is shown at once and not kept as pending.
// Negative times become 0.
void VideoItem::seekTo(double ms) {
    if (!mDecoder) return;
    mTimeMs = std::max(ms, 0.0);
    mDecoder->seek(mTimeMs);
    mPending.reset();
    VideoFrame frame;
    if (mDecoder->next(frame)) upload(frame);
}

void VideoItem::setTimeRelative(double fraction) {
    if (!mDecoder) {
        logWarn("No video source found");
        return;
    }
    const std::optional<double> duration = durationMs();
    if (!duration) {
        logWarn("Video duration unknown");
        return;
    }
    // Example: 0.25 of a 8000 ms video seeks to 2000 ms.
    setTimeAbsolute(Value(fraction * *duration));
}

void VideoItem::setTimeAbsolute(const Value& time) {
    if (!mDecoder) {
        logWarn("No video source found");
        return;
    }
    if (!time.isNumber() || std::isnan(time.asNumber())) {
        logWarn("Time parameter is not a number: {}", time.toJson());
        return;
    }
    const std::optional<double> duration = durationMs();
    if (!duration) {
        logWarn("Video duration unknown");
        return;
    }
    // An infinite duration is taken as a stream that cannot be seeked.
    if (std::isinf(*duration)) {
        logWarn("Cannot determine video duration. Video is streaming");
        return;
    }
    const double ms = time.asNumber();
    if (ms < 0) logWarn("Set time is less than zero\n{}", ms);
    else if (ms > *duration) logWarn("Set time is bigger than video texture duration\n{}\n{}", ms, *duration);
    // Out-of-range times only warn. A time past the end seeks to the duration, and a negative time
    // reaches 0 through seekTo.
    seekTo(std::min(ms, *duration));
}

// The texture takes the frame's size and pixels and is marked for re-upload.
void VideoItem::upload(const VideoFrame& frame) {
    if (!mTexture) return;
    mTexture->width = frame.width;
    mTexture->height = frame.height;
    mTexture->data = frame.rgba;
    mTexture->needsUpdate();
}

} // namespace korvanix::assets
