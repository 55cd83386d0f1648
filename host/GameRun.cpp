#include "host/GameRun.h"

#include "engine/core/ErrorText.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"

namespace korvanix {

GameRun::GameRun(EngineOptions options, std::string url, bool logProgress)
    : mUrl(std::move(url)), mLogProgress(logProgress), mEngine(std::make_unique<Engine>(std::move(options))) {
    mProjectNameListener = mEngine->bus().on(
        events::EngineProjectName, [this](const Value& name) { mProgress.setProjectName(name.stringOr("")); });
    mRunning = mEngine->runPackage(mUrl, [this](const LoadProgress& report) {
        mProgress.report(report);
        // Without a window the log is where progress shows: one line per 10 % mark reached, at most.
        if (!mLogProgress) return;
        if (auto step = mProgress.takeLogStep()) logInfo("{}", StartupProgress::logLine(*step));
    });
}

GameRun::~GameRun() {
    mEngine->bus().off(events::EngineProjectName, mProjectNameListener);
    // The engine goes before the promise: a load still under way is abandoned with it.
    mEngine.reset();
}

bool GameRun::reportFailureOnce() {
    if (!mRunning.isRejected() || mFailureReported) return false;
    mFailureReported = true;
    logError("Failed to run package '{}': {}", mUrl, describeException(mRunning.error()));
    return true;
}

} // namespace korvanix
