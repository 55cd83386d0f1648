#pragma once
// A named set of keyframe tracks played together (three.js r182's AnimationClip). The duration is the time of
// the last key of all tracks unless given. Clips are shared, read-only while played, between every mixer that
// plays them (instances of one model share its clips).

#include "engine/render/animation/KeyframeTrack.h"

#include <memory>
#include <string>
#include <vector>

namespace korvanix::render {

// three's NormalAnimationBlendMode and AdditiveAnimationBlendMode.
enum class AnimationBlendMode { Normal, Additive };

class AnimationClip {
public:
    // A negative duration is computed from the tracks (resetDuration).
    AnimationClip(std::string name, double duration, std::vector<std::shared_ptr<KeyframeTrack>> tracks,
                  AnimationBlendMode blendMode = AnimationBlendMode::Normal);

    // Unique among clips ever made (three's uuid): mixers cache their actions by it.
    int id() const { return mId; }
    const std::string& name() const { return mName; }
    double duration() const { return mDuration; }
    void setDuration(double duration) { mDuration = duration; }
    AnimationBlendMode blendMode() const { return mBlendMode; }
    const std::vector<std::shared_ptr<KeyframeTrack>>& tracks() const { return mTracks; }

    // duration = the latest last key time of the tracks (0 without tracks).
    void resetDuration();
    // Trims every track to [0, duration].
    void trim();

    // The clip of that name among `clips`, or nullptr.
    static std::shared_ptr<AnimationClip> findByName(const std::vector<std::shared_ptr<AnimationClip>>& clips,
                                                     std::string_view name);

private:
    int mId;
    std::string mName;
    double mDuration;
    std::vector<std::shared_ptr<KeyframeTrack>> mTracks;
    AnimationBlendMode mBlendMode;
};

} // namespace korvanix::render
