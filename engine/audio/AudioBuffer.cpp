/*
 * Allocates a decoded-audio buffer whose channels are all `frames` zero samples long at the given
 * rate.
 */
#include "engine/audio/AudioBuffer.h"

namespace korvanix {

std::shared_ptr<AudioBuffer> AudioBuffer::make(int sampleRate, std::size_t channelCount, std::size_t frames) {
    auto buffer = std::make_shared<AudioBuffer>();
    buffer->sampleRate = sampleRate;
    buffer->frames = frames;
    buffer->channels.assign(channelCount, std::vector<float>(frames, 0.0f));
    return buffer;
}

} // namespace korvanix
