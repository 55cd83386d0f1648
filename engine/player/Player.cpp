/*
 * Drives play from bus events and direct calls. The constructor subscribes to the bus, and the
 * destructor unsubscribes. play() and stop() take mTransition, then run startPlay() or endPlay(),
 * which set the flags, save or restore render options and await the item, scene and script hooks;
 * hook failures are logged, not propagated. Pause time is summed into mPauseTotalTime, which
 * updateTimes() subtracts to get game time. Event receivers are called in insertion order.
 */
#include "engine/player/Player.h"
#include "engine/core/ErrorText.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"

#include <cmath>

namespace korvanix {

namespace {
// Only a number equal to TAB (2) counts as TAB; a missing, non-numeric or other argument means a
// user pause.
PauseType pauseTypeOf(const Value& argument) {
    if (argument.isNumber() && argument.asNumber() == double(PauseType::TAB)) return PauseType::TAB;
    return PauseType::HUMAN;
}

} // namespace

Player::Player(const Clock& clock, EventEmitter& bus, PlayerHooks hooks)
    : mClock(clock), mBus(bus), mHooks(std::move(hooks)), mDeltaAverager(createAverager(DELTATIME_AVERAGER_RANGE)) {
    // Each subscription is recorded with its name, so the destructor can remove exactly these
    // listeners.
    auto subscribe = [this](std::string_view name, ListenerHandle handle) {
        mBus.on(name, handle, this);
        mSubscriptions.emplace_back(std::string(name), std::move(handle));
    };
    subscribe(events::PlayerPlay, makeListener([this] {
                  mDebuggerEnabled = false;
                  play();
              }));
    subscribe(events::DebuggerPlay, makeListener([this] {
                  mDebuggerEnabled = true;
                  play();
              }));
    subscribe(events::PlayerPause, makeListener([this](const EventArgs& args) {
                  // The first argument must hold a Value; std::any_cast throws otherwise.
                  pause(false, pauseTypeOf(args.empty() ? Value() : std::any_cast<Value>(args[0])));
              }));
    subscribe(events::PlayerResume, makeListener([this](const EventArgs& args) {
                  resume(false, pauseTypeOf(args.empty() ? Value() : std::any_cast<Value>(args[0])));
              }));
    subscribe(events::PlayerStop, makeListener([this] { stop(); }));
    subscribe(events::ProjectAspectRatioChanged, makeListener([this] {
                  if (mPlaying && mHooks.applyProjectAspectRatio) mHooks.applyProjectAspectRatio();
              }));
}

Player::~Player() {
    for (const auto& [name, handle] : mSubscriptions) mBus.off(name, handle, this);
}

Promise<bool> Player::play(PlayOptions options) {
    // Uncontended, play starts at once (as callers expect); otherwise it waits its turn.
    std::optional<AsyncMutex::Guard> guard = mTransition.tryLock();
    if (!guard) {
        auto locking = mTransition.lock();
        guard = co_await locking;
    }
    // This is checked only after the lock is held, so a second play queued behind a first resolves
    // false.
    if (mPlaying) co_return false;
    auto starting = startPlay(std::move(options));
    co_return co_await starting;
}

Promise<void> Player::stop() {
    std::optional<AsyncMutex::Guard> guard = mTransition.tryLock();
    if (!guard) {
        auto locking = mTransition.lock();
        guard = co_await locking;
    }
    auto ending = endPlay();
    co_await ending;
}

Promise<bool> Player::startPlay(PlayOptions options) {
    // For example, now = 10000 with an offset of 1.5 s gives a start of 8500, so the first
    // updateTimes yields t ≈ 1500.
    mPlayStartTime = mClock.nowMs() - 1000 * options.startOffsetSeconds;
    mPauseTotalTime = 0;
    mPauseStartTime.reset();
    mClockValues = {};
    mDeltaAverager = createAverager(DELTATIME_AVERAGER_RANGE);
    mDeltaGameTimeSmooth = 0;
    // With no hook, play is unlimited and not looping.
    std::tie(mDuration, mLoop) = mHooks.readDuration ? mHooks.readDuration() : std::pair<double, bool>{0, false};
    // Options are saved only when both hooks exist; endPlay restores them and clears the copy, so
    // a save is restored at most once.
    if (!options.keepRenderOptions && mHooks.getRenderOptions && mHooks.setRenderOptions) {
        mSavedRenderOptions = mHooks.getRenderOptions();
        mHooks.setRenderOptions(Value::object({{"showWireframe", Value(false)},
                                               {"showGrid", Value(false)},
                                               {"showAxes", Value(false)},
                                               {"showNormals", Value(false)},
                                               {"showHelpers", Value(false)},
                                               {"showBackground", Value(true)}}));
    }
    if (mHooks.applyProjectAspectRatio) mHooks.applyProjectAspectRatio();
    if (mHooks.setCameraControlsEnabled) mHooks.setCameraControlsEnabled(false);

    // The flags are set before PlayerStarted is emitted, so listeners already see play running.
    mPlaying = true;
    mPaused = false;
    mPauseType = PauseType::NONE;
    auto started = mBus.emit(events::PlayerStarted);
    co_await started;

    if (mHooks.playItems) {
        try {
            auto playing = mHooks.playItems();
            co_await playing;
        } catch (...) {
            logError("Error while starting items: {}", describeException(std::current_exception()));
        }
    }
    // This runs with the clock's current deltaTime, which is 0 after the reset above unless a
    // frame advanced it during the awaits.
    update();
    if (mHooks.playScenes) mHooks.playScenes();
    if (mHooks.initScripts) {
        try {
            auto initialising = mHooks.initScripts();
            co_await initialising;
        } catch (...) {
            logError("Error while initialising scripts: {}", describeException(std::current_exception()));
        }
    }

    if (options.singleFrame) {
        if (options.singleFrameCallback) {
            try {
                auto callback = options.singleFrameCallback();
                co_await callback;
            } catch (...) {
                logError("Error in the single-frame callback: {}", describeException(std::current_exception()));
            }
        }
        logInfo("Playback ran for single frame");
        // endPlay is called directly because this body runs under the transition lock that stop()
        // would wait for.
        auto stopping = endPlay();
        co_await stopping;
        co_return true;
    }
    if (mHooks.emitExternal) mHooks.emitExternal(std::string(events::SceneReady), Value());
    logInfo("Playback has started.");
    co_return true;
}

Promise<void> Player::endPlay() {
    if (!mPlaying) co_return;
    // The flags are cleared before any await, so frame steps and pushEvent stop acting while items
    // shut down.
    mPlaying = false;
    mPaused = false;
    mPauseType = PauseType::NONE;
    if (mHooks.stopItems) {
        try {
            auto stopping = mHooks.stopItems();
            co_await stopping;
        } catch (...) {
            logError("Error while stopping items: {}", describeException(std::current_exception()));
        }
    }
    if (mHooks.stopScenes) mHooks.stopScenes();
    if (mSavedRenderOptions && mHooks.setRenderOptions) mHooks.setRenderOptions(*mSavedRenderOptions);
    mSavedRenderOptions.reset();
    if (mHooks.resetView) mHooks.resetView();
    mBus.emitSync(events::EngineEnableUserWidgets, {Value(true)});
    if (mHooks.setCameraControlsEnabled) mHooks.setCameraControlsEnabled(true);
    if (mHooks.clearTargetAspectRatio) mHooks.clearTargetAspectRatio();
    logInfo("Playback has stopped.");
    auto stopped = mBus.emit(events::PlayerStopped);
    co_await stopped;
}

// No hooks run here, so saved render options are neither restored nor cleared.
void Player::halt() {
    mPlaying = false;
    mPaused = false;
    mPauseType = PauseType::NONE;
}

void Player::pause(bool silent, PauseType type) {
    // The first pause's type stays: after HUMAN, a TAB pause changes nothing. After TAB, a later
    // HUMAN pause also keeps TAB, so a TAB resume lifts it.
    if (mPaused) return;
    if (!silent && mHooks.notifyScriptsPaused) mHooks.notifyScriptsPaused(true);
    mPaused = true;
    mPauseType = type;
    mPauseStartTime = mClock.nowMs();
    if (mHooks.pauseScenes) mHooks.pauseScenes(true);
    mBus.emitSync(events::PlayerPaused);
}

void Player::resume(bool silent, PauseType type) {
    if (!mPaused) return;
    // Showing the window again never lifts a pause the user asked for.
    if (mPauseType == PauseType::HUMAN && type == PauseType::TAB) return;
    mPaused = false;
    mPauseType = PauseType::NONE;
    // For example, a pause from 5000 to 7000 adds 2000, which later game times subtract.
    if (mPauseStartTime) mPauseTotalTime += mClock.nowMs() - *mPauseStartTime;
    mPauseStartTime.reset();
    if (!silent) {
        // The clock is advanced before scripts hear of the resume, so they see current times.
        updateTimes();
        if (mHooks.notifyScriptsPaused) mHooks.notifyScriptsPaused(false);
    }
    if (mHooks.pauseScenes) mHooks.pauseScenes(false);
    mBus.emitSync(events::PlayerResumed);
}

void Player::seek(double ms) {
    // For example, now = 20000 and ms = 3000 move the start to 17000; pause totals are untouched.
    if (mPlaying) mPlayStartTime = mClock.nowMs() - ms;
}

void Player::updateTimes(std::optional<double> nowMs) {
    if (!mPlaying || mPaused) return;
    double t = nowMs.value_or(mClock.nowMs()) - mPlayStartTime;
    if (mDuration > 0) {
        const double durationMs = 1000 * mDuration;
        if (mLoop) {
            // For example, a 4 s loop turns t = 9500 into 1500.
            t = std::fmod(t, durationMs);
        } else if (t >= durationMs) {
            // stop() is not awaited, and returning leaves the clock at its last values.
            stop();
            return;
        }
    }
    const double gameTime = t - mPauseTotalTime;
    mClockValues.deltaTime = t - mClockValues.time;
    mClockValues.deltaGameTime = gameTime - mClockValues.gameTime;
    mClockValues.time = t;
    mClockValues.gameTime = gameTime;
    mDeltaGameTimeSmooth = mDeltaAverager(mClockValues.deltaGameTime);
}

void Player::update() {
    if (!mPlaying || mPaused) return;
    // Scenes get the wall-clock delta, not the game-time delta.
    if (mHooks.updateScenes) mHooks.updateScenes(mClockValues.deltaTime);
}

bool Player::pushEvent(const Value& event) {
    if (!mPlaying) return false;
    // Receivers may come and go while the event is delivered: walk a copy.
    const auto receivers = mEventReceivers;
    for (const auto& [key, receiver] : receivers) {
        try {
            // Each receiver gets its own try, so one failure does not skip the rest.
            receiver(event);
        } catch (...) {
            logError("Error while delivering the event \"{}\": {}", event.get("type").stringOr(""),
                     describeException(std::current_exception()));
        }
    }
    return true;
}

size_t Player::addEventReceiver(EventReceiver receiver) {
    // Keys start at 1 and only grow, so a removed key is never handed out again.
    const size_t key = mNextReceiverKey++;
    mEventReceivers.emplace_back(key, std::move(receiver));
    return key;
}

bool Player::removeEventReceiver(size_t key) {
    // erase_if returns the number of entries removed, which is 0 for an unknown key.
    return std::erase_if(mEventReceivers, [key](const auto& entry) { return entry.first == key; }) > 0;
}

} // namespace korvanix
