/*
 * Builds in-memory AVI files of solid-colour MPEG-4 frames for the decoder tests.
 * `encodeTestVideo` gives libavformat a custom I/O context whose write and seek callbacks fill a
 * byte vector. It encodes one frame per index in the colour from `videoFrameColour`, drains the
 * encoder after each frame and again after a flush, writes the trailer and returns the bytes.
 * Tests decode the result and compare each frame with `videoFrameColour` of its index.
 */
#pragma once
// Small videos made in memory for the decoder and item tests: solid-colour frames encoded with libavcodec's own
// MPEG-4 part 2 encoder into an AVI container, so no video file needs to be kept with the tests.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace korvanix::testing {

// The colour of frame i: red rises, blue falls, green fixed; far apart so that lossy coding keeps them apart.
inline std::array<uint8_t, 3> videoFrameColour(int i) {
    // i % 6 cycles through six colours: frame 0 is (20, 128, 220), frame 5 is (220, 128, 20) and
    // frame 6 repeats frame 0. Steps of 40 stay well beyond the decoder tests' tolerance of 12.
    return {uint8_t(20 + 40 * (i % 6)), 128, uint8_t(220 - 40 * (i % 6))};
}

inline std::vector<uint8_t> encodeTestVideo(int frames, int width = 64, int height = 48, int fps = 10) {
    struct Sink {
        std::vector<uint8_t> bytes;
        int64_t position = 0;
    } sink;
    auto write = [](void* opaque, uint8_t* data, int size) -> int {
        auto* s = static_cast<Sink*>(opaque);
        // After a seek, a write may land before the end, so the vector grows only when a write
        // runs past its current size; earlier bytes are otherwise overwritten in place.
        if (size_t(s->position) + size_t(size) > s->bytes.size()) s->bytes.resize(size_t(s->position) + size_t(size));
        std::memcpy(s->bytes.data() + s->position, data, size_t(size));
        s->position += size;
        return size;
    };
    auto seek = [](void* opaque, int64_t offset, int whence) -> int64_t {
        auto* s = static_cast<Sink*>(opaque);
        // `AVSEEK_SIZE` asks for the total size rather than a move, and leaves the position
        // unchanged.
        if (whence & AVSEEK_SIZE) return int64_t(s->bytes.size());
        // `AVSEEK_FORCE` is masked off so the plain `SEEK_SET`/`SEEK_CUR` value can be compared;
        // anything else is treated as relative to the end.
        if ((whence & ~AVSEEK_FORCE) == SEEK_SET) s->position = offset;
        else if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) s->position += offset;
        else s->position = int64_t(s->bytes.size()) + offset;
        return s->position;
    };
    auto check = [](int result, const char* what) {
        if (result < 0) throw std::runtime_error(std::string("test video: ") + what);
    };

    AVFormatContext* format = nullptr;
    check(avformat_alloc_output_context2(&format, nullptr, "avi", nullptr), "no AVI muxer");
    auto* buffer = static_cast<uint8_t*>(av_malloc(4096));
    format->pb = avio_alloc_context(buffer, 4096, 1, &sink, nullptr, +write, +seek);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) throw std::runtime_error("test video: no MPEG-4 encoder");
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, fps};
    encoder->framerate = AVRational{fps, 1};
    // A keyframe every 4 frames gives each seek a nearby frame to start decoding from.
    encoder->gop_size = 4;
    // A high bit rate for 64x48 frames keeps each solid colour close to its source after lossy
    // coding.
    encoder->bit_rate = 2'000'000;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(encoder, codec, nullptr), "cannot open the encoder");
    avcodec_parameters_from_context(stream->codecpar, encoder);
    // Packets are stamped in the encoder's 1/fps base, so frame i has pts i and, at 10 fps, shows
    // at i*100 ms.
    stream->time_base = encoder->time_base;
    check(avformat_write_header(format, nullptr), "cannot write the header");

    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame, 0), "no frame buffer");
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold the previous buffer, so the frame is made writable before it
        // is filled again.
        av_frame_make_writable(frame);
        const auto [r, g, b] = videoFrameColour(i);
        // BT.601 limited range, as the decoder's conversion back to RGB expects.
        const auto y = uint8_t(16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256);
        const auto u = uint8_t(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256);
        const auto v = uint8_t(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256);
        for (int row = 0; row < height; ++row) std::memset(frame->data[0] + row * frame->linesize[0], y, size_t(width));
        // The 4:2:0 chroma planes have half the rows and half the width of the luma plane.
        for (int row = 0; row < height / 2; ++row) {
            std::memset(frame->data[1] + row * frame->linesize[1], u, size_t(width / 2));
            std::memset(frame->data[2] + row * frame->linesize[2], v, size_t(width / 2));
        }
        frame->pts = i;
        check(avcodec_send_frame(encoder, frame), "cannot encode a frame");
        drain();
    }
    // A null frame flushes the encoder so its delayed packets are drained before the trailer is
    // written.
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_write_trailer(format);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    // The I/O buffer is freed through the context's own pointer because libavformat may have
    // replaced the one allocated above.
    av_freep(&format->pb->buffer);
    avio_context_free(&format->pb);
    avformat_free_context(format);
    return sink.bytes;
}

} // namespace korvanix::testing
