#pragma once
// The animation part of a mesh object (SgMesh): one mixer on the object's own clone of the model, one action per
// clip of the model (in clip order) that is always playing, silent (weight 0) and frozen (time scale 0) until
// scripts say otherwise, timed blends of weight and time scale that run on wall-clock time, and the object's
// "Animations" field, which mirrors the actions (name, weight, timeScale, clampWhenFinished) after every change
// so that the player's rollback at stop undoes what scripts did.
//
// The owner calls setUp() after each rebuild of its clone, applyField() when the field changes, animate() once
// per frame with the player's frame time, and stop() when the player stops; it writes the field whenever
// `writeField` is called. Warnings use the system's own texts ("Could not find animation: " and the rest).
// Main thread.

#include "engine/core/Clock.h"
#include "engine/core/Value.h"
#include "engine/render/animation/AnimationMixer.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {

class MeshAnimations {
public:
    // `wallClock` times the blends (milliseconds); it must outlive this object.
    explicit MeshAnimations(const Clock& wallClock);

    // Receives the new value of the Animations field (an array of records).
    std::function<void(const Value&)> writeField;

    // Builds the mixer and actions for `clone` and `clips`, then applies `field` when it has records, else
    // writes the actions' state to the field. Without a clone or clips: no mixer, and the field becomes [].
    void setUp(const std::shared_ptr<render::Node>& clone,
               const std::vector<std::shared_ptr<render::AnimationClip>>& clips, const Value& field);
    // Drops mixer, actions and blends (the field is set to []).
    void clear();
    // Drops mixer, actions and blends and leaves the field as it is (the model they ran on is gone).
    void detach();

    bool isAnimated() const { return mMixer != nullptr; }
    render::AnimationMixer* mixer() const { return mMixer.get(); }
    // The actions, in clip order.
    const std::vector<render::AnimationAction*>& getAnimations() const { return mActions; }

    // For each action the first record of the same name sets weight, time scale and clamping; then the pose is
    // brought up to date (the mixer advances by 0).
    void applyField(const Value& field);
    // One record per action: name, weight, timeScale, clampWhenFinished.
    Value fieldValue() const;

    // Advances the mixer by `seconds` (nothing when <= 0), then steps the blends by the wall clock.
    void animate(double seconds);
    // Every action back to time 0, un-paused, and the pose brought up to date.
    void stop();

    // Script controls (values as they come from the bridge: a non-number target or time warns and does nothing).
    void playAnimation(const std::string& name);
    void stopAnimation(const std::string& name);
    void setAnimationWeight(const std::string& name, const Value& target, const Value& duration = Value(),
                            const Value& startValue = Value());
    void setAnimationTimeScale(const std::string& name, const Value& target, const Value& duration = Value(),
                               const Value& startValue = Value());
    void setAnimationTime(const std::string& name, const Value& fraction);
    void clampAnimation(const std::string& name);
    void unclampAnimation(const std::string& name);
    std::optional<double> getAnimationDuration(const std::string& name) const;
    std::optional<double> getAnimationWeight(const std::string& name) const;
    std::optional<double> getAnimationTimeScale(const std::string& name) const;

    // A running blend: clip name + "_" + property is its key.
    struct Tween {
        render::AnimationAction* action = nullptr;
        std::string property; // "weight" or "timeScale"
        double startMs = 0;
        double endMs = 0;
        double startValue = 0;
        double endValue = 0;
    };
    const std::map<std::string, Tween>& activeTweens() const { return mTweens; }

private:
    render::AnimationAction* find(const std::string& name, bool warn = true) const;
    void setProperty(const std::string& name, const std::string& property, const Value& target, const Value& duration,
                     const Value& startValue);
    void setPropertiesToField();

    const Clock& mClock;
    std::shared_ptr<render::AnimationMixer> mMixer;
    std::vector<std::shared_ptr<render::AnimationClip>> mClips;
    std::vector<render::AnimationAction*> mActions;
    std::map<std::string, Tween> mTweens;
};

} // namespace korvanix
