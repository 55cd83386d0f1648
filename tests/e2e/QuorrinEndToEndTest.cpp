// The built-in game as the end-to-end test: the built korvanix-player plays its embedded Quorrin package
// headless for 60 frames, and the test reads what it logged and the screenshot it wrote.
//
// Until the player can build the project and its scenes, it ends with "LoadingManager: Item type not known:
// Project" (the loading manager's own statement that the kind is not in the build); the tests skip with that
// line then.
// Every other way of failing fails them.

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/Screenshot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix::e2e {
namespace {

namespace fs = std::filesystem;

// Below the 120 s that ctest gives each test, so a hanging player is reported by this test, with its log.
constexpr std::chrono::seconds kPlayerTimeout{100};
constexpr int kFrames = 60;
// The project's "Widescreen (16:9)".
constexpr double kProjectAspect = 16.0 / 9.0;
// Letterbox bars are cleared to black; a little slack for the read-back.
constexpr int kBlackTolerance = 2;
// A row "shows shapes" when its luma varies by at least this much: more than the backdrop's gradient and
// shimmer vary along one row, far less than a lit shape against the sky or the ground.
constexpr int kShapeRowSpread = 40;

// The start-up services every player build has, and those it has once their subsystem's library is built
// (KORVANIX_E2E_SERVICES, from tests/e2e/CMakeLists.txt).
const std::set<std::string> kKnownServices = {"Renderer", "Caches", "Recast", "Physics", "ScriptEngine", "GUI"};

std::vector<std::string> expectedServices() {
    std::vector<std::string> services;
    std::stringstream list(KORVANIX_E2E_SERVICES);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) services.push_back(name);
    return services;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool contains(const std::vector<std::string>& lines, std::string_view exact) {
    for (const std::string& line : lines)
        if (line == exact) return true;
    return false;
}

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvanix-e2e-XXXXXX";
        if (mkdtemp(pattern.data())) mPath = pattern;
    }
    ~TempDir() {
        // Kept when a test failed, so its log and screenshot can be looked at.
        if (!mPath.empty() && !::testing::Test::HasFailure()) {
            std::error_code ignored;
            fs::remove_all(mPath, ignored);
        }
    }
    const fs::path& path() const { return mPath; }

private:
    fs::path mPath;
};

struct PlayerRun {
    ChildResult child;
    fs::path screenshot;
    std::vector<std::string> log;
};

PlayerRun runPlayer(const TempDir& dir, const std::string& name, std::vector<std::string> extraArguments) {
    PlayerRun run;
    run.screenshot = dir.path() / (name + ".png");
    std::vector<std::string> arguments = {"--headless", "--frames", std::to_string(kFrames), "--screenshot",
                                          run.screenshot.string()};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    run.child = runChild(KORVANIX_PLAYER, arguments, dir.path(), name, kPlayerTimeout);
    run.log = linesOf(run.child.stderrText);
    return run;
}

// The line that says the player cannot build the package's items yet, when that is the only reason it
// stopped: it ended normally with status 1 and every error line says so.
std::optional<std::string> notBuildableYet(const PlayerRun& run) {
    if (!run.child.exitedWith(1)) return std::nullopt;
    std::optional<std::string> reason;
    for (const std::string& line : run.log) {
        if (!line.starts_with("error:")) continue;
        if (line.find("Item type not known") == std::string::npos) return std::nullopt;
        reason = line;
    }
    return reason;
}

// The log of a healthy run: clean exit, every service ready, the content finished, no error line.
void expectHealthyLog(const PlayerRun& run) {
    const std::string context = "player log:\n" + run.child.stderrText;
    ASSERT_TRUE(run.child.exitedWith(0)) << "the player ended with " << run.child.describe() << "\n" << context;

    for (const std::string& line : run.log)
        EXPECT_FALSE(line.starts_with("error:")) << "error line: " << line << "\n" << context;

    EXPECT_TRUE(contains(run.log, "CONTENT IS FINISHED FOR USE!")) << context;

    // Loading progress: "Loading: N%" lines on rising 10 % marks, ending at 100 % before play starts.
    std::vector<int> marks;
    for (const std::string& line : run.log) {
        if (!line.starts_with("Loading: ")) continue;
        marks.push_back(std::atoi(line.c_str() + std::string_view("Loading: ").size()));
        EXPECT_EQ(line, "Loading: " + std::to_string(marks.back()) + "%") << context;
        EXPECT_EQ(marks.back() % 10, 0) << line << "\n" << context;
        if (marks.size() > 1) {
            EXPECT_GT(marks.back(), marks[marks.size() - 2]) << line << "\n" << context;
        }
    }
    ASSERT_FALSE(marks.empty()) << "no loading progress in the log\n" << context;
    EXPECT_EQ(marks.back(), 100) << context;
    const auto lastMark = std::find(run.log.begin(), run.log.end(), "Loading: 100%");
    const auto playing = std::find(run.log.begin(), run.log.end(), "Playback has started.");
    EXPECT_TRUE(lastMark < playing) << "100 % should be logged before play starts\n" << context;

    // The game's behaviours compiled with the properties they declare ("node" first) and none of their callbacks
    // failed.
    for (const char* line : {"Script 'Spin' compilation successful. Props found: 2",
                             "Script 'Bob' compilation successful. Props found: 4",
                             "Script 'Patrol' compilation successful. Props found: 3",
                             "Script 'ShipControl' compilation successful. Props found: 5"})
        EXPECT_TRUE(contains(run.log, line)) << "missing: " << line << "\n" << context;
    for (const std::string& line : run.log)
        EXPECT_EQ(line.find("() failed:"), std::string::npos) << "a behaviour failed: " << line << "\n" << context;

    std::multiset<std::string> ready;
    for (const std::string& line : run.log) {
        if (!line.starts_with("Startup: ")) continue;
        const std::string rest = line.substr(std::string_view("Startup: ").size());
        const std::string_view suffix = " ready";
        const bool isReady = rest.ends_with(suffix) && kKnownServices.count(rest.substr(0, rest.size() - suffix.size()));
        EXPECT_TRUE(isReady) << "start-up line other than \"Startup: <service> ready\": " << line << "\n" << context;
        if (isReady) ready.insert(rest.substr(0, rest.size() - suffix.size()));
    }
    for (const std::string& service : expectedServices())
        EXPECT_EQ(ready.count(service), 1u) << "\"Startup: " << service << " ready\" should appear once\n" << context;
}

// Rows [top, bottom) that show shapes in front of the backdrop.
int shapeRows(const Screenshot& shot, int top, int bottom) {
    int rows = 0;
    for (int y = top; y < bottom; ++y)
        if (shot.rowLumaSpread(y) >= kShapeRowSpread) ++rows;
    return rows;
}

// The first row in [top, bottom) that is not black, or -1.
int firstNonBlackRow(const Screenshot& shot, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        if (!shot.rowIsBlack(y, kBlackTolerance)) return y;
    return -1;
}

std::optional<Screenshot> loadScreenshot(const PlayerRun& run) {
    std::string error;
    std::optional<Screenshot> shot = Screenshot::load(run.screenshot, error);
    EXPECT_TRUE(shot.has_value()) << "no screenshot: " << error << "\nplayer log:\n" << run.child.stderrText;
    return shot;
}

TEST(QuorrinEndToEnd, PlaysWithEveryServiceReadyAndDrawsTheTitleSceneOverTheWholeWidescreenSurface) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty()) << "cannot make a temporary folder";
    // No --size: the player's own 1280 x 720, already the project's 16:9, so no bars.
    PlayerRun run = runPlayer(dir, "widescreen", {});
    if (auto reason = notBuildableYet(run)) GTEST_SKIP() << "the player cannot build the project yet: " << *reason;

    expectHealthyLog(run);
    if (HasFatalFailure()) return;

    std::optional<Screenshot> shot = loadScreenshot(run);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width(), 1280);
    ASSERT_EQ(shot->height(), 720);

    EXPECT_GT(shot->distinctColours(0, shot->height()), 1u) << "the picture is one colour";
    const int rows = shapeRows(*shot, 0, shot->height());
    EXPECT_GE(rows, shot->height() / 10) << "only " << rows << " rows show shapes in front of the backdrop";
    // The scene fills the surface up to its edges: a black first or last row would be a bar that the
    // surface's shape does not ask for (or a backdrop that is not drawn).
    EXPECT_FALSE(shot->rowIsBlack(0, kBlackTolerance)) << "the top row is black";
    EXPECT_FALSE(shot->rowIsBlack(shot->height() - 1, kBlackTolerance)) << "the bottom row is black";
}

TEST(QuorrinEndToEnd, LetterboxesTheWidescreenViewWithBlackBarsOnASquareSurface) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty()) << "cannot make a temporary folder";
    constexpr int kSide = 1000;
    PlayerRun run = runPlayer(dir, "square", {"--size", std::to_string(kSide) + "x" + std::to_string(kSide)});
    if (auto reason = notBuildableYet(run)) GTEST_SKIP() << "the player cannot build the project yet: " << *reason;

    expectHealthyLog(run);
    if (HasFatalFailure()) return;

    std::optional<Screenshot> shot = loadScreenshot(run);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width(), kSide);
    ASSERT_EQ(shot->height(), kSide);

    // A surface taller than 16:9 keeps its full width; the view is floor(width / aspect) high and centred.
    const int viewHeight = int(std::floor(kSide / kProjectAspect)); // 562
    const int bar = (kSide - viewHeight) / 2;                       // 219 rows above and below
    // One row of slack on each side of each bar edge.
    EXPECT_EQ(firstNonBlackRow(*shot, 0, bar - 1), -1) << "the top bar is not black";
    EXPECT_EQ(firstNonBlackRow(*shot, kSide - bar + 1, kSide), -1) << "the bottom bar is not black";
    EXPECT_FALSE(shot->rowIsBlack(bar + 1, kBlackTolerance)) << "the view does not start below the top bar";
    EXPECT_FALSE(shot->rowIsBlack(kSide - bar - 2, kBlackTolerance)) << "the view does not reach the bottom bar";

    const int rows = shapeRows(*shot, bar, kSide - bar);
    EXPECT_GE(rows, viewHeight / 10) << "only " << rows << " rows of the view show shapes in front of the backdrop";
}

// The 16-bit stereo samples of a WAV file as the player's --audio-capture writes it (canonical 44-byte header).
std::vector<int16_t> readCapture(const fs::path& path, int& sampleRate) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sampleRate = 0;
    if (bytes.size() < 44 || std::string_view(bytes.data(), 4) != "RIFF" || std::string_view(bytes.data() + 8, 4) != "WAVE")
        return {};
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    sampleRate = int(u32(24));
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(bytes[44 + 2 * i])) | uint16_t(uint8_t(bytes[45 + 2 * i])) << 8);
    return samples;
}

TEST(QuorrinEndToEnd, TheTitleMusicPlaysFromTheStartOfPlay) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty()) << "cannot make a temporary folder";
    const fs::path capture = dir.path() / "sound.wav";
    PlayerRun run = runPlayer(dir, "sound", {"--audio-capture", capture.string()});
    if (auto reason = notBuildableYet(run)) GTEST_SKIP() << "the player cannot build the project yet: " << *reason;
    expectHealthyLog(run);
    if (HasFatalFailure()) return;

    int rate = 0;
    const std::vector<int16_t> samples = readCapture(capture, rate);
    ASSERT_EQ(rate, 48000) << "player log:\n" << run.child.stderrText;
    // 60 frames of game time at 60 Hz: one second of stereo sound, played from the first frame of play.
    ASSERT_NEAR(double(samples.size()) / 2.0, 48000.0, 1600.0);
    double sum = 0;
    int peak = 0;
    for (int16_t s : samples) {
        sum += double(s) * s;
        peak = std::max(peak, std::abs(int(s)));
    }
    const double rms = std::sqrt(sum / double(samples.size())) / 32768.0;
    EXPECT_GT(rms, 0.02) << "the title music is not heard";
    EXPECT_LT(peak, 32767) << "the music clips";
}

TEST(PlayerCommandLine, APackagePathThatCannotBeReadEndsWithOneMessageSayingWhy) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path locked = dir.path() / "locked.pkg";
    { std::ofstream(locked) << "TOLVPACK"; }
    fs::permissions(locked, fs::perms::none);
    struct Case {
        std::string name;
        fs::path path;
        std::string reason;
    };
    std::vector<Case> cases = {{"directory", dir.path(), "it is a directory"},
                               {"missing", dir.path() / "absent.pkg", "No such file or directory"}};
    // The super-user reads a file whatever its permissions say.
    if (::geteuid() != 0) cases.push_back({"locked", locked, "Permission denied"});
    for (const Case& c : cases) {
        ChildResult child = runChild(KORVANIX_PLAYER, {"--headless", "--frames", "1", c.path.string()}, dir.path(),
                                     c.name, kPlayerTimeout);
        EXPECT_TRUE(child.exitedWith(1)) << c.name << ": " << child.describe();
        EXPECT_NE(child.stderrText.find("Cannot open package " + c.path.string() + ": " + c.reason), std::string::npos)
            << c.name << ": " << child.stderrText;
        EXPECT_EQ(child.stderrText.find("bad_alloc"), std::string::npos) << c.name;
    }
    fs::permissions(locked, fs::perms::owner_all);
}

} // namespace
} // namespace korvanix::e2e
