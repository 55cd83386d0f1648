#pragma once
// Turns the bytes of a sound file into an AudioBuffer: MP3 (libmpg123), Ogg Vorbis (libvorbisfile) and WAV (SDL's
// reader: PCM, float, ADPCM and the rest SDL knows). The format is recognised by content, not by name. Channels
// beyond two are folded down to stereo; the rate stays the file's (the mixer resamples as it plays).
// Pure and thread-safe: decoders run on worker threads.

#include "engine/audio/AudioBuffer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace korvanix {

enum class AudioFormat { Unknown, Wav, OggVorbis, Mp3 };

AudioFormat detectAudioFormat(std::span<const std::uint8_t> bytes);

struct DecodedAudio {
    std::shared_ptr<AudioBuffer> buffer; // null on failure
    std::string error;                   // why, when buffer is null
};

// Never throws. A file with no decodable audio fails with a reason, and so does a truncated one (a WAV data chunk
// shorter than declared, an Ogg file that does not end with its stream's last page, an MP3 whose last frame is
// cut): playing the part that is there would pass damage off as a shorter sound.
DecodedAudio decodeAudio(std::span<const std::uint8_t> bytes);

} // namespace korvanix
