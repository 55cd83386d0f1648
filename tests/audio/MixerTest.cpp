/*
 * Drives Mixer directly at 1000 Hz, so one frame is one millisecond and a ramp buffer's value
 * equals its position in ms. OneSound posts AddVoice, SetBuffer and SetParams commands, then a
 * Start that carries a rising generation. render pulls interleaved stereo frames on the test's
 * thread, and takeReports returns the ended starts and the released voices. The cases cover gains
 * and panning, loop regions, ending, rate and detune, pause and stop, 3D position and cones,
 * listener ramps, and the analysis tap.
 */
#include "engine/audio/Mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace korvanix;

namespace {

// About 0.7071, the gain on each side that an equal-power centred pan gives a mono signal.
const float kHalfPower = float(std::sqrt(0.5)); // a mono sound through the centred stereo panner

// A mono buffer whose sample i has the value i (at 1000 Hz, so one frame is one millisecond).
AudioBufferPtr rampBuffer(std::size_t frames, int rate = 1000) {
    auto b = AudioBuffer::make(rate, 1, frames);
    // At 1000 Hz, sample i sits at i ms, so a read-back value gives the play position.
    for (std::size_t i = 0; i < frames; ++i) b->channels[0][i] = float(i);
    return b;
}

AudioBufferPtr constantBuffer(std::size_t frames, float left, float right, bool stereo, int rate = 1000) {
    // Only stereo buffers get a second channel filled with right; mono ignores right.
    auto b = AudioBuffer::make(rate, stereo ? 2 : 1, frames);
    std::fill(b->channels[0].begin(), b->channels[0].end(), left);
    if (stereo) std::fill(b->channels[1].begin(), b->channels[1].end(), right);
    return b;
}

// One sound in a mixer running at 1000 Hz, rendered on the test's thread.
struct OneSound {
    Mixer mixer{1000};
    // The generation goes up with each start so end reports can be matched to the latest start.
    SoundId id = 7;
    std::uint32_t generation = 0;

    OneSound(AudioBufferPtr buffer, const SoundParams& params) {
        // The voice is added before the buffer and params that name its id.
        mixer.post(mixer::AddVoice{std::make_unique<Voice>(id)});
        mixer.post(mixer::SetBuffer{id, std::move(buffer)});
        mixer.post(mixer::SetParams{id, params});
    }
    void start() { mixer.post(mixer::Start{id, ++generation}); }
    std::vector<float> render(int frames) {
        // Two floats per frame, left then right.
        std::vector<float> out(std::size_t(frames) * 2);
        mixer.render(out.data(), frames);
        return out;
    }
    // The left channel divided by the centred panner's gain: the buffer value the sound played at each frame.
    std::vector<float> played(int frames) {
        const auto out = render(frames);
        std::vector<float> values(static_cast<std::size_t>(frames));
        // Even indices are left samples; dividing by the centred gain undoes the pan, so 7.071
        // reads back as 10.
        for (int i = 0; i < frames; ++i) values[std::size_t(i)] = out[2 * std::size_t(i)] / kHalfPower;
        return values;
    }
};

TEST(Mixer, GainsPanningAndMaster) {
    struct Case {
        const char* what;
        bool stereo;
        double pan, volume;
        float master;
        float left, right;
    } cases[] = {
        {"mono centred", false, 0.0, 1.0, 1.0f, kHalfPower, kHalfPower},
        {"mono half volume", false, 0.0, 0.5, 1.0f, 0.5f * kHalfPower, 0.5f * kHalfPower},
        {"mono hard right", false, 1.0, 1.0, 1.0f, 0.0f, 1.0f},
        {"mono hard left", false, -1.0, 1.0, 1.0f, 1.0f, 0.0f},
        {"stereo centred passes through", true, 0.0, 1.0, 1.0f, 1.0f, 0.5f},
        {"stereo hard left folds right in", true, -1.0, 1.0, 1.0f, 1.5f, 0.0f},
        {"master gain", false, 0.0, 1.0, 0.25f, 0.25f * kHalfPower, 0.25f * kHalfPower},
        {"muted", true, 0.0, 1.0, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SoundParams p;
        p.loop = true;
        p.pan = c.pan;
        p.volume = c.volume;
        // Buffer left is 1.0 and right 0.5: stereo centred passes both through, and hard left sums
        // them to 1.5 on the left.
        OneSound s(constantBuffer(100, 1.0f, 0.5f, c.stereo), p);
        s.mixer.post(mixer::SetMasterGain{c.master});
        s.start();
        // Renders one quantum first so the master gain ramp has finished; out[30] is the left
        // sample of frame 15.
        s.render(Mixer::kQuantum); // the master gain ramps over the first quantum
        const auto out = s.render(16);
        EXPECT_NEAR(out[0], c.left, 1e-5) << c.what;
        EXPECT_NEAR(out[1], c.right, 1e-5) << c.what;
        EXPECT_NEAR(out[30], c.left, 1e-5) << c.what;
    }
}

TEST(Mixer, LoopRegions) {
    struct Case {
        const char* what;
        double loopStart, loopEnd, offset;
        // Buffer values expected at output frames 0, 49, 50, 80 and 100.
        float at0, at49, at50, at80, at100;
    } cases[] = {
        {"region 20..50 ms", 0.020, 0.050, 0.0, 0, 49, 20, 20, 40},
        {"end before start: whole buffer", 0.050, 0.020, 0.0, 0, 49, 50, 80, 0},
        {"end at start: whole buffer", 0.030, 0.030, 0.0, 0, 49, 50, 80, 0},
        {"no region: whole buffer", 0.0, 0.0, 0.0, 0, 49, 50, 80, 0},
        {"end past the buffer: clamped", 0.020, 5.0, 0.0, 0, 49, 50, 80, 20},
        {"offset past the region end wraps into it", 0.020, 0.050, 0.060, 30, 49, 20, 20, 40},
    };
    for (const auto& c : cases) {
        SoundParams p;
        p.loop = true;
        p.loopStart = c.loopStart;
        p.loopEnd = c.loopEnd;
        p.offset = c.offset;
        // Trace for 20..50 ms: frames 0–49 read 0..49, frame 50 wraps to 20, frame 80 is 30 frames
        // on and wraps to 20 again, and frame 100 reads 40. An offset of 60 ms lies 10 past the
        // end and maps to 30.
        OneSound s(rampBuffer(100), p);
        s.start();
        const auto v = s.played(101);
        EXPECT_NEAR(v[0], c.at0, 1e-3) << c.what;
        EXPECT_NEAR(v[49], c.at49, 1e-3) << c.what;
        EXPECT_NEAR(v[50], c.at50, 1e-3) << c.what;
        EXPECT_NEAR(v[80], c.at80, 1e-3) << c.what;
        EXPECT_NEAR(v[100], c.at100, 1e-3) << c.what;
        // A looping voice never reports an end.
        EXPECT_TRUE(s.mixer.takeReports().ended.empty()) << c.what << ": a loop never ends by itself";
    }
}

TEST(Mixer, EndsAtTheBufferEndOrAfterItsDuration) {
    {
        // Without a loop the ramp plays 0..99, frame 100 is silence, and one end report carries
        // the id and the latest generation.
        OneSound s(rampBuffer(100), SoundParams{});
        s.start();
        const auto v = s.played(150);
        EXPECT_NEAR(v[99], 99.0f, 1e-3);
        EXPECT_EQ(v[100], 0.0f);
        const auto reports = s.mixer.takeReports();
        ASSERT_EQ(reports.ended.size(), 1u);
        EXPECT_EQ(reports.ended[0].id, s.id);
        EXPECT_EQ(reports.ended[0].generation, s.generation);
    }
    {
        // 30 ms of content at double speed, loops included, take 15 output frames.
        SoundParams p;
        p.loop = true;
        p.loopStart = 0.010;
        p.loopEnd = 0.020;
        p.duration = 0.030;
        p.playbackRate = 2.0;
        OneSound s(rampBuffer(100), p);
        s.start();
        // Trace: at rate 2, frames 0–9 read 0..18, position 20 hits the loop end and wraps to 10,
        // and frames 10–14 read 10..18. That uses 15 frames × 2 = 30 ms of content, so frame 15 is
        // silent.
        const auto v = s.played(20);
        EXPECT_NEAR(v[4], 8.0f, 1e-3);
        EXPECT_NEAR(v[5], 10.0f, 1e-3); // 0, 2, .., 18, then wrapped back to 10
        EXPECT_NEAR(v[14], 18.0f, 1e-3);
        EXPECT_EQ(v[15], 0.0f);
        EXPECT_EQ(s.mixer.takeReports().ended.size(), 1u);
    }
}

TEST(Mixer, PlaybackRateDetuneAndResampling) {
    struct Case {
        const char* what;
        double rate, detune;
        int bufferRate;
        float at10;
    } cases[] = {
        {"rate 1", 1.0, 0.0, 1000, 10.0f},
        {"rate 2", 2.0, 0.0, 1000, 20.0f},
        {"detune one octave up", 1.0, 1200.0, 1000, 20.0f},
        {"rate 0.5 interpolates", 0.5, 0.0, 1000, 5.0f},
        {"rate 0.75", 0.75, 0.0, 1000, 7.5f},
        {"buffer at half the output rate", 1.0, 0.0, 500, 5.0f},
        {"rate 2, octave down", 2.0, -1200.0, 1000, 10.0f},
    };
    // The step per frame is rate × 2^(detune/1200) × buffer rate / output rate; for example 2 ×
    // 2^(−1) = 1 reads 10 at frame 10, and a 500 Hz buffer at rate 1 reads 5.
    for (const auto& c : cases) {
        SoundParams p;
        p.playbackRate = c.rate;
        p.detune = c.detune;
        OneSound s(rampBuffer(100, c.bufferRate), p);
        s.start();
        EXPECT_NEAR(s.played(11)[10], c.at10, 1e-3) << c.what;
    }
}

TEST(Mixer, RateZeroHoldsTheSoundStill) {
    SoundParams p;
    OneSound s(rampBuffer(1000), p);
    s.start();
    // After 10 frames the position is 10, so the last frame rendered reads 9.
    EXPECT_NEAR(s.played(10)[9], 9.0f, 1e-3);
    p.playbackRate = 0.0;
    s.mixer.post(mixer::SetParams{s.id, p});
    // At rate 0 the output is silence, yet no end is reported.
    const auto held = s.played(500);
    for (float v : held) ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(s.mixer.takeReports().ended.empty()) << "a held sound is still playing";
    p.playbackRate = 1.0;
    s.mixer.post(mixer::SetParams{s.id, p});
    // Back at rate 1, play resumes at position 10.
    EXPECT_NEAR(s.played(1)[0], 10.0f, 1e-3) << "play goes on where it was held";
}

TEST(Mixer, PauseResumeStopAndRestart) {
    OneSound s(rampBuffer(100), SoundParams{});
    s.start();
    // Plays 0..29; the paused voice outputs zeros, and Resume goes on at 30.
    s.played(30);
    s.mixer.post(mixer::Pause{s.id});
    EXPECT_EQ(s.played(10)[5], 0.0f);
    s.mixer.post(mixer::Resume{s.id});
    EXPECT_NEAR(s.played(1)[0], 30.0f, 1e-3);
    s.mixer.post(mixer::Stop{s.id});
    // Resume after Stop leaves the voice silent, while a new Start begins again at 0, so frame 2
    // reads 2.
    s.mixer.post(mixer::Resume{s.id}); // resumes only what was paused
    EXPECT_EQ(s.played(1)[0], 0.0f);
    s.start();
    EXPECT_NEAR(s.played(3)[2], 2.0f, 1e-3);
    // The removal takes effect during the next render, which hands the Voice back in
    // releasedVoices.
    s.mixer.post(mixer::RemoveVoice{s.id});
    s.render(1);
    const auto reports = s.mixer.takeReports();
    ASSERT_EQ(reports.releasedVoices.size(), 1u);
    EXPECT_EQ(reports.releasedVoices[0]->id(), s.id);
}

TEST(Mixer, PositionalSoundAroundTheListener) {
    const float h = kHalfPower;
    struct Case {
        const char* what;
        glm::vec3 position;
        glm::vec3 orientation;
        bool cone;
        float left, right;
    } cases[] = {
        // Mono through the centred stereo panner gives h on both sides; the 3D panner then pans that pair.
        {"ahead at twice the reference distance", {0, 0, -2}, {0, 0, 1}, false, 0.5f * h, 0.5f * h},
        {"to the right", {2, 0, 0}, {0, 0, 1}, false, 0.0f, 0.5f * 2 * h},
        {"to the left", {-4, 0, 0}, {0, 0, 1}, false, 0.25f * 2 * h, 0.0f},
        {"at the listener", {0, 0, 0}, {0, 0, 1}, false, h, h},
        {"facing the listener", {0, 0, -2}, {0, 0, 1}, true, 0.5f * h, 0.5f * h},
        {"facing away: outer gain", {0, 0, -2}, {0, 0, -1}, true, 0.2f * 0.5f * h, 0.2f * 0.5f * h},
    };
    // The expected gains fall as 1/distance: 0.5 at 2 and 0.25 at 4. A hard pan puts both halves
    // of the h, h pair on one side as 2h, and a cone facing away scales by the 0.2 outer gain.
    for (const auto& c : cases) {
        SoundParams p;
        p.loop = true;
        p.positional = true;
        p.position = c.position;
        p.orientation = c.orientation;
        if (c.cone) {
            p.coneInnerAngle = 90.0;
            p.coneOuterAngle = 180.0;
            p.coneOuterGain = 0.2;
        }
        OneSound s(constantBuffer(100, 1.0f, 1.0f, false), p);
        s.start();
        const auto out = s.render(8);
        // Indices 4 and 5 are frame 2's left and right.
        EXPECT_NEAR(out[4], c.left, 1e-5) << c.what;
        EXPECT_NEAR(out[5], c.right, 1e-5) << c.what;
    }
}

TEST(Mixer, MovingListenerRampsOverAQuantum) {
    SoundParams p;
    p.loop = true;
    p.positional = true;
    p.position = {2, 0, 0};
    OneSound s(constantBuffer(1000, 1.0f, 1.0f, false), p);
    s.start();
    // During the first quantum the source at +X is hard right, so the left output is 0.
    s.render(Mixer::kQuantum);
    ListenerPose turned;
    turned.forward = {1, 0, 0}; // now the source is straight ahead
    s.mixer.post(mixer::SetListener{turned});
    // Turning the listener to face +X puts the source ahead. The left output must start near its
    // old 0 and reach 0.5 × h by the last frame of the quantum.
    const auto out = s.render(Mixer::kQuantum);
    EXPECT_LT(out[0], 0.1f) << "no jump at the quantum's start";
    EXPECT_NEAR(out[2 * (Mixer::kQuantum - 1)], 0.5f * kHalfPower, 1e-5);
}

TEST(Mixer, AnalysisTapHoldsTheMasterOutput) {
    SoundParams p;
    p.loop = true;
    OneSound s(constantBuffer(100, 1.0f, 1.0f, false), p);
    s.start();
    s.render(300);
    float tap[4];
    // The return value equals the 300 frames rendered so far; the last tap sample is the centred
    // mono output, h.
    EXPECT_EQ(s.mixer.copyAnalysisTap(tap, 4), 300u);
    EXPECT_NEAR(tap[3], kHalfPower, 1e-6);
    s.mixer.post(mixer::SetMasterGain{0.0f});
    // One quantum lets the master gain ramp down to 0, so the newest tap sample is silence.
    s.render(Mixer::kQuantum);
    s.mixer.copyAnalysisTap(tap, 4);
    EXPECT_EQ(tap[3], 0.0f);
}

} // namespace
