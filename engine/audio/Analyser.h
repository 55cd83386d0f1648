#pragma once
// The frequency analyser on the listener's output: FFT of 512 samples under a Blackman window, magnitudes smoothed
// over time with the constant 0.8 and mapped from -100..-30 dB to bytes 0..255, 256 bins. Main thread.

#include <array>
#include <complex>
#include <cstdint>

namespace korvanix {

class Analyser {
public:
    static constexpr int kFftSize = 512;
    static constexpr int kBinCount = kFftSize / 2;

    Analyser();

    // Analyses the newest kFftSize samples (oldest first). `stamp` is the output position they end at: a second call
    // with the same stamp returns the previous result unchanged, so time smoothing advances only with new audio.
    const std::array<std::uint8_t, kBinCount>& byteFrequencyData(const float* samples, std::uint64_t stamp);

    // The smoothed linear magnitudes of the last analysis.
    const std::array<float, kBinCount>& smoothedMagnitudes() const { return mSmoothed; }

    void reset();

    double smoothingTimeConstant = 0.8;
    double minDecibels = -100.0;
    double maxDecibels = -30.0;

private:
    std::array<float, kFftSize> mWindow{};
    std::array<std::complex<float>, kFftSize> mWork{};
    std::array<float, kBinCount> mSmoothed{};
    std::array<std::uint8_t, kBinCount> mBytes{};
    std::uint64_t mLastStamp = 0;
    bool mHasStamp = false;
};

} // namespace korvanix
