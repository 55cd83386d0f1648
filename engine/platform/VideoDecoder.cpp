/*
 * Decodes one in-memory video through FFmpeg. A MemoryReader feeds a custom AVIO context, the
 * container is opened with protocols and nested opens refused, and the constructor sets up the
 * best video stream's decoder. Every FFmpeg object lives in State, whose destructor frees it, so a
 * constructor that throws part-way still releases what it had allocated. next() pulls packets into
 * the decoder, converts each frame to packed RGBA and stamps it with its time from the stream
 * start. seek() jumps back to a keyframe and leaves next() to skip the frames before the target.
 */
#include "engine/platform/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <string>

namespace korvanix {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// The buffer the custom I/O context reads from.
struct MemoryReader {
    Blob bytes;
    int64_t position = 0;

    // Copies at most `size` bytes from the current position and advances it. For example, 100
    // bytes at position 96 with size 64 gives 4. Once the position reaches the end it returns
    // AVERROR_EOF.
    static int read(void* opaque, uint8_t* out, int size) {
        auto* self = static_cast<MemoryReader*>(opaque);
        const std::span<const uint8_t> data = self->bytes.bytes();
        const int64_t left = int64_t(data.size()) - self->position;
        if (left <= 0) return AVERROR_EOF;
        const int count = int(std::min<int64_t>(left, size));
        std::memcpy(out, data.data() + self->position, size_t(count));
        self->position += count;
        return count;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<MemoryReader*>(opaque);
        const auto size = int64_t(self->bytes.bytes().size());
        // AVSEEK_SIZE asks only for the total length, and AVSEEK_FORCE is masked off. A target
        // before 0 or past the end is refused, and the position stays where it was.
        if (whence & AVSEEK_SIZE) return size;
        int64_t target = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = self->position + offset; break;
        case SEEK_END: target = size + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (target < 0 || target > size) return AVERROR(EINVAL);
        self->position = target;
        return target;
    }
};

// Demuxers that follow references to other resources (playlists, concatenation lists, image sequences) would open
// them through this callback: nothing but the package's bytes is ever read.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

} // namespace

struct VideoDecoder::State {
    MemoryReader reader;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Milliseconds that next() must reach before returning a frame; negative when no seek is
    // pending. `draining` means end-of-input has been sent to the decoder, and `ended` means no
    // further frame will come.
    double seekTargetMs = -1;
    bool draining = false;
    bool ended = false;

    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io != nullptr) {
            // The buffer is freed through io->buffer rather than the pointer allocated in the
            // constructor, because the I/O context may have replaced it.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    double timeOf(const AVFrame& f) const {
        // Gives milliseconds from the stream's start time. pts 3003 in a 1/90000 time base with
        // start 0 gives 33.37 ms. A frame with no timestamp at all counts as 0.
        const int64_t pts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
        if (pts == AV_NOPTS_VALUE) return 0;
        const AVStream* s = format->streams[stream];
        int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        return double(pts - start) * av_q2d(s->time_base) * 1000.0;
    }

    // The next decoded frame into `frame`; false at the end.
    bool decodeOne() {
        while (!ended) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) return true;
            if (received == AVERROR_EOF) {
                ended = true;
                return false;
            }
            // EAGAIN means the decoder wants more input; any other error ends the video just like
            // EOF does. Once draining, no more input exists, so EAGAIN ends it too.
            if (received != AVERROR(EAGAIN)) {
                ended = true;
                return false;
            }
            if (draining) {
                ended = true;
                return false;
            }
            const int read = av_read_frame(format, packet);
            // There are no more packets. A null packet tells the decoder to flush the frames it
            // still holds, which later receive calls return until AVERROR_EOF.
            if (read < 0) {
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
        return false;
    }
};

VideoDecoder::VideoDecoder(Blob bytes) : mState(std::make_unique<State>()) {
    State& s = *mState;
    s.reader.bytes = std::move(bytes);
    if (s.reader.bytes.bytes().empty()) throw VideoDecodeError("the video file is empty");
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) throw VideoDecodeError("out of memory");
    s.io = avio_alloc_context(buffer, kIoBufferSize, 0, &s.reader, &MemoryReader::read, nullptr, &MemoryReader::seek);
    if (s.io == nullptr) {
        av_free(buffer);
        throw VideoDecodeError("out of memory");
    }
    s.format = avformat_alloc_context();
    if (s.format == nullptr) throw VideoDecodeError("out of memory");
    s.format->pb = s.io;
    // With the custom-I/O flag set, avformat_close_input leaves `io` alone, and State's destructor
    // frees it instead.
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.format->io_open = &refuseNestedOpen;
    AVDictionary* options = nullptr;
    // An empty protocol whitelist, together with io_open, keeps the demuxer from opening anything
    // beyond the in-memory bytes.
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    int result = avformat_open_input(&s.format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        // avformat_open_input frees the context on failure.
        s.format = nullptr;
        throw VideoDecodeError("not a video file (" + avError(result) + ")");
    }
    result = avformat_find_stream_info(s.format, nullptr);
    if (result < 0) throw VideoDecodeError("unreadable video stream (" + avError(result) + ")");
    const AVCodec* decoder = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.stream < 0 || decoder == nullptr) throw VideoDecodeError("the file holds no decodable video stream");
    const AVCodecParameters* parameters = s.format->streams[s.stream]->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaxDimension ||
        parameters->height > kMaxDimension)
        throw VideoDecodeError("video size " + std::to_string(parameters->width) + " x " +
                               std::to_string(parameters->height) + " is out of range");
    s.codec = avcodec_alloc_context3(decoder);
    if (s.codec == nullptr) throw VideoDecodeError("out of memory");
    avcodec_parameters_to_context(s.codec, parameters);
    // Decoding happens on the caller's thread; the pool supplies the parallelism.
    s.codec->thread_count = 1;
    result = avcodec_open2(s.codec, decoder, nullptr);
    if (result < 0) throw VideoDecodeError("cannot open the " + std::string(decoder->name) + " decoder (" + avError(result) + ")");
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr) throw VideoDecodeError("out of memory");
}

VideoDecoder::~VideoDecoder() = default;

int VideoDecoder::width() const {
    return mState->codec->width;
}

int VideoDecoder::height() const {
    return mState->codec->height;
}

std::optional<double> VideoDecoder::durationMs() const {
    const AVFormatContext* format = mState->format;
    const AVStream* stream = format->streams[mState->stream];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return double(stream->duration) * av_q2d(stream->time_base) * 1000.0;
    // A stream duration is in the stream's time base, so 900000 at 1/90000 is 10000 ms. The
    // container's duration is in AV_TIME_BASE microseconds, so 10000000 also gives 10000 ms.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) return double(format->duration) / AV_TIME_BASE * 1000.0;
    return std::nullopt;
}

bool VideoDecoder::next(VideoFrame& out) {
    State& s = *mState;
    for (;;) {
        if (!s.decodeOne()) return false;
        const double time = s.timeOf(*s.frame);
        // Frames decoded after a seek but before its target are discarded. The 0.5 ms slack lets a
        // frame at 999.6 ms satisfy a target of 1000.
        if (s.seekTargetMs >= 0 && time + 0.5 < s.seekTargetMs) {
            av_frame_unref(s.frame);
            continue;
        }
        s.seekTargetMs = -1;
        const int w = s.frame->width, h = s.frame->height;
        // Each frame's own size is checked, not just the stream header checked at open. An
        // out-of-range frame ends the video.
        if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) {
            av_frame_unref(s.frame);
            s.ended = true;
            return false;
        }
        // The previous scaler is reused while the size and pixel format stay the same. Only the
        // pixel format changes, to RGBA; the size stays the same.
        s.scaler = sws_getCachedContext(s.scaler, w, h, AVPixelFormat(s.frame->format), w, h, AV_PIX_FMT_RGBA,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (s.scaler == nullptr) {
            av_frame_unref(s.frame);
            s.ended = true;
            return false;
        }
        out.width = w;
        out.height = h;
        out.timeMs = time;
        out.rgba.resize(size_t(w) * size_t(h) * 4);
        uint8_t* planes[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
        int strides[4] = {w * 4, 0, 0, 0};
        sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, h, planes, strides);
        av_frame_unref(s.frame);
        return true;
    }
}

void VideoDecoder::seek(double ms) {
    State& s = *mState;
    ms = std::max(ms, 0.0);
    const AVStream* stream = s.format->streams[s.stream];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Converts milliseconds to stream ticks plus the start time: 1500 ms at 1/90000 is 135000
    // ticks. BACKWARD lands on a keyframe at or before that point, and next() then decodes forward
    // from it.
    const auto target = int64_t(ms / 1000.0 / av_q2d(stream->time_base)) + start;
    av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD);
    // Flushing discards frames the decoder holds from before the seek. Clearing `draining` and
    // `ended` lets decodeOne read packets again even after the end was reached.
    avcodec_flush_buffers(s.codec);
    s.draining = false;
    s.ended = false;
    s.seekTargetMs = ms;
}

} // namespace korvanix
