// Event delivery cost on the bus: one emission reaching N synchronous listeners, with and without arguments.

#include "engine/core/EventEmitter.h"
#include "engine/core/EventLoop.h"

#include <benchmark/benchmark.h>

namespace {

using namespace korvanix;

void BM_EmitSync(benchmark::State& state) {
    EventEmitter emitter;
    int64_t calls = 0;
    for (int64_t i = 0; i < state.range(0); ++i) emitter.on("tick", [&calls] { ++calls; });
    for (auto _ : state) {
        auto result = emitter.emitSync("tick");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_EmitSync)->Arg(1)->Arg(10)->Arg(100);

void BM_EmitWithValueArgument(benchmark::State& state) {
    EventEmitter emitter;
    double sum = 0;
    for (int64_t i = 0; i < state.range(0); ++i) emitter.on("tick", [&sum](const Value& v) { sum += v.asNumber(); });
    for (auto _ : state) {
        auto result = emitter.emitSync("tick", {Value(1.5)});
        benchmark::DoNotOptimize(result);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_EmitWithValueArgument)->Arg(1)->Arg(10)->Arg(100);

// The awaited form the player uses for "player:started": emit, then wait for the joint future.
void BM_EmitAndAwait(benchmark::State& state) {
    EventLoop loop;
    EventEmitter emitter;
    for (int64_t i = 0; i < state.range(0); ++i) emitter.on("tick", [] {});
    for (auto _ : state) {
        Promise<void> done = emitter.emit("tick");
        runUntilSettled(loop, done);
    }
}
BENCHMARK(BM_EmitAndAwait)->Arg(1)->Arg(10)->Arg(100);

} // namespace

BENCHMARK_MAIN();
