/*
 * Writes interleaved stereo floats as a 16-bit little-endian PCM WAV file. It builds the 44-byte
 * RIFF/WAVE header and all samples in memory, then writes them to disk in one go, returning empty
 * text on success or an error message.
 */
#include "engine/audio/WavWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace korvanix {

namespace {

// Low byte first, as RIFF fields are little-endian.
void put16(std::vector<char>& out, std::uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
void put32(std::vector<char>& out, std::uint32_t v) {
    put16(out, std::uint16_t(v & 0xFFFF));
    put16(out, std::uint16_t(v >> 16));
}

} // namespace

std::string writeStereoWav(const std::string& path, const std::vector<float>& interleaved, int sampleRate) {
    // Four bytes per stereo frame; an odd trailing sample is dropped, so 5 floats give 2 frames
    // and 8 bytes.
    const std::uint64_t dataBytes = std::uint64_t(interleaved.size() / 2) * 4;
    // The 32-bit RIFF size field holds 36 plus the data bytes, so the data must leave room for
    // that 36.
    if (dataBytes > 0xFFFFFFFFull - 36) return "the sound is too long for a WAV file";
    std::vector<char> out;
    out.reserve(std::size_t(44 + dataBytes));
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, std::uint32_t(36 + dataBytes));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 2);
    put32(out, std::uint32_t(sampleRate));
    // Byte rate is sampleRate times the block align of 4: 44100 gives 176400.
    put32(out, std::uint32_t(sampleRate) * 4);
    put16(out, 4);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, std::uint32_t(dataBytes));
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        for (std::size_t c = 0; c < 2; ++c) {
            // Scaling by 32767 maps 1.0 to 32767 and -1.0 to -32767.
            const float s = std::isfinite(interleaved[i + c]) ? std::clamp(interleaved[i + c], -1.0f, 1.0f) : 0.0f;
            put16(out, std::uint16_t(std::int16_t(std::lround(s * 32767.0f))));
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return std::strerror(errno);
    file.write(out.data(), std::streamsize(out.size()));
    file.close();
    // close() flushes, so failures in both writing and flushing show up here.
    if (!file) return "the file could not be written completely";
    return {};
}

} // namespace korvanix
