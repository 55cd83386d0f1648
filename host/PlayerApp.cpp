#include "host/PlayerApp.h"
#include "engine/audio/WavWriter.h"
#include "engine/core/ErrorText.h"

#include "engine/core/EventLoop.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/facade/Engine.h"
#include "engine/view/LoadingScreen.h"
#include "engine/view/RenderView.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/platform/PngWriter.h"
#include "engine/platform/Window.h"
#include "host/AssetServer.h"
#include "host/ResourceFetch.h"
#include "host/GameRun.h"
#include "host/StartupProgress.h"
#include "host/WatchSession.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace korvanix {

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr const char* kBuiltInPackage = "./data.pkg";

std::unique_ptr<DrawingSurface> openSurface(const PlayerOptions& options) {
    SurfaceSize size = options.size.value_or(SurfaceSize{1280, 720});
    if (options.headless) {
        HeadlessSurfaceOptions surfaceOptions;
        surfaceOptions.width = size.width;
        surfaceOptions.height = size.height;
        surfaceOptions.antialias = true;
        return std::make_unique<HeadlessSurface>(surfaceOptions);
    }
    WindowOptions windowOptions;
    windowOptions.width = size.width;
    windowOptions.height = size.height;
    windowOptions.antialias = true;
    return std::make_unique<Window>(windowOptions);
}

// Drains SDL's queue into the engine's input capture (which also pauses play while the window is hidden or
// minimised); returns false once the user asked to close the window.
bool pumpWindowEvents(Engine& engine) {
    Renderer* renderer = engine.renderer();
    Controllers* controllers = engine.controllers();
    SDL_Event event;
    bool open = true;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) open = false;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        if (controllers && controllers->handleEvent(event)) continue;
        if (renderer) renderer->handleInputEvent(event);
    }
    return open;
}

// With no game (a watched folder that does not build yet) the window only needs to know when to close.
bool pumpWindowEventsWithoutGame() {
    SDL_Event event;
    bool open = true;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) open = false;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
    }
    return open;
}

} // namespace

int runPlayer(const PlayerOptions& options) {
    // Headless runs are simulations: time advances one display refresh per frame, however fast frames are drawn.
    RealClock realClock;
    VirtualClock virtualClock;
    Clock& clock = options.headless ? static_cast<Clock&>(virtualClock) : static_cast<Clock&>(realClock);
    EventLoop loop(clock);

    // A package named on the command line is checked before any window opens, so a typo ends the run at once.
    if (options.packagePath) {
        if (auto reason = unreadableFileReason(*options.packagePath)) {
            logError("Cannot open package {}: {}", *options.packagePath, *reason);
            return 1;
        }
    }

    std::unique_ptr<DrawingSurface> surface;
    try {
        surface = openSurface(options);
    } catch (const std::exception& e) {
        logError("Cannot open the {}: {}", options.headless ? "off-screen surface" : "window", e.what());
        return 1;
    }
    logDebug("GL: {} on {}", surface->glInfo().version, surface->glInfo().renderer);

    AssetServer assets;
    ResourceFetch fetch(assets, options.packagePath);
    EngineOptions engineOptions;
    engineOptions.renderView = surface.get();
    // Off-screen runs are simulations: their sound is rendered by game time and dropped, with no device opened.
    engineOptions.audioOutput = options.headless ? AudioOutputMode::Buffer : AudioOutputMode::Device;
    engineOptions.gamepads = !options.headless;
    // With --audio-capture the sound rendered by game time is kept and written out when the run ends.
    std::vector<float> capturedAudio;
    if (options.audioCapturePath) {
        engineOptions.audioCapture = [&capturedAudio](const float* frames, int count) {
            capturedAudio.insert(capturedAudio.end(), frames, frames + 2 * std::size_t(count));
        };
    }
    engineOptions.fetch = [&fetch](const std::string& url, std::function<void(double, double)> progress) {
        return fetch.fetch(url, progress);
    };
    int audioSampleRate = 0;
    // Every game's renderer shows the statistics when asked, and in a window errors over the game until dismissed;
    // off-screen pictures stay as the game draws them.
    auto setUpGame = [&options, &audioSampleRate](GameRun& game) {
        audioSampleRate = game.engine().audio().sampleRate();
        Renderer* renderer = game.engine().renderer();
        if (renderer && options.stats) renderer->setStatisticsOverlayVisible(true);
        if (renderer && !options.headless) renderer->setErrorOverlayEnabled(true);
    };

    // One game for a package; with --watch, the games of the source folder's builds, one after another.
    std::unique_ptr<GameRun> packageGame;
    std::unique_ptr<WatchSession> watch;
    if (options.watchDir) {
        WatchOptions watchOptions;
        watchOptions.sourceDir = *options.watchDir;
        watchOptions.engine = engineOptions;
        watchOptions.logProgress = options.headless;
        watchOptions.gameStarted = setUpGame;
        try {
            watch = std::make_unique<WatchSession>(std::move(watchOptions));
        } catch (const std::exception& e) {
            logError("{}", e.what());
            return 1;
        }
        logInfo("Watching {} for changes", *options.watchDir);
        watch->start();
    } else {
        packageGame = std::make_unique<GameRun>(engineOptions, options.packagePath.value_or(kBuiltInPackage),
                                                options.headless);
        setUpGame(*packageGame);
    }

    LoadingScreen loadingScreen;
    uint64_t framesDrawn = 0;
    int exitCode = 0;
    RgbaImage lastFrame;
    auto nextFrame = std::chrono::steady_clock::now();

    for (;;) {
        if (watch) watch->poll(clock.nowMs());
        GameRun* game = watch ? watch->game() : packageGame.get();
        bool open = true;
        if (!options.headless) open = game ? pumpWindowEvents(game->engine()) : pumpWindowEventsWithoutGame();
        loop.runOnce(0);

        // A game whose start failed shows why; without a window the run ends with the error, unless it waits for
        // the source folder to be fixed.
        if (game && game->reportFailureOnce() && options.headless && !watch) return 1;
        // Frames count once the package runs, or has failed (or, watching, did not build) with its message shown.
        const bool started = !game || !game->running().isPending();
        Renderer* renderer = game ? game->engine().renderer() : nullptr;

        surface->beginFrame();
        bool drew = false;
        if (game && started && renderer && renderer->isRendering()) {
            // One frame of the loop; it may wait for the game's scripts, so the event loop keeps turning until it
            // ends, and the next frame starts only after it.
            try {
                drew = runUntilSettled(loop, renderer->renderFrame());
            } catch (...) {
                logError("Error in render loop: {}", describeException(std::current_exception()));
            }
        } else {
            // Until play starts the window shows the loading progress; a failed start shows its message, and so
            // does a source folder that does not build.
            if (!game) {
                loadingScreen.drawFailure(*surface, std::filesystem::path(*options.watchDir).filename().string(),
                                          watch->lastError());
            } else if (game->running().isRejected()) {
                loadingScreen.drawFailure(*surface, game->progress().projectName(),
                                          describeException(game->running().error()));
            } else {
                loadingScreen.drawProgress(*surface, game->progress().projectName(), game->progress().percent());
            }
            // The screen draws with GL calls of its own: the renderer's state cache no longer holds.
            if (renderer) renderer->webGlRenderer().resetState();
            drew = true;
        }
        if (started) ++framesDrawn;
        const bool lastRequestedFrame = options.frames && framesDrawn >= *options.frames;
        const bool closing = !open || lastRequestedFrame;
        if (closing && options.screenshotPath) lastFrame = surface->readPixels();
        // Nothing changed: the picture on screen stays as it is.
        if (drew) surface->present();
        if (closing) break;

        if (options.headless) {
            virtualClock.advance(kFrameMs);
            // While loading, give the worker threads real time to post their results.
            if (!started) loop.runOnce(1);
        } else if (!drew || !surface->vsync()) {
            nextFrame += std::chrono::microseconds(int64_t(kFrameMs * 1000));
            if (nextFrame < std::chrono::steady_clock::now()) nextFrame = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(nextFrame);
        }
    }

    // An off-screen watch run ends like a package run: failed when, at its end, no game plays (the reason is logged).
    if (watch && options.headless && !(watch->game() && !watch->game()->running().isRejected())) exitCode = 1;
    if (options.screenshotPath) {
        std::string error = writePng(*options.screenshotPath, lastFrame);
        if (!error.empty()) {
            logError("Cannot write the screenshot {}: {}", *options.screenshotPath, error);
            exitCode = 1;
        }
    }
    if (options.audioCapturePath) {
        std::string error = writeStereoWav(*options.audioCapturePath, capturedAudio, audioSampleRate);
        if (!error.empty()) {
            logError("Cannot write the sound capture {}: {}", *options.audioCapturePath, error);
            exitCode = 1;
        }
    }
    return exitCode;
}

} // namespace korvanix
