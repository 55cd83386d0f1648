// Persistent storage per operation: a set waited for until acknowledged (committed to the write-ahead log),
// sets queued back to back as a game saving many keys does, and reads of a stored key. Runs in a temporary
// folder on the machine's disk, WAL on.

#include "engine/platform/PersistentStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <future>

namespace {

namespace fs = std::filesystem;
using korvanix::PersistentStore;
using korvanix::PersistentStoreLocation;
using korvanix::StoreReply;
using korvanix::Value;

struct BenchStore {
    BenchStore() {
        std::string pattern = (fs::temp_directory_path() / "korvanix-storebench-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        store = std::make_unique<PersistentStore>(PersistentStoreLocation{dir, "item_root", "tolvar-engine", 2000});
    }
    ~BenchStore() {
        store.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    std::unique_ptr<PersistentStore> store;
};

Value saveGame(int i) {
    return Value::object({{"level", i % 40},
                          {"score", i * 10},
                          {"name", "player one"},
                          {"position", Value::object({{"x", 1.5}, {"y", 2.25}, {"z", -3.0}})}});
}

void BM_StorageSetAcknowledged(benchmark::State& state) {
    BenchStore bench;
    int i = 0;
    for (auto _ : state) {
        // The callback owns the promise: the store's thread may still be inside set_value when get() returns.
        auto acknowledged = std::make_shared<std::promise<bool>>();
        auto future = acknowledged->get_future();
        bench.store->set("save" + std::to_string(i % 64), saveGame(i),
                         [acknowledged](StoreReply reply) { acknowledged->set_value(reply.ok()); });
        if (!future.get()) state.SkipWithError("a write failed");
        ++i;
    }
}
BENCHMARK(BM_StorageSetAcknowledged)->Unit(benchmark::kMicrosecond);

void BM_StorageSetQueued(benchmark::State& state) {
    BenchStore bench;
    int i = 0;
    for (auto _ : state) {
        for (int n = 0; n < 100; ++n, ++i) bench.store->set("save" + std::to_string(i % 64), saveGame(i));
        bench.store->flush();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_StorageSetQueued)->Unit(benchmark::kMicrosecond);

void BM_StorageGet(benchmark::State& state) {
    BenchStore bench;
    for (int i = 0; i < 64; ++i) bench.store->set("save" + std::to_string(i), saveGame(i));
    bench.store->flush();
    int i = 0;
    for (auto _ : state) {
        auto answer = std::make_shared<std::promise<StoreReply>>();
        auto future = answer->get_future();
        bench.store->get("save" + std::to_string(i++ % 64),
                         [answer](StoreReply reply) { answer->set_value(std::move(reply)); });
        StoreReply reply = future.get();
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_StorageGet)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
