#pragma once
// A timed sequence of values for one property of one node (three.js r182's KeyframeTrack and its kinds). The name
// says what it animates, "nodeName.property" or "nodeName.property[index]" (see PropertyBinding). Times are in
// seconds, ascending; values hold valueSize() numbers per key (three times as many, in-tangent, value and
// out-tangent, for glTF cubic splines). Both are kept in single precision as three keeps them.
//
// Kinds and their interpolations (an unsupported one warns and falls back to the kind's default):
//   Number, Vector, Color   linear (default), discrete, smooth, glTF cubic spline
//   Quaternion              linear = slerp (default), discrete, glTF cubic spline (normalised)
//   Boolean, String         discrete only
// String values are kept as indices into a process-wide table of strings (stringValue()); booleans as 0 or 1.

#include "engine/render/animation/Interpolant.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix::render {

enum class TrackValueType { Number, Vector, Quaternion, Color, Boolean, String };

// three's InterpolateDiscrete, InterpolateLinear, InterpolateSmooth, and the cubic spline glTF samplers define.
enum class Interpolation { Discrete, Linear, Smooth, GltfCubicSpline };

class KeyframeTrack {
public:
    // Throws InvalidArgumentException for an empty name or no keys, as three's constructor does.
    KeyframeTrack(TrackValueType type, std::string name, std::vector<float> times, std::vector<float> values,
                  std::optional<Interpolation> interpolation = std::nullopt);
    static KeyframeTrack booleans(std::string name, std::vector<float> times, const std::vector<bool>& values);
    static KeyframeTrack strings(std::string name, std::vector<float> times, const std::vector<std::string>& values);

    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }
    TrackValueType valueType() const { return mType; }
    // three's ValueTypeName: "number", "vector", "quaternion", "color", "bool", "string".
    std::string_view valueTypeName() const;
    const std::vector<float>& times() const { return mTimes; }
    const std::vector<float>& values() const { return mValues; }
    // Numbers per key in values() (for glTF cubic splines three per value, as three's getValueSize).
    size_t valueSize() const;
    // Numbers per value that an interpolant produces.
    size_t sampleSize() const;

    Interpolation interpolation() const { return mInterpolation; }
    Interpolation defaultInterpolation() const;
    // Sets the interpolation when the kind supports it; otherwise warns and keeps (or, on construction, takes the
    // default).
    void setInterpolation(Interpolation interpolation);

    // An interpolant over this track's keys writing into `result` (nullptr: its own buffer). The track must
    // outlive it.
    std::unique_ptr<Interpolant> createInterpolant(double* result = nullptr) const;

    // Moves all keys by `seconds`; scales all key times by `factor`.
    void shift(double seconds);
    void scale(double factor);
    // Drops the keys outside [start, end], keeping at least one (three's trim).
    void trim(double start, double end);

    // The string a String track's value stands for ("" for an unknown index).
    static const std::string& stringValue(double index);
    static double internString(const std::string& value);

private:
    TrackValueType mType;
    std::string mName;
    std::vector<float> mTimes;
    std::vector<float> mValues;
    Interpolation mInterpolation = Interpolation::Linear;
};

} // namespace korvanix::render
