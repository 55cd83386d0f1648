/*
 * Runs one clip on one mixer. The control methods set time scale, weight, loop mode and start
 * time, or schedule two-key ramps in mixer time: fades act on weight and warps act on time scale.
 * The mixer calls update() once per tick for each active action. update() holds the delta at 0
 * until a pending start is reached, scales it by the warped time scale, then advances and wraps
 * the clip time in updateTime(). If the ramped weight is above 0, it evaluates each bound
 * interpolant into its PropertyMixer. updateTime() also sets the shared spline ending rules and
 * sends finished and loop events through the mixer.
 */
#include "engine/render/animation/AnimationAction.h"

#include "engine/render/animation/AnimationMixer.h"
#include "engine/render/animation/PropertyMixer.h"

#include <cmath>

namespace korvanix::render {

double AnimationAction::ControlRamp::evaluate(double t) const {
    // A linear interpolant over two keys, its result stored in single precision as three's shared result
    // buffer is a Float32Array.
    double value = 0;
    // The negated test sends NaN, as well as any t before the first key, to the first value.
    if (!(t >= double(times[0]))) value = values[0];
    else if (t >= double(times[1])) value = values[1];
    else {
        // Example: times {2, 4}, values {1, 0} and t = 3 give w1 = 0.5 and a value of 0.5.
        const double w1 = (t - double(times[0])) / (double(times[1]) - double(times[0]));
        value = double(values[0]) * (1 - w1) + double(values[1]) * w1;
    }
    return double(float(value));
}

// All interpolants point at the one mInterpolantSettings, so a single setEndings call changes the
// ending rules of every track at once. The bindings start null; clipAction fills them through
// bindAction right after construction, which also redirects each interpolant's result.
AnimationAction::AnimationAction(AnimationMixer& mixer, std::shared_ptr<AnimationClip> clip,
                                 AnimationBlendMode mode)
    : blendMode(mode), mMixer(mixer), mClip(std::move(clip)) {
    for (const auto& track : mClip->tracks()) {
        mInterpolants.push_back(track->createInterpolant(nullptr));
        mInterpolants.back()->setSettings(&mInterpolantSettings);
    }
    mPropertyBindings.assign(mInterpolants.size(), nullptr);
}

AnimationAction::~AnimationAction() = default;

// activateAction returns early for an action already active, so a second play does not count its
// bindings twice.
AnimationAction& AnimationAction::play() {
    mMixer.activateAction(*this);
    return *this;
}

// Deactivation comes first so that properties no other action uses are restored before this
// action's state is reset.
AnimationAction& AnimationAction::stop() {
    mMixer.deactivateAction(*this);
    return reset();
}

AnimationAction& AnimationAction::reset() {
    paused = false;
    enabled = true;
    time = 0;
    // -1 marks an action not yet updated, so updateTime chooses the loop endings again on the next
    // update.
    mLoopCount = -1;
    mStartTime.reset();
    return stopFading().stopWarping();
}

bool AnimationAction::isRunning() const {
    // A pending start time counts as not running even once the mixer has reached it; only the next
    // update clears it.
    return enabled && !paused && timeScale != 0 && !mStartTime && mMixer.isActiveAction(*this);
}

bool AnimationAction::isScheduled() const {
    return mMixer.isActiveAction(*this);
}

AnimationAction& AnimationAction::startAt(double mixerTime) {
    mStartTime = mixerTime;
    return *this;
}

AnimationAction& AnimationAction::setLoop(LoopMode mode, double reps) {
    loop = mode;
    repetitions = reps;
    return *this;
}

AnimationAction& AnimationAction::setEffectiveWeight(double w) {
    weight = w;
    // A disabled action's effective weight reads 0; setting a weight also drops any fade in
    // progress.
    mEffectiveWeight = enabled ? w : 0;
    return stopFading();
}

AnimationAction& AnimationAction::fadeIn(double duration) {
    return scheduleFading(duration, 0, 1);
}

AnimationAction& AnimationAction::fadeOut(double duration) {
    return scheduleFading(duration, 1, 0);
}

AnimationAction& AnimationAction::crossFadeFrom(AnimationAction& fadeOutAction, double duration, bool warpTimes) {
    fadeOutAction.fadeOut(duration);
    fadeIn(duration);
    // Example: an outgoing clip of 2 s and an incoming one of 1 s warp the outgoing action 1 to 2
    // and the incoming one 0.5 to 1. At the start both passes last 2 s, and at the end both last 1
    // s.
    if (warpTimes) {
        const double fadeInDuration = mClip->duration();
        const double fadeOutDuration = fadeOutAction.mClip->duration();
        const double startEndRatio = fadeOutDuration / fadeInDuration;
        const double endStartRatio = fadeInDuration / fadeOutDuration;
        fadeOutAction.warp(1.0, startEndRatio, duration);
        warp(endStartRatio, 1.0, duration);
    }
    return *this;
}

AnimationAction& AnimationAction::crossFadeTo(AnimationAction& fadeInAction, double duration, bool warpTimes) {
    return fadeInAction.crossFadeFrom(*this, duration, warpTimes);
}

AnimationAction& AnimationAction::stopFading() {
    mWeightRamp.reset();
    return *this;
}

AnimationAction& AnimationAction::setEffectiveTimeScale(double ts) {
    timeScale = ts;
    mEffectiveTimeScale = paused ? 0 : ts;
    // Setting the time scale drops any warp; while paused the effective scale reads 0.
    return stopWarping();
}

AnimationAction& AnimationAction::setDuration(double duration) {
    // Example: a clip of 2 s with duration 4 gives timeScale 0.5.
    timeScale = mClip->duration() / duration;
    return stopWarping();
}

AnimationAction& AnimationAction::syncWith(const AnimationAction& action) {
    time = action.time;
    timeScale = action.timeScale;
    return stopWarping();
}

AnimationAction& AnimationAction::halt(double duration) {
    // The ramp runs from the current effective scale to 0; when it ends, updateTimeScale sees 0
    // and pauses the action.
    return warp(mEffectiveTimeScale, 0, duration);
}

AnimationAction& AnimationAction::warp(double startTimeScale, double endTimeScale, double duration) {
    const double now = mMixer.time;
    ControlRamp& ramp = mTimeScaleRamp.emplace();
    ramp.times[0] = float(now);
    ramp.times[1] = float(now + duration);
    // Ramp values are stored relative to timeScale because updateTimeScale multiplies them back by
    // it. Example: with timeScale 2, warp(2, 0, 1) stores the values 1 and 0.
    ramp.values[0] = float(startTimeScale / timeScale);
    ramp.values[1] = float(endTimeScale / timeScale);
    return *this;
}

AnimationAction& AnimationAction::stopWarping() {
    mTimeScaleRamp.reset();
    return *this;
}

AnimationAction& AnimationAction::scheduleFading(double duration, double weightNow, double weightThen) {
    const double now = mMixer.time;
    // The ramp values multiply weight in updateWeight. Example: fadeOut(0.5) at mixer time 3 ramps
    // from 1 at 3 to 0 at 3.5.
    ControlRamp& ramp = mWeightRamp.emplace();
    ramp.times[0] = float(now);
    ramp.values[0] = float(weightNow);
    ramp.times[1] = float(now + duration);
    ramp.values[1] = float(weightThen);
    return *this;
}

void AnimationAction::update(double mixerTime, double deltaTime, double timeDirection, int accuIndex) {
    // A disabled action still follows its weight ramp so that its effective weight reads 0.
    if (!enabled) {
        updateWeight(mixerTime);
        return;
    }
    // A pending start holds the delta at 0 until mixer time passes the start in the direction of
    // play. On that tick the delta becomes only the time since the start. Example: start 5 and
    // mixer time 5.2 moving forwards give a delta of 0.2.
    if (mStartTime) {
        const double timeRunning = (mixerTime - *mStartTime) * timeDirection;
        if (timeRunning < 0 || timeDirection == 0) {
            deltaTime = 0;
        } else {
            mStartTime.reset();
            deltaTime = timeDirection * timeRunning;
        }
    }
    // The time scale is updated before the time, so this tick's delta already uses the warped
    // scale, and the end of a halt can pause the action here.
    deltaTime *= updateTimeScale(mixerTime);
    const double clipTime = updateTime(deltaTime);
    const double w = updateWeight(mixerTime);
    // With weight 0 no track is evaluated or accumulated, so a faded-out action adds nothing to
    // its PropertyMixers.
    if (w > 0) {
        for (size_t j = 0; j < mInterpolants.size(); ++j) {
            PropertyMixer* binding = mPropertyBindings[j];
            if (binding == nullptr) continue;
            mInterpolants[j]->evaluate(clipTime);
            // Additive actions accumulate independently of accuIndex; normal ones use the index
            // the mixer flipped for this update.
            if (blendMode == AnimationBlendMode::Additive) binding->accumulateAdditive(w);
            else binding->accumulate(accuIndex, w);
        }
    }
}

double AnimationAction::updateWeight(double mixerTime) {
    double w = 0;
    if (enabled) {
        w = weight;
        if (mWeightRamp) {
            const double value = mWeightRamp->evaluate(mixerTime);
            w *= value;
            // Once mixer time passes the ramp's end the fade is dropped. A fade ending at 0
            // disables the action, so fadeOut ends disabled while fadeIn stays at full weight.
            if (mixerTime > double(mWeightRamp->times[1])) {
                stopFading();
                if (value == 0) enabled = false; // faded out
            }
        }
    }
    mEffectiveWeight = w;
    return w;
}

double AnimationAction::updateTimeScale(double mixerTime) {
    double ts = 0;
    if (!paused) {
        ts = timeScale;
        if (mTimeScaleRamp) {
            const double value = mTimeScaleRamp->evaluate(mixerTime);
            ts *= value;
            // At the warp's end the ramped scale becomes the plain timeScale, or pauses the action
            // when it ended at 0.
            if (mixerTime > double(mTimeScaleRamp->times[1])) {
                stopWarping();
                if (ts == 0) paused = true; // halted
                else timeScale = ts;
            }
        }
    }
    mEffectiveTimeScale = ts;
    return ts;
}

double AnimationAction::updateTime(double deltaTime) {
    const double duration = mClip->duration();
    double t = time + deltaTime;
    double loopCount = mLoopCount;
    // Odd passes of a ping-pong loop play backwards (an infinite count, from a clip of no duration, is even).
    auto odd = [](double count) { return std::fmod(count, 2.0) == 1.0; };
    const bool pingPong = loop == LoopMode::PingPong;

    // A zero delta only reports the current pose; before the first update the time is returned
    // unmirrored.
    if (deltaTime == 0) {
        if (loopCount == -1) return t;
        return pingPong && odd(loopCount) ? duration - t : t;
    }

    if (loop == LoopMode::Once) {
        // The first update of a one-shot gives both ends clamping endings, since this loop mode
        // never wraps.
        if (loopCount == -1) {
            mLoopCount = 0;
            setEndings(true, true, false);
        }
        if (t >= duration) {
            t = duration;
        } else if (t < 0) {
            t = 0;
        } else {
            time = t;
            return t;
        }
        if (clampWhenFinished) paused = true;
        else enabled = false;
        time = t;
        mMixer.dispatchEvent({AnimationEvent::Type::Finished, this, deltaTime < 0 ? -1 : 1, 0});
        return t;
    }

    // Repeat or ping-pong.
    if (loopCount == -1) {
        // The first update chooses endings by direction. With repetitions 0, the end it starts
        // toward is final and does not wrap.
        if (deltaTime >= 0) {
            loopCount = 0;
            setEndings(true, repetitions == 0, pingPong);
        } else {
            // Starting backwards: the end is where it begins.
            setEndings(repetitions == 0, true, pingPong);
        }
    }
    if (t >= duration || t < 0) {
        // Example: duration 2 and t = 5.5 give loopDelta 2, t 1.5 and two passes counted; t = -0.5
        // gives loopDelta -1 and t 1.5.
        const double loopDelta = std::floor(t / duration); // signed
        t -= duration * loopDelta;
        loopCount += std::abs(loopDelta);
        const double pending = repetitions - loopCount;
        // Example: with repetitions 3, the pass that brings loopCount to 3 finishes the action,
        // clamped at the end it ran into.
        if (pending <= 0) {
            if (clampWhenFinished) paused = true;
            else enabled = false;
            t = deltaTime > 0 ? duration : 0;
            time = t;
            mMixer.dispatchEvent({AnimationEvent::Type::Finished, this, deltaTime > 0 ? 1 : -1, 0});
        } else {
            // On the last pass only the end it runs toward gets a clamping ending; the other end
            // still wraps.
            if (pending == 1) {
                const bool atStart = deltaTime < 0;
                setEndings(atStart, !atStart, pingPong);
            } else {
                setEndings(false, false, pingPong);
            }
            mLoopCount = loopCount;
            time = t;
            mMixer.dispatchEvent({AnimationEvent::Type::Loop, this, 0, loopDelta});
        }
    } else {
        time = t;
    }
    // Odd ping-pong passes mirror the time. Example: duration 2 and t 0.5 on pass 1 give a clip
    // time of 1.5.
    if (pingPong && odd(loopCount)) return duration - t;
    return t;
}

void AnimationAction::setEndings(bool atStart, bool atEnd, bool pingPong) {
    InterpolantSettings& settings = mInterpolantSettings;
    // Ping-pong turns back at both ends, so both use zero slope. Otherwise a wrapped end uses
    // WrapAround and a final end uses zero slope or zero curvature, as the flags choose.
    if (pingPong) {
        settings.endingStart = InterpolantEnding::ZeroSlope;
        settings.endingEnd = InterpolantEnding::ZeroSlope;
        return;
    }
    settings.endingStart = atStart ? (zeroSlopeAtStart ? InterpolantEnding::ZeroSlope : InterpolantEnding::ZeroCurvature)
                                   : InterpolantEnding::WrapAround;
    settings.endingEnd = atEnd ? (zeroSlopeAtEnd ? InterpolantEnding::ZeroSlope : InterpolantEnding::ZeroCurvature)
                               : InterpolantEnding::WrapAround;
}

} // namespace korvanix::render
