/*
 * Evaluates one keyframe track at a time t into a result buffer, either its own or one given by
 * the mixer. evaluate() finds the key interval holding t, trying the cached one first, and returns
 * the first or last key's value outside the keys. On an interval change, intervalChanged()
 * precomputes the neighbour keys and weights the cubic kind needs. interpolate() then blends by
 * kind. The free functions slerp and multiply quaternions stored flat as x, y, z, w.
 */
#include "engine/render/animation/Interpolant.h"

#include <algorithm>
#include <cmath>

namespace korvanix::render {

namespace {

template <typename T>
void slerpFlatImpl(double* dst, const T* a, const T* b, double t) {
    double x0 = a[0], y0 = a[1], z0 = a[2], w0 = a[3];
    double x1 = b[0], y1 = b[1], z1 = b[2], w1 = b[3];
    if (t <= 0) {
        dst[0] = x0, dst[1] = y0, dst[2] = z0, dst[3] = w0;
        return;
    }
    if (t >= 1) {
        dst[0] = x1, dst[1] = y1, dst[2] = z1, dst[3] = w1;
        return;
    }
    // Equal quaternions skip the arithmetic and are copied.
    if (w0 != w1 || x0 != x1 || y0 != y1 || z0 != z1) {
        double dot = x0 * x1 + y0 * y1 + z0 * z1 + w0 * w1;
        // q and -q are the same rotation; negating the second one when the dot is negative takes
        // the shorter arc.
        if (dot < 0) {
            x1 = -x1, y1 = -y1, z1 = -z1, w1 = -w1;
            dot = -dot;
        }
        double s = 1 - t;
        // Below this threshold sin(theta) is far from 0. Example: dot 0 gives theta pi/2, and t =
        // 0.5 weights both quaternions by sin(pi/4) ≈ 0.707.
        if (dot < 0.9995) {
            const double theta = std::acos(dot);
            const double sine = std::sin(theta);
            s = std::sin(s * theta) / sine;
            t = std::sin(t * theta) / sine;
            x0 = x0 * s + x1 * t;
            y0 = y0 * s + y1 * t;
            z0 = z0 * s + z1 * t;
            w0 = w0 * s + w1 * t;
        } else {
            // Nearly parallel: lerp, then normalise.
            x0 = x0 * s + x1 * t;
            y0 = y0 * s + y1 * t;
            z0 = z0 * s + z1 * t;
            w0 = w0 * s + w1 * t;
            const double f = 1 / std::sqrt(x0 * x0 + y0 * y0 + z0 * z0 + w0 * w0);
            x0 *= f, y0 *= f, z0 *= f, w0 *= f;
        }
    }
    dst[0] = x0, dst[1] = y0, dst[2] = z0, dst[3] = w0;
}

} // namespace

void slerpFlat(double* dst, const double* a, const double* b, double t) {
    slerpFlatImpl(dst, a, b, t);
}

void slerpFlat(double* dst, const float* a, const float* b, double t) {
    slerpFlatImpl(dst, a, b, t);
}

// Hamilton product a × b, which applies b's rotation first and then a's.
void multiplyQuaternionsFlat(double* dst, const double* a, const double* b) {
    const double x0 = a[0], y0 = a[1], z0 = a[2], w0 = a[3];
    const double x1 = b[0], y1 = b[1], z1 = b[2], w1 = b[3];
    dst[0] = x0 * w1 + w0 * x1 + y0 * z1 - z0 * y1;
    dst[1] = y0 * w1 + w0 * y1 + z0 * x1 - x0 * z1;
    dst[2] = z0 * w1 + w0 * z1 + x0 * y1 - y0 * x1;
    dst[3] = w0 * w1 - x0 * x1 - y0 * y1 - z0 * z1;
}

// With a null result the interpolant writes into its own buffer of valueSize zeros; bindAction can
// later point it at a PropertyMixer's buffer.
Interpolant::Interpolant(InterpolantKind kind, std::span<const float> times, std::span<const float> values,
                         size_t valueSize, double* result)
    : mKind(kind), mTimes(times), mValues(values), mValueSize(valueSize), mOwnResult(valueSize, 0.0),
      mResult(result != nullptr ? result : mOwnResult.data()) {}

void Interpolant::copySampleValue(size_t index) {
    const bool gltf = mKind == InterpolantKind::GltfCubicSpline || mKind == InterpolantKind::GltfCubicSplineQuaternion;
    // glTF spline keys hold [in-tangent, value, out-tangent]: the value is the middle third.
    const size_t offset = gltf ? index * mValueSize * 3 + mValueSize : index * mValueSize;
    // Values past the span read as 0, so a short values span yields zeros.
    for (size_t i = 0; i < mValueSize; ++i)
        mResult[i] = offset + i < mValues.size() ? double(mValues[offset + i]) : 0.0;
}

const double* Interpolant::evaluate(double t) {
    const size_t n = mTimes.size();
    if (n == 0) return mResult;
    // The interval [t0, t1) that holds t: i1 is the first key after t. Keys before the first and at or after the
    // last give their values unchanged. The last interval is tried first: playback moves forwards or backwards
    // one small step at a time.
    size_t i1 = mCachedIndex;
    // The cached interval holds when i1 is an inner index and t0 <= t < t1.
    const bool cachedValid = i1 > 0 && i1 < n && t >= double(mTimes[i1 - 1]) && t < double(mTimes[i1]);
    if (!cachedValid) {
        if (!(t >= double(mTimes[0]))) {
            // Before the first key (or NaN, which three also answers with the first value).
            mCachedIndex = 0;
            copySampleValue(0);
            return mResult;
        }
        // The comparator ignores its value argument and compares t with each key, so the result is
        // the first key strictly after t. Example: keys {0, 1, 2} and t = 1 give i1 = 2, the
        // interval [1, 2).
        i1 = size_t(std::upper_bound(mTimes.begin(), mTimes.end(), float(0), [t](float, float key) {
                        return t < double(key);
                    }) - mTimes.begin());
        // At or after the last key the last value holds; caching n forces the next call to search
        // again.
        if (i1 >= n) {
            mCachedIndex = n;
            copySampleValue(n - 1);
            return mResult;
        }
        mCachedIndex = i1;
        // This runs only when the interval changes, so the cubic weights are computed once per
        // interval.
        intervalChanged(i1, double(mTimes[i1 - 1]), double(mTimes[i1]));
    }
    interpolate(i1, double(mTimes[i1 - 1]), t, double(mTimes[i1]));
    return mResult;
}

void Interpolant::intervalChanged(size_t i1, double t0, double t1) {
    if (mKind != InterpolantKind::Cubic) return;
    static const InterpolantSettings kDefaults;
    const InterpolantSettings& settings = mSettings != nullptr ? *mSettings : kDefaults;
    const size_t n = mTimes.size();
    // The cubic neighbours are the key before t0 (index i1 - 2) and the key after t1 (index i1 +
    // 1). Past either end, the ending setting picks a substitute key and time.
    long long iPrev = static_cast<long long>(i1) - 2;
    size_t iNext = i1 + 1;
    double tPrev = 0, tNext = 0;
    if (iPrev < 0) {
        switch (settings.endingStart) {
        case InterpolantEnding::ZeroSlope:
            iPrev = static_cast<long long>(i1);
            // Mirrors t1 across t0. Example: t0 = 0 and t1 = 1 give tPrev = -1.
            tPrev = 2 * t0 - t1;
            break;
        case InterpolantEnding::WrapAround:
            iPrev = static_cast<long long>(n) - 2;
            // Uses the interval before the last key, shifted back so that it ends at t0.
            tPrev = t0 + double(mTimes[size_t(iPrev)]) - double(mTimes[size_t(iPrev) + 1]);
            break;
        case InterpolantEnding::ZeroCurvature:
            iPrev = static_cast<long long>(i1);
            tPrev = t1;
            break;
        }
    } else {
        tPrev = double(mTimes[size_t(iPrev)]);
    }
    if (iNext >= n) {
        switch (settings.endingEnd) {
        case InterpolantEnding::ZeroSlope:
            iNext = i1;
            tNext = 2 * t1 - t0;
            break;
        case InterpolantEnding::WrapAround:
            iNext = 1;
            tNext = t1 + double(mTimes[1]) - double(mTimes[0]);
            break;
        case InterpolantEnding::ZeroCurvature:
            iNext = i1 - 1;
            tNext = t0;
            break;
        }
    } else {
        tNext = double(mTimes[iNext]);
    }
    // Each weight is half this interval over the neighbouring one. Example: keys 0, 1, 3 and the
    // interval [1, 3) give halfDt 1 and mWeightPrev 1 / (1 - 0) = 1.
    const double halfDt = (t1 - t0) * 0.5;
    mWeightPrev = halfDt / (t0 - tPrev);
    mWeightNext = halfDt / (tNext - t1);
    mOffsetPrev = size_t(iPrev) * mValueSize;
    mOffsetNext = iNext * mValueSize;
}

void Interpolant::interpolate(size_t i1, double t0, double t, double t1) {
    const size_t stride = mValueSize;
    auto value = [&](size_t index) { return index < mValues.size() ? double(mValues[index]) : 0.0; };
    switch (mKind) {
    // Discrete tracks hold the value of the key at or before t.
    case InterpolantKind::Discrete: copySampleValue(i1 - 1); return;
    case InterpolantKind::Linear: {
        const size_t offset1 = i1 * stride;
        const size_t offset0 = offset1 - stride;
        const double weight1 = (t - t0) / (t1 - t0);
        const double weight0 = 1 - weight1;
        for (size_t i = 0; i < stride; ++i) mResult[i] = value(offset0 + i) * weight0 + value(offset1 + i) * weight1;
        return;
    }
    case InterpolantKind::QuaternionLinear: {
        const double alpha = (t - t0) / (t1 - t0);
        size_t offset = i1 * stride;
        // If the values are too short for both keys, the previous result is left unchanged.
        if (offset + stride > mValues.size()) return;
        for (const size_t end = offset + stride; offset < end; offset += 4)
            slerpFlat(mResult, mValues.data() + offset - stride, mValues.data() + offset, alpha);
        return;
    }
    case InterpolantKind::Cubic: {
        const size_t o1 = i1 * stride, o0 = o1 - stride;
        const double wP = mWeightPrev, wN = mWeightNext;
        // At p = 0 the four weights are 0, 1, 0, 0, and at p = 1 they are 0, 0, 1, 0, so the curve
        // passes through both keys.
        const double p = (t - t0) / (t1 - t0), pp = p * p, ppp = pp * p;
        const double sP = -wP * ppp + 2 * wP * pp - wP * p;
        const double s0 = (1 + wP) * ppp + (-1.5 - 2 * wP) * pp + (-0.5 + wP) * p + 1;
        const double s1 = (-1 - wN) * ppp + (1.5 + wN) * pp + 0.5 * p;
        const double sN = wN * ppp - wN * pp;
        for (size_t i = 0; i < stride; ++i)
            mResult[i] = sP * value(mOffsetPrev + i) + s0 * value(o0 + i) + s1 * value(o1 + i) + sN * value(mOffsetNext + i);
        return;
    }
    case InterpolantKind::GltfCubicSpline:
    case InterpolantKind::GltfCubicSplineQuaternion: {
        const size_t stride2 = stride * 2, stride3 = stride * 3;
        const double td = t1 - t0;
        const double p = (t - t0) / td, pp = p * p, ppp = pp * p;
        const size_t offset1 = i1 * stride3, offset0 = offset1 - stride3;
        // Hermite basis: at p = 0 only s0 is 1, and at p = 1 only s2 is 1.
        const double s2 = -2 * ppp + 3 * pp;
        const double s3 = ppp - pp;
        const double s0 = 1 - s2;
        const double s1 = s3 - pp + p;
        for (size_t i = 0; i < stride; ++i) {
            const double p0 = value(offset0 + i + stride);       // value of key k
            // Tangents are per second; multiplying by td makes them per unit of p.
            const double m0 = value(offset0 + i + stride2) * td; // its out-tangent, scaled by the interval
            const double p1 = value(offset1 + i + stride);       // value of key k + 1
            const double m1 = value(offset1 + i) * td;           // its in-tangent
            mResult[i] = s0 * p0 + s1 * m0 + s2 * p1 + s3 * m1;
        }
        // The Hermite blend does not keep unit length, so quaternions are renormalised; a zero
        // result becomes the identity rotation.
        if (mKind == InterpolantKind::GltfCubicSplineQuaternion && stride >= 4) {
            const double length = std::sqrt(mResult[0] * mResult[0] + mResult[1] * mResult[1] +
                                            mResult[2] * mResult[2] + mResult[3] * mResult[3]);
            if (length == 0) {
                mResult[0] = mResult[1] = mResult[2] = 0;
                mResult[3] = 1;
            } else {
                for (int i = 0; i < 4; ++i) mResult[i] /= length;
            }
        }
        return;
    }
    }
}

} // namespace korvanix::render
