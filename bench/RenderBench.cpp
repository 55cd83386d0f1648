// GlRenderer benchmarks: program assembly, cache keys and hits, include resolution, world-matrix updates of large
// trees and render-list sorts; and whole frames of the forward renderer on a headless surface (llvmpipe):
//   BM_Frame*           render() + glFinish() + a one-pixel read-back, as three's frame times in
//                       tests/parity/references/frame-times.json are taken ("Time" is the whole frame, "CPU" the
//                       main thread's share: the engine plus the driver's front end; llvmpipe rasterises on
//                       threads of its own; processCpuMs: all threads' CPU time per frame)
//   BM_EngineCpu*       the main thread's CPU time inside render() alone (engine work and GL command submission),
//                       the GPU work finished outside the timed part. Run with GALLIUM_NOOP=1 to drop Mesa's
//                       driver back end (llvmpipe's vertex processing, binning and state records): what remains is
//                       the engine plus Mesa's GL front end, and a perf profile of that run splits the two
//   *Moving             boxes-1000 with every tenth box bobbing: 10 % of the objects move every frame
// The boxes scene is the boxes-1000 parity scene (tests/parity/scenes/boxes-1000.json), built here in code as its
// description states it.
#include "bench/BoxesScene.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/render/ProgramAssembler.h"
#include "engine/render/ProgramCache.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/Node.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/RenderList.h"
#include "engine/render/scene/Scene.h"
#include "engine/render/shaders/ShaderLib.h"
#include "engine/render/shaders/ShaderPreprocessor.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <random>

using namespace korvanix::render;
using korvanix::HeadlessSurface;
using korvanix::HeadlessSurfaceError;
using korvanix::HeadlessSurfaceOptions;

static ProgramParameters physicalParameters() {
    ProgramParameters p;
    p.shaderId = "physical";
    p.shaderType = "MeshPhysicalMaterial";
    p.defines = {{"STANDARD", ""}, {"PHYSICAL", ""}};
    p.map = true;
    p.mapUv = 0;
    p.normalMap = true;
    p.normalMapTangentSpace = true;
    p.normalMapUv = 0;
    p.envMap = true;
    p.envMapMode = TextureMapping::CubeUVReflection;
    p.envMapCubeUVHeight = 256;
    p.numDirLights = 2;
    p.numPointLights = 4;
    p.numDirLightShadows = 1;
    p.shadowMapEnabled = true;
    p.toneMapping = ToneMapping::ACESFilmic;
    return p;
}

static void BM_AssemblePhysicalProgram(benchmark::State& state) {
    const ProgramParameters p = physicalParameters();
    for (auto _ : state) {
        AssembledProgram program = ProgramAssembler::assemble(p);
        benchmark::DoNotOptimize(program);
    }
}
BENCHMARK(BM_AssemblePhysicalProgram);

static void BM_ResolveIncludesPhysicalFragment(benchmark::State& state) {
    const auto* lib = ShaderLib::get("physical");
    size_t bytes = 0;
    for (auto _ : state) {
        ShaderTextResult r = ShaderPreprocessor::resolveIncludes(lib->fragmentShader);
        bytes += r.text.size();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ResolveIncludesPhysicalFragment);

static void BM_CacheKey(benchmark::State& state) {
    const ProgramParameters p = physicalParameters();
    for (auto _ : state) {
        std::string key = p.cacheKey();
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_CacheKey);

static void BM_CacheHit(benchmark::State& state) {
    ProgramCache cache;
    const ProgramParameters p = physicalParameters();
    ShaderProgram* first = cache.acquire(p);
    for (auto _ : state) {
        ShaderProgram* program = cache.acquire(p);
        cache.release(program);
    }
    cache.release(first);
}
BENCHMARK(BM_CacheHit);

// A tree of n nodes, 8 children per node, every node moving each frame.
static void BM_UpdateMatrixWorld(benchmark::State& state) {
    const int n = int(state.range(0));
    auto root = std::make_shared<Node>();
    std::vector<std::shared_ptr<Node>> nodes = {root};
    for (int i = 1; i < n; ++i) {
        auto node = std::make_shared<Node>();
        node->setPosition(Vec3(i % 7, i % 5, i % 3));
        node->setRotation(Euler{0.01 * i, 0.02 * i, 0.03 * i});
        nodes[size_t((i - 1) / 8)]->add(node);
        nodes.push_back(node);
    }
    for (auto _ : state) {
        root->updateMatrixWorld();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UpdateMatrixWorld)->Arg(1000)->Arg(10000);

static void BM_RenderListSort(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 random(42);
    std::uniform_real_distribution<double> depth(0, 100);
    std::vector<RenderItem> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        items[size_t(i)].id = i;
        items[size_t(i)].materialId = int(random() % 50);
        items[size_t(i)].z = depth(random);
        items[size_t(i)].transparent = i % 4 == 0;
    }
    RenderList list;
    for (auto _ : state) {
        list.init();
        for (const RenderItem& item : items) list.push(item);
        list.sort();
        benchmark::DoNotOptimize(list.opaque().data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RenderListSort)->Arg(1000)->Arg(10000);

// --- Frames ---

namespace {

using korvanix::bench::BenchScene;
using korvanix::bench::boxesScene;

struct Frame {
    std::unique_ptr<HeadlessSurface> surface;
    std::unique_ptr<GlRenderer> renderer;
    BenchScene content;
};

std::unique_ptr<Frame> makeFrame(benchmark::State& state, bool boxes) {
    auto frame = std::make_unique<Frame>();
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    try {
        frame->surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{width, height, false});
    } catch (const HeadlessSurfaceError& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
    frame->renderer = std::make_unique<GlRenderer>(*frame->surface);
    if (boxes) {
        frame->content = boxesScene(double(width) / height);
        frame->renderer->shadowMap.enabled = true;
        frame->renderer->shadowMap.type = ShadowMapType::PCF;
    } else {
        frame->content.camera = std::make_shared<PerspectiveCamera>(50, double(width) / height, 0.1, 100);
    }
    return frame;
}

void drawFrame(Frame& frame) {
    uint8_t pixel[4];
    frame.surface->beginFrame();
    frame.renderer->render(*frame.content.scene, *frame.content.camera);
    glFinish();
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    benchmark::DoNotOptimize(pixel);
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double threadCpuSeconds() {
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

void frameBenchmark(benchmark::State& state, bool boxes, bool moving = false) {
    auto frame = makeFrame(state, boxes);
    if (!frame) return;
    for (int i = 0; i < 3; ++i) drawFrame(*frame); // warm-up: programs compiled, buffers uploaded
    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    int n = 0;
    for (auto _ : state) {
        if (moving) frame->content.moveBoxes(++n);
        drawFrame(*frame);
    }
    // The CPU time of all threads (main thread and llvmpipe's) per frame in ms: the work a frame takes, which
    // other programs on the machine cannot inflate the way they inflate the frame's wall time.
    state.counters["processCpuMs"] = benchmark::Counter(
        (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) * 1e3 / double(std::max<int64_t>(state.iterations(), 1)));
    state.counters["drawCalls"] = frame->renderer->info().calls;
}

// The timed render() of BM_EngineCpu*, apart so that a profiler can be told to look at it alone (for example
// valgrind --tool=callgrind --toggle-collect='*timedRender*').
[[gnu::noinline]] void timedRender(Frame& frame) {
    frame.renderer->render(*frame.content.scene, *frame.content.camera);
}

void engineCpuBenchmark(benchmark::State& state, bool boxes, bool moving = false) {
    auto frame = makeFrame(state, boxes);
    if (!frame) return;
    for (int i = 0; i < 3; ++i) drawFrame(*frame);
    int n = 0;
    for (auto _ : state) {
        if (moving) frame->content.moveBoxes(++n);
        frame->surface->beginFrame();
        const double start = threadCpuSeconds();
        timedRender(*frame);
        state.SetIterationTime(threadCpuSeconds() - start);
        glFinish();
    }
}

} // namespace

static void BM_FrameEmptyScene(benchmark::State& state) {
    frameBenchmark(state, false);
}
BENCHMARK(BM_FrameEmptyScene)->Args({1280, 720})->Unit(benchmark::kMillisecond);

static void BM_FrameBoxes1000(benchmark::State& state) {
    frameBenchmark(state, true);
}
// 640 x 480 is the parity scene's own size, the one three's frame time was taken at.
BENCHMARK(BM_FrameBoxes1000)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

// 10 % of the boxes moving every frame: the shadow map is drawn every frame.
static void BM_FrameBoxes1000Moving(benchmark::State& state) {
    frameBenchmark(state, true, true);
}
BENCHMARK(BM_FrameBoxes1000Moving)->Args({640, 480})->Unit(benchmark::kMillisecond);

static void BM_EngineCpuEmptyScene(benchmark::State& state) {
    engineCpuBenchmark(state, false);
}
BENCHMARK(BM_EngineCpuEmptyScene)->Args({1280, 720})->UseManualTime()->Unit(benchmark::kMicrosecond);

static void BM_EngineCpuBoxes1000(benchmark::State& state) {
    engineCpuBenchmark(state, true);
}
BENCHMARK(BM_EngineCpuBoxes1000)->Args({1280, 720})->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_EngineCpuBoxes1000Moving(benchmark::State& state) {
    engineCpuBenchmark(state, true, true);
}
BENCHMARK(BM_EngineCpuBoxes1000Moving)->Args({1280, 720})->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
