// Costs of the main thread's async runtime: promise round trips, timers and the async mutex.

#include "engine/core/AsyncMutex.h"
#include "engine/core/EventLoop.h"
#include "engine/core/Microtasks.h"
#include "engine/core/Promise.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace korvanix {
namespace {

Promise<int> addOne(Promise<int> input) {
    int value = co_await input;
    co_return value + 1;
}

// Create a pending promise, await it from a coroutine, resolve it and run the continuation.
void BM_ResolveAwaitRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        Deferred<int> source;
        Promise<int> result = addOne(source.promise());
        source.resolve(41);
        Microtasks::drain();
        benchmark::DoNotOptimize(result.value());
    }
}
BENCHMARK(BM_ResolveAwaitRoundTrip);

Promise<int> chain(Promise<int> input, int depth) {
    if (depth == 0) {
        int value = co_await input;
        co_return value;
    }
    Promise<int> inner = chain(input, depth - 1);
    int value = co_await inner;
    co_return value + 1;
}

// A resolution travelling up `depth` nested awaits (one microtask per level).
void BM_NestedAwaitChain(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Deferred<int> source;
        Promise<int> result = chain(source.promise(), depth);
        source.resolve(0);
        Microtasks::drain();
        benchmark::DoNotOptimize(result.value());
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_NestedAwaitChain)->Arg(16);

// One timer set and fired per iteration on a virtual clock.
void BM_TimerSetAndFire(benchmark::State& state) {
    VirtualClock clock;
    EventLoop loop(clock);
    int fired = 0;
    for (auto _ : state) {
        loop.setTimeout([&fired] { ++fired; }, 1);
        loop.runOnce(EventLoop::kForever);
    }
    benchmark::DoNotOptimize(fired);
}
BENCHMARK(BM_TimerSetAndFire);

// Scheduling n timers with scattered delays, half of them cleared, then running the loop dry.
void BM_TimerHeap(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    VirtualClock clock;
    EventLoop loop(clock);
    std::vector<EventLoop::TimerId> ids(count);
    int fired = 0;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            ids[i] = loop.setTimeout([&fired] { ++fired; }, (i * 7919) % 1000);
        }
        for (int i = 0; i < count; i += 2) {
            loop.clearTimer(ids[i]);
        }
        loop.runUntil([&] { return loop.timerCount() == 0; });
    }
    state.SetItemsProcessed(state.iterations() * count);
    benchmark::DoNotOptimize(fired);
}
BENCHMARK(BM_TimerHeap)->Arg(1000);

Promise<void> lockUnlock(AsyncMutex& mutex) {
    Promise<AsyncMutex::Guard> locking = mutex.lock();
    AsyncMutex::Guard guard = co_await locking;
}

// An uncontended lock taken and released by a coroutine.
void BM_AsyncMutexUncontended(benchmark::State& state) {
    AsyncMutex mutex;
    for (auto _ : state) {
        Promise<void> done = lockUnlock(mutex);
        Microtasks::drain();
        benchmark::DoNotOptimize(done.isFulfilled());
    }
}
BENCHMARK(BM_AsyncMutexUncontended);

} // namespace
} // namespace korvanix

BENCHMARK_MAIN();
