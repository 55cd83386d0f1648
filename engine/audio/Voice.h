#pragma once
// One sound inside the mixer: its buffer, its parameters and its playhead. Owned and touched only by the thread that
// renders the mixer (the audio thread, or the caller when rendering to a buffer); created and finally destroyed on
// the main thread, which hands it over through the mixer's command queue.

#include "engine/audio/AudioBuffer.h"
#include "engine/audio/SoundParams.h"

#include <array>
#include <cstdint>

namespace korvanix {

class Voice {
public:
    explicit Voice(SoundId id) : mId(id) {}

    SoundId id() const { return mId; }

    void setBuffer(AudioBufferPtr buffer) { mBuffer = std::move(buffer); }
    AudioBufferPtr takeBuffer() { return std::move(mBuffer); }
    void setParams(const SoundParams& params) { mParams = params; }
    const SoundParams& params() const { return mParams; }

    // Play from the offset; `generation` identifies this start in the ended report.
    void start(std::uint32_t generation);
    void stop();
    void pause();
    void resume();

    bool playing() const { return mPlaying; }
    std::uint32_t generation() const { return mGeneration; }
    // Buffer position in seconds (where a paused sound resumes).
    double position() const;

    // Adds `frames` frames of this sound to the interleaved stereo `out`. Returns true when the sound ended during
    // them (its buffer ran out without looping, or its duration was used up).
    bool mix(float* out, int frames, int outputRate, const ListenerPose& listener);

private:
    // outL = m[0] inL + m[1] inR; outR = m[2] inL + m[3] inR (inR unused for mono buffers).
    using Matrix = std::array<float, 4>;
    Matrix gainMatrix(const ListenerPose& listener, bool stereoInput) const;

    SoundId mId;
    AudioBufferPtr mBuffer;
    SoundParams mParams;
    bool mPlaying = false;
    bool mPaused = false;
    std::uint32_t mGeneration = 0;
    double mPlayhead = 0.0; // buffer frames
    double mPlayed = 0.0;   // buffer frames advanced since start, for the duration
    Matrix mLastMatrix{};
    bool mHasLastMatrix = false;
};

} // namespace korvanix
