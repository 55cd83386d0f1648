/*
 * Keeps actions and PropertyMixers in vectors split into an active front and an inactive back.
 * Each element's cache index names its slot, so playing or stopping is one swap and update() walks
 * only the front. clipAction() makes and binds one action per clip id. bindAction() shares one
 * PropertyMixer per track name and points each interpolant's result at it. Use counts on the
 * bindings decide when original property values are saved and restored. update() advances time,
 * lets each active action accumulate, then applies every active binding.
 */
#include "engine/render/animation/AnimationMixer.h"

#include "engine/core/Exceptions.h"
#include "engine/core/Logger.h"
#include "engine/render/animation/PropertyMixer.h"
#include "engine/render/scene/Node.h"

#include <cmath>

namespace korvanix::render {

AnimationMixer::AnimationMixer(std::shared_ptr<Node> root) : mRoot(std::move(root)) {
    require(mRoot != nullptr, "AnimationMixer: a root node is needed");
}

AnimationMixer::~AnimationMixer() = default;

AnimationAction* AnimationMixer::clipAction(const std::shared_ptr<AnimationClip>& clip) {
    return clip ? clipAction(clip, clip->blendMode()) : nullptr;
}

AnimationAction* AnimationMixer::clipAction(const std::shared_ptr<AnimationClip>& clip, AnimationBlendMode blendMode) {
    if (!clip) return nullptr;
    // A cached action of another blend mode is not returned; a new one takes its place in the
    // clip-id map, while the old one stays in mActions.
    if (const auto it = mActionsByClip.find(clip->id()); it != mActionsByClip.end() && it->second->blendMode == blendMode)
        return it->second;
    auto action = std::make_unique<AnimationAction>(*this, clip, blendMode);
    AnimationAction* raw = action.get();
    bindAction(*raw);
    // The new slot is after all existing ones, so it lies in the inactive part.
    raw->mCacheIndex = mActions.size();
    mActions.push_back(std::move(action));
    mActionsByClip[clip->id()] = raw;
    return raw;
}

AnimationAction* AnimationMixer::existingAction(const AnimationClip& clip) const {
    const auto it = mActionsByClip.find(clip.id());
    return it != mActionsByClip.end() ? it->second : nullptr;
}

void AnimationMixer::bindAction(AnimationAction& action) {
    const auto& tracks = action.mClip->tracks();
    for (size_t i = 0; i < tracks.size(); ++i) {
        const KeyframeTrack& track = *tracks[i];
        const size_t size = track.sampleSize();
        PropertyMixer* binding = nullptr;
        if (const auto it = mBindingsByName.find(track.name()); it != mBindingsByName.end()) {
            binding = it->second;
            if (binding->valueSize() < size) {
                // Another clip animates this property with fewer numbers per value: the track cannot share it.
                logWarn("THREE.AnimationMixer: track \"{}\" of clip \"{}\" has {} values per key, the property takes {}; "
                        "it is not applied",
                        track.name(), action.mClip->name(), size, binding->valueSize());
                continue;
            }
        } else {
            auto created = std::make_unique<PropertyMixer>(std::make_unique<PropertyBinding>(mRoot, track.name()),
                                                           track.valueType(), size);
            binding = created.get();
            binding->cacheIndex = mBindings.size();
            mBindings.push_back(std::move(created));
            mBindingsByName[track.name()] = binding;
        }
        // referenceCount counts the actions bound to the property; useCount, below, counts the
        // playing ones.
        ++binding->referenceCount;
        action.mPropertyBindings[i] = binding;
        // The interpolant writes straight into the binding's incoming buffer, which the accumulate
        // call after evaluate reads.
        action.mInterpolants[i]->setResultBuffer(binding->incoming());
    }
}

bool AnimationMixer::isActiveAction(const AnimationAction& action) const {
    return action.mCacheIndex && *action.mCacheIndex < mActiveActions;
}

void AnimationMixer::activateAction(AnimationAction& action) {
    if (isActiveAction(action)) return;
    for (PropertyMixer* binding : action.mPropertyBindings) {
        if (binding == nullptr) continue;
        // Only the first playing user saves the original values and moves the binding into the
        // active part; later users only count.
        if (binding->useCount++ == 0) {
            lendBinding(*binding);
            binding->saveOriginalState();
        }
    }
    lendAction(action);
}

void AnimationMixer::deactivateAction(AnimationAction& action) {
    if (!isActiveAction(action)) return;
    for (PropertyMixer* binding : action.mPropertyBindings) {
        if (binding == nullptr) continue;
        // The last playing user to leave restores the saved values and moves the binding out of
        // the active part.
        if (--binding->useCount == 0) {
            binding->restoreOriginalState();
            takeBackBinding(*binding);
        }
    }
    takeBackAction(action);
}

// Moves the action to the end of the active part (swapping with the first inactive one).
void AnimationMixer::lendAction(AnimationAction& action) {
    // Example: with [A, B | C, D], lending D swaps it with C at index 2 and raises the count to 3,
    // giving [A, B, D | C].
    const size_t prevIndex = *action.mCacheIndex;
    const size_t lastActiveIndex = mActiveActions++;
    std::swap(mActions[prevIndex], mActions[lastActiveIndex]);
    mActions[prevIndex]->mCacheIndex = prevIndex;
    mActions[lastActiveIndex]->mCacheIndex = lastActiveIndex;
}

// Moves the action to the start of the inactive part (swapping with the last active one).
void AnimationMixer::takeBackAction(AnimationAction& action) {
    // Example: with [A, B, D | C], taking back A swaps it with D at index 2, giving [D, B | A, C];
    // the active order changes.
    const size_t prevIndex = *action.mCacheIndex;
    const size_t firstInactiveIndex = --mActiveActions;
    std::swap(mActions[prevIndex], mActions[firstInactiveIndex]);
    mActions[prevIndex]->mCacheIndex = prevIndex;
    mActions[firstInactiveIndex]->mCacheIndex = firstInactiveIndex;
}

void AnimationMixer::lendBinding(PropertyMixer& binding) {
    const size_t prevIndex = *binding.cacheIndex;
    const size_t lastActiveIndex = mActiveBindings++;
    std::swap(mBindings[prevIndex], mBindings[lastActiveIndex]);
    mBindings[prevIndex]->cacheIndex = prevIndex;
    mBindings[lastActiveIndex]->cacheIndex = lastActiveIndex;
}

void AnimationMixer::takeBackBinding(PropertyMixer& binding) {
    const size_t prevIndex = *binding.cacheIndex;
    const size_t firstInactiveIndex = --mActiveBindings;
    std::swap(mBindings[prevIndex], mBindings[firstInactiveIndex]);
    mBindings[prevIndex]->cacheIndex = prevIndex;
    mBindings[firstInactiveIndex]->cacheIndex = firstInactiveIndex;
}

void AnimationMixer::stopAllAction() {
    // Going from the last active slot down, each stop swaps the action with itself, so the slots
    // still to visit keep their actions.
    for (size_t i = mActiveActions; i-- > 0;) mActions[i]->stop();
}

AnimationMixer& AnimationMixer::update(double deltaTime) {
    deltaTime *= timeScale;
    const size_t nActions = mActiveActions;
    time += deltaTime;
    const double now = time;
    const double timeDirection = deltaTime > 0 ? 1 : deltaTime < 0 ? -1 : 0;
    // The index flips between 0 and 1 on every update, and the same value is passed to both the
    // accumulate and apply calls of this update.
    mAccuIndex ^= 1;
    const int accuIndex = mAccuIndex;
    // Listeners called from an action's update may stop actions: the list is read by index each time.
    for (size_t i = 0; i < nActions && i < mActions.size(); ++i) mActions[i]->update(now, deltaTime, timeDirection, accuIndex);
    // Bindings are applied only after all actions have accumulated, so each property is written
    // once per update.
    for (size_t i = 0; i < mActiveBindings; ++i) mBindings[i]->apply(accuIndex);
    return *this;
}

AnimationMixer& AnimationMixer::setTime(double t) {
    // Every action, active or not, restarts at 0. The whole span is then applied as one delta
    // scaled by timeScale, so its loop and finished events come from this single update.
    time = 0;
    for (const auto& action : mActions) action->time = 0;
    return update(t);
}

int AnimationMixer::addEventListener(AnimationEvent::Type type, Listener listener) {
    const int id = mNextListenerId++;
    mListeners.push_back({id, type, std::move(listener)});
    return id;
}

void AnimationMixer::removeEventListener(int id) {
    // An unknown id removes nothing.
    std::erase_if(mListeners, [id](const ListenerEntry& e) { return e.id == id; });
}

void AnimationMixer::dispatchEvent(const AnimationEvent& event) {
    // A copy: listeners may add or remove listeners.
    const std::vector<ListenerEntry> listeners = mListeners;
    for (const ListenerEntry& entry : listeners)
        if (entry.type == event.type) entry.listener(event);
}

} // namespace korvanix::render
