// Live reload of a source folder: the project `tolvpack new` writes, played by a watch session on the virtual clock
// frame by frame (no window, no renderer), while the test edits its files the way an author's editor does.

#include "host/WatchSession.h"

#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SgItem.h"
#include "tools/tolvpack/NewProject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvanix {
namespace {

namespace fs = std::filesystem;

// Moves its object along x at `speed` units per second and says which version runs.
const char* kSlider = R"(local Slider = Class.new(Behaviour)
Slider:addProperty("speed", Property.Number, 2)

function Slider:init()
    print("slider ready, height property " .. tostring(self.height))
end

function Slider:update(dt)
    self.node:translate(self.speed * dt / 1000, 0, 0)
end

function Slider:ondestroy()
    print("slider gone")
end

return Slider
)";

struct WatchSessionTest : ::testing::Test {
    VirtualClock clock;
    EventLoop loop{clock};
    LogCapture log;
    fs::path folder;
    fs::path project;
    std::unique_ptr<WatchSession> session;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvanix-watch-session-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        project = folder / "demo";
        tolvpack::writeNewProject("Demo", project);
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& entry : log.entries()) std::printf("  log: %s\n", entry.message.c_str());
        session.reset();
        fs::remove_all(folder);
    }

    void startSession() {
        WatchOptions options;
        options.sourceDir = project;
        session = std::make_unique<WatchSession>(std::move(options));
        session->start();
        waitForGame();
    }
    // A game the session started loads (its decoders work in real time) and plays.
    void waitForGame() {
        ASSERT_NE(session->game(), nullptr) << session->lastError();
        ASSERT_NO_THROW(runUntilSettled(loop, session->game()->running()));
        ASSERT_TRUE(session->game()->engine().player().isPlaying());
    }
    // One frame of 1/60 s as the player's loop runs it: the watch session first, then the game's update.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(1000.0 / 60);
            session->poll(clock.nowMs());
            if (GameRun* game = session->game(); game && game->playing()) {
                game->engine().player().updateTimes();
                game->engine().player().update();
            }
            loop.runOnce();
        }
    }
    void write(const std::string& relative, const std::string& text) {
        std::ofstream(project / relative, std::ios::binary | std::ios::trunc) << text;
    }
    std::string read(const std::string& relative) {
        std::ifstream in(project / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::shared_ptr<scene::SgItem> object(const std::string& name) {
        return session->game()->engine().sceneServices().mainCollection().findItemByName(name);
    }
};

TEST_F(WatchSessionTest, ASavedScriptIsReloadedIntoTheRunningGameAndABrokenOneKeepsTheOldBehaviour) {
    startSession();
    EXPECT_EQ(session->stats().restarts, 1);
    GameRun* game = session->game();
    frames(30);
    // The box turned and floated under the behaviour the project came with.
    const scene::TransformRecord turned = object("Box")->getTransform();
    EXPECT_GT(std::abs(turned.rotation.y), 0.05);
    EXPECT_DOUBLE_EQ(turned.position.x, 0);

    write("scripts/Hover.lua", kSlider);
    frames(10); // the debounce time (100 ms) and a few frames
    EXPECT_EQ(session->game(), game) << "the same game goes on: no restart";
    EXPECT_EQ(session->stats().restarts, 1);
    EXPECT_EQ(session->stats().scriptReloads, 1);
    EXPECT_TRUE(log.contains("reloaded the script 'Hover' (1 behaviour)"));
    // The new behaviour got the attachment's values (height 0.5 stays stored though Slider does not declare it)
    // and runs: the box slides along x from where it was, and keeps the turn the old behaviour gave it.
    EXPECT_TRUE(log.contains("[LUA]: slider ready"));
    const scene::TransformRecord reloaded = object("Box")->getTransform();
    EXPECT_GT(reloaded.position.x, 0);
    frames(60);
    const scene::TransformRecord later = object("Box")->getTransform();
    EXPECT_NEAR(later.position.x - reloaded.position.x, 2.0, 0.1) << "2 units per second, the default speed";
    EXPECT_NEAR(later.rotation.y, reloaded.rotation.y, 1e-9) << "the old behaviour's turning stopped";
    EXPECT_GT(std::abs(later.rotation.y), 0.05) << "the game state (the turn so far) was kept";

    // A save with a syntax error: reported with the script's line, the slider goes on.
    const size_t errorsBefore = log.countAt(LogLevel::Error);
    std::string broken = kSlider;
    broken.replace(broken.find("self.node:translate("), 20, "self.node:translate(( ");
    write("scripts/Hover.lua", broken);
    frames(10);
    EXPECT_TRUE(log.contains("Script 'Hover' does not compile; the game goes on with its previous version: Hover:9:"))
        << "the message names the script and the line";
    EXPECT_NE(session->lastError().find("Hover:9:"), std::string::npos);
    EXPECT_GT(log.countAt(LogLevel::Error), errorsBefore);
    EXPECT_FALSE(log.contains("[LUA]: slider gone")) << "the running behaviour was not touched";
    const double beforeBroken = object("Box")->getTransform().position.x;
    frames(30);
    EXPECT_NEAR(object("Box")->getTransform().position.x - beforeBroken, 1.0, 0.05);

    // Fixed: compared with the build that plays, the script changed again and is reloaded (with its new speed).
    std::string faster = kSlider;
    faster.replace(faster.find("Property.Number, 2"), 18, "Property.Number, 4");
    write("scripts/Hover.lua", faster);
    frames(10);
    EXPECT_TRUE(session->lastError().empty());
    EXPECT_EQ(session->stats().scriptReloads, 2);
    EXPECT_TRUE(log.contains("[LUA]: slider gone")) << "the old behaviour got ondestroy";
    const double beforeFaster = object("Box")->getTransform().position.x;
    frames(30);
    EXPECT_NEAR(object("Box")->getTransform().position.x - beforeFaster, 2.0, 0.1);
    EXPECT_EQ(session->game(), game);
}

// A script that compiles but fails as it loads cannot make a behaviour: the old one keeps running.
TEST_F(WatchSessionTest, AScriptThatFailsAsItLoadsLeavesTheOldBehaviourRunning) {
    startSession();
    frames(5);
    write("scripts/Hover.lua", "error('not today')\n" + read("scripts/Hover.lua"));
    frames(10);
    EXPECT_TRUE(log.contains("Could not reload script 'Hover' of object 'Box'"));
    EXPECT_TRUE(log.contains("the old behaviour keeps running"));
    const double y = object("Box")->getTransform().position.y;
    frames(5);
    EXPECT_NE(object("Box")->getTransform().position.y, y) << "the box still floats";
    EXPECT_EQ(session->stats().restarts, 1);
}

TEST_F(WatchSessionTest, OtherChangesRestartTheGameAndAFolderThatDoesNotBuildKeepsItRunning) {
    startSession();
    frames(5);
    const std::string scene = read("scenes/Main.item.json");

    // The scene file broken: the build error is reported, the game plays on.
    write("scenes/Main.item.json", "{ \"type\": \"Scene\", ");
    frames(10);
    EXPECT_EQ(session->stats().failedBuilds, 1);
    EXPECT_TRUE(log.contains("does not build: scenes/Main.item.json: invalid JSON")) << session->lastError();
    EXPECT_EQ(session->stats().restarts, 1);
    ASSERT_TRUE(session->game()->playing());
    const double y = object("Box")->getTransform().position.y;
    frames(10);
    EXPECT_NE(object("Box")->getTransform().position.y, y) << "the game goes on";

    // The scene fixed with the box renamed: a change beyond scripts restarts the game from the new build.
    std::string renamed = scene;
    renamed.replace(renamed.find("\"Name\": \"Box\""), 13, "\"Name\": \"Crate\"");
    write("scenes/Main.item.json", renamed);
    frames(10);
    EXPECT_EQ(session->stats().restarts, 2);
    EXPECT_TRUE(log.contains("restarting the game ('Main' changed)"));
    waitForGame();
    EXPECT_TRUE(session->lastError().empty());
    EXPECT_TRUE(object("Crate"));
    EXPECT_FALSE(object("Box"));

    // Saving a file the package does not hold (the README is ignored) builds, finds nothing changed, keeps the game.
    GameRun* game = session->game();
    write("README.md", "notes");
    frames(10);
    EXPECT_TRUE(log.contains("nothing the game uses changed"));
    EXPECT_EQ(session->game(), game);
}

TEST_F(WatchSessionTest, ABurstOfSavesIsBuiltOnceAfterTheFolderIsQuiet) {
    startSession();
    const int builds = session->stats().builds;
    for (int i = 0; i < 5; ++i) {
        write("scripts/Hover.lua", read("scripts/Hover.lua") + "\n-- edit " + std::to_string(i) + "\n");
        frames(2); // 33 ms between saves: shorter than the debounce time
    }
    EXPECT_EQ(session->stats().builds, builds) << "nothing is built while saves keep coming";
    frames(8);
    EXPECT_EQ(session->stats().builds, builds + 1);
    EXPECT_EQ(session->stats().scriptReloads, 1);
}

TEST_F(WatchSessionTest, AFirstBuildThatFailsLeavesNoGameUntilASaveBuilds) {
    const std::string manifest = read("project.json");
    write("project.json", "{\"name\": \"Demo\", \"colour\": 1}");
    WatchOptions options;
    options.sourceDir = project;
    session = std::make_unique<WatchSession>(std::move(options));
    session->start();
    EXPECT_EQ(session->game(), nullptr);
    EXPECT_NE(session->lastError().find("project.json: unknown key \"colour\""), std::string::npos)
        << session->lastError();
    frames(10);
    EXPECT_EQ(session->game(), nullptr);

    write("project.json", manifest);
    frames(10);
    waitForGame();
    EXPECT_TRUE(session->lastError().empty());
    EXPECT_TRUE(object("Box"));
}

TEST_F(WatchSessionTest, AFolderThatCannotBeWatchedIsRefused) {
    WatchOptions options;
    options.sourceDir = folder / "nowhere";
    EXPECT_THROW(WatchSession{std::move(options)}, std::runtime_error);
}

} // namespace
} // namespace korvanix
