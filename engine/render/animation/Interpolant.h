#pragma once
// Samplers of keyframe data (three.js r182's Interpolant family): given sorted key times and a flat array of
// key values (`valueSize` numbers per key), evaluate(t) writes the value at t into a result buffer. Before the
// first key the first value holds, after the last key the last value; in between each kind interpolates:
//   Discrete              the value of the key at or before t (step)
//   Linear                component-wise linear
//   QuaternionLinear      spherical linear per quaternion (x, y, z, w)
//   Cubic                 Catmull-Rom-like spline with the ending rules of AnimationAction (three's InterpolateSmooth)
//   GltfCubicSpline       Hermite spline with explicit tangents, keys laid out [in-tangent, value, out-tangent]
//   GltfCubicSplineQuat   the same, normalised as a quaternion
// Key data are shared with the track (single precision, as three keeps them in Float32Arrays); results are
// double. The result buffer belongs to the caller (the mixer points it into its property buffer).

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace korvanix::render {

// How a cubic spline behaves past the first or last key (three's ZeroCurvatureEnding, ZeroSlopeEnding,
// WrapAroundEnding).
enum class InterpolantEnding { ZeroCurvature, ZeroSlope, WrapAround };

struct InterpolantSettings {
    InterpolantEnding endingStart = InterpolantEnding::ZeroCurvature;
    InterpolantEnding endingEnd = InterpolantEnding::ZeroCurvature;
};

enum class InterpolantKind { Discrete, Linear, QuaternionLinear, Cubic, GltfCubicSpline, GltfCubicSplineQuaternion };

class Interpolant {
public:
    // `times` and `values` must outlive the interpolant; `valueSize` numbers per key (for the glTF splines: per
    // value, each key holding three of them). `result` receives valueSize numbers; nullptr: an own buffer.
    Interpolant(InterpolantKind kind, std::span<const float> times, std::span<const float> values, size_t valueSize,
                double* result = nullptr);

    InterpolantKind kind() const { return mKind; }
    size_t valueSize() const { return mValueSize; }
    // Shared settings (an action hands all its interpolants the same); nullptr: the defaults.
    void setSettings(const InterpolantSettings* settings) { mSettings = settings; }
    void setResultBuffer(double* result) { mResult = result != nullptr ? result : mOwnResult.data(); }
    double* resultBuffer() const { return mResult; }

    // Writes the value at `t` into the result buffer and returns it.
    const double* evaluate(double t);

private:
    void copySampleValue(size_t index);
    void intervalChanged(size_t i1, double t0, double t1);
    void interpolate(size_t i1, double t0, double t, double t1);

    InterpolantKind mKind;
    std::span<const float> mTimes;
    std::span<const float> mValues;
    size_t mValueSize;
    std::vector<double> mOwnResult;
    double* mResult;
    const InterpolantSettings* mSettings = nullptr;
    size_t mCachedIndex = 0;
    // Cubic: neighbour weights and offsets of the current interval.
    double mWeightPrev = 0, mWeightNext = 0;
    size_t mOffsetPrev = 0, mOffsetNext = 0;
};

// three's Quaternion.slerpFlat on flat arrays: dst[0..3] = slerp(a[0..3], b[0..3], t), the shorter way round.
void slerpFlat(double* dst, const double* a, const double* b, double t);
void slerpFlat(double* dst, const float* a, const float* b, double t);
// dst = a * b (x, y, z, w); dst may alias neither.
void multiplyQuaternionsFlat(double* dst, const double* a, const double* b);

} // namespace korvanix::render
