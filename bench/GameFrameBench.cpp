// The built-in game's frames as the player draws them headless: the embedded package run by the engine on a
// 1280 x 720 off-screen surface (antialiased, as the player opens it), one display refresh of game time per frame,
// after 240 frames have let the title scene's falling objects settle.
//   BM_GameFrameMoving   playing: the title's objects spin, bob and fall, so their shadows are drawn anew
//   BM_GameFrameStill    play paused and every frame drawn all the same: nothing moves, so the shadow maps are
//                        kept and a frame is the main pass alone
// "Time" is the whole frame (renderFrame + glFinish + a one-pixel read-back), "CPU" the main thread's share;
// processCpuMs is all threads' CPU time per frame (llvmpipe rasterises on threads of its own).
#include "engine/core/EventLoop.h"
#include "engine/facade/Engine.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/view/Renderer.h"
#include "host/AssetServer.h"
#include "host/ResourceFetch.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <ctime>

namespace {

using namespace korvanix;

constexpr double kFrameMs = 1000.0 / 60.0;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

EngineOptions gameOptions(HeadlessSurface& surface, ResourceFetch& fetch) {
    EngineOptions options;
    options.renderView = &surface;
    options.audioOutput = AudioOutputMode::Buffer;
    options.gamepads = false;
    options.fetch = [&fetch](const std::string& url, std::function<void(double, double)> progress) {
        return fetch.fetch(url, progress);
    };
    return options;
}

struct Game {
    Game()
        : loop(clock), surface(HeadlessSurfaceOptions{1280, 720, true}), fetch(assets),
          engine(gameOptions(surface, fetch)) {
        Promise<void> running = engine.runPackage("./data.pkg", {});
        while (running.isPending()) loop.runOnce(1);
        ok = running.isFulfilled() && engine.renderer() != nullptr;
        if (!ok) return;
        for (int i = 0; i < 240; ++i) frame();
    }

    void frame() {
        surface.beginFrame();
        runUntilSettled(loop, engine.renderer()->renderFrame());
        clock.advance(kFrameMs);
        loop.runOnce(0);
    }

    VirtualClock clock;
    EventLoop loop;
    HeadlessSurface surface;
    AssetServer assets;
    ResourceFetch fetch;
    Engine engine;
    bool ok = false;
};

void gameFrames(benchmark::State& state, bool still) {
    Game game;
    if (!game.ok) {
        state.SkipWithError("the built-in game did not start");
        return;
    }
    if (still) {
        game.engine.renderer()->setAlwaysRender(true);
        game.engine.player().pause();
        for (int i = 0; i < 3; ++i) game.frame();
    }
    uint8_t pixel[4];
    const double start = processCpuSeconds();
    for (auto _ : state) {
        game.frame();
        glFinish();
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        benchmark::DoNotOptimize(pixel);
    }
    state.counters["processCpuMs"] =
        (processCpuSeconds() - start) * 1e3 / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["drawCalls"] = game.engine.renderer()->info().get("calls").asNumber();
}

} // namespace

static void BM_GameFrameMoving(benchmark::State& state) { gameFrames(state, false); }
BENCHMARK(BM_GameFrameMoving)->Unit(benchmark::kMillisecond);
static void BM_GameFrameStill(benchmark::State& state) { gameFrames(state, true); }
BENCHMARK(BM_GameFrameStill)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
