/*
 * Tests the script engine through ScriptFixture. Scripts go in through run, runText, instance or
 * callMethod, runUntilSettled drives the event loop until the call settles, and the result comes
 * back as a Value to compare. Bridge functions added with runtime().addFunction return Deferred
 * promises or throw, so a test decides when and how an awaiting script resumes. The cases cover
 * the sandbox, error logging, conversion of tables to arrays or objects, modules and imports, time
 * and memory caps, promises and coroutines, reset, and buffer bounds.
 */
#include "ScriptFixture.h"

#include "engine/core/Promise.h"

#include <stdexcept>

namespace korvanix::script::testing {
namespace {

using ScriptEngineTest = ScriptFixture;

// Every way out of the sandbox, tried from a script: each is refused and the engine goes on.
TEST_F(ScriptEngineTest, SandboxRefusesEveryWayOut) {
    struct Case {
        const char* what;
        const char* code; // returns true when refused
    };
    // Each snippet yields true only when its route is closed, except the os clock case, which
    // checks that the harmless os functions are kept. The huge string asks string.rep for 1 << 40
    // bytes, far past the memory cap, so the call must fail inside pcall.
    const Case cases[] = {
        {"io library", "return io == nil"},
        {"os.execute", "return os.execute == nil and os.remove == nil and os.getenv == nil and os.exit == nil"},
        {"dofile/loadfile", "return dofile == nil and loadfile == nil"},
        {"C modules", "return package.loadlib == nil and package.cpath == nil and package.searchers == nil"},
        {"require of a system module", "return not pcall(require, 'io') and not pcall(require, 'socket')"},
        {"binary chunk", "local f, e = load('\\27Lua\\84\\0\\25\\147\\13\\10\\26\\10') return f == nil"},
        {"binary mode", "local f, e = load('return 1', 'x', 'b') return f == nil"},
        {"string.dump", "return string.dump == nil"},
        {"debug library", "return debug.getinfo == nil and debug.sethook == nil and debug.setupvalue == nil "
                          "and debug.getregistry == nil and type(debug.traceback) == 'function'"},
        {"setmetatable", "return not pcall(setmetatable, {}, {})"},
        {"load with a reader of binary text",
         "local parts = {'\\27Lua'} local i = 0 "
         "return load(function() i = i + 1 return parts[i] end) == nil"},
        {"os clock functions stay", "return type(os.time()) == 'number' and type(os.clock()) == 'number' "
                                    "and type(os.date('%Y')) == 'string'"},
        {"huge string", "return not pcall(string.rep, 'x', 1 << 40)"},
    };
    // All cases share one engine, so the final 1 + 1 shows that no refusal left the engine
    // unusable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.code), Value(true));
    }
    // Still working afterwards.
    EXPECT_EQ(run("return 1 + 1"), Value(2));
}

TEST_F(ScriptEngineTest, TextLoadStillWorksInsideTheSandbox) {
    EXPECT_EQ(run("local f = load('return 40 + 2') return f()"), Value(42));
    // The four-argument form is kept, and its env table serves as the chunk's globals, so x reads
    // 5 from env.
    EXPECT_EQ(run("local env = {x = 5} local f = load('return x', 'c', 't', env) return f()"), Value(5));
}

TEST_F(ScriptEngineTest, ErrorsEndOnlyTheirOwnCallAndAreLoggedOnce) {
    // A raising script settles with an empty Value rather than an error. The message is logged
    // exactly once, prefixed with "[LUA]: " and located by the chunk name "(test)" and its line.
    EXPECT_EQ(run("error('boom')"), Value());
    EXPECT_EQ(log.count("[LUA]: (test):1: boom"), 1u);
    EXPECT_EQ(run("local x = nil; return x.y"), Value());
    EXPECT_TRUE(log.contains("attempt to index a nil value"));
    EXPECT_EQ(run("return 'still here'"), Value("still here"));
    // print joins its arguments with tabs and logs them behind the same "[LUA]: " prefix.
    run("print('hello', 1, true)");
    EXPECT_TRUE(log.contains("[LUA]: hello\t1\ttrue"));
}

TEST_F(ScriptEngineTest, TablesBecomeArraysOnlyForKeysOneToN) {
    // A table becomes an array only when its keys are exactly 1 to n. A gap, a start above 1,
    // mixed string keys, or keys such as 0 or 1.5 turn it into an object with string keys.
    // Functions are dropped, so a table holding only functions becomes an empty object, while an
    // empty table becomes an empty array.
    const struct {
        const char* lua;
        const char* json;
    } cases[] = {
        {"{}", "[]"},
        {"{1, 2, 3}", "[1, 2, 3]"},
        {"{[1] = 'a', [3] = 'c'}", R"({"1": "a", "3": "c"})"},
        {"{[2] = 5}", R"({"2": 5})"},
        {"{x = 1, y = {2, 3}}", R"({"x": 1, "y": [2, 3]})"},
        {"{1, 2, x = 3}", R"({"1": 1, "2": 2, "x": 3})"},
        {"{[1.5] = true, [0] = false}", R"({"1.5": true, "0": false})"},
        {"{f = function() end}", "{}"},
        {"{f = function() end, n = 1}", R"({"n": 1})"},
        {"{{}, {a = {}}}", R"([[], {"a": []}])"},
    };
    for (const auto& c : cases) {
        EXPECT_SAME_ENTRIES(run(std::string("return ") + c.lua), Value::parseJson(c.json)) << c.lua;
    }
}

TEST_F(ScriptEngineTest, UnknownModulesFailInTheRequiringScriptOnly) {
    // pcall receives the bare message, with no script location in front of it.
    EXPECT_EQ(run("local ok, e = pcall(require, 'engine/nothing') return e"),
              Value("module not found: 'engine/nothing'"));
    // require of 'engine/class' returns the same table as the global Class.
    EXPECT_EQ(run("return require('engine/class') == Class"), Value(true));
    EXPECT_EQ(run("return require('engine/msgpack').unpack(require('engine/msgpack').pack({1, 2, x = 3})).x"),
              Value(3));
}

class ShortLimitsTest : public ScriptFixture {
protected:
    // The options are a 64 MiB cap (size_t(64) << 20 = 67108864 bytes) and a 0.2-second time
    // limit, which is the time the log message names.
    ShortLimitsTest() : ScriptFixture(ScriptEngineOptions{size_t(64) << 20, 0.2}) {}
};

TEST_F(ShortLimitsTest, AnEndlessLoopIsInterruptedWithTheScriptNamed) {
    // Each method loops forever. spinCaught repeats a pcall around an endless loop, so it can only
    // return if pcall cannot catch the interruption. The two coroutine methods check that the
    // limit also reaches loops inside coroutines and callers that ignore a failed resume.
    const int id = instance("a1b2c3d4e5f6", "Spinner",
                            "local S = Class.new(Behaviour)\n"
                            "function S:spin() while true do end end\n"
                            "function S:spinCaught() while true do pcall(function() while true do end end) end end\n"
                            "function S:spinInCoroutine() coroutine.wrap(function() while true do end end)() end\n"
                            "function S:spinAroundCoroutine()\n"
                            "  local co = coroutine.create(function() while true do end end)\n"
                            "  while true do coroutine.resume(co) end\n"
                            "end\n"
                            "return S\n");
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(id, "spin")), Value());
    EXPECT_TRUE(log.contains("Script 'Spinner' ran longer than 0.2 s and was interrupted"));
    // The log is cleared between calls, so each contains check sees only the message from the call
    // just made.
    log.clear();
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(id, "spinCaught")), Value());
    EXPECT_TRUE(log.contains("ran longer than"));
    // Loops inside coroutines, and callers that swallow the coroutine's failure, are interrupted as well.
    for (const char* method : {"spinInCoroutine", "spinAroundCoroutine"}) {
        log.clear();
        EXPECT_EQ(runUntilSettled(loop, engine.callMethod(id, method)), Value()) << method;
        EXPECT_TRUE(log.contains("Script 'Spinner' ran longer than 0.2 s and was interrupted")) << method;
    }
    // The engine still answers after four interrupted calls.
    EXPECT_EQ(run("return 7"), Value(7));
}

class SmallMemoryTest : public ScriptFixture {
protected:
    // The memory cap is the same 64 MiB, but the time limit is 60 seconds, so the endless
    // allocation is stopped by memory and not by time.
    SmallMemoryTest() : ScriptFixture(ScriptEngineOptions{size_t(64) << 20, 60}) {}
};

TEST_F(SmallMemoryTest, MemoryCapSurfacesAsALuaError) {
    // The loop would need far more than 64 MiB. The allocation failure is caught by pcall as an
    // ordinary Lua error, and afterwards t is dropped and collected so later code has room.
    EXPECT_EQ(run("local t = {} local ok, e = pcall(function() for i = 1, 1e9 do t[i] = {i, i, i} end end) "
                  "t = nil collectgarbage() return ok"),
              Value(false));
    EXPECT_LE(engine.memoryUsed(), size_t(64) << 20);
    EXPECT_EQ(run("return 'alive'"), Value("alive"));
}

TEST_F(ScriptEngineTest, ScriptLocationsShowTheLinesAsWritten) {
    const int id = instance("00aa11bb22cc", "Faulty",
                            "local F = Class.new(Behaviour)\nfunction F:go()\n  error('line three')\nend\nreturn F\n",
                            Value::array({Value::object({{"name", "speed"}, {"type", "number"}})}));
    runUntilSettled(loop, engine.callMethod(id, "go"));
    EXPECT_TRUE(log.contains("[LUA]: Faulty:3: line three")) << "lines are those of the script";
}

TEST_F(ScriptEngineTest, AwaitOnEnginePromisesResumesWithValueOrRaises) {
    std::vector<Deferred<Value>> pending;
    // Each call stores a new Deferred and returns its promise, so the test chooses when each await
    // resumes and with what.
    engine.runtime().addFunction("test", "later", [&](const BridgeCall&) {
        pending.emplace_back();
        return BridgeResult(pending.back().promise());
    });
    auto call = engine.runText(
        "local _internal = require('engine/_internal')\n"
        "local v = await(_internal.sendMessageAsync('test.later'))\n"
        "local ok, e = pcall(await, _internal.sendMessageAsync('test.later'))\n"
        "return {v = v, ok = ok, e = e}\n",
        "=(await)");
    // runText returns as soon as the first await suspends the script, leaving one pending call and
    // one suspended thread.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(engine.suspendedThreadCount(), 1u);
    pending[0].resolve(Value(41));
    // Resolving with 41 resumes the script, which then makes the second call; the loop runs until
    // that call shows up in pending.
    loop.runUntil([&] { return pending.size() == 2; }, 100);
    ASSERT_EQ(pending.size(), 2u);
    // A rejection carrying a runtime_error reaches Lua as an error whose value is the exception's
    // message, and the script's pcall catches it.
    pending[1].reject(std::make_exception_ptr(std::runtime_error("no luck")));
    Value result = runUntilSettled(loop, call);
    EXPECT_EQ(result.get("v"), Value(41));
    EXPECT_EQ(result.get("ok"), Value(false));
    EXPECT_EQ(result.get("e"), Value("no luck"));
    EXPECT_EQ(engine.suspendedThreadCount(), 0u);
}

TEST_F(ScriptEngineTest, AnEngineThrowResumesLuaWithNil) {
    // An exception thrown by a bridge function does not raise in Lua: sendMessage returns nil and
    // the message is logged. Unknown libraries and unknown functions are handled the same way,
    // each with its own log line.
    engine.runtime().addFunction("test", "fail", [](const BridgeCall&) -> BridgeResult {
        throw std::runtime_error("engine side broke");
    });
    EXPECT_EQ(run("local v = require('engine/_internal').sendMessage('test.fail', {}) return v == nil"), Value(true));
    EXPECT_TRUE(log.contains("Error calling 'test.fail' from Lua: engine side broke"));
    EXPECT_EQ(run("return require('engine/_internal').sendMessage('nolib.x') == nil"), Value(true));
    EXPECT_TRUE(log.contains("Unknown lib: nolib"));
    EXPECT_EQ(run("return require('engine/_internal').sendMessage('test.nothing') == nil"), Value(true));
    EXPECT_TRUE(log.contains("Unknown func nothing in lib test"));
}

TEST_F(ScriptEngineTest, ResetDropsPendingPromisesAndListeners) {
    Deferred<Value> later;
    engine.runtime().addFunction("test", "later", [&](const BridgeCall&) { return BridgeResult(later.promise()); });
    auto waiting = engine.runText("return await(require('engine/_internal').sendMessageAsync('test.later'))", "=(w)");
    run("require('engine/events').on('keydown', function() print('old listener') end)");
    EXPECT_EQ(engine.pendingEnginePromiseCount(), 1u);
    EXPECT_EQ(engine.eventListenerCount(), 5u + 1u); // the key and pointer state's five and ours
    // Reset drops the pending engine promise and every listener, the state's own ones included.
    runUntilSettled(loop, engine.reset());
    EXPECT_EQ(engine.pendingEnginePromiseCount(), 0u);
    EXPECT_TRUE(waiting.isAbandoned()) << "a call waiting in the old state never finishes";
    // Resolving the old Deferred after reset must reach nothing; the short loop run gives any
    // leftover callback a chance to fire.
    later.resolve(Value(1));
    loop.runUntil([] { return false; }, 10);
    engine.pushEvent(Value::object({{"type", "keydown"}, {"code", "KeyA"}}));
    EXPECT_FALSE(log.contains("old listener"));
    // The new state tracks keys again after reset, so its own listeners saw the pushed KeyA event.
    EXPECT_EQ(run("return require('engine/keys').isPressed('KeyA')"), Value(true));
}

TEST_F(ScriptEngineTest, PromisesChainAndReportUncaughtRejections) {
    // p resolves 2, and the chain turns it into 20 for log. An executor that raises rejects r with
    // the raised message, with no position at level 0. Promise.all of two resolved promises gives
    // {1, 2}, and of an empty list gives nil. The last rejection has no handler.
    Value result = run(
        "local log = {}\n"
        "local p = Promise.new(function(resolve) resolve(2) end)\n"
        "local q = p:next(function(v) return v * 10 end):next(function(v) log[#log+1] = v end)\n"
        "local r = Promise.new(function() error('executor raised', 0) end)\n"
        "local ok, e = pcall(await, r)\n"
        "await(q)\n"
        "local all = await(Promise.all({Promise.resolve(1), Promise.resolve(2)}))\n"
        "local empty = await(Promise.all({}))\n"
        "Promise.reject('nobody listens')\n"
        "return {log = log[1], ok = ok, e = e, all = all, empty = empty == nil}\n");
    EXPECT_EQ(result.get("log"), Value(20));
    EXPECT_EQ(result.get("ok"), Value(false));
    EXPECT_EQ(result.get("e"), Value("executor raised"));
    EXPECT_EQ(result.get("all"), Value::array({Value(1), Value(2)}));
    EXPECT_EQ(result.get("empty"), Value(true));
    // The uncaught rejection is looked for only after a further run has driven the loop.
    run("return 0");
    EXPECT_TRUE(log.contains("Uncaught rejection! -> nobody listens"));
}

TEST_F(ScriptEngineTest, CoroutinesMayAwaitInside) {
    Deferred<Value> later;
    engine.runtime().addFunction("test", "later", [&](const BridgeCall&) { return BridgeResult(later.promise()); });
    // await works inside a wrapped coroutine: with a = 1 and v = 10 the yield hands 11 to first,
    // then co(5) resumes with b = 5 and returns 10.
    auto call = engine.runText(
        "local co = coroutine.wrap(function(a)\n"
        "  local v = await(require('engine/_internal').sendMessageAsync('test.later'))\n"
        "  local b = coroutine.yield(a + v)\n"
        "  return b * 2\n"
        "end)\n"
        "local first = co(1)\n"
        "return {first = first, second = co(5)}\n",
        "=(co)");
    // The promise is resolved before the loop runs, and runUntilSettled then carries the script
    // through both coroutine steps.
    later.resolve(Value(10));
    Value result = runUntilSettled(loop, call);
    EXPECT_EQ(result.get("first"), Value(11));
    EXPECT_EQ(result.get("second"), Value(10));
}

TEST_F(ScriptEngineTest, ImportsResolveOncePerKeyAndSkipComments) {
    std::vector<std::string> resolved;
    // The resolver records each request as "from>path". "missing" resolves to nullopt, which
    // import reports as a module that was not found.
    engine.setImportResolver([&](const std::string& from, const std::string& path)
                                 -> Promise<std::optional<ScriptSource>> {
        resolved.push_back(from + ">" + path);
        if (path == "missing") return Promise<std::optional<ScriptSource>>::resolved(std::nullopt);
        return Promise<std::optional<ScriptSource>>::resolved(
            ScriptSource{"1ib000000001", "MathLib", "return { twice = function(x) return 2 * x end }", Value::array()});
    });
    // The import on the commented line must never reach the resolver.
    const std::string code = "local lib = import('lib/math')\n"
                             "-- local other = import('commented/out')\n"
                             "local S = Class.new(Behaviour)\n"
                             "function S:value() return lib.twice(21) end\n"
                             "function S:missing() return import('missing') end\n"
                             "return S\n";
    const int a = instance("aaaaaaaaaaaa", "A", code);
    const int b = instance("aaaaaaaaaaaa", "A", code); // registered again: the same key loads once
    // The second instance with the same key adds no request, so the resolver has seen only one.
    EXPECT_EQ(resolved, std::vector<std::string>({"aaaaaaaaaaaa>lib/math"}));
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(a, "value")), Value(42));
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(b, "value")), Value(42));
    instance("bbbbbbbbbbbb", "B", code);
    EXPECT_EQ(resolved.size(), 2u) << "the same path from another item resolves separately";
    runUntilSettled(loop, engine.callMethod(a, "missing"));
    // The not-found message names the module as "#key#path", so the requesting item's key is part
    // of it.
    EXPECT_TRUE(log.contains("module not found: '#aaaaaaaaaaaa#missing'"));
}

TEST_F(ScriptEngineTest, BuffersAreBoundsChecked) {
    std::vector<float> seen;
    // The first buffer's floats are copied, so the test can see exactly what crossed the bridge.
    engine.runtime().addFunction("test", "floats", [&](const BridgeCall& call) {
        if (!call.buffers.empty()) seen.assign(call.buffers[0].floats.begin(), call.buffers[0].floats.end());
        return BridgeResult();
    });
    // The nil in the float list arrives as 0.0. Writing past the buffer, sending it after its len
    // was set to 99, peeking outside its range, and a native freeBuffer call with 1 after the free
    // must each fail inside pcall.
    Value result = run(
        "local _internal = require('engine/_internal')\n"
        "local b = _internal.createFloatArrayBuffer({1.5, 2.5, nil, 4})\n"
        "_internal.sendMessage('test.floats', nil, {b})\n"
        "local over = pcall(_internal.writeFloat, b, 1)\n"
        "b.len = 99\n"
        "local lying = pcall(_internal.sendMessage, 'test.floats', nil, {b})\n"
        "local peek = pcall(_internal.peekString, b, 10, 100)\n"
        "_internal.freeBuffer(b)\n"
        "local twice = pcall(require('engine/_native').freeBuffer, 1)\n"
        "return {over = over, lying = lying, peek = peek, twice = twice}\n");
    EXPECT_EQ(seen, std::vector<float>({1.5f, 2.5f, 0.0f, 4.0f}));
    EXPECT_SAME_ENTRIES(result, Value::object({{"over", false}, {"lying", false}, {"peek", false}, {"twice", false}}));
}

} // namespace
} // namespace korvanix::script::testing
