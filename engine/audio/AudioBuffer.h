#pragma once
// Decoded sound: planar float samples at the rate they were decoded at. Immutable once built, so the mixer on the
// audio thread and the items on the main thread share one instance through a shared_ptr<const AudioBuffer>.

#include <cstddef>
#include <memory>
#include <vector>

namespace korvanix {

struct AudioBuffer {
    int sampleRate = 48000;
    // One vector per channel, all of `frames` samples. The mixer plays one or two channels; decoders fold anything
    // wider down to stereo.
    std::vector<std::vector<float>> channels;
    std::size_t frames = 0;

    std::size_t channelCount() const { return channels.size(); }
    double duration() const { return sampleRate > 0 ? double(frames) / double(sampleRate) : 0.0; }

    // A buffer of `channelCount` silent channels.
    static std::shared_ptr<AudioBuffer> make(int sampleRate, std::size_t channelCount, std::size_t frames);
};

using AudioBufferPtr = std::shared_ptr<const AudioBuffer>;

} // namespace korvanix
