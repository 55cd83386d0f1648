#pragma once
// The playing state of one clip on one mixer (three.js r182's AnimationAction): time, loop mode and repetitions,
// weight and time scale with their scheduled fades and warps, and the enabled / paused flags that the loop rules
// set when a clip finishes. Actions are made and owned by their AnimationMixer (clipAction) and live as long as
// it does. Main thread.
//
// Loop rules (per update, time advanced by delta x timeScale):
//   LoopOnce       time stops at 0 or the duration; then paused (clampWhenFinished: the last pose holds) or
//                  disabled (its weight drops to 0), and "finished" is sent with the direction.
//   LoopRepeat     time wraps; each wrap counts a repetition and sends "loop"; after `repetitions` the action
//                  finishes as above at the end it ran into.
//   LoopPingPong   as repeat, every odd pass played backwards.

#include "engine/render/animation/AnimationClip.h"
#include "engine/render/animation/Interpolant.h"

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace korvanix::render {

class AnimationMixer;
class PropertyMixer;

// three's LoopOnce (2200), LoopRepeat (2201), LoopPingPong (2202).
enum class LoopMode { Once, Repeat, PingPong };

class AnimationAction {
public:
    AnimationAction(AnimationMixer& mixer, std::shared_ptr<AnimationClip> clip, AnimationBlendMode blendMode);
    ~AnimationAction();
    AnimationAction(const AnimationAction&) = delete;
    AnimationAction& operator=(const AnimationAction&) = delete;

    // Starts taking part in the mixer's updates (scheduling it); the property values of its tracks are saved
    // first when no other playing action animates them.
    AnimationAction& play();
    // Stops taking part (properties no other action animates go back to their saved values) and resets.
    AnimationAction& stop();
    // Back to time 0, enabled, not paused, loops and scheduled start forgotten, fades and warps stopped.
    AnimationAction& reset();
    // Playing, enabled, not paused, time scale not 0 and no pending start time.
    bool isRunning() const;
    bool isScheduled() const;
    // Starts at this mixer time (seconds).
    AnimationAction& startAt(double mixerTime);
    AnimationAction& setLoop(LoopMode mode, double repetitions);

    AnimationAction& setEffectiveWeight(double weight);
    double getEffectiveWeight() const { return mEffectiveWeight; }
    AnimationAction& fadeIn(double duration);
    AnimationAction& fadeOut(double duration);
    AnimationAction& crossFadeFrom(AnimationAction& fadeOutAction, double duration, bool warp = false);
    AnimationAction& crossFadeTo(AnimationAction& fadeInAction, double duration, bool warp = false);
    AnimationAction& stopFading();

    AnimationAction& setEffectiveTimeScale(double timeScale);
    double getEffectiveTimeScale() const { return mEffectiveTimeScale; }
    // Time scale such that one pass lasts `duration` seconds.
    AnimationAction& setDuration(double duration);
    AnimationAction& syncWith(const AnimationAction& action);
    AnimationAction& halt(double duration);
    AnimationAction& warp(double startTimeScale, double endTimeScale, double duration);
    AnimationAction& stopWarping();

    AnimationMixer& getMixer() const { return mMixer; }
    const std::shared_ptr<AnimationClip>& getClip() const { return mClip; }

    AnimationBlendMode blendMode;
    LoopMode loop = LoopMode::Repeat;
    double time = 0;
    double timeScale = 1;
    double weight = 1;
    double repetitions = std::numeric_limits<double>::infinity();
    bool paused = false;
    bool enabled = true;
    bool clampWhenFinished = false;
    bool zeroSlopeAtStart = true;
    bool zeroSlopeAtEnd = true;

private:
    friend class AnimationMixer;

    void update(double mixerTime, double deltaTime, double timeDirection, int accuIndex);
    double updateWeight(double mixerTime);
    double updateTimeScale(double mixerTime);
    double updateTime(double deltaTime);
    void setEndings(bool atStart, bool atEnd, bool pingPong);
    AnimationAction& scheduleFading(double duration, double weightNow, double weightThen);

    // A two-key linear ramp in mixer time (three lends these from a pool; times and values single precision).
    struct ControlRamp {
        float times[2] = {0, 0};
        float values[2] = {0, 0};
        double evaluate(double t) const;
    };

    AnimationMixer& mMixer;
    std::shared_ptr<AnimationClip> mClip;
    InterpolantSettings mInterpolantSettings;
    std::vector<std::unique_ptr<Interpolant>> mInterpolants;
    std::vector<PropertyMixer*> mPropertyBindings; // by track; nullptr: the track is not applied
    std::optional<size_t> mCacheIndex;
    std::optional<ControlRamp> mTimeScaleRamp;
    std::optional<ControlRamp> mWeightRamp;
    double mLoopCount = -1; // passes completed; -1 before the first update
    std::optional<double> mStartTime;
    double mEffectiveTimeScale = 1;
    double mEffectiveWeight = 1;
};

} // namespace korvanix::render
