#pragma once
// Blends the values that several actions produce for one property and writes the result (three.js r182's
// PropertyMixer). Its buffer holds, valueSize numbers each: [0] the interpolants' incoming value, [1] and [2]
// two accumulators used alternately (so apply() can tell whether the value changed since the last frame), [3]
// the property's original value, [4] the additive accumulator, and for quaternions [5] a work area.
//
// Normal blending: the first contribution of a frame is copied in with its weight, each further one is mixed
// in by weight / (sum of weights so far) (lerp, slerp for quaternions, a 50 % switch for booleans and
// strings); a total weight below 1 is filled up with the original value. So when every action has weight 0 the
// property returns to the value it had before the first action started. Main thread.

#include "engine/render/animation/KeyframeTrack.h"
#include "engine/render/animation/PropertyBinding.h"

#include <memory>
#include <optional>
#include <vector>

namespace korvanix::render {

class PropertyMixer {
public:
    PropertyMixer(std::unique_ptr<PropertyBinding> binding, TrackValueType type, size_t valueSize);

    PropertyBinding& binding() { return *mBinding; }
    size_t valueSize() const { return mValueSize; }
    // Where interpolants write their value (valueSize numbers).
    double* incoming() { return mBuffer.data(); }

    void accumulate(int accuIndex, double weight);
    void accumulateAdditive(double weight);
    // Writes the blended value (when it changed since the last apply) and resets the weights.
    void apply(int accuIndex);
    void saveOriginalState();
    void restoreOriginalState();

    // Bookkeeping of the mixer: active actions using it, actions referring to it, its slot.
    int useCount = 0;
    int referenceCount = 0;
    std::optional<size_t> cacheIndex;

private:
    enum class Mix { Numeric, Quaternion, Select };
    void mixRegion(size_t dst, size_t src, double t);
    void mixRegionAdditive(size_t dst, size_t src, double t);
    void setAdditiveIdentity();

    std::unique_ptr<PropertyBinding> mBinding;
    Mix mMix;
    size_t mValueSize;
    std::vector<double> mBuffer;
    size_t mOrigIndex = 3;
    size_t mAddIndex = 4;
    size_t mWorkIndex = 5;
    double mCumulativeWeight = 0;
    double mCumulativeWeightAdditive = 0;
};

} // namespace korvanix::render
