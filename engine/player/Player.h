#pragma once
// Turns a loaded project into a running game: starts and stops play, pauses and resumes it, keeps the game
// clock (milliseconds) and runs one update per frame. The frame loop calls updateTimes() and update() once
// per display refresh. Main thread only.
//
// Pause types: a pause by the user (HUMAN) is never lifted by the window becoming visible again (TAB); a
// pause caused by hiding the window is lifted by either.

#include "engine/core/AsyncMutex.h"
#include "engine/core/Averager.h"
#include "engine/core/Clock.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/Promise.h"
#include "engine/core/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {

enum class PauseType { NONE = 0, HUMAN = 1, TAB = 2 };

// What play drives besides the clock: the loaded items and the scene graphs. Subsystems that are not part
// of the build leave their hook empty.
struct PlayerHooks {
    std::function<Promise<void>()> playItems;  // play() on every loaded item instance
    std::function<Promise<void>()> stopItems;
    std::function<void()> playScenes;          // the collection's scene graphs
    // After the scene graphs started: the behaviours' initialisation, awaited before the scene counts as ready.
    std::function<Promise<void>()> initScripts;
    std::function<void()> stopScenes;
    std::function<void(bool paused)> pauseScenes;
    // "onpause" / "onresume" of the behaviours; a silent pause or resume skips it.
    std::function<void(bool paused)> notifyScriptsPaused;
    std::function<void(double deltaMs)> updateScenes;
    std::function<void(const std::string& name, const Value& data)> emitExternal;
    // The active item's "Duration" (seconds, 0 = unlimited) and "Loop".
    std::function<std::pair<double, bool>()> readDuration;
    // The renderer's render options as a record, and setting them (missing keys take the renderer's defaults).
    std::function<Value()> getRenderOptions;
    std::function<void(const Value&)> setRenderOptions;
    // The renderer's target aspect ratio: the project's when play starts, none when it stops.
    std::function<void()> applyProjectAspectRatio;
    std::function<void()> clearTargetAspectRatio;
    // The free camera's controls are off during play.
    std::function<void(bool enabled)> setCameraControlsEnabled;
    // On stop: the camera-mode override is cleared, the free camera becomes the active camera again and the
    // pointer lock is released.
    std::function<void()> resetView;
};

// How play starts.
struct PlayOptions {
    bool singleFrame = false;
    // Run once the single frame has played (awaited), before play stops again.
    std::function<Promise<void>()> singleFrameCallback;
    // Keep the render options in force instead of switching to the play set.
    bool keepRenderOptions = false;
    double startOffsetSeconds = 0;
};

// The script clock: every value in milliseconds.
struct GameClock {
    double time = 0;      // play time since start, wrapping when looping
    double deltaTime = 0;
    double gameTime = 0;  // time minus the time spent paused
    double deltaGameTime = 0;
};

class Player {
public:
    static constexpr size_t DELTATIME_AVERAGER_RANGE = 20;

    Player(const Clock& clock, EventEmitter& bus, PlayerHooks hooks);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Play and stop are serialised: each waits until the play or stop asked for before it has finished, so the
    // player ends in the state of the last call (a stop asked for while play starts ends the play once it has
    // started; a play asked for during a stop starts once the stop is done), and each stop restores what its play
    // saved exactly once.
    // Resolves false when already playing; true once play has started.
    Promise<bool> play(PlayOptions options);
    Promise<bool> play(double startOffsetSeconds = 0) {
        PlayOptions options;
        options.startOffsetSeconds = startOffsetSeconds;
        return play(std::move(options));
    }
    // Resolves once play has stopped (at once when not playing).
    Promise<void> stop();
    // Ends play at once, without stopping items or notifying anyone: for owners that are being destroyed.
    void halt();
    void pause(bool silent = false, PauseType type = PauseType::HUMAN);
    void resume(bool silent = false, PauseType type = PauseType::HUMAN);

    bool isPlaying() const { return mPlaying; }
    bool isPaused() const { return mPlaying && mPaused; }
    PauseType pauseType() const { return mPauseType; }
    double getTime() const { return mPlaying ? mClockValues.time : 0; }
    double getGameTime() const { return mPlaying ? mClockValues.gameTime : 0; }
    const GameClock& clock() const { return mClockValues; }
    double getTotalDuration() const { return mDuration; }
    bool isLooping() const { return mLoop; }
    // Mean of the last 20 deltaGameTime values.
    double deltaGameTimeSmooth() const { return mDeltaGameTimeSmooth; }

    // While playing, moves the start so that play time becomes `ms`.
    void seek(double ms);
    // Frame-loop steps: advance the clock, then one update.
    void updateTimes(std::optional<double> nowMs = {});
    void update();

    // While playing (paused or not), hands an input or engine event to every event receiver and returns true;
    // returns false and drops the event otherwise.
    bool pushEvent(const Value& event);

    // The player's event sink: the input records of the window (keys, pointer, wheel, touch, pick, device
    // motion) and the engine events pushed through pushEvent reach the receivers added here, synchronously and
    // in the order they were added. This is the hook the script engine subscribes to, to hand each record to
    // the scripts' listeners. A receiver may add or remove receivers while it runs (the change applies from the
    // next event); one that throws is logged and the others still run. Returns the key for removeEventReceiver.
    using EventReceiver = std::function<void(const Value& event)>;
    size_t addEventReceiver(EventReceiver receiver);
    // False for an unknown key.
    bool removeEventReceiver(size_t key);
    size_t eventReceiverCount() const { return mEventReceivers.size(); }

private:
    // The bodies of play() and stop(), run while holding mTransition.
    Promise<bool> startPlay(PlayOptions options);
    Promise<void> endPlay();

    const Clock& mClock;
    EventEmitter& mBus;
    PlayerHooks mHooks;
    std::vector<std::pair<size_t, EventReceiver>> mEventReceivers;
    size_t mNextReceiverKey = 1;
    std::vector<std::pair<std::string, ListenerHandle>> mSubscriptions;

    bool mPlaying = false;
    bool mPaused = false;
    PauseType mPauseType = PauseType::NONE;
    double mPlayStartTime = 0;
    double mPauseTotalTime = 0;
    std::optional<double> mPauseStartTime;
    double mDuration = 0;
    bool mLoop = false;
    bool mDebuggerEnabled = false;
    std::optional<Value> mSavedRenderOptions;
    AsyncMutex mTransition;
    GameClock mClockValues;
    std::function<double(double)> mDeltaAverager;
    double mDeltaGameTimeSmooth = 0;
};

} // namespace korvanix
