/*
 * Tests `Player` against a virtual clock, an event loop driven by that clock, and a shared event
 * bus. The hooks record each call into `calls` so the order of play and stop steps can be
 * compared. `frameAt` stands for one rendered frame: it moves the clock, updates the play times,
 * then runs the update. The tests cover play and stop sequences, duration and looping, pause
 * kinds, bus-driven control, view setup, single-frame play, event receivers, and how overlapping
 * play and stop calls are serialised.
 */
#include "engine/player/Player.h"

#include "engine/core/EventLoop.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvanix {
namespace {

class PlayerTest : public ::testing::Test {
protected:
    PlayerHooks hooks(double duration = 0, bool loop = false) {
        PlayerHooks h;
        // Captured by value, so each `Player` keeps the duration and loop flag it was built with.
        h.readDuration = [=] { return std::pair<double, bool>{duration, loop}; };
        h.playItems = [this] {
            calls.push_back("playItems");
            return Promise<void>::resolved();
        };
        h.stopItems = [this] {
            calls.push_back("stopItems");
            return Promise<void>::resolved();
        };
        h.playScenes = [this] { calls.push_back("playScenes"); };
        h.updateScenes = [this](double) { calls.push_back("update"); };
        h.emitExternal = [this](const std::string& name, const Value&) { calls.push_back("external:" + name); };
        return h;
    }
    // `play` returns a Promise of whether playback started; `runUntilSettled` turns the loop until
    // it settles.
    bool start(Player& player) { return runUntilSettled(loop, player.play()); }
    void frameAt(Player& player, double ms) {
        clock.set(ms);
        // Times are updated before `update` so that the update sees the new clock reading.
        player.updateTimes();
        player.update();
    }

    LogCapture log;
    VirtualClock clock;
    EventLoop loop{clock};
    EventEmitter bus;
    std::vector<std::string> calls;
};

TEST_F(PlayerTest, PlayRunsItsStepsInOrderAndOnlyOnce) {
    Player player(clock, bus, hooks());
    bus.on(events::PlayerStarted, [this] { calls.push_back("started"); });
    EXPECT_TRUE(start(player));
    // Expected order: the `PlayerStarted` event, items, one scene update, scenes, then the
    // `scene:ready` notice to the outside.
    EXPECT_EQ(calls, (std::vector<std::string>{"started", "playItems", "update", "playScenes", "external:scene:ready"}));
    EXPECT_TRUE(log.contains("Playback has started."));

    calls.clear();
    // A second play while playing returns false and calls no hook.
    EXPECT_FALSE(start(player)); // already playing: nothing changes
    EXPECT_TRUE(calls.empty());

    runUntilSettled(loop, player.stop());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(calls, (std::vector<std::string>{"stopItems"}));
    EXPECT_TRUE(log.contains("Playback has stopped."));
    // Stopping resets the play time to 0.
    EXPECT_EQ(player.getTime(), 0);
}

TEST_F(PlayerTest, ADurationWithoutLoopStopsOnTheFirstFrameAtOrPastIt) {
    Player player(clock, bus, hooks(2, false));
    start(player);
    // With `hooks(2, false)` play ends at 2000 ms, so the duration is in seconds while clock times
    // are in ms; 1999 is still inside it.
    frameAt(player, 1999);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.getTime(), 1999);
    frameAt(player, 2000);
    // The stop that the duration triggers completes on the loop, so one loop turn is needed before
    // `isPlaying` turns false.
    loop.runOnce();
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(PlayerTest, LoopingWrapsPlayTime) {
    Player player(clock, bus, hooks(2, true));
    start(player);
    frameAt(player, 1900);
    // 2100 ms wraps to 2100 - 2000 = 100, and the delta from the previous frame is 100 - 1900 =
    // -1800.
    frameAt(player, 2100);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.getTime(), 100);
    EXPECT_EQ(player.clock().deltaTime, -1800); // negative for the one update at the wrap
}

TEST_F(PlayerTest, PauseTypesAndTheTimeSpentPaused) {
    struct Case {
        const char* what;
        PauseType pausedBy;
        PauseType resumedBy;
        bool stillPaused;
    };
    // A HUMAN pause is lifted only by a HUMAN resume; a TAB pause is lifted by either kind.
    const Case cases[] = {
        {"the user's pause survives the window showing again", PauseType::HUMAN, PauseType::TAB, true},
        {"the user resumes their own pause", PauseType::HUMAN, PauseType::HUMAN, false},
        {"a hidden window's pause ends when it shows", PauseType::TAB, PauseType::TAB, false},
        {"any resume lifts a hidden window's pause", PauseType::TAB, PauseType::HUMAN, false},
    };
    for (const auto& c : cases) {
        Player player(clock, bus, hooks());
        // Moves the clock on by 1000 ms per case so that each new player starts at a fresh time.
        clock.set(clock.nowMs() + 1000);
        const double start0 = clock.nowMs();
        start(player);
        frameAt(player, start0 + 100);
        player.pause(false, c.pausedBy);
        clock.set(start0 + 600);
        player.resume(false, c.resumedBy);
        EXPECT_EQ(player.isPaused(), c.stillPaused) << c.what;
        if (!c.stillPaused) {
            frameAt(player, start0 + 700);
            // From start0 to start0 + 700, play time counts all 700 ms, while game time leaves out
            // the 500 ms between pause and resume: 700 - 500 = 200.
            EXPECT_EQ(player.getTime(), 700) << c.what;
            EXPECT_EQ(player.getGameTime(), 200) << c.what; // the 500 ms paused do not count
        }
        runUntilSettled(loop, player.stop());
    }
}

TEST_F(PlayerTest, BusEventsDriveThePlayerAndEventsAreDroppedWhileStopped) {
    Player player(clock, bus, hooks());
    std::vector<Value> delivered;
    player.addEventReceiver([&](const Value& e) { delivered.push_back(e); });
    // Events are refused and not delivered while stopped.
    EXPECT_FALSE(player.pushEvent(Value::object({{"type", "keydown"}})));

    bus.emitSync(events::PlayerPlay);
    // `PlayerPlay` only starts play; the loop turn lets it finish.
    loop.runOnce();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.pushEvent(Value::object({{"type", "keydown"}})));
    EXPECT_EQ(delivered.size(), 1u);

    // The pause kind travels as the event's first argument, as a number.
    bus.emitSync(events::PlayerPause, {Value(double(PauseType::TAB))});
    EXPECT_EQ(player.pauseType(), PauseType::TAB);
    bus.emitSync(events::PlayerResume, {Value(double(PauseType::TAB))});
    EXPECT_FALSE(player.isPaused());

    bus.emitSync(events::PlayerStop);
    loop.runOnce();
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(PlayerTest, PlayAndStopSetUpAndRestoreTheView) {
    PlayerHooks h = hooks();
    h.applyProjectAspectRatio = [this] { calls.push_back("aspect"); };
    h.clearTargetAspectRatio = [this] { calls.push_back("no aspect"); };
    h.setCameraControlsEnabled = [this](bool on) { calls.push_back(on ? "controls on" : "controls off"); };
    h.resetView = [this] { calls.push_back("reset view"); };
    Player player(clock, bus, std::move(h));
    // Clears anything recorded before play so that only play's calls are checked.
    calls.clear();
    start(player);
    EXPECT_EQ(calls[0], "aspect");
    EXPECT_EQ(calls[1], "controls off");

    calls.clear();
    bus.emitSync(events::ProjectAspectRatioChanged);
    EXPECT_EQ(calls, (std::vector<std::string>{"aspect"})) << "a project aspect change applies during play";

    calls.clear();
    runUntilSettled(loop, player.stop());
    // Stop undoes play's setup: items stop, the view is reset, camera controls come back, and the
    // aspect ratio is cleared.
    EXPECT_EQ(calls, (std::vector<std::string>{"stopItems", "reset view", "controls on", "no aspect"}));
    calls.clear();
    bus.emitSync(events::ProjectAspectRatioChanged);
    EXPECT_TRUE(calls.empty()) << "not while stopped";
}

TEST_F(PlayerTest, ASingleFramePlayRunsItsCallbackAndStops) {
    Player player(clock, bus, hooks());
    bool ran = false;
    PlayOptions options;
    options.singleFrame = true;
    options.singleFrameCallback = [&]() -> Promise<void> {
        ran = true;
        return Promise<void>::resolved();
    };
    EXPECT_TRUE(runUntilSettled(loop, player.play(options)));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(player.isPlaying());
    // A single frame logs its own message instead of the started one and leaves the player
    // stopped.
    EXPECT_TRUE(log.contains("Playback ran for single frame"));
    EXPECT_FALSE(log.contains("Playback has started.")) << "a single frame is not announced as started";
}

TEST_F(PlayerTest, EveryEventReceiverGetsTheRecordsInOrderAndAFailingOneIsLogged) {
    Player player(clock, bus, hooks());
    std::vector<std::string> seen;
    size_t second = 0;
    player.addEventReceiver([&](const Value& e) { seen.push_back("first " + e.get("type").asString()); });
    // Throws on every record; its error is logged, and later receivers still get the record.
    player.addEventReceiver([](const Value&) { throw std::runtime_error("listener broke"); });
    second = player.addEventReceiver([&](const Value& e) {
        seen.push_back("third " + e.get("type").asString());
        // Removing itself while being called: it still ends this delivery and gets nothing afterwards.
        player.removeEventReceiver(second);
    });
    runUntilSettled(loop, player.play());
    EXPECT_TRUE(player.pushEvent(Value::object({{"type", "keydown"}})));
    EXPECT_TRUE(player.pushEvent(Value::object({{"type", "keyup"}})));
    // keydown reaches first and third, and third removes itself during that call; keyup reaches
    // only first. The second receiver throws both times, hence two log lines.
    EXPECT_EQ(seen, (std::vector<std::string>{"first keydown", "third keydown", "first keyup"}));
    EXPECT_EQ(log.count("listener broke"), 2u);
    EXPECT_FALSE(player.removeEventReceiver(second)) << "already gone";
    // Two receivers remain: the first and the throwing one.
    EXPECT_EQ(player.eventReceiverCount(), 2u);
    runUntilSettled(loop, player.stop());
}

// Play and stop are serialised: whatever order they arrive in while the other is under way, the player ends in
// the state of the last call, and what play saved is restored exactly once by the stop that ends it.
TEST_F(PlayerTest, PlayAndStopRunOneAfterTheOtherAndTheLastCallWins) {
    struct Run {
        std::vector<std::string> calls;
        std::optional<Deferred<void>> playGate, stopGate;
        Value options = Value::object({{"showGrid", true}});
    };
    // Shared, so the hook lambdas from `gatedHooks` and the test body see the same record and
    // gates.
    auto run = std::make_shared<Run>();
    auto gatedHooks = [run] {
        PlayerHooks h;
        h.playItems = [run] {
            run->calls.push_back("playItems");
            // With a gate set, `playItems` waits until the test resolves it; without one, it
            // finishes at once.
            return run->playGate ? run->playGate->promise() : Promise<void>::resolved();
        };
        h.stopItems = [run] {
            run->calls.push_back("stopItems");
            return run->stopGate ? run->stopGate->promise() : Promise<void>::resolved();
        };
        h.playScenes = [run] { run->calls.push_back("playScenes"); };
        h.stopScenes = [run] { run->calls.push_back("stopScenes"); };
        h.getRenderOptions = [run] { return run->options; };
        h.setRenderOptions = [run](const Value& options) {
            run->options = options;
            // The editor's options have showGrid true, so setting them back is recorded as
            // "restore"; any other set is play applying its own options.
            run->calls.push_back(options.get("showGrid").truthy() ? "restore" : "playOptions");
        };
        h.resetView = [run] { run->calls.push_back("resetView"); };
        return h;
    };

    {   // A stop asked for while play waits for its items ends the play once it has started.
        Player player(clock, bus, gatedHooks());
        run->calls.clear();
        run->playGate.emplace();
        // Stop is asked for while play waits on its gated items; it is queued behind play, not run
        // alongside it.
        Promise<bool> playing = player.play();
        Promise<void> stopping = player.stop();
        loop.runOnce();
        run->playGate->resolve();
        // Resetting the gate makes later `playItems` calls finish at once.
        run->playGate.reset();
        EXPECT_TRUE(runUntilSettled(loop, playing));
        runUntilSettled(loop, stopping);
        EXPECT_FALSE(player.isPlaying());
        // Play completes fully before the stop runs, and the stop then restores the options once.
        EXPECT_EQ(run->calls, (std::vector<std::string>{"playOptions", "playItems", "playScenes", "stopItems",
                                                         "stopScenes", "restore", "resetView"}));
        EXPECT_TRUE(run->options.get("showGrid").truthy()) << "the editor's options are back";
    }
    {   // A play asked for during a stop starts once the stop is done, from the restored options.
        Player player(clock, bus, gatedHooks());
        EXPECT_TRUE(runUntilSettled(loop, player.play()));
        run->calls.clear();
        run->stopGate.emplace();
        Promise<void> stopping = player.stop();
        // Play is asked for while the stop waits on its gated items; it starts only after the stop
        // has restored options and reset the view.
        Promise<bool> playing = player.play();
        loop.runOnce();
        run->stopGate->resolve();
        run->stopGate.reset();
        runUntilSettled(loop, stopping);
        EXPECT_TRUE(runUntilSettled(loop, playing));
        EXPECT_TRUE(player.isPlaying());
        EXPECT_EQ(run->calls, (std::vector<std::string>{"stopItems", "stopScenes", "restore", "resetView",
                                                         "playOptions", "playItems", "playScenes"}));
        // The stop that ends this play restores the editor's options, not the play set.
        runUntilSettled(loop, player.stop());
        EXPECT_TRUE(run->options.get("showGrid").truthy());
        // One restore comes from the gated stop and one from this stop, and each brings back the
        // editor's options.
        EXPECT_EQ(std::count(run->calls.begin(), run->calls.end(), "restore"), 2);
    }
}

} // namespace
} // namespace korvanix
