/*
 * Renders one sound: start, stop, pause and resume set its playing and paused flags and its
 * playhead, and mix() reads the buffer with linear interpolation at a step set by playback rate,
 * detune and the two sample rates, adds it to the output through a 2x2 gain matrix, and reports
 * when the sound runs out. gainMatrix() builds that matrix from the stereo panner, then, for
 * positional sounds, the equal-power 3D panner, the distance gain and the cone gain, all scaled by
 * the volume. Each block ramps the matrix from the previous block's value to the new one.
 */
#include "engine/audio/Voice.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvanix {

namespace {

using Matrix = std::array<float, 4>;

// Row-major 2x2 product a·b, so multiply(P3d, Pstereo) applies the stereo panner first and the 3D
// panner second.
Matrix multiply(const Matrix& a, const Matrix& b) {
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3]};
}

// The panners' mixing rules as matrices over (inL, inR).
Matrix panMatrix(const StereoGains& g, bool stereoInput, bool towardsLeft) {
    // Mono input: both outputs come from inL, scaled by g.left and g.right; the second column is 0
    // because inR only repeats inL.
    if (!stereoInput) return {g.left, 0.0f, g.right, 0.0f};
    // Stereo panned left (pan <= 0): outL keeps inL and adds g.left·inR, and outR gets
    // g.right·inR. Panned right mirrors this, with inL spread over both sides.
    if (towardsLeft) return {1.0f, g.left, 0.0f, g.right};
    return {g.left, 0.0f, g.right, 1.0f};
}

} // namespace

// Dropping the last matrix makes the first mixed block start at its target gains. The offset is
// converted to buffer frames and clamped to 0..frames: offset 0.5 s at 44100 Hz gives frame 22050,
// and an offset past the end makes a non-looping sound end in its next mix.
void Voice::start(std::uint32_t generation) {
    mGeneration = generation;
    mPlaying = true;
    mPaused = false;
    mPlayed = 0.0;
    mHasLastMatrix = false;
    mPlayhead = 0.0;
    if (mBuffer) {
        const double frames = double(mBuffer->frames);
        mPlayhead = std::clamp(mParams.offset * mBuffer->sampleRate, 0.0, frames);
    }
}

// Clearing mPaused means a later resume() does nothing.
void Voice::stop() {
    mPlaying = false;
    mPaused = false;
    mPlayhead = 0.0;
    mPlayed = 0.0;
}

// Only a playing sound pauses; the playhead and mPlayed are kept, so resume() continues from the
// same place and the duration keeps counting.
void Voice::pause() {
    if (!mPlaying) return;
    mPlaying = false;
    mPaused = true;
}

// The first block after resuming starts at the current gains instead of ramping from the gains
// before the pause.
void Voice::resume() {
    if (!mPaused) return;
    mPaused = false;
    mPlaying = true;
    mHasLastMatrix = false;
}

// Returns 0 without a buffer or with a sample rate of 0 or less, so it never divides by zero.
double Voice::position() const {
    return mBuffer && mBuffer->sampleRate > 0 ? mPlayhead / mBuffer->sampleRate : 0.0;
}

Voice::Matrix Voice::gainMatrix(const ListenerPose& listener, bool stereoInput) const {
    const double pan = std::clamp(mParams.pan, -1.0, 1.0);
    Matrix m = panMatrix(stereoPannerGains(pan, stereoInput), stereoInput, pan <= 0.0);
    // A negative volume counts as silence.
    double gain = std::max(mParams.volume, 0.0);
    if (mParams.positional) {
        // The stereo panner's output is always two channels, so the 3D panner takes the stereo form.
        const double azimuth = sourceAzimuth(listener, mParams.position);
        // Folding into -90..90 mirrors sources behind the listener to the front (-120 becomes -60,
        // 150 becomes 30), so the sign of the folded value picks the side.
        double folded = std::clamp(azimuth, -180.0, 180.0);
        if (folded < -90.0) folded = -180.0 - folded;
        else if (folded > 90.0) folded = 180.0 - folded;
        m = multiply(panMatrix(equalPowerGains(azimuth, true), true, folded <= 0.0), m);
        const double distance = double(glm::distance(listener.position, mParams.position));
        gain *= distanceGain(mParams.distanceModel, distance, mParams.refDistance, mParams.maxDistance,
                             mParams.rolloffFactor);
        gain *= coneGain(mParams.position, mParams.orientation, listener.position, mParams.coneInnerAngle,
                         mParams.coneOuterAngle, mParams.coneOuterGain);
    }
    // A NaN or infinite gain becomes 0, so it cannot reach the summed output.
    if (!std::isfinite(gain)) gain = 0.0;
    for (float& v : m) v = float(v * gain);
    return m;
}

bool Voice::mix(float* out, int frames, int outputRate, const ListenerPose& listener) {
    // Returns true only when a playing sound has an empty buffer. A missing buffer, a stopped
    // voice or a bad output rate adds nothing and does not end the sound.
    if (!mPlaying || !mBuffer || mBuffer->frames == 0 || mBuffer->channels.empty() || outputRate <= 0) {
        // A sound without a buffer plays silence; an empty one ends at once.
        if (mPlaying && mBuffer && (mBuffer->frames == 0 || mBuffer->channels.empty())) {
            mPlaying = false;
            return true;
        }
        return false;
    }
    const AudioBuffer& buffer = *mBuffer;
    // For a mono buffer, right aliases left.
    const bool stereo = buffer.channelCount() >= 2;
    const float* left = buffer.channels[0].data();
    const float* right = stereo ? buffer.channels[1].data() : left;
    const double bufferFrames = double(buffer.frames);
    // Safe because the check above guarantees frames > 0.
    const std::size_t lastIndex = buffer.frames - 1;

    const Matrix target = gainMatrix(listener, stereo);
    const Matrix from = mHasLastMatrix ? mLastMatrix : target;
    mLastMatrix = target;
    mHasLastMatrix = true;

    // Buffer frames per output frame: rate 1 with a 48000 Hz buffer and 44100 Hz output gives
    // about 1.088.
    const double step = computedPlaybackRate(mParams.playbackRate, mParams.detune) * buffer.sampleRate / outputRate;
    // A rate of 0 holds the sound still: it stays playing at its position and adds nothing.
    if (step <= 0.0) return false;

    const bool loop = mParams.loop;
    const LoopRegion region = actualLoopRegion(mParams.loopStart, mParams.loopEnd, buffer.duration());
    const double loopStart = region.start * buffer.sampleRate;
    const double loopEnd = region.end * buffer.sampleRate;
    const double loopLength = loopEnd - loopStart;
    const bool canLoop = loop && loopLength > 0.0;
    // A duration of 0 or less gives no limit.
    const double durationFrames = mParams.duration > 0.0 ? mParams.duration * buffer.sampleRate
                                                         : std::numeric_limits<double>::infinity();
    const std::size_t loopStartIndex = std::size_t(std::min(std::floor(loopStart), double(lastIndex)));

    auto wrap = [&] {
        // Brings a playhead at or past loopEnd back by the remainder: loopStart 100, loopEnd 200
        // and playhead 250 give 150. A playhead before loopStart is left as it is and plays into
        // the loop.
        if (canLoop && mPlayhead >= loopEnd) mPlayhead = loopStart + std::fmod(mPlayhead - loopStart, loopLength);
    };
    wrap();

    const float inv = 1.0f / float(frames);
    for (int i = 0; i < frames; ++i) {
        // mPlayed never wraps, so the duration counts loop repeats. Ending resets the playhead to
        // 0.
        if ((!canLoop && mPlayhead >= bufferFrames) || mPlayed >= durationFrames) {
            mPlaying = false;
            mPlayhead = 0.0;
            return true;
        }
        const std::size_t i0 = std::min(std::size_t(mPlayhead), lastIndex);
        std::size_t i1 = i0 + 1;
        // At the loop end the interpolation partner is the loop's first frame, so the seam blends
        // across the wrap.
        if (canLoop && double(i1) >= loopEnd) i1 = loopStartIndex;
        else if (i1 > lastIndex) i1 = lastIndex;
        const float frac = float(mPlayhead - double(i0));
        const float inL = left[i0] + (left[i1] - left[i0]) * frac;
        const float inR = right[i0] + (right[i1] - right[i0]) * frac;

        // t runs from 1/frames up to exactly 1, so the block ends on the target that the next
        // block starts from.
        const float t = float(i + 1) * inv;
        const float m0 = from[0] + (target[0] - from[0]) * t;
        const float m1 = from[1] + (target[1] - from[1]) * t;
        const float m2 = from[2] + (target[2] - from[2]) * t;
        const float m3 = from[3] + (target[3] - from[3]) * t;
        // Adds to what other voices already wrote.
        out[2 * i] += m0 * inL + m1 * inR;
        out[2 * i + 1] += m2 * inL + m3 * inR;

        mPlayhead += step;
        mPlayed += step;
        wrap();
    }
    return false;
}

} // namespace korvanix
