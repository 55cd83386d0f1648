// The script library's costs per operation, in the engine's VM: vector and quaternion maths through the value
// classes beside the same arithmetic on plain Lua tables, and the game's storage from a script (a set, and a set
// followed by a read that waits for it: the read sees the write, so it measures one acknowledged write).

#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"
#include "engine/platform/PersistentStore.h"
#include "engine/script/RtStorage.h"
#include "engine/script/ScriptEngine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace korvanix;

namespace {

// The loop is declared before the engine, so it is built before the engine and outlives it. The
// constructor drives reset() until it settles, so each benchmark starts from a freshly reset VM.
struct Host {
    LogCapture quiet{true};
    EventLoop loop;
    script::ScriptEngine engine;
    Host() { runUntilSettled(loop, engine.reset()); }
    // The setup and the loop form one chunk, so the setup's locals are in scope inside the loop.
    // The setup is also run again on every call. For example, body "out = a + b" and 10000
    // iterations give "<setup>\nfor i = 1, 10000 do out = a + b end".
    void loopIn(const std::string& setup, const char* body, int64_t iterations) {
        std::string code = setup + "\nfor i = 1, " + std::to_string(iterations) + " do " + body + " end";
        runUntilSettled(loop, engine.runText(code, "=(bench)"));
    }
};

// Each benchmark iteration runs the body this many times, which spreads the cost of compiling the
// chunk and running the setup over 10,000 operations.
constexpr int64_t kBatch = 10000;

// kIsRate divides the count by the elapsed seconds and kInvert turns that around, so the counter
// shows seconds per body run.
void runInLua(benchmark::State& state, const std::string& setup, const char* body) {
    Host host;
    for (auto _ : state) host.loopIn(setup, body, kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ns_per_op"] =
        benchmark::Counter(double(state.iterations() * kBatch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The setup ends with "local out", so the body's "out = ..." assigns a local rather than a global.
const std::string kClasses = R"(
local Vector3 = require("engine/math/vector3")
local Quaternion = require("engine/math/quaternion")
local a, b = Vector3.new(1, 2, 3), Vector3.new(-4, 5, 0.5)
local q, r = Quaternion.fromEuler(10, 20, 30), Quaternion.fromEuler(-5, 40, 15)
local out)";

// The same arithmetic on plain tables {x, y, z(, w)}, written as a script author would without the library.
const std::string kPlain = R"(
local sqrt = math.sqrt
local a, b = { x = 1, y = 2, z = 3 }, { x = -4, y = 5, z = 0.5 }
local q = { x = 0.0381, y = 0.1893, z = 0.2393, w = 0.9515 }
local r = { x = -0.1, y = 0.33, z = 0.1, w = 0.93 }
local function add(u, v) return { x = u.x + v.x, y = u.y + v.y, z = u.z + v.z } end
local function cross(u, v) return { x = u.y * v.z - u.z * v.y, y = u.z * v.x - u.x * v.z, z = u.x * v.y - u.y * v.x } end
local function normalized(u)
    local m = sqrt(u.x * u.x + u.y * u.y + u.z * u.z)
    return { x = u.x / m, y = u.y / m, z = u.z / m }
end
local function qmul(p, s)
    return { x = p.w * s.x + p.x * s.w + p.y * s.z - p.z * s.y, y = p.w * s.y - p.x * s.z + p.y * s.w + p.z * s.x,
             z = p.w * s.z + p.x * s.y - p.y * s.x + p.z * s.w, w = p.w * s.w - p.x * s.x - p.y * s.y - p.z * s.z }
end
local function rotate(p, v)
    local tx, ty, tz = 2 * (p.y * v.z - p.z * v.y), 2 * (p.z * v.x - p.x * v.z), 2 * (p.x * v.y - p.y * v.x)
    return { x = v.x + p.w * tx + p.y * tz - p.z * ty, y = v.y + p.w * ty + p.z * tx - p.x * tz,
             z = v.z + p.w * tz + p.x * ty - p.y * tx }
end
local out)";

void BM_Vector3Add(benchmark::State& s) { runInLua(s, kClasses, "out = a + b"); }
void BM_PlainVector3Add(benchmark::State& s) { runInLua(s, kPlain, "out = add(a, b)"); }
void BM_Vector3Cross(benchmark::State& s) { runInLua(s, kClasses, "out = Vector3.cross(a, b)"); }
void BM_PlainVector3Cross(benchmark::State& s) { runInLua(s, kPlain, "out = cross(a, b)"); }
void BM_Vector3Normalized(benchmark::State& s) { runInLua(s, kClasses, "out = b:normalized()"); }
void BM_PlainVector3Normalized(benchmark::State& s) { runInLua(s, kPlain, "out = normalized(b)"); }
void BM_QuaternionMultiply(benchmark::State& s) { runInLua(s, kClasses, "out = q * r"); }
void BM_PlainQuaternionMultiply(benchmark::State& s) { runInLua(s, kPlain, "out = qmul(q, r)"); }
// The same "*" operator that multiplies two quaternions here rotates the vector a, and the
// plain-table version needs a separate rotate().
void BM_QuaternionRotateVector(benchmark::State& s) { runInLua(s, kClasses, "out = q * a"); }
void BM_PlainQuaternionRotateVector(benchmark::State& s) { runInLua(s, kPlain, "out = rotate(q, a)"); }

// Storage from a script, in a temporary folder on this machine's disk.
struct StorageHost : Host {
    std::filesystem::path dir;
    std::unique_ptr<PersistentStore> store;
    StorageHost() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvanix-scriptapibench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer it is given and creates that directory, which
        // is why pattern's own writable data is passed.
        dir = mkdtemp(pattern.data());
        store = std::make_unique<PersistentStore>(PersistentStore::gameLocation(dir, "bench", "root"));
        // The storage library gets at the store through this lambda, which captures this. The
        // store must therefore outlive every script call that uses storage.
        script::registerStorageLibrary(engine.runtime(), [this]() -> PersistentStore& { return *store; });
    }
    ~StorageHost() {
        // The store is released before its folder is removed. The error_code overload of
        // remove_all keeps a cleanup failure from throwing out of the destructor.
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void storageInLua(benchmark::State& state, const char* body) {
    StorageHost host;
    // This is far fewer operations per iteration than kBatch, because every operation reaches the
    // store.
    constexpr int64_t kOps = 200;
    const std::string setup = "local Storage = require('engine/storage')\nlocal save = { level = 3, name = 'Cave' }";
    for (auto _ : state) host.loopIn(setup, body, kOps);
    // The flush runs after the timing loop has ended, so pending writes complete without being
    // timed and before the host and its folder go away.
    host.store->flush();
    state.SetItemsProcessed(state.iterations() * kOps);
    // Wall time per operation (the writes happen on the store's thread).
    state.counters["per_op"] =
        benchmark::Counter(double(state.iterations() * kOps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The keys cycle through ten slots: i = 13 writes 'slot3', so each slot is overwritten again and
// again.
void BM_StorageSetFromScript(benchmark::State& s) { storageInLua(s, "Storage.set('slot' .. (i % 10), save)"); }
void BM_StorageSetThenGetFromScript(benchmark::State& s) {
    // The await holds the script until the read returns, so each loop step includes a full set and
    // get cycle.
    storageInLua(s, "Storage.set('slot' .. (i % 10), save) local back = await(Storage.get('slot' .. (i % 10)))");
}

} // namespace

BENCHMARK(BM_Vector3Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainVector3Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vector3Cross)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainVector3Cross)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vector3Normalized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainVector3Normalized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuaternionMultiply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQuaternionMultiply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuaternionRotateVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQuaternionRotateVector)->Unit(benchmark::kMillisecond);
// The storage benchmarks use real time, because the work done on the store's thread does not show
// in the main thread's CPU time.
BENCHMARK(BM_StorageSetFromScript)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StorageSetThenGetFromScript)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
