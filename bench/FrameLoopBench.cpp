// The engine's frame loop: one Renderer::renderFrame per iteration (size check, clock, the main view's per-frame
// work and drawing, statistics) on a 1280 x 720 headless surface (llvmpipe), drawing every frame as during play.
//   BM_EngineFrame*      the whole frame: renderFrame + glFinish + a one-pixel read-back
//   BM_EngineFrameCpu*   the main thread's CPU time inside renderFrame alone (the engine and GL command
//                        submission; llvmpipe rasterises on threads of its own after glFinish)
// Scenes: an empty main collection, and the boxes-1000 parity scene in the collection's root scene.
#include "bench/BoxesScene.h"
#include "engine/player/Player.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/view/Renderer.h"
#include "engine/scene/SceneGraphCollection.h"
#include "tests/scene/SceneTestSupport.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <ctime>

namespace {

using namespace korvanix;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Loop {
    explicit Loop(bool boxes)
        : surface(HeadlessSurfaceOptions{1280, 720, false}), renderer(surface, eventBus(), engine.clock) {
        player = std::make_unique<Player>(engine.clock, eventBus(), PlayerHooks{});
        renderer.attach(player.get(), &engine.services, {});
        renderer.initEditorCamera();
        renderer.setAlwaysRender(true);
        if (boxes) {
            bench::BenchScene content = bench::boxesScene(1280.0 / 720.0);
            auto& root = *engine.services.mainCollection().getRootScene();
            root.background = content.scene->background;
            for (const auto& child : std::vector(content.scene->children())) root.add(child);
            camera = content.camera;
            renderer.setActiveCamera(camera);
            renderer.webGlRenderer().shadowMap.enabled = true;
            renderer.webGlRenderer().shadowMap.type = render::ShadowMapType::PCF;
        }
        renderer.startRendering();
    }

    void frame() {
        surface.beginFrame();
        benchmark::DoNotOptimize(engine.run(renderer.renderFrame()));
    }

    scene::testing::SceneTestEngine engine;
    HeadlessSurface surface;
    Renderer renderer;
    std::unique_ptr<Player> player;
    std::shared_ptr<render::PerspectiveCamera> camera;
};

void wholeFrame(benchmark::State& state, bool boxes) {
    Loop loop(boxes);
    for (int i = 0; i < 3; ++i) loop.frame(); // programs compiled, buffers uploaded
    uint8_t pixel[4];
    for (auto _ : state) {
        loop.frame();
        glFinish();
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        benchmark::DoNotOptimize(pixel);
    }
    state.counters["drawCalls"] = loop.renderer.info().get("calls").asNumber();
}

void frameCpu(benchmark::State& state, bool boxes) {
    Loop loop(boxes);
    for (int i = 0; i < 3; ++i) loop.frame();
    for (auto _ : state) {
        loop.surface.beginFrame();
        const double start = threadCpuSeconds();
        benchmark::DoNotOptimize(loop.engine.run(loop.renderer.renderFrame()));
        state.SetIterationTime(threadCpuSeconds() - start);
        glFinish();
    }
}

} // namespace

static void BM_EngineFrameEmpty(benchmark::State& state) { wholeFrame(state, false); }
BENCHMARK(BM_EngineFrameEmpty)->Unit(benchmark::kMillisecond);
static void BM_EngineFrameBoxes1000(benchmark::State& state) { wholeFrame(state, true); }
BENCHMARK(BM_EngineFrameBoxes1000)->Unit(benchmark::kMillisecond);
static void BM_EngineFrameCpuEmpty(benchmark::State& state) { frameCpu(state, false); }
BENCHMARK(BM_EngineFrameCpuEmpty)->UseManualTime()->Unit(benchmark::kMicrosecond);
static void BM_EngineFrameCpuBoxes1000(benchmark::State& state) { frameCpu(state, true); }
BENCHMARK(BM_EngineFrameCpuBoxes1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
