// Renderer benchmarks: program assembly, cache keys and hits, include resolution, world-matrix updates of large
// trees and render-list sorts.
//
// Not built yet: bench/CMakeLists.txt globs bench/*Bench.cpp and does not link korvanix_render. Once it does,
// this file moves to bench/RenderBench.cpp.
#include "engine/render/ProgramAssembler.h"
#include "engine/render/ProgramCache.h"
#include "engine/render/scene/Node.h"
#include "engine/render/scene/RenderList.h"
#include "engine/render/shaders/ShaderLib.h"
#include "engine/render/shaders/ShaderPreprocessor.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace korvanix::render;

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

BENCHMARK_MAIN();
