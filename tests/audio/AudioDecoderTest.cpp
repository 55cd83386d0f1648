/*
 * Checks audio format detection and decoding by building small WAV, Ogg Vorbis and MP3 files in
 * memory. For each file it compares the decoded sample rate, channel count, frame count and sample
 * values with the values used to build it. It also checks that text, header-only or cut-short
 * inputs come back with no buffer and a non-empty error. The WAV builder writes RIFF fields
 * through little-endian helpers. The Ogg builder takes libvorbisenc and libogg from the header
 * packets, through analysis, to page output.
 */
#include "engine/audio/AudioDecoder.h"

#include <gtest/gtest.h>

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using namespace korvanix;

namespace {

// Writes the low byte first, which is the little-endian order RIFF fields use; for example 0x1234
// pushes 0x34 and then 0x12.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
// Writes the low 16-bit half first, so the four bytes come out in little-endian order.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, std::uint16_t(v));
    put16(out, std::uint16_t(v >> 16));
}

// A 16-bit PCM WAV file of `frames` frames; channel c of frame f holds (f + c) / 32768.
std::vector<std::uint8_t> wav16(int channels, int rate, int frames) {
    std::vector<std::uint8_t> out;
    // Each frame holds one 2-byte sample per channel; for example 2 channels × 1000 frames is 4000
    // bytes.
    const std::uint32_t dataBytes = std::uint32_t(frames * channels * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: the 4-byte WAVE tag, the 24-byte fmt chunk
    // (8 header plus 16 body) and the 8-byte data header add up to 36, and the samples follow.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fmt body is 16 bytes long; the format tag after it is 1, which means integer PCM.
    put32(out, 16);
    put16(out, 1);
    put16(out, std::uint16_t(channels));
    put32(out, std::uint32_t(rate));
    // Byte rate is the rate times the block align; for example 22050 Hz stereo gives 88200.
    put32(out, std::uint32_t(rate * channels * 2));
    put16(out, std::uint16_t(channels * 2));
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    // Channels are interleaved within each frame; f + c goes through int16_t so the written bits
    // are a signed 16-bit sample.
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) put16(out, std::uint16_t(std::int16_t(f + c)));
    return out;
}

// One second of a 440 Hz sine as Ogg Vorbis, encoded with libvorbisenc.
std::vector<std::uint8_t> oggSine(int rate, int channels) {
    std::vector<std::uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // EXPECT reports a failed VBR setup (quality 0.4) without stopping, so the cleanup below still
    // runs.
    EXPECT_EQ(vorbis_encode_init_vbr(&vi, channels, rate, 0.4f), 0);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_packet header, comments, codes;
    // The three Vorbis header packets must lead the stream; the flush loop after them puts them on
    // their own pages before any audio page.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codes);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codes);
    ogg_page page;
    // Copies the current page's header and body into out; page is overwritten by each flush or
    // pageout call.
    auto emit = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    while (ogg_stream_flush(&os, &page)) emit();
    // One second of audio, so frames equals the rate, for example 44100 at 44.1 kHz; the buffer is
    // planar, indexed [channel][frame].
    const int frames = rate;
    float** buffer = vorbis_analysis_buffer(&vd, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            buffer[c][i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
    vorbis_analysis_wrote(&vd, frames);
    // Writing zero frames marks the end of input, so blockout releases the last blocks and the
    // final page ends the stream.
    vorbis_analysis_wrote(&vd, 0);
    // Each ready block is analysed and handed to the bitrate manager, and every packet it releases
    // goes into the stream; pageout emits only full pages, so the last flush writes the rest.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&vd, &packet)) {
            ogg_stream_packetin(&os, &packet);
            while (ogg_stream_pageout(&os, &page)) emit();
        }
    }
    while (ogg_stream_flush(&os, &page)) emit();
    // Frees the libogg and libvorbis state in the reverse order it was set up.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// `count` silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, joint stereo): a header and zeroed side
// information and main data, 417 bytes each, 1152 frames of silence each.
std::vector<std::uint8_t> silentMp3(int count) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) {
        // The four header bytes plus 413 zero bytes make each 417-byte frame that the comment
        // above describes.
        out.insert(out.end(), {0xFF, 0xFB, 0x90, 0x64});
        out.resize(out.size() + 413, 0);
    }
    return out;
}

// Ten frames of 1152 samples each should decode to 11520 frames.
TEST(AudioDecoder, Mp3DecodesEveryFrame) {
    const auto file = silentMp3(10);
    EXPECT_EQ(detectAudioFormat(file), AudioFormat::Mp3);
    const DecodedAudio decoded = decodeAudio(file);
    // ASSERT stops the test before a null buffer is dereferenced, and prints the decoder's error.
    ASSERT_TRUE(decoded.buffer) << decoded.error;
    EXPECT_EQ(decoded.buffer->sampleRate, 44100);
    EXPECT_EQ(decoded.buffer->channelCount(), 2u);
    EXPECT_EQ(decoded.buffer->frames, 10u * 1152u);
}

TEST(AudioDecoder, WavChannelsRateAndSamples) {
    for (int channels : {1, 2}) {
        const auto file = wav16(channels, 22050, 1000);
        EXPECT_EQ(detectAudioFormat(file), AudioFormat::Wav);
        const DecodedAudio decoded = decodeAudio(file);
        ASSERT_TRUE(decoded.buffer) << decoded.error;
        EXPECT_EQ(decoded.buffer->sampleRate, 22050);
        EXPECT_EQ(decoded.buffer->channelCount(), std::size_t(channels));
        EXPECT_EQ(decoded.buffer->frames, 1000u);
        // Frame 500 of channel 0 holds 500/32768; the last channel at frame 999 holds 999 +
        // channels − 1, for example 1000/32768 for stereo. The 1e-7 tolerance is well below one
        // 16-bit step of about 3e-5.
        EXPECT_NEAR(decoded.buffer->channels[0][500], 500.0f / 32768.0f, 1e-7);
        EXPECT_NEAR(decoded.buffer->channels.back()[999], float(999 + channels - 1) / 32768.0f, 1e-7);
    }
}

TEST(AudioDecoder, OggVorbisDecodesToItsLengthAndLayout) {
    const auto file = oggSine(44100, 2);
    EXPECT_EQ(detectAudioFormat(file), AudioFormat::OggVorbis);
    const DecodedAudio decoded = decodeAudio(file);
    ASSERT_TRUE(decoded.buffer) << decoded.error;
    EXPECT_EQ(decoded.buffer->sampleRate, 44100);
    EXPECT_EQ(decoded.buffer->channelCount(), 2u);
    // The decoded length must equal exactly the 44100 frames that were encoded.
    EXPECT_EQ(decoded.buffer->frames, 44100u);
    float peak = 0;
    for (float s : decoded.buffer->channels[0]) peak = std::max(peak, std::abs(s));
    // The sine was encoded at amplitude 0.5, and the lossy round trip may move its peak by up to
    // 0.05.
    EXPECT_NEAR(peak, 0.5f, 0.05f);
}

TEST(AudioDecoder, BadFilesFailWithAReason) {
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    const auto wav = wav16(1, 8000, 100);
    // 20 bytes end just after the fmt chunk's length field, before its body and the data chunk.
    const std::vector<std::uint8_t> wavHeaderOnly(wav.begin(), wav.begin() + 20);
    const auto ogg = oggSine(22050, 1);
    const std::vector<std::uint8_t> oggHeadOnly(ogg.begin(), ogg.begin() + 60);
    // An ID3 tag header with nothing after it.
    const std::vector<std::uint8_t> id3Only = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> empty;
    // Cut short: each still holds many whole frames of sound.
    const std::vector<std::uint8_t> wavCut(wav.begin(), wav.end() - 10);
    // Keeping two thirds leaves the headers and some audio pages but drops the stream's end;
    // dropping one byte cuts the final page.
    const std::vector<std::uint8_t> oggCut(ogg.begin(), ogg.begin() + std::ptrdiff_t(ogg.size() * 2 / 3));
    const std::vector<std::uint8_t> oggCutAtPage(ogg.begin(), ogg.end() - 1);
    const auto mp3 = silentMp3(10);
    // Removing 200 bytes from ten 417-byte frames leaves nine whole frames and a partial tenth.
    const std::vector<std::uint8_t> mp3Cut(mp3.begin(), mp3.end() - 200);
    for (const auto* file : {&text, &wavHeaderOnly, &oggHeadOnly, &id3Only, &empty, &wavCut, &oggCut, &oggCutAtPage,
                             &mp3Cut}) {
        const DecodedAudio decoded = decodeAudio(*file);
        // Each bad input must both give no buffer and give a reason.
        EXPECT_FALSE(decoded.buffer) << "file of " << file->size() << " bytes";
        EXPECT_FALSE(decoded.error.empty());
    }
}

} // namespace
