// Feeds arbitrary bytes to both MessagePack decoders that script payloads meet: the engine's (Value::parseMsgpack)
// and the script library's engine/msgpack, run inside the script engine's sandboxed state. Findings: a crash, a
// hang, or a decoded engine value whose encoding does not survive decoding and encoding again.

#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"
#include "engine/script/ScriptEngine.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdlib>

using namespace korvanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LogCapture* quiet = new LogCapture(true);
    static EventLoop* loop = new EventLoop();
    static script::ScriptEngine* engine = [] {
        auto* e = new script::ScriptEngine(script::ScriptEngineOptions{size_t(256) << 20, 2.0});
        runUntilSettled(*loop, e->reset());
        return e;
    }();
    quiet->clear();
    try {
        // Encoding what was decoded, decoding that and encoding again gives the same bytes (a NaN compares unequal
        // to itself, so the values are compared through their encodings).
        Value value = Value::parseMsgpack(std::span<const uint8_t>(data, size));
        const std::vector<uint8_t> encoded = value.toMsgpack();
        if (Value::parseMsgpack(encoded).toMsgpack() != encoded) std::abort();
    } catch (const ValueError&) {
    }
    lua_State* L = engine->luaState();
    lua_getglobal(L, "require");
    lua_pushliteral(L, "engine/msgpack");
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::abort();
    lua_getfield(L, -1, "unpack");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_pcall(L, 1, 0, 0); // decoding errors are answers, not findings
    lua_settop(L, 0);
    return 0;
}
