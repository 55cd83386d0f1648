#pragma once
// Plays animation clips on the nodes below one root (three.js r182's AnimationMixer). clipAction() makes (once
// per clip) the action that plays a clip; update(delta) advances the mixer time by delta x timeScale, every
// playing action's time, and writes the blended values of all animated properties. Several actions animating
// one property blend by weight (PropertyMixer); properties of actions that stop go back to the values they had
// before any action animated them.
//
// Events: "finished" (an action ran out of repetitions; direction +1 or -1) and "loop" (an action wrapped;
// loopDelta passes), sent during update() to the listeners. Listeners may play or stop actions.
//
// Ownership: the mixer owns its actions and property bindings; it keeps the root alive; the animated nodes are
// held weakly (a node removed and destroyed is no longer written). Main thread.

#include "engine/render/animation/AnimationAction.h"
#include "engine/render/animation/AnimationClip.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvanix::render {

class Node;
class PropertyMixer;

struct AnimationEvent {
    enum class Type { Finished, Loop };
    Type type;
    AnimationAction* action;
    int direction;    // finished: +1 forwards, -1 backwards
    double loopDelta; // loop: the passes wrapped (signed)
};

class AnimationMixer {
public:
    // `root` must be owned by a shared_ptr (the nodes' tracks are looked up below it).
    explicit AnimationMixer(std::shared_ptr<Node> root);
    ~AnimationMixer();
    AnimationMixer(const AnimationMixer&) = delete;
    AnimationMixer& operator=(const AnimationMixer&) = delete;

    // The action of `clip` on this mixer's root, made (bound, not playing) on first request; nullptr for no clip.
    AnimationAction* clipAction(const std::shared_ptr<AnimationClip>& clip);
    AnimationAction* clipAction(const std::shared_ptr<AnimationClip>& clip, AnimationBlendMode blendMode);
    // The action already made for `clip`, or nullptr.
    AnimationAction* existingAction(const AnimationClip& clip) const;
    void stopAllAction();

    // Advances by `deltaTime` seconds (times timeScale) and writes the animated properties.
    AnimationMixer& update(double deltaTime);
    // Every action's time to 0, the mixer's to 0, then update(time).
    AnimationMixer& setTime(double time);

    const std::shared_ptr<Node>& getRoot() const { return mRoot; }

    using Listener = std::function<void(const AnimationEvent&)>;
    // Returns an id for removeEventListener.
    int addEventListener(AnimationEvent::Type type, Listener listener);
    void removeEventListener(int id);

    // Counts as three's mixer.stats: actions and property bindings made, and those in use.
    size_t actionsTotal() const { return mActions.size(); }
    size_t actionsInUse() const { return mActiveActions; }
    size_t bindingsTotal() const { return mBindings.size(); }
    size_t bindingsInUse() const { return mActiveBindings; }

    double time = 0;
    double timeScale = 1;

private:
    friend class AnimationAction;

    void bindAction(AnimationAction& action);
    void activateAction(AnimationAction& action);
    void deactivateAction(AnimationAction& action);
    bool isActiveAction(const AnimationAction& action) const;
    void lendAction(AnimationAction& action);
    void takeBackAction(AnimationAction& action);
    void lendBinding(PropertyMixer& binding);
    void takeBackBinding(PropertyMixer& binding);
    void dispatchEvent(const AnimationEvent& event);

    std::shared_ptr<Node> mRoot;
    // Active actions first (mActiveActions of them), then the inactive ones; the same for bindings. The order
    // of the active ones is the order of accumulation, as in three.
    std::vector<std::unique_ptr<AnimationAction>> mActions;
    size_t mActiveActions = 0;
    std::vector<std::unique_ptr<PropertyMixer>> mBindings;
    size_t mActiveBindings = 0;
    std::unordered_map<std::string, PropertyMixer*> mBindingsByName;
    std::unordered_map<int, AnimationAction*> mActionsByClip; // by clip id
    int mAccuIndex = 0;
    struct ListenerEntry {
        int id;
        AnimationEvent::Type type;
        Listener listener;
    };
    std::vector<ListenerEntry> mListeners;
    int mNextListenerId = 1;
};

} // namespace korvanix::render
