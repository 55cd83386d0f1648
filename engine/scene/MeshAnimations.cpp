/*
 * Drives the animation clips of one model clone through a single mixer and keeps an array field in
 * step with it. setUp() makes one action per clip, each playing but at weight 0 and time scale 0,
 * then applies the stored records or publishes the actions' state. Script controls find an action
 * by clip name and change its weight, time scale, time or looping, either at once or by
 * registering a blend keyed by clip name and property. animate() advances the mixer and steps
 * those blends on the wall clock. Every change ends by pushing fieldValue() through writeField, so
 * the field mirrors the actions.
 */
#include "engine/scene/MeshAnimations.h"

#include "engine/core/Logger.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvanix {

using render::AnimationAction;
using render::LoopMode;

namespace {

// Renders a rejected script value for warnings: strings bare, numbers through numberToString,
// undefined by name, anything else as JSON.
std::string valueText(const Value& value) {
    if (value.isUndefined()) return "undefined";
    if (value.isString()) return value.asString();
    if (value.isNumber()) return numberToString(value.asNumber());
    return value.toJson();
}

// True when a time scale moves from non-negative to negative or from non-positive to positive: 0
// to -1 and 0 to 0.5 count, while 0.5 to 0.2 and 0 to 0 do not. Callers use it to clear `paused`
// when playback starts or turns direction.
bool crossesZero(double before, double after) {
    return (before >= 0 && after < 0) || (before <= 0 && after > 0);
}

} // namespace

MeshAnimations::MeshAnimations(const Clock& wallClock) : mClock(wallClock) {}

void MeshAnimations::setUp(const std::shared_ptr<render::Node>& clone,
                           const std::vector<std::shared_ptr<render::AnimationClip>>& clips, const Value& field) {
    // Everything from a previous clone is dropped first, so a rebuild never keeps actions bound to
    // the old tree or blends that point at them.
    mMixer.reset();
    mActions.clear();
    mTweens.clear();
    mClips.clear();
    if (!clone || clips.empty()) {
        if (writeField) writeField(Value::array());
        return;
    }
    mClips = clips;
    mMixer = std::make_shared<render::AnimationMixer>(clone);
    for (const auto& clip : mClips) {
        AnimationAction* action = mMixer->clipAction(clip);
        if (action == nullptr) continue;
        // The action plays but is silent and frozen; scripts change only its weight and time
        // scale, never start or stop it.
        action->play();
        action->setEffectiveWeight(0);
        action->setEffectiveTimeScale(0);
        mActions.push_back(action);
    }
    // Stored records win over the fresh state; an empty or non-array field is overwritten with the
    // current records, all at weight 0.
    if (field.isArray() && field.size() > 0) applyField(field);
    else setPropertiesToField();
}

void MeshAnimations::clear() {
    detach();
    if (writeField) writeField(Value::array());
}

void MeshAnimations::detach() {
    mMixer.reset();
    mActions.clear();
    mTweens.clear();
    mClips.clear();
}

void MeshAnimations::applyField(const Value& field) {
    if (!mMixer || !field.isArray()) return;
    for (AnimationAction* action : mActions) {
        const std::string& name = action->getClip()->name();
        for (const Value& record : field.asArray()) {
            // For each action only the first record whose "name" matches is used (the break).
            // Records naming no clip are ignored, and a missing weight or timeScale keeps the
            // action's current value.
            if (record.get("name").stringOr("") != name) continue;
            action->setEffectiveWeight(record.get("weight").numberOr(action->weight));
            action->setEffectiveTimeScale(record.get("timeScale").numberOr(action->timeScale));
            const bool clamp = record.get("clampWhenFinished").truthy();
            action->clampWhenFinished = clamp;
            // Clamping plays the clip once with one repetition; unclamped, it repeats without end
            // and is un-paused so that a finished clip runs again.
            if (clamp) {
                action->setLoop(LoopMode::Once, 1);
            } else {
                action->setLoop(LoopMode::Repeat, std::numeric_limits<double>::infinity());
                action->paused = false;
            }
            break;
        }
    }
    // Advancing by zero re-evaluates the pose with the new weights without moving any clip's time.
    mMixer->update(0);
}

Value MeshAnimations::fieldValue() const {
    Value records = Value::array();
    for (const AnimationAction* action : mActions) {
        records.push(Value::object({{"name", action->getClip()->name()},
                                    {"weight", action->weight},
                                    {"timeScale", action->timeScale},
                                    {"clampWhenFinished", action->clampWhenFinished}}));
    }
    return records;
}

void MeshAnimations::setPropertiesToField() {
    if (writeField) writeField(fieldValue());
}

void MeshAnimations::animate(double seconds) {
    // The negated test also rejects NaN.
    if (!(seconds > 0) || !mMixer) return;
    mMixer->update(seconds);
    if (mTweens.empty()) return;
    const double now = mClock.nowMs();
    for (auto it = mTweens.begin(); it != mTweens.end();) {
        Tween& tween = it->second;
        if (now <= tween.startMs) {
            ++it;
            continue;
        }
        const double span = tween.endMs - tween.startMs;
        // Progress is linear and capped at 1. With startMs 1000, endMs 3000 and now 2000, progress
        // is 0.5, so a blend from 0 to 1 sets 0.5. A zero span jumps straight to the end value.
        const double progress = span > 0 ? std::min(1.0, (now - tween.startMs) / span) : 1.0;
        const double value = progress * tween.endValue + (1 - progress) * tween.startValue;
        AnimationAction& action = *tween.action;
        if (tween.property == "timeScale") {
            // Clears paused when a blend carries the time scale across zero, matching the
            // immediate path in setProperty.
            if (crossesZero(action.timeScale, value)) action.paused = false;
            action.setEffectiveTimeScale(value);
        } else {
            action.setEffectiveWeight(value);
        }
        setPropertiesToField();
        // erase returns the next iterator, so the loop keeps walking the map while it drops
        // finished blends.
        if (now >= tween.endMs) it = mTweens.erase(it);
        else ++it;
    }
}

void MeshAnimations::stop() {
    if (!mMixer) return;
    for (AnimationAction* action : mActions) {
        // Only time and pause are reset; weights, time scales and running blends stay as they are.
        action->time = 0;
        action->paused = false;
    }
    mMixer->update(0);
}

AnimationAction* MeshAnimations::find(const std::string& name, bool warn) const {
    for (AnimationAction* action : mActions)
        if (action->getClip()->name() == name) return action;
    if (warn) logWarn("Could not find animation: {}", name);
    return nullptr;
}

void MeshAnimations::playAnimation(const std::string& name) {
    if (find(name) == nullptr) return;
    // Time scale first, then weight, both at once because the duration is undefined; this also
    // cancels any running blend of either property.
    setProperty(name, "timeScale", Value(1), Value(), Value());
    setProperty(name, "weight", Value(1), Value(), Value());
}

void MeshAnimations::stopAnimation(const std::string& name) {
    if (find(name) == nullptr) return;
    setProperty(name, "timeScale", Value(0), Value(), Value());
    setProperty(name, "weight", Value(0), Value(), Value());
}

void MeshAnimations::setAnimationWeight(const std::string& name, const Value& target, const Value& duration,
                                        const Value& startValue) {
    setProperty(name, "weight", target, duration, startValue);
}

void MeshAnimations::setAnimationTimeScale(const std::string& name, const Value& target, const Value& duration,
                                           const Value& startValue) {
    setProperty(name, "timeScale", target, duration, startValue);
}

void MeshAnimations::setProperty(const std::string& name, const std::string& property, const Value& target,
                                 const Value& duration, const Value& startValue) {
    const bool timeScale = property == "timeScale";
    if (!target.isNumber()) {
        logWarn("Target {} is not a number: {}", property, valueText(target));
        return;
    }
    AnimationAction* action = find(name);
    if (action == nullptr) return;
    auto current = [&] { return timeScale ? action->timeScale : action->weight; };
    auto set = [&](double value) {
        if (timeScale) action->setEffectiveTimeScale(value);
        else action->setEffectiveWeight(value);
    };
    // Read before startValue is applied, so the immediate zero-crossing check compares against the
    // value the action had when the call began.
    const double before = current();
    // An explicit start value is set at once and becomes the blend's start. With weight 0.2,
    // startValue 0, target 1 and duration 2, the weight is set to 0 now and then blends from 0 to
    // 1 over 2000 ms.
    if (startValue.isNumber()) set(startValue.asNumber());
    // One key per clip and property, so a new blend of the same property replaces the running one.
    const std::string key = name + "_" + property;
    const double seconds = duration.isNumber() ? duration.asNumber() : 0;
    if (seconds == 0 || std::isnan(seconds)) {
        // A change made at once replaces any blend of the same property still running.
        mTweens.erase(key);
        if (timeScale && crossesZero(before, target.asNumber())) action->paused = false;
        set(target.asNumber());
    } else {
        const double now = mClock.nowMs();
        // Duration is in seconds and the clock in milliseconds.
        mTweens[key] = Tween{action, property, now, now + seconds * 1000, current(), target.asNumber()};
    }
    setPropertiesToField();
}

void MeshAnimations::setAnimationTime(const std::string& name, const Value& fraction) {
    if (!fraction.isNumber()) {
        logWarn("Animation time is not a number: {}", valueText(fraction));
        return;
    }
    const double f = fraction.asNumber();
    if (!(f >= 0 && f <= 1)) {
        logWarn("Animation time must be between 0 and 1!");
        return;
    }
    AnimationAction* action = find(name);
    if (action == nullptr) return;
    // The fraction is of the clip's length: 0.25 on a 4-second clip puts the time at 1 second.
    action->time = f * action->getClip()->duration();
    // Un-pauses unless the new time is the end the action moves towards. f 1 with a positive time
    // scale, f 0 with a negative one, or a time scale of 0 keeps the current pause state.
    if ((f != 1 && action->timeScale > 0) || (f != 0 && action->timeScale < 0)) action->paused = false;
    mMixer->update(0);
    setPropertiesToField();
}

void MeshAnimations::clampAnimation(const std::string& name) {
    AnimationAction* action = find(name);
    if (action == nullptr) return;
    action->clampWhenFinished = true;
    action->setLoop(LoopMode::Once, 1);
    setPropertiesToField();
}

void MeshAnimations::unclampAnimation(const std::string& name) {
    AnimationAction* action = find(name);
    if (action == nullptr) return;
    action->clampWhenFinished = false;
    action->setLoop(LoopMode::Repeat, std::numeric_limits<double>::infinity());
    action->paused = false;
    setPropertiesToField();
}

std::optional<double> MeshAnimations::getAnimationDuration(const std::string& name) const {
    const AnimationAction* action = find(name, false);
    if (action == nullptr) return std::nullopt;
    return action->getClip()->duration();
}

std::optional<double> MeshAnimations::getAnimationWeight(const std::string& name) const {
    const AnimationAction* action = find(name, false);
    if (action == nullptr) return std::nullopt;
    return action->weight;
}

std::optional<double> MeshAnimations::getAnimationTimeScale(const std::string& name) const {
    const AnimationAction* action = find(name, false);
    if (action == nullptr) return std::nullopt;
    return action->timeScale;
}

} // namespace korvanix
