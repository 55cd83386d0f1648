/*
 * Blends one animated property in a flat buffer of slots, each mValueSize numbers wide. Each
 * frame, accumulate() and accumulateAdditive() fold the incoming slot into an accumulator or into
 * the additive slot. apply() then fills missing weight from the original, adds the additive
 * result, writes through the binding only if the value changed, and zeroes the weights.
 * saveOriginalState() should run first; otherwise the fill-up blends toward the buffer's initial
 * zeros. restoreOriginalState() writes the saved value back.
 */
#include "engine/render/animation/PropertyMixer.h"

#include "engine/render/animation/Interpolant.h"

namespace korvanix::render {

PropertyMixer::PropertyMixer(std::unique_ptr<PropertyBinding> binding, TrackValueType type, size_t valueSize)
    : mBinding(std::move(binding)), mValueSize(valueSize) {
    // Quaternions need a sixth slot as scratch space for the additive product; the other kinds use
    // five.
    switch (type) {
    case TrackValueType::Quaternion:
        mMix = Mix::Quaternion;
        mBuffer.assign(valueSize * 6, 0.0);
        break;
    case TrackValueType::Boolean:
    case TrackValueType::String:
        mMix = Mix::Select;
        mBuffer.assign(valueSize * 5, 0.0);
        break;
    default:
        mMix = Mix::Numeric;
        mBuffer.assign(valueSize * 5, 0.0);
        break;
    }
}

void PropertyMixer::mixRegion(size_t dst, size_t src, double t) {
    double* b = mBuffer.data();
    switch (mMix) {
    case Mix::Quaternion:
        if (mValueSize >= 4) slerpFlat(b + dst, b + dst, b + src, t);
        break;
    case Mix::Select:
        // Booleans and strings cannot be blended, so the source wins from t = 0.5 on: a weight of
        // 0.3 keeps the destination, while 0.5 takes the source.
        if (t >= 0.5)
            for (size_t i = 0; i < mValueSize; ++i) b[dst + i] = b[src + i];
        break;
    case Mix::Numeric: {
        const double s = 1 - t;
        for (size_t i = 0; i < mValueSize; ++i) b[dst + i] = b[dst + i] * s + b[src + i] * t;
        break;
    }
    }
}

void PropertyMixer::mixRegionAdditive(size_t dst, size_t src, double t) {
    double* b = mBuffer.data();
    switch (mMix) {
    case Mix::Quaternion: {
        if (mValueSize < 4) break;
        const size_t work = mWorkIndex * mValueSize;
        // Work = dst * src, the additive rotation composed onto the current one; dst then slerps
        // toward it by t, so t = 1 applies the whole additive rotation.
        multiplyQuaternionsFlat(b + work, b + dst, b + src);
        slerpFlat(b + dst, b + dst, b + work, t);
        break;
    }
    case Mix::Select: mixRegion(dst, src, t); break;
    case Mix::Numeric:
        // Additive numbers add scaled deltas: dst 2, src 0.5 and t 0.4 give 2.2.
        for (size_t i = 0; i < mValueSize; ++i) b[dst + i] = b[dst + i] + b[src + i] * t;
        break;
    }
}

void PropertyMixer::setAdditiveIdentity() {
    const size_t add = mAddIndex * mValueSize;
    // Booleans and strings have no neutral element, so their additive slot starts from the
    // original value.
    if (mMix == Mix::Select) {
        const size_t orig = mOrigIndex * mValueSize;
        for (size_t i = 0; i < mValueSize; ++i) mBuffer[add + i] = mBuffer[orig + i];
        return;
    }
    for (size_t i = 0; i < mValueSize; ++i) mBuffer[add + i] = 0;
    // Slots hold x, y, z, w, so the identity rotation has w = 1 at index 3.
    if (mMix == Mix::Quaternion && mValueSize >= 4) mBuffer[add + 3] = 1;
}

void PropertyMixer::accumulate(int accuIndex, double weight) {
    const size_t stride = mValueSize;
    // accuIndex 0 or 1 selects accumulator slot 1 or 2; with valueSize 3, index 1 starts at 6.
    const size_t offset = size_t(accuIndex) * stride + stride;
    double currentWeight = mCumulativeWeight;
    // The first contribution is copied. A first contribution of weight 0 leaves the total at 0, so
    // the next one is copied too.
    if (currentWeight == 0) {
        for (size_t i = 0; i < stride; ++i) mBuffer[offset + i] = mBuffer[i];
        currentWeight = weight;
    } else {
        currentWeight += weight;
        // Running average: weights 0.6 then 0.2 mix the second value in by 0.2 / 0.8 = 0.25.
        mixRegion(offset, 0, weight / currentWeight);
    }
    mCumulativeWeight = currentWeight;
}

void PropertyMixer::accumulateAdditive(double weight) {
    if (mCumulativeWeightAdditive == 0) setAdditiveIdentity();
    mixRegionAdditive(mAddIndex * mValueSize, 0, weight);
    mCumulativeWeightAdditive += weight;
}

void PropertyMixer::apply(int accuIndex) {
    const size_t stride = mValueSize;
    const size_t offset = size_t(accuIndex) * stride + stride;
    const double weight = mCumulativeWeight;
    const double weightAdditive = mCumulativeWeightAdditive;
    mCumulativeWeight = 0;
    mCumulativeWeightAdditive = 0;
    // Fills up the missing weight from the original: a total of 0.6 mixes the original in by 0.4,
    // and a total of 0 restores it fully.
    if (weight < 1) mixRegion(offset, stride * mOrigIndex, 1 - weight);
    // The additive result goes in at full strength, because each contribution was already scaled
    // by its own weight.
    if (weightAdditive > 0) mixRegionAdditive(offset, mAddIndex * stride, 1);
    // Written only when it differs from the other accumulator (the value of the previous frame).
    for (size_t i = stride; i < stride + stride; ++i) {
        if (mBuffer[i] != mBuffer[i + stride]) {
            mBinding->setValue(mBuffer.data() + offset, stride);
            break;
        }
    }
}

void PropertyMixer::saveOriginalState() {
    const size_t stride = mValueSize;
    const size_t original = stride * mOrigIndex;
    mBinding->getValue(mBuffer.data() + original, stride);
    // Both accumulators start as the original, so the first apply writes only a change.
    for (size_t i = stride; i < original; ++i) mBuffer[i] = mBuffer[original + (i % stride)];
    setAdditiveIdentity();
    mCumulativeWeight = 0;
    mCumulativeWeightAdditive = 0;
}

void PropertyMixer::restoreOriginalState() {
    // Slot 3 holds the original value captured by saveOriginalState().
    mBinding->setValue(mBuffer.data() + mValueSize * 3, mValueSize);
}

} // namespace korvanix::render
