// Video items: the package's bytes decoded on the pool into a texture that follows playback (start, pause,
// seek, loop), and files that are no video settling without texture with one error naming the item.

#include "engine/assets/VideoItem.h"
#include "tests/assets/AssetTestSupport.h"
#include "tests/platform/VideoFixture.h"

#include <gtest/gtest.h>

namespace korvanix::assets {
namespace {

using testing::AssetTestEngine;
using testing::imageRecord;

// Waits at most 2000 single turns for the item to leave None or Created, so a file that never
// opens cannot hang the test. Ten more turns then deliver any follow-up work.
std::shared_ptr<VideoItem> loadVideo(AssetTestEngine& engine, const PreparedItemPtr& item) {
    auto loading = engine.loading.loadAs("test", item, {"Video"}, Value::object());
    auto video = std::dynamic_pointer_cast<VideoItem>(engine.run(loading));
    // Opening runs on the pool; its result comes back through the loop.
    for (int i = 0; i < 2000 && video && (video->state() == ItemState::Created || video->state() == ItemState::None);
         ++i)
        engine.loop.runOnce(1);
    for (int i = 0; i < 10; ++i) engine.loop.runOnce();
    return video;
}

// The red channel at the texture's centre, which tells the frames apart (videoFrameColour).
int centreRed(const VideoItem& video) {
    const auto& t = *video.texture();
    // Four bytes per pixel. For example, for a 64 x 48 texture the centre is row 24, column 32, at
    // byte (24 * 64 + 32) * 4 = 6272.
    return t.data[(size_t(t.height / 2) * size_t(t.width) + size_t(t.width / 2)) * 4];
}

// Takes only the red channel, which centreRed compares frames by.
int redOf(int frame) {
    return korvanix::testing::videoFrameColour(frame)[0];
}

TEST(VideoItemTest, ShowsTheFirstFrameThenFollowsPlaybackSeeksAndLoops) {
    LogCapture log;
    AssetTestEngine engine;
    korvanix::testing::RecordSet records({imageRecord("vid", "Intro clip", "Video", Object{{"Encoding", "sRGB"}})});
    engine.files["vid"] = korvanix::testing::encodeTestVideo(12, 64, 48, 10);
    auto video = loadVideo(engine, records.get("vid"));
    ASSERT_TRUE(video);
    ASSERT_TRUE(video->texture()) << video->error();
    EXPECT_EQ(video->getType(), "Video");
    EXPECT_TRUE(video->isReadyForUse());
    const auto& texture = *video->texture();
    EXPECT_EQ(texture.width, 64);
    EXPECT_EQ(texture.height, 48);
    EXPECT_TRUE(texture.isVideo);
    EXPECT_EQ(texture.colorSpace, render::kSrgbColorSpace);
    EXPECT_NEAR(centreRed(*video), redOf(0), 12) << "the first frame shows before play";

    video->advance(500);
    EXPECT_NEAR(centreRed(*video), redOf(0), 12) << "a paused video stands still";

    engine.run(video->play());
    EXPECT_TRUE(video->isPlaying());
    const int version = texture.version();
    video->advance(250); // frames at 0, 100, 200 ms are due: the newest shows
    EXPECT_NEAR(centreRed(*video), redOf(2), 12);
    EXPECT_GT(texture.version(), version) << "a new frame is uploaded";

    video->vPause();
    video->advance(400);
    EXPECT_NEAR(centreRed(*video), redOf(2), 12);
    video->vPlay();
    // Resuming from 200 ms and advancing by 100 reaches 300 ms, which is frame 3.
    video->advance(100);
    EXPECT_NEAR(centreRed(*video), redOf(3), 12) << "resumed where it paused";

    // 500 ms lands on frame 5, since the frames are 100 ms apart.
    video->setTimeAbsolute(Value(500.0));
    EXPECT_NEAR(centreRed(*video), redOf(5), 12);
    // A quarter of the 1200 ms length is 300 ms, which is frame 3.
    video->setTimeRelative(0.25);
    EXPECT_NEAR(centreRed(*video), redOf(3), 12);
    video->setTimeAbsolute(Value("soon"));
    EXPECT_TRUE(log.contains("Time parameter is not a number"));
    // A negative time is warned about, then applied as the start, frame 0.
    video->setTimeAbsolute(Value(-20.0));
    EXPECT_TRUE(log.contains("Set time is less than zero"));
    EXPECT_NEAR(centreRed(*video), redOf(0), 12) << "applied after the warning";

    video->setTimeAbsolute(Value(1100.0));
    // 1100 + 250 = 1350 ms, which wraps past the 1200 ms end to 150 ms and shows frame 1.
    video->advance(250); // past the end at 1200 ms: back to the start
    EXPECT_NEAR(centreRed(*video), redOf(1), 12) << "the video loops";

    engine.run(video->stop());
    EXPECT_FALSE(video->isPlaying());
    EXPECT_NEAR(centreRed(*video), redOf(0), 12) << "stop rewinds";
    // The time warnings above must not count as errors.
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

TEST(VideoItemTest, FilesThatAreNoVideoLogOneErrorNamingTheItemAndSettleWithoutTexture) {
    LogCapture log;
    AssetTestEngine engine;
    korvanix::testing::RecordSet records({imageRecord("bad", "Broken trailer", "Video")});
    // Filler bytes that are not a video.
    engine.files["bad"] = std::vector<uint8_t>(2048, 0x5a);
    auto video = loadVideo(engine, records.get("bad"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->state(), ItemState::Error);
    EXPECT_FALSE(video->texture());
    EXPECT_EQ(log.countAt(LogLevel::Error), 1u);
    EXPECT_TRUE(log.contains("Failed to load video 'Broken trailer' (bad)"));
    // A failed item still lets the readiness check report everything finished.
    engine.loading.evaluateReadiness();
    EXPECT_TRUE(engine.loading.isAllFinishedForUse());
    // Seeking a failed item only logs that it has no video source.
    video->setTimeAbsolute(Value(10.0));
    EXPECT_TRUE(log.contains("No video source found"));
}

} // namespace
} // namespace korvanix::assets
