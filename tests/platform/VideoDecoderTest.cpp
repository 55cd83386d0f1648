// Video decoding from memory: sizes, duration, frames in order with their colours and times, seeking, and files
// that are no video failing with a reason.

#include "engine/platform/VideoDecoder.h"
#include "tests/platform/VideoFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvanix {
namespace {

// Checks the RGB of one pixel within 12 levels, leaving room for lossy MPEG-4 coding and the YUV
// round trip, and checks alpha is exactly 255. For a 64-wide frame at (32, 24) the pixel starts at
// byte (24*64+32)*4 = 6272.
void expectColour(const VideoFrame& frame, const std::array<uint8_t, 3>& expected, int x, int y) {
    const size_t i = (size_t(y) * size_t(frame.width) + size_t(x)) * 4;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.rgba[i + size_t(c)], expected[size_t(c)], 12) << "channel " << c;
    EXPECT_EQ(frame.rgba[i + 3], 255);
}

TEST(VideoDecoderTest, DecodesEveryFrameInOrderWithItsTimeAndColour) {
    const auto bytes = testing::encodeTestVideo(12, 64, 48, 10);
    VideoDecoder decoder(Blob::fromBytes(bytes));
    EXPECT_EQ(decoder.width(), 64);
    EXPECT_EQ(decoder.height(), 48);
    ASSERT_TRUE(decoder.durationMs());
    // 12 frames at 10 fps make 1200 ms; the 100 ms tolerance allows one frame's length either way
    // in how the duration is counted.
    EXPECT_NEAR(*decoder.durationMs(), 1200, 100);
    VideoFrame frame;
    int count = 0;
    while (decoder.next(frame)) {
        SCOPED_TRACE(count);
        EXPECT_EQ(frame.rgba.size(), size_t(64 * 48 * 4));
        // Frame i carries time i*100 ms because the fixture stamps frame i with pts i in a 1/10 s
        // time base.
        EXPECT_NEAR(frame.timeMs, count * 100.0, 1);
        expectColour(frame, testing::videoFrameColour(count), 32, 24);
        ++count;
    }
    EXPECT_EQ(count, 12);
    EXPECT_FALSE(decoder.next(frame)) << "the end stays the end";
}

TEST(VideoDecoderTest, SeekingShowsTheFirstFrameAtOrAfterTheTime) {
    VideoDecoder decoder(Blob::fromBytes(testing::encodeTestVideo(12)));
    VideoFrame frame;
    // 750 comes before 100 so that a backward seek is tested as well as forward ones.
    for (const double ms : {750.0, 100.0, 0.0, 1100.0}) {
        SCOPED_TRACE(ms);
        decoder.seek(ms);
        ASSERT_TRUE(decoder.next(frame));
        // Rounds up to the next 100 ms frame: 750 gives 849/100 = 8, the frame at 800 ms; 100
        // gives 1 and 0 gives 0.
        const int index = int((ms + 99) / 100);
        EXPECT_NEAR(frame.timeMs, index * 100.0, 1);
        expectColour(frame, testing::videoFrameColour(index), 10, 10);
    }
    decoder.seek(5000);
    EXPECT_FALSE(decoder.next(frame)) << "past the end there is nothing to show";
}

TEST(VideoDecoderTest, FilesThatAreNoVideoFailWithAReason) {
    std::vector<uint8_t> noise(4096);
    // Deterministic byte noise from a multiply and a shift, so no random generator is needed.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 7919u) >> 3);
    auto truncated = testing::encodeTestVideo(4);
    // Keeps only the first 60 bytes of a real AVI, cutting it off inside its header.
    truncated.resize(60);
    // A text playlist that names a local file; as with the other inputs, only a thrown reason or a
    // decoder that shows no frame is accepted.
    const std::vector<uint8_t> playlist = {'#', 'E', 'X', 'T', 'M', '3', 'U', '\n', 'f', 'i', 'l', 'e', ':',
                                           '/', 'e', 't', 'c', '/', 'p', 'a', 's', 's', 'w', 'd', '\n'};
    for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::vector<uint8_t>>>{
             {"empty", {}}, {"noise", noise}, {"truncated", truncated}, {"playlist naming a file", playlist}}) {
        SCOPED_TRACE(name);
        // Either outcome passes: the constructor throws `VideoDecodeError` with a non-empty
        // message, or it opens and `next` yields nothing.
        try {
            VideoDecoder decoder(Blob::fromBytes(bytes));
            VideoFrame frame;
            EXPECT_FALSE(decoder.next(frame)) << "opened, but must not show anything";
        } catch (const VideoDecodeError& e) {
            EXPECT_STRNE(e.what(), "");
        }
    }
}

} // namespace
} // namespace korvanix
