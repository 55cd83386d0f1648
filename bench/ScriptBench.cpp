// Script host costs: an engine call from Lua with a small table, beside a raw Lua -> C call and a pure-Lua
// MessagePack round trip of the same table; and one frame's update of 1,000 behaviours.

#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"
#include "engine/script/ScriptEngine.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

using namespace korvanix;

namespace {

// This is the smallest possible C function: it only pushes its argument count, which serves as the
// baseline for a Lua -> C call.
int rawFunction(lua_State* L) {
    lua_pushinteger(L, lua_gettop(L));
    return 1;
}

struct Host {
    LogCapture quiet{true};
    EventLoop loop;
    script::ScriptEngine engine;
    Host() {
        // The echo function sends back only the payload's x field.
        engine.runtime().addFunction("bench", "echo", [](const script::BridgeCall& call) {
            return script::BridgeResult(call.payload.get("x"));
        });
        runUntilSettled(loop, engine.reset());
        // rawFunction is registered as a global after reset has settled.
        lua_register(engine.luaState(), "rawFunction", &rawFunction);
    }
    // Runs `body` `iterations` times inside Lua.
    void loopIn(const char* setup, const char* body, int64_t iterations) {
        // The setup runs again in the same chunk on every call, ahead of the loop of `body`.
        std::string code = std::string(setup) + "\nfor i = 1, " + std::to_string(iterations) + " do " + body + " end";
        runUntilSettled(loop, engine.runText(code, "=(bench)"));
    }
};

void runInLua(benchmark::State& state, const char* setup, const char* body) {
    Host host;
    constexpr int64_t kBatch = 10000;
    for (auto _ : state) host.loopIn(setup, body, kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    // kIsRate with kInvert turns calls per second into seconds per call.
    state.counters["ns_per_call"] =
        benchmark::Counter(double(state.iterations() * kBatch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The function is copied into a local in the setup, so each call skips the global lookup.
void BM_RawLuaToCCall(benchmark::State& state) { runInLua(state, "local f = rawFunction", "f(i)"); }
void BM_RawLuaToCCallWithNewTable(benchmark::State& state) {
    // This builds a new table on every call, the same table the engine-call and MessagePack
    // benchmarks pass, so the cost of building it can be set apart.
    runInLua(state, "local f = rawFunction", "f({x = i, y = 2, z = 3})");
}
void BM_EngineCallSmallTable(benchmark::State& state) {
    // 'bench.echo' is the function that Host registers under "bench" and "echo".
    runInLua(state, "local send = require('engine/_internal').sendMessage", "send('bench.echo', {x = i, y = 2, z = 3})");
}
void BM_MessagePackRoundTripInLua(benchmark::State& state) {
    runInLua(state, "local mp = require('engine/msgpack')", "mp.unpack(mp.pack({x = i, y = 2, z = 3}))");
}

// 1,000 behaviours, each moving a vector in update; one __update per iteration.
void BM_ThousandBehavioursUpdate(benchmark::State& state) {
    Host host;
    // Every handle shares one static token and takes its id from the payload, or from an empty
    // string if the payload has none.
    host.engine.runtime().addFunction("sceneobject", "findById", [&host](const script::BridgeCall& call) {
        static auto token = std::make_shared<int>(0);
        return script::BridgeResult(host.engine.runtime().makeObjectHandle(token, "sggroup", "sceneobject",
                                                                           call.payload.get("id").stringOr("")));
    });
    // The source holds the script's id, its name, its Lua code and one declared property, "node",
    // of type node.
    script::ScriptSource source{"bench0000001", "Mover",
                                "local Mover = Class.new(Behaviour)\n"
                                "Mover:addProperty('speed', Property.Number, 2)\n"
                                "function Mover:init() self.x = 0 end\n"
                                "function Mover:update(dt) self.x = self.x + self.speed * dt / 1000 end\n"
                                "return Mover\n",
                                Value::array({Value::object({{"name", "node"}, {"type", "node"}})})};
    // The script has to be created before instances of its id can be made.
    runUntilSettled(host.loop, host.engine.createScript(source));
    for (int i = 0; i < 1000; ++i) {
        const int id = host.engine.createInstance(source.id);
        // Each instance gets its own node value, "n0" to "n999", and then runs _init to
        // completion, so self.x exists before the first update.
        host.engine.injectValue(id, "node", Value::object({{"scriptName", "Mover"}, {"value", "n" + std::to_string(i)},
                                                            {"scriptId", double(id)}}));
        runUntilSettled(host.loop, host.engine.callMethod(id, "_init"));
    }
    // This record is the frame's timing input handed to every update hook in the timed loop.
    const Value record = Value::object(
        {{"timing", Value::object({{"deltaGameTime", 16.0}, {"deltaGameTimeSmooth", 16.0}})}});
    for (auto _ : state) {
        auto update = host.engine.callUpdateHooks(record);
        benchmark::DoNotOptimize(update);
    }
}

} // namespace

BENCHMARK(BM_RawLuaToCCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLuaToCCallWithNewTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineCallSmallTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagePackRoundTripInLua)->Unit(benchmark::kMillisecond);
// This is reported in microseconds, unlike the batched Lua benchmarks, because each iteration is a
// single update of all 1,000 behaviours.
BENCHMARK(BM_ThousandBehavioursUpdate)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
