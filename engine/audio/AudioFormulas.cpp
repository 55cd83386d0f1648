/*
 * Implements the listener-relative maths the mixer applies per voice: distance attenuation, cone
 * attenuation, the source's azimuth, equal-power pan gains, the detuned playback rate and the
 * looped region of a buffer. Every function is a stateless computation on its arguments, so any
 * thread may call them. Vectors arrive as float and are widened to double before normalising, so
 * near-parallel dot products keep precision before the acos. Degenerate input (zero-length
 * vectors, zero reference distance, non-finite rates) returns a fixed fallback instead of NaN.
 */
#include "engine/audio/AudioFormulas.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

namespace korvanix {

namespace {

constexpr double kPi = std::numbers::pi;

double radToDeg(double r) { return r * 180.0 / kPi; }

// acos of a dot product that rounding may have pushed just past +-1.
double safeAcos(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

// Returns false and leaves v unchanged when the length is zero, NaN or infinite; the negated
// comparison also rejects NaN.
bool normalizeInPlace(glm::dvec3& v) {
    const double len = glm::length(v);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    v /= len;
    return true;
}

} // namespace

// On an unknown name `out` is left untouched, so callers keep whatever model they had.
bool parseDistanceModel(std::string_view text, DistanceModel& out) {
    std::string lower(text);
    // Characters go through unsigned char because std::tolower is undefined for negative char
    // values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "linear") out = DistanceModel::Linear;
    else if (lower == "inverse") out = DistanceModel::Inverse;
    else if (lower == "exponential") out = DistanceModel::Exponential;
    else return false;
    return true;
}

// Worked numbers: linear with ref 1, max 10, rolloff 1 at distance 5.5 gives 1 - 4.5/9 = 0.5;
// inverse with ref 1, rolloff 1 at distance 3 gives 1/3; exponential with ref 1, rolloff 2 at
// distance 4 gives 4^-2 = 1/16.
double distanceGain(DistanceModel model, double distance, double refDistance, double maxDistance, double rolloff) {
    const double d = std::max(distance, 0.0);
    const double ref = std::max(refDistance, 0.0);
    double f = std::max(rolloff, 0.0);
    switch (model) {
    case DistanceModel::Linear: {
        f = std::min(f, 1.0);
        // Equal distances would divide by zero below.
        if (maxDistance == ref) return 1.0 - f;
        // Distances below ref count as ref and above max as max, so the gain stays between 1 -
        // rolloff and 1.
        const double clamped = std::max(std::min(d, maxDistance), ref);
        return 1.0 - f * (clamped - ref) / (maxDistance - ref);
    }
    case DistanceModel::Inverse:
        if (ref == 0.0) return 0.0;
        // Inside the reference distance the gain is 1; it then falls off hyperbolically.
        return ref / (ref + f * (std::max(d, ref) - ref));
    case DistanceModel::Exponential:
        if (ref == 0.0) return 0.0;
        return std::pow(std::max(d, ref) / ref, -f);
    }
    return 1.0;
}

double coneGain(const glm::vec3& sourcePosition, const glm::vec3& sourceOrientation,
                const glm::vec3& listenerPosition, double innerAngle, double outerAngle, double outerGain) {
    glm::dvec3 orientation(sourceOrientation);
    // Checked before the listener direction, so a zero orientation gives gain 1 even when the
    // listener sits on the source.
    if (!normalizeInPlace(orientation) || (innerAngle == 360.0 && outerAngle == 360.0)) return 1.0;
    glm::dvec3 toListener = glm::dvec3(listenerPosition) - glm::dvec3(sourcePosition);
    if (!normalizeInPlace(toListener)) return 1.0;
    // The angle between facing and listener direction, 0..180; the cone angles are full widths,
    // hence the halving below.
    const double angle = std::abs(radToDeg(safeAcos(glm::dot(toListener, orientation))));
    const double inner = std::abs(innerAngle) / 2.0;
    const double outer = std::abs(outerAngle) / 2.0;
    // Because both bounds are tested first, equal inner and outer angles never reach the division
    // by zero.
    if (angle <= inner) return 1.0;
    if (angle >= outer) return outerGain;
    // Linear blend from 1 to outerGain; inner 60, outer 120, outerGain 0.2 at 45 degrees gives x =
    // 0.5 and 0.6.
    const double x = (angle - inner) / (outer - inner);
    return (1.0 - x) + outerGain * x;
}

double sourceAzimuth(const ListenerPose& listener, const glm::vec3& sourcePosition) {
    glm::dvec3 sourceListener = glm::dvec3(sourcePosition) - glm::dvec3(listener.position);
    if (!normalizeInPlace(sourceListener)) return 0.0;
    glm::dvec3 forward(listener.forward);
    // With the default pose (forward -Z, up +Y) right is +X.
    glm::dvec3 right = glm::cross(forward, glm::dvec3(listener.up));
    if (!normalizeInPlace(right) || !normalizeInPlace(forward)) return 0.0;
    const glm::dvec3 up = glm::cross(right, forward);
    // Height above or below the listener's horizontal plane is removed, so only the direction
    // around the listener counts.
    glm::dvec3 projected = sourceListener - glm::dot(sourceListener, up) * up;
    if (!normalizeInPlace(projected)) return 0.0; // straight above or below
    double azimuth = radToDeg(safeAcos(glm::dot(projected, right)));
    // acos alone cannot tell front from back; behind the listener the angle measured from right is
    // reflected to 180..360.
    if (glm::dot(projected, forward) < 0.0) azimuth = 360.0 - azimuth;
    // Relative to forward instead of right.
    if (azimuth >= 0.0 && azimuth <= 270.0) azimuth = 90.0 - azimuth;
    else azimuth = 450.0 - azimuth;
    return azimuth;
}

// Examples: mono at azimuth 0 gives x = 0.5 and about 0.707 on both sides; azimuth 135 mirrors to
// 45, x = 0.75.
StereoGains equalPowerGains(double azimuth, bool stereoInput) {
    azimuth = std::clamp(azimuth, -180.0, 180.0);
    // Sources behind the listener are panned like their mirror image in front.
    if (azimuth < -90.0) azimuth = -180.0 - azimuth;
    else if (azimuth > 90.0) azimuth = 180.0 - azimuth;
    double x;
    // Mono spreads -90..90 over 0..1; stereo input uses each half of the range on its own so the
    // near channel passes through in applyPan.
    if (!stereoInput) x = (azimuth + 90.0) / 180.0;
    else if (azimuth <= 0.0) x = (azimuth + 90.0) / 90.0;
    else x = azimuth / 90.0;
    return {float(std::cos(x * kPi / 2.0)), float(std::sin(x * kPi / 2.0))};
}

StereoGains stereoPannerGains(double pan, bool stereoInput) {
    pan = std::clamp(pan, -1.0, 1.0);
    double x;
    // Mono pan 0 maps to x = 0.5, equal gains of about 0.707.
    if (!stereoInput) x = (pan + 1.0) / 2.0;
    else if (pan <= 0.0) x = pan + 1.0;
    else x = pan;
    return {float(std::cos(x * kPi / 2.0)), float(std::sin(x * kPi / 2.0))};
}

double computedPlaybackRate(double playbackRate, double detuneCents) {
    // The negated test catches zero, negative and NaN rates.
    if (!(playbackRate > 0.0) || !std::isfinite(playbackRate)) return 0.0;
    // Example: detune 1200 cents doubles the rate, -1200 halves it.
    const double rate = playbackRate * std::pow(2.0, detuneCents / 1200.0);
    return std::isfinite(rate) ? rate : 0.0;
}

// Example: start 1, end 5 in a 3 s buffer gives 1..3; start 4, end 5 in that buffer would be
// empty, so the whole 0..3 plays.
LoopRegion actualLoopRegion(double loopStart, double loopEnd, double bufferDuration) {
    if (loopStart >= 0.0 && loopEnd > 0.0 && loopStart < loopEnd) {
        const double end = std::min(loopEnd, bufferDuration);
        if (loopStart < end) return {loopStart, end};
    }
    return {0.0, bufferDuration};
}

} // namespace korvanix
