#pragma once
// The Web Audio formulas the mixer follows: panner distance models and cones, the azimuth of a source as the
// listener hears it, equal-power panning (the 3D panner's and the stereo panner's), the computed playback rate and
// the loop region a buffer source actually plays. Pure functions; any thread. Angles in degrees, distances in
// scene units, times in seconds.

#include <glm/vec3.hpp>

#include <string_view>

namespace korvanix {

enum class DistanceModel { Linear, Inverse, Exponential };

// "linear", "inverse", "exponential" (any case); false for anything else.
bool parseDistanceModel(std::string_view text, DistanceModel& out);

// The gain for a source `distance` away. Negative reference distances and roll-off factors count as 0; the linear
// model clamps the roll-off factor to 0..1 and gives 1 - rolloff when the two distances are equal; the inverse and
// exponential models give 0 for a reference distance of 0.
double distanceGain(DistanceModel model, double distance, double refDistance, double maxDistance, double rolloff);

// The cone gain of a directional source at `sourcePosition` facing `sourceOrientation` for a listener at
// `listenerPosition`. A zero orientation or both angles at 360 make the source omnidirectional (gain 1).
double coneGain(const glm::vec3& sourcePosition, const glm::vec3& sourceOrientation,
                const glm::vec3& listenerPosition, double innerAngle, double outerAngle, double outerGain);

struct ListenerPose {
    glm::vec3 position{0.0f};
    glm::vec3 forward{0.0f, 0.0f, -1.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
};

// Azimuth of a source around the listener: 0 straight ahead, +90 to the right, -90 to the left, +-180 behind.
// A source at the listener's position (or a degenerate listener basis) has azimuth 0.
double sourceAzimuth(const ListenerPose& listener, const glm::vec3& sourcePosition);

struct StereoGains {
    float left = 0.0f;
    float right = 0.0f;
};

// The 3D panner's equal-power gains for an azimuth; `stereoInput` selects the form for two-channel input.
StereoGains equalPowerGains(double azimuth, bool stereoInput);
// The stereo panner's gains for a pan position in -1..1 (clamped).
StereoGains stereoPannerGains(double pan, bool stereoInput);

// Applies gains of either panner to one frame: mono input uses `left` only; stereo input keeps the near channel
// and folds the far one in (`pannedLeft` says which side the pan or azimuth points to, <= 0 meaning left).
inline void applyPan(const StereoGains& g, bool stereoInput, bool towardsLeft, float inL, float inR, float& outL,
                     float& outR) {
    if (!stereoInput) {
        outL = inL * g.left;
        outR = inL * g.right;
    } else if (towardsLeft) {
        outL = inL + inR * g.left;
        outR = inR * g.right;
    } else {
        outL = inL * g.left;
        outR = inR + inL * g.right;
    }
}

// playbackRate * 2^(detune / 1200). Negative rates count as 0: the sound holds still.
double computedPlaybackRate(double playbackRate, double detuneCents);

struct LoopRegion {
    double start = 0.0;
    double end = 0.0;
};

// The region a looping buffer source plays: [loopStart, min(loopEnd, duration)) when 0 <= loopStart < loopEnd
// and loopEnd > 0 and that region is not empty within the buffer; otherwise the whole buffer. So a loop end at or
// before its start loops the whole buffer.
LoopRegion actualLoopRegion(double loopStart, double loopEnd, double bufferDuration);

} // namespace korvanix
