/*
 * Runs a sine rendered by the mixer through the Analyser and checks its byte spectrum. The tests
 * cover where a 1 kHz peak lands at two sample rates, how smoothing blends successive analyses,
 * and that a repeated render stamp returns the stored result. They also check that silence gives
 * all zeros. renderTone supplies the samples by playing a looping one-second buffer and reading
 * back the mixer's analysis tap.
 */
#include "engine/audio/Analyser.h"
#include "engine/audio/Mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace korvanix;

namespace {

// A looping sine of `hz` played through a mixer at `rate`; returns the analyser's input after `frames` frames.
std::vector<float> renderTone(int rate, double hz, int frames, float amplitude = 1.0f) {
    Mixer mixer(rate);
    auto buffer = AudioBuffer::make(rate, 1, std::size_t(rate)); // one second: a whole number of periods of 1 kHz
    for (int i = 0; i < rate; ++i)
        buffer->channels[0][std::size_t(i)] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    mixer.post(mixer::AddVoice{std::make_unique<Voice>(1)});
    mixer.post(mixer::SetBuffer{1, buffer});
    SoundParams params;
    params.loop = true;
    mixer.post(mixer::SetParams{1, params});
    mixer.post(mixer::Start{1, 1});
    // The output buffer holds two floats per frame.
    std::vector<float> out(std::size_t(frames) * 2);
    mixer.render(out.data(), frames);
    std::vector<float> tap(Analyser::kFftSize);
    // Only the last kFftSize samples the mixer fed to its tap are returned, and the mixed output
    // is discarded.
    mixer.copyAnalysisTap(tap.data(), Analyser::kFftSize);
    return tap;
}

TEST(Analyser, PeakBinOfAOneKilohertzTone) {
    for (int rate : {48000, 44100}) {
        const auto samples = renderTone(rate, 1000.0, 4096);
        Analyser analyser;
        // A steady tone: after enough analyses the smoothed spectrum has settled on it.
        for (std::uint64_t stamp = 1; stamp < 40; ++stamp) analyser.byteFrequencyData(samples.data(), stamp);
        const auto& bytes = analyser.byteFrequencyData(samples.data(), 40);
        // Several bins around the tone saturate at 255; the peak is the largest magnitude.
        const auto& magnitudes = analyser.smoothedMagnitudes();
        const auto peak = std::max_element(magnitudes.begin(), magnitudes.end()) - magnitudes.begin();
        // The expected bin is the tone frequency times the FFT size divided by the sample rate,
        // rounded to the nearest integer.
        const long expected = std::lround(1000.0 * Analyser::kFftSize / rate);
        EXPECT_EQ(peak, expected) << rate << " Hz";
        EXPECT_EQ(bytes[std::size_t(expected)], 255) << "a full-scale tone is above the -30 dB ceiling";
        EXPECT_EQ(bytes[100], 0) << "the Blackman window keeps far bins below -100 dB";
    }
}

TEST(Analyser, SmoothingOverTimeAndOncePerRender) {
    // The 0.001 amplitude keeps the bytes below saturation, so the growth from smoothing is
    // visible in them as well.
    const auto samples = renderTone(48000, 1000.0, 4096, 0.001f);
    Analyser raw;
    raw.smoothingTimeConstant = 0.0;
    raw.byteFrequencyData(samples.data(), 1);
    const float peak = raw.smoothedMagnitudes()[11];
    ASSERT_GT(peak, 0.0f);

    Analyser smoothed; // 0.8
    smoothed.byteFrequencyData(samples.data(), 1);
    // With the default constant of 0.8 and no earlier result, the first smoothed value is 0.2 of
    // the raw one. The second is 0.8 * 0.2 + 0.2 = 0.36.
    EXPECT_NEAR(smoothed.smoothedMagnitudes()[11], 0.2f * peak, 1e-6f * peak);
    // A repeated stamp returns the stored result without smoothing a second time.
    const auto firstBytes = smoothed.byteFrequencyData(samples.data(), 1); // same render: unchanged
    EXPECT_NEAR(smoothed.smoothedMagnitudes()[11], 0.2f * peak, 1e-6f * peak);
    const auto& second = smoothed.byteFrequencyData(samples.data(), 2);
    EXPECT_NEAR(smoothed.smoothedMagnitudes()[11], 0.36f * peak, 1e-5f * peak);
    EXPECT_GT(second[11], firstBytes[11]);
}

TEST(Analyser, SilenceIsAllZero) {
    std::vector<float> silence(Analyser::kFftSize, 0.0f);
    Analyser analyser;
    const auto& bytes = analyser.byteFrequencyData(silence.data(), 1);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0; }));
}

} // namespace
