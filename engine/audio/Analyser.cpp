/*
 * Turns blocks of 512 audio samples into 256 byte levels, one per frequency bin. Each call windows
 * the samples, runs an in-place FFT and blends each bin's magnitude with its previous value. The
 * blended value is then mapped from the minDecibels..maxDecibels range onto 0..255. Results are
 * cached by output stamp, and reset clears the smoothing history.
 */
#include "engine/audio/Analyser.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace korvanix {

namespace {

// In-place iterative radix-2 FFT.
template <std::size_t N>
void fft(std::array<std::complex<float>, N>& a) {
    // The size must be a power of two. The first loop puts the elements in bit-reversed index
    // order, and the butterflies then combine halves of length 2, 4, … N.
    static_assert((N & (N - 1)) == 0);
    for (std::size_t i = 1, j = 0; i < N; ++i) {
        std::size_t bit = N >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= N; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / double(len);
        const std::complex<float> wlen(float(std::cos(angle)), float(std::sin(angle)));
        for (std::size_t i = 0; i < N; i += len) {
            std::complex<float> w(1.0f, 0.0f);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<float> u = a[i + k];
                const std::complex<float> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wlen;
            }
        }
    }
}

} // namespace

Analyser::Analyser() {
    // Blackman window with alpha 0.16.
    constexpr double alpha = 0.16;
    // With alpha 0.16 the coefficients are 0.42, 0.5 and 0.08.
    const double a0 = (1.0 - alpha) / 2.0, a1 = 0.5, a2 = alpha / 2.0;
    for (int n = 0; n < kFftSize; ++n) {
        const double x = 2.0 * std::numbers::pi * n / kFftSize;
        mWindow[std::size_t(n)] = float(a0 - a1 * std::cos(x) + a2 * std::cos(2.0 * x));
    }
}

void Analyser::reset() {
    mSmoothed.fill(0.0f);
    mBytes.fill(0);
    mHasStamp = false;
}

const std::array<std::uint8_t, Analyser::kBinCount>& Analyser::byteFrequencyData(const float* samples,
                                                                                 std::uint64_t stamp) {
    if (mHasStamp && stamp == mLastStamp) return mBytes;
    mHasStamp = true;
    mLastStamp = stamp;

    for (int n = 0; n < kFftSize; ++n)
        mWork[std::size_t(n)] = {std::isfinite(samples[n]) ? samples[n] * mWindow[std::size_t(n)] : 0.0f, 0.0f};
    fft(mWork);

    const double tau = std::clamp(smoothingTimeConstant, 0.0, 1.0);
    const double range = maxDecibels - minDecibels;
    for (int k = 0; k < kBinCount; ++k) {
        // Only the first half of the FFT output is used; each magnitude is normalised by the FFT
        // size.
        const double magnitude = std::abs(mWork[std::size_t(k)]) / double(kFftSize);
        const double smoothed = tau * mSmoothed[std::size_t(k)] + (1.0 - tau) * magnitude;
        mSmoothed[std::size_t(k)] = std::isfinite(smoothed) ? float(smoothed) : 0.0f;
        // A zero magnitude maps to a very low dB value, which clamps to byte 0.
        const double db = mSmoothed[std::size_t(k)] > 0.0f ? 20.0 * std::log10(mSmoothed[std::size_t(k)]) : -1e9;
        // Example with the defaults (range 70): -65 dB gives floor(255 / 70 × 35) = 127; -100 dB
        // or below gives 0, and -30 dB or above gives 255.
        const double scaled = std::floor(255.0 / range * (db - minDecibels));
        mBytes[std::size_t(k)] = std::uint8_t(std::clamp(scaled, 0.0, 255.0));
    }
    return mBytes;
}

} // namespace korvanix
