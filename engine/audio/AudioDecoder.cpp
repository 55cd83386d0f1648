/*
 * Decodes a whole in-memory WAV, Ogg Vorbis or MP3 file into an AudioBuffer. detectAudioFormat
 * sniffs the leading bytes, and decodeAudio sends the bytes to the matching decoder. Each decoder
 * produces interleaved float samples, and fromInterleaved turns them into planar data with at most
 * two channels. Each decoder also checks that the file is complete, so a cut-short file fails
 * instead of playing part of itself. Every failure returns a null buffer with a reason instead of
 * throwing.
 */
#include "engine/audio/AudioDecoder.h"

#include <SDL_audio.h>
#include <SDL_rwops.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace korvanix {

namespace {

// Interleaved float samples of any channel count into a buffer of at most two channels.
std::shared_ptr<AudioBuffer> fromInterleaved(const std::vector<float>& samples, int channels, int rate) {
    // A trailing partial frame is dropped by the integer division, and input with zero frames
    // gives null.
    if (channels <= 0 || rate <= 0) return nullptr;
    const std::size_t frames = samples.size() / std::size_t(channels);
    if (frames == 0) return nullptr;
    const std::size_t outChannels = channels >= 2 ? 2 : 1;
    auto buffer = AudioBuffer::make(rate, outChannels, frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = &samples[f * std::size_t(channels)];
        if (channels <= 2) {
            for (std::size_t c = 0; c < outChannels; ++c) buffer->channels[c][f] = frame[c];
        } else {
            // Wider layouts: odd channels to the left, even ones to the right, averaged.
            float left = 0, right = 0;
            int nl = 0, nr = 0;
            for (int c = 0; c < channels; ++c) {
                // Channels 0, 2, 4… are averaged into the left output and 1, 3, 5… into the right;
                // for six channels each side averages three.
                if (c % 2 == 0) left += frame[c], ++nl;
                else right += frame[c], ++nr;
            }
            buffer->channels[0][f] = left / float(std::max(nl, 1));
            buffer->channels[1][f] = right / float(std::max(nr, 1));
        }
    }
    return buffer;
}

DecodedAudio fail(std::string reason) { return {nullptr, std::move(reason)}; }

std::uint32_t read32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Whether the RIFF chunks of a WAV file reach their declared "data" length. SDL would play the part that is
// there; a file cut short is reported as damaged instead.
bool wavDataComplete(std::span<const std::uint8_t> bytes) {
    // Chunks start after the 12-byte RIFF/WAVE header. Each chunk has an 8-byte header, its size
    // and a pad byte when the size is odd. The sum is done in 64 bits so a huge declared size
    // cannot wrap. A file with no data chunk counts as incomplete.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = read32(bytes.data() + at + 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) return std::uint64_t(at) + 8 + size <= bytes.size();
        at += 8 + std::size_t(size) + (size & 1);
    }
    return false;
}

DecodedAudio decodeWav(std::span<const std::uint8_t> bytes) {
    if (!wavDataComplete(bytes)) return fail("WAV: the file is truncated (its data chunk ends early)");
    // The int cast is safe only because decodeAudio rejects inputs over INT32_MAX bytes.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!rw) return fail(SDL_GetError());
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    // The RWops is closed by SDL_LoadWAV_RW because its second argument is 1.
    if (!SDL_LoadWAV_RW(rw, 1, &spec, &data, &length)) return fail(std::string("WAV: ") + SDL_GetError());
    // Convert whatever SDL read to float32 at the same rate and channel count.
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS, spec.channels, spec.freq) < 0) {
        SDL_FreeWAV(data);
        return fail(std::string("WAV: ") + SDL_GetError());
    }
    // SDL converts in place, so the buffer is sized len_mult times the input to hold the larger
    // float output.
    std::vector<Uint8> work(std::size_t(length) * std::size_t(std::max(cvt.len_mult, 1)));
    std::memcpy(work.data(), data, length);
    SDL_FreeWAV(data);
    cvt.buf = work.data();
    cvt.len = int(length);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return fail(std::string("WAV: ") + SDL_GetError());
    const int converted = cvt.needed ? cvt.len_cvt : int(length);
    std::vector<float> samples(std::size_t(converted) / sizeof(float));
    std::memcpy(samples.data(), work.data(), samples.size() * sizeof(float));
    auto buffer = fromInterleaved(samples, spec.channels, spec.freq);
    if (!buffer) return fail("WAV: no audio frames");
    return {buffer, {}};
}

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

// Copies at most the bytes left and reports whole items, as fread does.
size_t vorbisRead(void* out, size_t size, size_t count, void* source) {
    auto* r = static_cast<MemoryReader*>(source);
    const std::size_t want = size * count;
    const std::size_t n = std::min(want, r->bytes.size() - r->position);
    std::memcpy(out, r->bytes.data() + r->position, n);
    r->position += n;
    return size ? n / size : 0;
}

// Seeks outside 0..size fail with -1, and the position stays unchanged.
int vorbisSeek(void* source, ogg_int64_t offset, int whence) {
    auto* r = static_cast<MemoryReader*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(r->position) : ogg_int64_t(r->bytes.size());
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > ogg_int64_t(r->bytes.size())) return -1;
    r->position = std::size_t(target);
    return 0;
}

long vorbisTell(void* source) { return long(static_cast<MemoryReader*>(source)->position); }

// Whether an Ogg file ends with a whole page that closes its stream (the end-of-stream flag). A file cut short
// ends in a partial page or in a page without the flag.
bool oggEndsWithStreamEnd(std::span<const std::uint8_t> b) {
    if (b.size() < 27) return false;
    // Scans backwards for the last "OggS". Its 27-byte page header holds the segment count at byte
    // 26 and the segment lengths after it. The page must end exactly at the end of the file and
    // have the end-of-stream flag in byte 5.
    for (std::size_t at = b.size() - 27 + 1; at-- > 0;) {
        if (std::memcmp(b.data() + at, "OggS", 4) != 0) continue;
        const std::size_t segments = b[at + 26];
        if (at + 27 + segments > b.size()) return false;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += b[at + 27 + i];
        return at + 27 + segments + body == b.size() && (b[at + 5] & 0x04) != 0;
    }
    return false;
}

DecodedAudio decodeVorbis(std::span<const std::uint8_t> bytes) {
    MemoryReader reader{bytes, 0};
    OggVorbis_File file;
    // No close callback is given, since the reader lives on this stack frame.
    const ov_callbacks callbacks{vorbisRead, vorbisSeek, nullptr, vorbisTell};
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return fail("Ogg Vorbis: not a Vorbis stream");
    const vorbis_info* info = ov_info(&file, -1);
    const int channels = info ? info->channels : 0;
    const int rate = info ? int(info->rate) : 0;
    std::vector<float> samples;
    bool damaged = false;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        // Up to 4096 frames per call come back as one planar array per channel; they are
        // interleaved below so fromInterleaved can be used.
        const long frames = ov_read_float(&file, &pcm, 4096, &section);
        if (frames == OV_HOLE) continue; // a gap in the data: skip it
        if (frames < 0) damaged = true;  // damage that ends the stream
        if (frames <= 0) break;
        const vorbis_info* now = ov_info(&file, section);
        if (!now || now->channels != channels) break; // a chained stream of another layout: keep what came first
        for (long f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c) samples.push_back(pcm[c][f]);
    }
    ov_clear(&file);
    if (damaged || !oggEndsWithStreamEnd(bytes)) return fail("Ogg Vorbis: the file is truncated or damaged");
    auto buffer = fromInterleaved(samples, channels, rate);
    if (!buffer) return fail("Ogg Vorbis: no audio frames");
    return {buffer, {}};
}

DecodedAudio decodeMp3(std::span<const std::uint8_t> bytes) {
    static std::once_flag once;
    static int initResult = MPG123_OK;
    std::call_once(once, [] { initResult = mpg123_init(); }); // needed by libmpg123 before 1.27, harmless after
    if (initResult != MPG123_OK) return fail("MP3: the decoder library did not start");
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return fail(std::string("MP3: ") + mpg123_plain_strerror(error));
    // Clearing all formats and then allowing 32-bit float at every supported rate, mono or stereo,
    // makes every output block float samples.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    std::vector<float> samples;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open_feed(handle) != MPG123_OK) {
        mpg123_delete(handle);
        return fail("MP3: the decoder did not open");
    }
    std::vector<unsigned char> out(65536);
    std::size_t done = 0;
    // The whole file is fed in one call. Later calls pass no input and only drain decoded output,
    // 65536 bytes (16384 floats) at a time.
    int result = mpg123_decode(handle, bytes.data(), bytes.size(), out.data(), out.size(), &done);
    for (;;) {
        if (result == MPG123_NEW_FORMAT) {
            long r = 0;
            int c = 0, e = 0;
            mpg123_getformat(handle, &r, &c, &e);
            if (channels != 0 && c != channels) break; // a change of layout mid-file: keep what came first
            rate = r, channels = c, encoding = e;
        }
        if (done > 0) {
            const std::size_t count = done / sizeof(float);
            const std::size_t at = samples.size();
            samples.resize(at + count);
            std::memcpy(samples.data() + at, out.data(), count * sizeof(float));
        }
        // NEED_MORE means the fed bytes are used up, which is the normal end in feed mode.
        if (result == MPG123_ERR || result == MPG123_NEED_MORE || result == MPG123_DONE) break;
        result = mpg123_decode(handle, nullptr, 0, out.data(), out.size(), &done);
    }
    // Input the decoder holds but could not make a frame of: the last frame is cut short.
    long pending = 0;
    double unused = 0;
    const bool cut = mpg123_getstate(handle, MPG123_BUFFERFILL, &pending, &unused) == MPG123_OK && pending > 0;
    mpg123_delete(handle);
    (void)encoding;
    if (cut) return fail("MP3: the file is truncated (its last frame ends early)");
    // Samples that do not make up a whole frame are trimmed before building the buffer.
    if (channels > 0) samples.resize(samples.size() - samples.size() % std::size_t(channels));
    auto buffer = fromInterleaved(samples, channels, int(rate));
    if (!buffer) return fail("MP3: no audio frames");
    return {buffer, {}};
}

bool looksLikeMp3(std::span<const std::uint8_t> b) {
    if (b.size() >= 3 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') return true;
    // An MPEG audio frame header: 11 sync bits, a valid layer and bitrate.
    for (std::size_t i = 0; i + 1 < std::min<std::size_t>(b.size(), 4096); ++i)
        if (b[i] == 0xFF && (b[i + 1] & 0xE0) == 0xE0 && (b[i + 1] & 0x06) != 0) return true;
    return false;
}

} // namespace

AudioFormat detectAudioFormat(std::span<const std::uint8_t> b) {
    // The WAV and Ogg signatures are checked before the looser MP3 scan, whose byte pattern can
    // occur in other data.
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WAVE", 4) == 0)
        return AudioFormat::Wav;
    if (b.size() >= 4 && std::memcmp(b.data(), "OggS", 4) == 0) return AudioFormat::OggVorbis;
    if (looksLikeMp3(b)) return AudioFormat::Mp3;
    return AudioFormat::Unknown;
}

DecodedAudio decodeAudio(std::span<const std::uint8_t> bytes) {
    try {
        // Larger inputs are refused because the WAV path hands the size to SDL as an int.
        if (bytes.size() > std::size_t(INT32_MAX)) return fail("the file is too large");
        switch (detectAudioFormat(bytes)) {
        case AudioFormat::Wav: return decodeWav(bytes);
        case AudioFormat::OggVorbis: return decodeVorbis(bytes);
        case AudioFormat::Mp3: return decodeMp3(bytes);
        case AudioFormat::Unknown: break;
        }
        return fail("not a sound file (MP3, Ogg Vorbis or WAV)");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace korvanix
