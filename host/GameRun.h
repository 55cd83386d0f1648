#pragma once
// One game played on the drawing surface: the engine made for it, its runPackage (under way, done or failed) and
// the loading progress it reported, for the loading screen and, in off-screen runs, the log. The player makes one;
// watching a source folder makes a new one each time the game restarts. Main thread.

#include "engine/core/EventEmitter.h"
#include "engine/facade/Engine.h"
#include "host/StartupProgress.h"

#include <memory>
#include <string>

namespace korvanix {

class GameRun {
public:
    // Makes the engine from `options` and starts runPackage(url). With `logProgress` each 10 % mark of loading
    // is a log line.
    GameRun(EngineOptions options, std::string url, bool logProgress);
    ~GameRun();
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    Engine& engine() { return *mEngine; }
    Promise<void>& running() { return mRunning; }
    // Loaded and playing (runPackage resolved).
    bool playing() const { return mRunning.isFulfilled(); }
    const StartupProgress& progress() const { return mProgress; }
    const std::string& url() const { return mUrl; }

    // Logs the failure of runPackage the first time it is seen failed; true then.
    bool reportFailureOnce();

private:
    std::string mUrl;
    bool mLogProgress = false;
    StartupProgress mProgress;
    std::unique_ptr<Engine> mEngine;
    ListenerHandle mProjectNameListener;
    Promise<void> mRunning;
    bool mFailureReported = false;
};

} // namespace korvanix
