#pragma once
// What one sound plays with: the buffer source's settings (loop, region, offset, duration, rate, detune), the
// stereo panner's position, the sound's gain and, for positional sound, the 3D panner's placement, distance model
// and cone. Plain values copied from the main thread to the mixer.

#include "engine/audio/AudioFormulas.h"

#include <glm/vec3.hpp>

#include <cstdint>

namespace korvanix {

using SoundId = std::uint32_t;

struct SoundParams {
    bool loop = false;
    double loopStart = 0.0; // seconds; both 0 loops the whole buffer
    double loopEnd = 0.0;
    double offset = 0.0;    // seconds into the buffer where play starts
    double duration = 0.0;  // seconds of buffer content to play, loops included; 0 plays to the end
    double detune = 0.0;    // cents
    double playbackRate = 1.0;
    double pan = 0.0;       // stereo panner, -1..1
    double volume = 1.0;    // the sound's gain

    bool positional = false;
    glm::vec3 position{0.0f};
    glm::vec3 orientation{0.0f, 0.0f, 1.0f}; // the direction the cone points to
    DistanceModel distanceModel = DistanceModel::Inverse;
    double refDistance = 1.0;
    double maxDistance = 10000.0;
    double rolloffFactor = 1.0;
    double coneInnerAngle = 360.0; // degrees; 360 and 360 means no cone
    double coneOuterAngle = 360.0;
    double coneOuterGain = 0.0;
};

} // namespace korvanix
