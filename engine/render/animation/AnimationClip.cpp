/*
 * Holds a clip's tracks, name and duration and gives each clip an id from a counter shared by all
 * clips, which mixers use as their action cache key. Null tracks are dropped on construction, and
 * a negative duration is replaced by the latest last-key time of the tracks.
 */
#include "engine/render/animation/AnimationClip.h"

#include <algorithm>
#include <atomic>

namespace korvanix::render {

namespace {
// Atomic, so clips made on different threads still get distinct ids.
std::atomic<int> gNextClipId{1};
}

AnimationClip::AnimationClip(std::string name, double duration, std::vector<std::shared_ptr<KeyframeTrack>> tracks,
                             AnimationBlendMode blendMode)
    : mId(gNextClipId++), mName(std::move(name)), mDuration(duration), mTracks(std::move(tracks)),
      mBlendMode(blendMode) {
    std::erase(mTracks, nullptr);
    if (mDuration < 0) resetDuration();
}

void AnimationClip::resetDuration() {
    double duration = 0;
    for (const auto& track : mTracks) duration = std::max(duration, double(track->times().back()));
    mDuration = duration;
}

void AnimationClip::trim() {
    for (const auto& track : mTracks) track->trim(0, mDuration);
}

std::shared_ptr<AnimationClip> AnimationClip::findByName(const std::vector<std::shared_ptr<AnimationClip>>& clips,
                                                         std::string_view name) {
    for (const auto& clip : clips)
        if (clip && clip->name() == name) return clip;
    return nullptr;
}

} // namespace korvanix::render
