/*
 * Keyframe tracks store their key times and values as float vectors; boolean and string values are
 * turned into numbers first. The constructor checks the track, sets the kind's default
 * interpolation, and only then applies any requested one, which setInterpolation checks against
 * supports(). createInterpolant maps the interpolation and value type to an InterpolantKind and
 * passes spans over the track's own vectors. shift, scale and trim change those vectors in place.
 * String values go through a process-wide, mutex-guarded table, so a string track's numbers are
 * table indices that stringValue turns back into text.
 */
#include "engine/render/animation/KeyframeTrack.h"

#include "engine/core/Exceptions.h"
#include "engine/core/Logger.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace korvanix::render {

namespace {

// index maps each distinct string to its position in values; both are read and changed only under
// mutex.
struct StringTable {
    std::mutex mutex;
    std::deque<std::string> values; // stable references
    std::unordered_map<std::string, size_t> index;
};

// A function-local static, built on first use and shared by every track and binding in the
// process.
StringTable& stringTable() {
    static StringTable table;
    return table;
}

// Boolean and String allow only Discrete; Quaternion allows everything except Smooth; Number,
// Vector and Color allow all four.
bool supports(TrackValueType type, Interpolation interpolation) {
    switch (type) {
    case TrackValueType::Boolean:
    case TrackValueType::String: return interpolation == Interpolation::Discrete;
    case TrackValueType::Quaternion: return interpolation != Interpolation::Smooth;
    default: return true;
    }
}

} // namespace

KeyframeTrack::KeyframeTrack(TrackValueType type, std::string name, std::vector<float> times,
                             std::vector<float> values, std::optional<Interpolation> interpolation)
    : mType(type), mName(std::move(name)), mTimes(std::move(times)), mValues(std::move(values)) {
    require(!mName.empty(), "THREE.KeyframeTrack: track name is undefined");
    require(!mTimes.empty(), "THREE.KeyframeTrack: no keyframes in track named " + mName);
    // The default is set first, so a requested interpolation that setInterpolation rejects leaves
    // the default in place.
    mInterpolation = defaultInterpolation();
    if (interpolation) setInterpolation(*interpolation);
}

KeyframeTrack KeyframeTrack::booleans(std::string name, std::vector<float> times, const std::vector<bool>& values) {
    // Each bool becomes 1.0f or 0.0f.
    std::vector<float> numbers(values.begin(), values.end());
    return KeyframeTrack(TrackValueType::Boolean, std::move(name), std::move(times), std::move(numbers));
}

KeyframeTrack KeyframeTrack::strings(std::string name, std::vector<float> times,
                                     const std::vector<std::string>& values) {
    std::vector<float> numbers;
    numbers.reserve(values.size());
    // Each string is stored as its table index, so equal strings get equal numbers.
    for (const std::string& value : values) numbers.push_back(float(internString(value)));
    return KeyframeTrack(TrackValueType::String, std::move(name), std::move(times), std::move(numbers));
}

std::string_view KeyframeTrack::valueTypeName() const {
    switch (mType) {
    case TrackValueType::Number: return "number";
    case TrackValueType::Vector: return "vector";
    case TrackValueType::Quaternion: return "quaternion";
    case TrackValueType::Color: return "color";
    case TrackValueType::Boolean: return "bool";
    case TrackValueType::String: return "string";
    }
    return "number";
}

size_t KeyframeTrack::valueSize() const {
    // Integer division: 4 keys and 12 values give 3; values beyond a whole multiple are ignored.
    return mTimes.empty() ? 0 : mValues.size() / mTimes.size();
}

size_t KeyframeTrack::sampleSize() const {
    // A glTF vector track stores in-tangent, value and out-tangent per key, so valueSize 9 gives
    // sampleSize 3.
    return mInterpolation == Interpolation::GltfCubicSpline ? valueSize() / 3 : valueSize();
}

Interpolation KeyframeTrack::defaultInterpolation() const {
    return mType == TrackValueType::Boolean || mType == TrackValueType::String ? Interpolation::Discrete
                                                                              : Interpolation::Linear;
}

void KeyframeTrack::setInterpolation(Interpolation interpolation) {
    if (!supports(mType, interpolation)) {
        logWarn("THREE.KeyframeTrack: unsupported interpolation for {} keyframe track named {}", valueTypeName(), mName);
        return;
    }
    mInterpolation = interpolation;
}

std::unique_ptr<Interpolant> KeyframeTrack::createInterpolant(double* result) const {
    InterpolantKind kind = InterpolantKind::Linear;
    switch (mInterpolation) {
    case Interpolation::Discrete: kind = InterpolantKind::Discrete; break;
    case Interpolation::Linear:
        kind = mType == TrackValueType::Quaternion ? InterpolantKind::QuaternionLinear : InterpolantKind::Linear;
        break;
    case Interpolation::Smooth: kind = InterpolantKind::Cubic; break;
    case Interpolation::GltfCubicSpline:
        kind = mType == TrackValueType::Quaternion ? InterpolantKind::GltfCubicSplineQuaternion
                                                   : InterpolantKind::GltfCubicSpline;
        break;
    }
    // The sample size is passed because Interpolant counts glTF spline sizes per value, not per
    // key.
    return std::make_unique<Interpolant>(kind, mTimes, mValues, sampleSize(), result);
}

void KeyframeTrack::shift(double seconds) {
    // Times are computed in double and rounded back to float; a zero shift or unit scale leaves
    // them untouched.
    if (seconds == 0) return;
    for (float& t : mTimes) t = float(double(t) + seconds);
}

void KeyframeTrack::scale(double factor) {
    if (factor == 1) return;
    for (float& t : mTimes) t = float(double(t) * factor);
}

void KeyframeTrack::trim(double start, double end) {
    const size_t n = mTimes.size();
    size_t from = 0;
    // n is at least 1, because the constructor rejects empty times and trim always keeps a key.
    size_t to = n - 1;
    while (from != n && double(mTimes[from]) < start) ++from;
    while (to != size_t(-1) && double(mTimes[to]) > end) --to;
    // With times [0,1,2,3], start 1.5 and end 2.5: from stops at 2, to stops at 2 and becomes 3,
    // so only the key at 2 survives.
    ++to; // one past the last key kept
    if (from != 0 || to != n) {
        // If start is after every key, from is 4 and to is 4, which keeps the last key; if end is
        // before every key, to wraps round to 0, becomes 1, and the first key is kept.
        if (from >= to) { // keep one key, as three does
            to = std::max<size_t>(to, 1);
            from = to - 1;
        }
        const size_t stride = valueSize();
        mTimes = std::vector<float>(mTimes.begin() + long(from), mTimes.begin() + long(to));
        // Values are sliced with the full per-key stride, so glTF tangent triplets stay together.
        mValues = std::vector<float>(mValues.begin() + long(from * stride), mValues.begin() + long(to * stride));
    }
}

const std::string& KeyframeTrack::stringValue(double index) {
    static const std::string kEmpty;
    StringTable& table = stringTable();
    std::lock_guard lock(table.mutex);
    // The negated comparison also rejects NaN; a fractional index is truncated by the size_t
    // conversion.
    if (!(index >= 0) || index >= double(table.values.size())) return kEmpty;
    return table.values[size_t(index)];
}

double KeyframeTrack::internString(const std::string& value) {
    StringTable& table = stringTable();
    std::lock_guard lock(table.mutex);
    // The candidate index is the current table size, so a new string takes the next position and a
    // duplicate returns the index it got first.
    const auto [it, added] = table.index.emplace(value, table.values.size());
    if (added) table.values.push_back(value);
    return double(it->second);
}

} // namespace korvanix::render
