/*
 * Hosts the game's Lua scripts in a single state whose allocator counts memory against a
 * configured limit, with a reduced standard library and its own `require`, `load` and `print`.
 * Script calls run in Lua threads tracked by id in mThreads: startThread creates one, resumeThread
 * runs it until it returns, fails or yields the await marker, and finishThread resolves its
 * promise. Once the outermost call has returned, afterCall drains queued work (woken threads, the
 * promise queue and release messages). Lua reaches the host through the "engine/_native" module,
 * whose engineCall forwards to mRuntime and returns asynchronous results as handles later
 * delivered to the `__promise` hook. Script items are wrapped by prepareScript with their imports
 * resolved ahead for `require`; each instance gets its own environment over the globals, and
 * mGeneration changes whenever the state is replaced so late work can tell the old state is gone.
 */
#include "engine/script/ScriptEngine.h"

#include "engine/core/ErrorText.h"
#include "engine/core/Logger.h"
#include "engine/script/LuaLibrary.h"
#include "engine/script/LuaValue.h"
#include "engine/script/ScriptText.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace korvanix::script {

namespace {

// The value a thread yields to the engine when it waits in `await`.
char kAwaitMarker = 0;

// loadImports stops once its depth passes this; createScript starts at depth 1, so an item's own
// imports are scanned at depth 1, their imports at 2, and a scan at depth 33 returns without
// loading anything.
constexpr int kMaxImportDepth = 32;
// 256 << 20 bytes, i.e. 268435456; createBuffer checks a requested size against it before any
// memory is allocated.
constexpr size_t kMaxBufferSize = size_t(256) << 20;
// Maximum number of passes through afterCall's loop per drain. Each pass handles one promise-queue
// request, one ready thread or one batch of releases, so threads that keep waking each other
// cannot keep a drain running forever; work left over waits for the next afterCall.
constexpr int kDrainBudget = 100000;

// Built on first use from embeddedLuaLibrary and keyed by module name; both findModule and
// resetScriptEngineState look modules up here.
const std::unordered_map<std::string_view, std::string_view>& libraryTexts() {
    static const std::unordered_map<std::string_view, std::string_view> texts = [] {
        std::unordered_map<std::string_view, std::string_view> map;
        for (const auto& [name, text] : embeddedLuaLibrary()) map.emplace(name, text);
        return map;
    }();
    return texts;
}

// Turns every newline or carriage return into a space, so the item id written after "-- " stays
// one Lua comment line and prepareScript's count of prelude lines stays exact.
std::string oneLine(std::string_view text) {
    std::string out;
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

} // namespace

// The C functions the state offers: the module "engine/_native", `require`, `load` and `print`. None of them may
// raise a Lua error while a C++ object with a destructor is alive in its frame: they raise only from their own
// frames, after the C++ work of a ScriptEngine member has finished.
struct Natives {
    // ScriptEngine::engineCall leaves its error message on top and returns -1; the raise happens
    // here, after that member's strings and vectors have been destroyed.
    static int engineCall(lua_State* L) {
        ScriptEngine* e = ScriptEngine::of(L);
        const int n = e->engineCall(L);
        if (n < 0) return lua_error(L);
        return n;
    }

    // spawn(fn, ...): runs fn(...) at once in a thread of its own; true when it ran to its end.
    static int spawn(lua_State* L) {
        // The function and its arguments are moved to the main state, because startThread builds
        // the new thread from the top of mL's stack.
        luaL_checktype(L, 1, LUA_TFUNCTION);
        ScriptEngine* e = ScriptEngine::of(L);
        const int nargs = lua_gettop(L) - 1;
        // Room in mL for the function and its nargs arguments plus the thread that startThread
        // creates there.
        if (!lua_checkstack(e->mL, nargs + 4)) return luaL_error(L, "spawn: too many arguments");
        // Moving the values may grow mL's stack; lifting the cap keeps that growth from being
        // refused by the allocator.
        e->mAllowOverCap = true;
        lua_xmove(L, e->mL, nargs + 1);
        e->mAllowOverCap = false;
        bool finished = false;
        // The thread inherits the current owner and is resumed at once with L as the resuming
        // state. `finished` is set only when it ends during this first resume; a thread that
        // awaits leaves it false.
        e->startThread(nargs, e->mCurrentOwner, "promise", L, &finished);
        lua_pushboolean(L, finished);
        return 1;
    }

    // The innermost running host thread's id, or nil when no tracked thread is running (for
    // example during a pcallSync call).
    static int currentThread(lua_State* L) {
        ScriptEngine* e = ScriptEngine::of(L);
        if (e->mRunning.empty()) {
            lua_pushnil(L);
        } else {
            lua_pushinteger(L, e->mRunning.back());
        }
        return 1;
    }

    // Only the first wake counts until resumeThread clears the flag again. A thread already
    // suspended is queued at once; one still running is queued by resumeThread when it yields the
    // await marker. Unknown ids are ignored.
    static int wake(lua_State* L) {
        ScriptEngine* e = ScriptEngine::of(L);
        const lua_Integer id = luaL_checkinteger(L, 1);
        auto it = e->mThreads.find(static_cast<int>(id));
        if (it != e->mThreads.end() && !it->second.woken) {
            it->second.woken = true;
            if (it->second.suspended) e->mReady.push_back(it->first);
        }
        return 0;
    }

    // Returns the previous owner so Lua can restore it; an omitted argument sets owner 0.
    // resumeThread stores the owner current when the thread yields or returns on the thread
    // record, so a change made inside a thread carries over to its later resumes.
    static int setOwner(lua_State* L) {
        ScriptEngine* e = ScriptEngine::of(L);
        const lua_Integer id = luaL_optinteger(L, 1, 0);
        lua_pushinteger(L, e->mCurrentOwner);
        e->mCurrentOwner = static_cast<int>(id);
        return 1;
    }

    static int owner(lua_State* L) {
        lua_pushinteger(L, ScriptEngine::of(L)->mCurrentOwner);
        return 1;
    }

    // Only sets a flag: afterCall later runs `__promiseQueue` once, however many requests arrived
    // before the drain.
    static int requestQueue(lua_State* L) {
        ScriptEngine::of(L)->mQueueRequested = true;
        return 0;
    }

    // queueRelease(target, payload): an engine call delivered at the next safe point (for finalisers).
    static int queueRelease(lua_State* L) {
        ScriptEngine* e = ScriptEngine::of(L);
        // A non-string target is dropped without raising an error.
        if (lua_type(L, 1) != LUA_TSTRING) return 0;
        e->queueReleaseFrom(L);
        return 0;
    }

    // Size is in bytes; kind 0 holds bytes and kind 1 floats (4 bytes each). For example
    // createBuffer(16, 1) gives 16 zeroed bytes, that is 4 float slots for pokeFloat.
    static int createBuffer(lua_State* L) {
        ScriptEngine* e = ScriptEngine::of(L);
        const lua_Integer size = luaL_checkinteger(L, 1);
        const lua_Integer kind = luaL_optinteger(L, 2, 0);
        if (size < 0 || static_cast<size_t>(size) > kMaxBufferSize) return luaL_error(L, "buffer too large");
        if (kind != 0 && kind != 1) return luaL_error(L, "unknown buffer kind");
        const lua_Integer id = e->newBuffer(static_cast<size_t>(size), static_cast<int>(kind));
        lua_pushinteger(L, id);
        return 1;
    }

    // Freeing an id that is unknown or already freed raises an error.
    static int freeBuffer(lua_State* L) {
        ScriptEngine* e = ScriptEngine::of(L);
        const lua_Integer id = luaL_checkinteger(L, 1);
        if (!e->mBuffers.erase(id)) return luaL_error(L, "Attempted to free unknown buffer pointer");
        return 0;
    }

    // pokeByte(id, index, value), pokeFloat(id, index, value): index counts elements from 0.
    static int poke(lua_State* L, bool isFloat) {
        ScriptEngine* e = ScriptEngine::of(L);
        const lua_Integer id = luaL_checkinteger(L, 1);
        const lua_Integer index = luaL_checkinteger(L, 2);
        const lua_Number value = luaL_checknumber(L, 3);
        auto it = e->mBuffers.find(id);
        if (it == e->mBuffers.end()) return luaL_error(L, "unknown buffer");
        const size_t width = isFloat ? 4 : 1;
        const size_t count = it->second.bytes.size() / width;
        if (index < 0 || static_cast<size_t>(index) >= count) return luaL_error(L, "buffer index out of range");
        uint8_t* at = it->second.bytes.data() + static_cast<size_t>(index) * width;
        if (isFloat) {
            const float f = static_cast<float>(value);
            std::memcpy(at, &f, 4);
        } else {
            *at = static_cast<uint8_t>(static_cast<lua_Integer>(value) & 0xff);
        }
        return 0;
    }
    static int pokeByte(lua_State* L) { return poke(L, false); }
    static int pokeFloat(lua_State* L) { return poke(L, true); }

    // Offset and length are in bytes, whatever the buffer's kind. The bound is written as len >
    // size - offset so that offset + len cannot overflow: with size 8 and offset 6, len 2 passes
    // and len 3 fails.
    static int peekString(lua_State* L) {
        ScriptEngine* e = ScriptEngine::of(L);
        const lua_Integer id = luaL_checkinteger(L, 1);
        const lua_Integer offset = luaL_checkinteger(L, 2);
        const lua_Integer len = luaL_checkinteger(L, 3);
        auto it = e->mBuffers.find(id);
        if (it == e->mBuffers.end()) return luaL_error(L, "unknown buffer");
        const auto size = static_cast<lua_Integer>(it->second.bytes.size());
        if (offset < 0 || len < 0 || offset > size || len > size - offset) {
            return luaL_error(L, "buffer range out of bounds");
        }
        lua_pushlstring(L, reinterpret_cast<const char*>(it->second.bytes.data()) + offset, static_cast<size_t>(len));
        return 1;
    }

    // Joins the arguments with tabs, each converted by luaL_tolstring (so __tostring and __name
    // are used), and hands the text to printText, which logs it with corrected script locations.
    static int print(lua_State* L) {
        const int n = lua_gettop(L);
        luaL_Buffer b;
        luaL_buffinit(L, &b);
        for (int i = 1; i <= n; ++i) {
            if (i > 1) luaL_addchar(&b, '\t');
            luaL_tolstring(L, i, nullptr);
            luaL_addvalue(&b);
        }
        luaL_pushresult(&b);
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        ScriptEngine::of(L)->printText(text, len);
        return 0;
    }

    // Stack slot 1 holds the name and slot 2 the loaded-modules table. A truthy cached entry is
    // returned without loading; a module cached as false or nil is loaded again.
    static int require(lua_State* L) {
        luaL_checkstring(L, 1);
        lua_settop(L, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE); // 2
        lua_pushvalue(L, 1);
        lua_rawget(L, 2); // 3
        if (lua_toboolean(L, 3)) return 1;
        lua_pop(L, 1);
        ScriptEngine* e = ScriptEngine::of(L);
        // Status 1 means no module of that name (nothing pushed), 2 a compile error with its
        // message on top, 0 the compiled chunk on top.
        const int status = e->loadModule(L); // pushes the chunk, or an error message
        if (status == 1) return luaL_error(L, "module not found: '%s'", lua_tostring(L, 1));
        if (status == 2) return luaL_error(L, "error loading module '%s': %s", lua_tostring(L, 1), lua_tostring(L, -1));
        lua_pushvalue(L, 1);
        // The chunk is called with its name as its only argument; a failure is raised again with
        // the module name prefixed, and an error object that is not a string is reported by its
        // type name.
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
            const char* msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : luaL_typename(L, -1);
            return luaL_error(L, "error running module '%s': %s", lua_tostring(L, 1), msg);
        }
        // A non-nil result becomes the cached module.
        if (!lua_isnil(L, -1)) {
            lua_pushvalue(L, 1);
            lua_pushvalue(L, -2);
            lua_rawset(L, 2);
        }
        // Read back so that a module which stored itself in package.loaded and returned nil keeps
        // its own entry; when nothing was stored, true is cached and returned, so the next require
        // returns true without running the chunk again.
        lua_pushvalue(L, 1);
        lua_rawget(L, 2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_pushboolean(L, 1);
            lua_pushvalue(L, 1);
            lua_pushboolean(L, 1);
            lua_rawset(L, 2);
        }
        return 1;
    }

    // load(chunk [, chunkname [, mode [, env]]]): text chunks only.
    static const char* readPieces(lua_State* L, void*, size_t* size) {
        luaL_checkstack(L, 2, "too many nested functions");
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            *size = 0;
            return nullptr;
        }
        if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
        lua_replace(L, 5);
        return lua_tolstring(L, 5, size);
    }
    // Returns fail plus a message instead of raising. The mode must allow text; binary chunks are
    // never accepted, because "t" is always passed to the loader. A string chunk is named after
    // itself by default, a reader function "=(load)".
    static int load(lua_State* L) {
        size_t len = 0;
        const char* s = lua_tolstring(L, 1, &len);
        const char* mode = luaL_optstring(L, 3, "bt");
        // Tested with lua_isnone, so an explicit nil fourth argument still becomes the chunk's
        // environment, as in standard load.
        const int env = !lua_isnone(L, 4) ? 4 : 0;
        if (std::strchr(mode, 't') == nullptr) {
            luaL_pushfail(L);
            lua_pushliteral(L, "attempt to load a text chunk (only text chunks are allowed)");
            return 2;
        }
        int status;
        if (s != nullptr) {
            const char* chunkname = luaL_optstring(L, 2, s);
            status = luaL_loadbufferx(L, s, len, chunkname, "t");
        } else {
            const char* chunkname = luaL_optstring(L, 2, "=(load)");
            luaL_checktype(L, 1, LUA_TFUNCTION);
            // Makes slot 5 exist for readPieces to store its current piece.
            lua_settop(L, 5);
            status = lua_load(L, readPieces, nullptr, chunkname, "t");
        }
        if (status == LUA_OK) {
            if (env != 0) {
                lua_pushvalue(L, env);
                // The environment becomes the chunk's first upvalue; if the chunk has none, the
                // pushed value is popped instead.
                if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
            }
            return 1;
        }
        luaL_pushfail(L);
        lua_insert(L, -2);
        return 2;
    }
};

// ------------------------------------------------------------------------------------------------------------------

ScriptEngine::ScriptEngine(ScriptEngineOptions options) : mOptions(options) { registerCoreLibraries(); }

// The bridge libraries of the script host itself: console, events, tools.
void ScriptEngine::registerCoreLibraries() {
    // The "text" field of the payload, or "" when it is missing. Only the warning and error
    // handlers pass the text through correctScriptLocs.
    auto text = [](const BridgeCall& call) { return call.payload.get("text").stringOr(""); };
    mRuntime.addFunction("console", "log", [text](const BridgeCall& call) {
        logInfo("{}", text(call));
        return BridgeResult();
    });
    mRuntime.addFunction("console", "debug", [text](const BridgeCall& call) {
        logDebug("{}", text(call));
        return BridgeResult();
    });
    mRuntime.addFunction("console", "warning", [this, text](const BridgeCall& call) {
        logWarn("[LUA]: {}", correctScriptLocs(text(call)));
        return BridgeResult();
    });
    mRuntime.addFunction("console", "error", [this, text](const BridgeCall& call) {
        logError("[LUA]: {}", correctScriptLocs(text(call)));
        return BridgeResult();
    });
    // A behaviour's callback failed (its failure line is printed by the behaviour): the traceback reaches the log
    // once per distinct failure of a state, and the failure sink (the error panel) every time.
    mRuntime.addFunction("console", "reportFailure", [this](const BridgeCall& call) {
        const std::string script = call.payload.get("script").stringOr("");
        const std::string callback = call.payload.get("callback").stringOr("");
        const std::string message = correctScriptLocs(call.payload.get("message").stringOr(""));
        const std::string traceback = correctScriptLocs(call.payload.get("traceback").stringOr(""));
        // The key joins script, callback and message with newlines, so a repeated failure logs its
        // traceback only the first time, and only when the traceback is non-empty; reset clears
        // the set.
        if (mReportedFailures.insert(script + '\n' + callback + '\n' + message).second && !traceback.empty())
            logInfo("[LUA]: {}:{}() {}", script, callback, traceback);
        if (mFailureSink)
            mFailureSink(Value::object(
                {{"script", script}, {"callback", callback}, {"message", message}, {"traceback", traceback}}));
        return BridgeResult();
    });
    mRuntime.addFunction("tools", "inspect", [text](const BridgeCall& call) {
        logInfo("{}", text(call));
        return BridgeResult();
    });
    // Builds the handler for "on" and "once". A listener is added only with a non-empty eventtype
    // and a numeric id, and is tied to the calling script's id.
    auto listen = [this](bool once) {
        return [this, once](const BridgeCall& call) {
            const std::string type = call.payload.get("eventtype").stringOr("");
            const Value& id = call.payload.get("id");
            if (!type.empty() && id.isNumber()) addEventListener(type, id.asInt(), once, call.scriptId);
            return BridgeResult();
        };
    };
    mRuntime.addFunction("events", "on", listen(false));
    mRuntime.addFunction("events", "once", listen(true));
    // Removes every listener of that type registered by the calling script, not a single listener
    // id.
    mRuntime.addFunction("events", "off", [this](const BridgeCall& call) {
        removeEventListener(call.payload.get("eventtype").stringOr(""), call.scriptId);
        return BridgeResult();
    });
    mRuntime.addFunction("events", "emitExternal", [this](const BridgeCall& call) {
        // Dropped when no external sink is set.
        if (mExternalEventSink) mExternalEventSink(call.payload.get("eventtype").stringOr(""), call.payload.get("value"));
        return BridgeResult();
    });
}

// Closing the state also clears every tracked thread, so their promises are never resolved.
ScriptEngine::~ScriptEngine() { closeState(); }

// openState stores the engine pointer in the main state's extra space; threads created from it
// start with a copy of that space, so the lookup also works inside coroutines and host threads.
ScriptEngine* ScriptEngine::of(lua_State* L) { return *static_cast<ScriptEngine**>(lua_getextraspace(L)); }

// Lua passes a type tag rather than a size in osize when ptr is null, hence old = 0. Growth that
// would push mMemoryUsed past memoryLimitBytes is refused unless mAllowOverCap is set, and a
// refusal surfaces in Lua as a memory error. Example: limit 1000, used 990, growing a block from
// 16 to 32 bytes needs 1006, so it is refused; shrinking 32 to 16 is always allowed and leaves
// 974. A failed realloc leaves the count unchanged.
void* ScriptEngine::allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* self = static_cast<ScriptEngine*>(ud);
    const size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        self->mMemoryUsed -= old;
        return nullptr;
    }
    if (nsize > old && !self->mAllowOverCap && self->mMemoryUsed + (nsize - old) > self->mOptions.memoryLimitBytes) {
        return nullptr;
    }
    void* out = std::realloc(ptr, nsize);
    if (!out) return nullptr;
    self->mMemoryUsed = self->mMemoryUsed - old + nsize;
    return out;
}

// The limit is formatted with {:g}, so 2.5 reads "2.5" and 3.0 reads "3".
void ScriptEngine::buildInterruptMessage() {
    mInterruptMessage = "Script " + ownerName(mCurrentOwner) + " ran longer than " +
                        fmt::format("{:g}", mOptions.callTimeLimitSeconds) + " s and was interrupted";
}

// Armed only once a call has run past its limit (a hook set for good would make every instruction pay for it).
void ScriptEngine::countHook(lua_State* L, lua_Debug*) {
    // The hook removes itself when no call is active or no interrupt is pending, which happens
    // when it fires after leaveCall or enterCall cleared the flag.
    ScriptEngine* self = of(L);
    if (!self || self->mDepth == 0 || !self->mInterruptRequested.load(std::memory_order_relaxed)) {
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    // The message is built here, on the first firing, rather than in onCallTimeout, because
    // building strings is not allowed in the signal handler.
    if (!self->mInterrupting) {
        self->mInterrupting = true;
        self->buildInterruptMessage();
    }
    // Keeps raising, from every instruction on, until control is back with the engine: a pcall in a loop cannot
    // swallow the interruption.
    lua_pushstring(L, self->mInterruptMessage.c_str());
    lua_error(L);
}

// Runs in the watchdog's signal handler, on the thread running the call: only async-signal-safe work.
void ScriptEngine::onCallTimeout(void* engine) {
    // Does only two things: sets the flag and installs the count hook on whichever state is
    // currently running Lua.
    auto* self = static_cast<ScriptEngine*>(engine);
    self->mInterruptRequested.store(true, std::memory_order_relaxed);
    if (lua_State* L = self->mActiveState.load(std::memory_order_relaxed)) {
        lua_sethook(L, &ScriptEngine::countHook, LUA_MASKCOUNT, 1);
    }
}

// coroutine.resume that keeps track of the state running Lua, so that an endless loop inside a coroutine is
// interrupted too; once interrupted, the resuming state goes on raising after the coroutine returns.
int ScriptEngine::trackedResume(lua_State* L) {
    // Upvalue 1 is the original coroutine.resume. A non-thread argument yields null here and is
    // left to the original function to reject.
    ScriptEngine* self = of(L);
    lua_State* co = lua_tothread(L, 1);
    lua_State* previous = self->mActiveState.load(std::memory_order_relaxed);
    if (co) {
        // The coroutine becomes the active state, so a timeout during its run hooks the coroutine
        // itself; if an interruption is already pending it is hooked at once.
        self->mActiveState.store(co, std::memory_order_relaxed);
        if (self->mInterruptRequested.load(std::memory_order_relaxed)) {
            lua_sethook(co, &ScriptEngine::countHook, LUA_MASKCOUNT, 1);
        }
    }
    // Puts the original resume below the arguments so the pcall calls it with all of them.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    self->mActiveState.store(previous, std::memory_order_relaxed);
    // After the coroutine returns, the resuming state is hooked again so the interruption
    // continues in the caller.
    if (self->mInterruptRequested.load(std::memory_order_relaxed)) {
        lua_sethook(L, &ScriptEngine::countHook, LUA_MASKCOUNT, 1);
    }
    if (status != LUA_OK) return lua_error(L);
    // Passes on everything the original resume returned: true or false followed by its values.
    return lua_gettop(L);
}

std::string ScriptEngine::ownerName(int owner) const {
    // An instance owner is named by its script; otherwise the label of the outermost running host
    // thread is used (front, not back), for example "'hook __event'"; with no thread,
    // "'(engine)'".
    auto it = mInstances.find(owner);
    if (it != mInstances.end()) return "'" + it->second.name + "'";
    if (!mRunning.empty()) {
        auto thread = mThreads.find(mRunning.front());
        if (thread != mThreads.end()) return "'" + thread->second.label + "'";
    }
    return "'(engine)'";
}

void ScriptEngine::openState() {
    // The allocator receives this engine, so every allocation of the state counts against its
    // limit.
    mL = lua_newstate(&ScriptEngine::allocate, this);
    if (!mL) throw std::runtime_error("Script engine could not create a state!");
    *static_cast<ScriptEngine**>(lua_getextraspace(mL)) = this;
    // Building the sandbox and the natives is allowed past the memory cap so the state is never
    // left half set up.
    mAllowOverCap = true;
    installSandbox();
    installNatives();
    mAllowOverCap = false;
}

void ScriptEngine::installSandbox() {
    lua_State* L = mL;
    // luaL_requiref with global set leaves each library's table on the stack; the six tables are
    // popped together below.
    luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
    luaL_requiref(L, LUA_COLIBNAME, luaopen_coroutine, 1);
    // The coroutine table is on top here; its resume is wrapped by trackedResume with the original
    // as upvalue.
    lua_getfield(L, -1, "resume");
    lua_pushcclosure(L, &ScriptEngine::trackedResume, 1);
    lua_setfield(L, -2, "resume");
    luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
    luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
    luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 1);
    lua_pop(L, 6);

    // os: the clock and date functions only.
    luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
    lua_newtable(L);
    for (const char* name : {"time", "clock", "date", "difftime"}) {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    // Drops the full os table, leaving the reduced one, which then replaces both the global and
    // the package.loaded entry, so require("os") also returns the reduced table.
    lua_remove(L, -2);
    lua_pushvalue(L, -1);
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_insert(L, -2);
    lua_setfield(L, -2, LUA_OSLIBNAME);
    lua_pop(L, 1);

    // debug: traceback only.
    luaL_requiref(L, LUA_DBLIBNAME, luaopen_debug, 0);
    lua_newtable(L);
    lua_getfield(L, -2, "traceback");
    lua_setfield(L, -2, "traceback");
    lua_remove(L, -2);
    lua_pushvalue(L, -1);
    lua_setglobal(L, LUA_DBLIBNAME);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_insert(L, -2);
    lua_setfield(L, -2, LUA_DBLIBNAME);
    lua_pop(L, 1);

    // No binary chunks: string.dump goes, load reads text only; no files.
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, &Natives::load);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, &Natives::print);
    lua_setglobal(L, "print");
    lua_pushcfunction(L, &Natives::require);
    lua_setglobal(L, "require");
    // `package` holds only the loaded modules: no searchers, paths or loadlib.
    lua_newtable(L);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_setfield(L, -2, "loaded");
    lua_setglobal(L, "package");
}

void ScriptEngine::installNatives() {
    lua_State* L = mL;
    // The natives are reachable only through require("engine/_native"); no global is set for them.
    static const luaL_Reg functions[] = {
        {"engineCall", &Natives::engineCall},   {"spawn", &Natives::spawn},
        {"currentThread", &Natives::currentThread}, {"wake", &Natives::wake},
        {"setOwner", &Natives::setOwner},       {"owner", &Natives::owner},
        {"requestQueue", &Natives::requestQueue}, {"queueRelease", &Natives::queueRelease},
        {"createBuffer", &Natives::createBuffer}, {"freeBuffer", &Natives::freeBuffer},
        {"pokeByte", &Natives::pokeByte},       {"pokeFloat", &Natives::pokeFloat},
        {"peekString", &Natives::peekString},   {nullptr, nullptr}};
    luaL_newlib(L, functions);
    // AWAIT is a light userdata whose address resumeThread compares against the first yielded
    // value.
    lua_pushlightuserdata(L, &kAwaitMarker);
    lua_setfield(L, -2, "AWAIT");
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_insert(L, -2);
    lua_setfield(L, -2, "engine/_native");
    lua_pop(L, 1);
}

// Scripts, import maps and event listeners are not touched here; they survive a state replacement,
// and reset clears listeners itself.
void ScriptEngine::closeState() {
    if (!mL) return;
    // lua_close runs finalisers, and anything they queue through queueRelease is discarded by the
    // clears below.
    lua_close(mL);
    mL = nullptr;
    // Registry refs and host threads die with the state, so no unref is needed and the memory
    // count restarts from zero.
    mMemoryUsed = 0;
    // Calls still waiting can never finish: their promises are abandoned with them.
    mThreads.clear();
    mRunning.clear();
    mReady.clear();
    mInstances.clear();
    mBuffers.clear();
    mQueuedReleases.clear();
    mQueueRequested = false;
    mCurrentOwner = 0;
}

// Runs only on the first call; later calls return at once until destroy resets the flag.
Promise<void> ScriptEngine::init() {
    if (mInitialized) co_return;
    resetScriptEngineState();
    logInfo("Scripting initialized");
    mInitialized = true;
}

// Refuses to run while a script call is active. The generation is bumped between closing and
// opening, so any saved generation from the old state no longer matches.
void ScriptEngine::resetScriptEngineState() {
    if (mDepth > 0) throw std::logic_error("The script state cannot be replaced while a script runs");
    closeState();
    ++mGeneration;
    openState();
    // "hooks" is found only here; findModule refuses it, so scripts cannot require it.
    auto hooks = libraryTexts().find("hooks");
    if (hooks == libraryTexts().end()) throw std::runtime_error("Script engine could not create a state!");
    mAllowOverCap = true;
    const int status = luaL_loadbufferx(mL, hooks->second.data(), hooks->second.size(), "=engine/hooks", "t");
    mAllowOverCap = false;
    // The hooks chunk is run synchronously; on failure its message is logged, the stack is emptied
    // and creating the engine state fails with an exception.
    if (status != LUA_OK || !pcallSync(0, 0)) {
        logLuaError(errorText(mL, -1));
        lua_settop(mL, 0);
        throw std::runtime_error("Script engine could not create a state!");
    }
}

Promise<void> ScriptEngine::reset() {
    // Never replace the state under a running call: wait until the call that asked has returned.
    while (mDepth > 0) {
        auto later = Promise<void>::resolved();
        co_await later;
    }
    // Order matters: listeners and reported failures are cleared, the state is replaced, the
    // runtime is disposed, pending engine promises are forgotten, and then the three hooks run one
    // after another, each awaited before the next.
    mEventListeners.clear();
    mReportedFailures.clear();
    resetScriptEngineState();
    mRuntime.dispose();
    mEnginePromises.clear();
    for (const char* hook : {"__clearEvents", "__clearBehaviours", "__init"}) {
        auto call = callFunc(hook);
        co_await call;
    }
}

void ScriptEngine::destroy() {
    // A destroy request during a call is logged and ignored.
    if (mDepth > 0) {
        logError("ScriptEngine: destroy requested while a script runs; ignored");
        return;
    }
    closeState();
    // Marks the engine uninitialised so the next init builds a new state.
    mInitialized = false;
}

// --- threads -------------------------------------------------------------------------------------------------------

void ScriptEngine::enterCall() {
    // Only the outermost call resets the interruption and arms the watchdog, so nested calls (a
    // thread resumed from inside an engine call) share the first call's time limit.
    if (mDepth++ == 0) {
        mInterrupting = false;
        mInterruptRequested.store(false, std::memory_order_relaxed);
        mWatchdog.arm();
    }
}

void ScriptEngine::leaveCall() {
    // On the outermost exit the watchdog is disarmed; the main state's hook is removed only when
    // an interruption was requested, and hooks left on other threads remove themselves on their
    // next firing.
    if (--mDepth > 0) return;
    mWatchdog.disarm();
    mInterrupting = false;
    if (mInterruptRequested.exchange(false, std::memory_order_relaxed) && mL) lua_sethook(mL, nullptr, 0, 0);
}

// Runs on the main state with no host thread, so the called function cannot await. Results or the
// error message are left on the stack for the caller to pop.
bool ScriptEngine::pcallSync(int nargs, int nresults) {
    enterCall();
    lua_State* previous = mActiveState.exchange(mL, std::memory_order_relaxed);
    const int status = lua_pcall(mL, nargs, nresults, 0);
    mActiveState.store(previous, std::memory_order_relaxed);
    leaveCall();
    return status == LUA_OK;
}

// A raw lookup in the globals table that skips any metatable; a missing name pushes nil.
void ScriptEngine::pushGlobal(const char* name) {
    mAllowOverCap = true;
    lua_rawgeti(mL, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(mL, name);
    lua_rawget(mL, -2);
    lua_remove(mL, -2);
    mAllowOverCap = false;
}

void ScriptEngine::pushRef(int ref) { lua_rawgeti(mL, LUA_REGISTRYINDEX, ref); }

// Expects the function and then nargs arguments on top of mL. With nargs 2 the stack goes from [f
// a b] to [T f a b]; three values then move into T, and luaL_ref pops T into the registry so the
// thread stays alive while tracked.
Promise<Value> ScriptEngine::startThread(int nargs, int owner, std::string label, lua_State* from, bool* finished,
                                         bool* ok) {
    mAllowOverCap = true;
    lua_State* T = lua_newthread(mL);
    lua_insert(mL, -(nargs + 2));
    lua_xmove(mL, T, nargs + 1);
    const int ref = luaL_ref(mL, LUA_REGISTRYINDEX);
    mAllowOverCap = false;
    const int id = mNextThreadId++;
    HostThread& thread = mThreads[id];
    thread.ref = ref;
    thread.T = T;
    thread.owner = owner;
    thread.label = std::move(label);
    thread.syncFinished = finished;
    thread.syncOk = ok;
    // The promise is taken before the first resume, because that resume may already finish the
    // thread and erase its record.
    Promise<Value> result = thread.done.promise();
    resumeThread(id, nargs, from);
    // Looked up again: the resume may have erased the record. The pointers to the caller's locals
    // are cleared so that only the first resume can report through them.
    auto it = mThreads.find(id);
    if (it != mThreads.end()) {
        it->second.syncFinished = nullptr;
        it->second.syncOk = nullptr;
    }
    // Inside a nested call the outermost caller drains later; only a call started from outside any
    // script drains here.
    if (mDepth == 0) afterCall();
    return result;
}

// Both flags are reset before the run so that a wake arriving during the run is recorded.
void ScriptEngine::resumeThread(int id, int nargs, lua_State* from) {
    auto it = mThreads.find(id);
    if (it == mThreads.end()) return;
    lua_State* T = it->second.T;
    it->second.suspended = false;
    it->second.woken = false;
    const int savedOwner = mCurrentOwner;
    mCurrentOwner = it->second.owner;
    const uint64_t generation = mGeneration;
    enterCall();
    mRunning.push_back(id);
    lua_State* previous = mActiveState.exchange(T, std::memory_order_relaxed);
    int nres = 0;
    const int status = lua_resume(T, from, nargs, &nres);
    mActiveState.store(previous, std::memory_order_relaxed);
    mRunning.pop_back();
    leaveCall();
    it = mThreads.find(id);
    // If the state was replaced or the record removed during the run, T's stack is left untouched
    // and only the caller's owner is restored.
    if (generation != mGeneration || it == mThreads.end()) {
        mCurrentOwner = savedOwner;
        return;
    }
    it->second.owner = mCurrentOwner;
    mCurrentOwner = savedOwner;
    if (status == LUA_YIELD) {
        // Only a yield whose first value is the await marker suspends the thread; yield(AWAIT)
        // suspends, while yield(1) at the thread's top level is logged and ends the thread as
        // failed.
        const bool awaiting = nres >= 1 && lua_touserdata(T, -nres) == &kAwaitMarker;
        lua_pop(T, nres);
        if (awaiting) {
            it->second.suspended = true;
            // A wake that arrived before the yield queues the thread right away.
            if (it->second.woken) mReady.push_back(id);
            return;
        }
        logLuaError("attempt to yield from outside a coroutine (in " + it->second.label + ")");
        finishThread(id, false, Value());
        return;
    }
    if (status == LUA_OK) {
        Value result;
        std::string error;
        // Only the first returned value is kept; one that cannot be converted becomes an undefined
        // Value.
        if (nres > 0 && !toValue(T, -nres, result, error)) result = Value();
        lua_settop(T, 0);
        finishThread(id, true, std::move(result));
        return;
    }
    // Errors are logged and resolve the promise with an undefined Value; the promise is never
    // rejected.
    logLuaError(errorText(T, -1));
    lua_settop(T, 0);
    finishThread(id, false, Value());
}

void ScriptEngine::finishThread(int id, bool ok, Value result) {
    auto it = mThreads.find(id);
    if (it == mThreads.end()) return;
    // The Deferred is moved out first, so the promise is resolved only after the record and its
    // registry ref are gone, and continuations that call back into the engine find the table
    // already updated.
    Deferred<Value> done = std::move(it->second.done);
    if (it->second.syncFinished) *it->second.syncFinished = true;
    if (it->second.syncOk) *it->second.syncOk = ok;
    const int ref = it->second.ref;
    mThreads.erase(it);
    // After closeState the ref belongs to a closed state and is not released.
    if (mL) {
        mAllowOverCap = true;
        luaL_unref(mL, LUA_REGISTRYINDEX, ref);
        mAllowOverCap = false;
    }
    done.resolve(ok ? std::move(result) : Value());
}

void ScriptEngine::afterCall() {
    // mDraining stops recursion: startThread calls afterCall whenever the depth is 0, and that
    // includes calls made from inside this loop.
    if (mDraining || mDepth > 0 || !mL) return;
    mDraining = true;
    for (int budget = kDrainBudget; budget > 0 && mL; --budget) {
        // Every pass starts again from the top, so a queue request raised by a resumed thread runs
        // before the next ready thread, and releases go last.
        if (mQueueRequested) {
            mQueueRequested = false;
            pushGlobal("__promiseQueue");
            if (lua_isfunction(mL, -1)) {
                startThread(0, 0, "promise queue");
            } else {
                lua_pop(mL, 1);
            }
            continue;
        }
        if (!mReady.empty()) {
            const int id = mReady.front();
            mReady.pop_front();
            auto it = mThreads.find(id);
            // A thread queued twice, or finished in the meantime, is skipped.
            if (it != mThreads.end() && it->second.suspended) resumeThread(id, 0, nullptr);
            continue;
        }
        if (!mQueuedReleases.empty()) {
            // Moved out first so releases queued while these are sent land in a fresh list and are
            // handled on a later pass; each is sent with owner 0 and no buffers.
            auto releases = std::move(mQueuedReleases);
            mQueuedReleases.clear();
            for (auto& [target, payload] : releases) {
                try {
                    mRuntime.sendMessage(target, payload, {}, 0);
                } catch (const std::exception& e) {
                    logError("Error calling '{}' from Lua: {}", target, e.what());
                }
            }
            continue;
        }
        break;
    }
    mDraining = false;
}

std::string ScriptEngine::errorText(lua_State* L, int index) const {
    // Strings and numbers are copied with their length; anything else is described by type, so
    // error({}) gives "(error object is a table value)".
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        return std::string(s, len);
    }
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

void ScriptEngine::logLuaError(const std::string& message) const {
    logError("[LUA]: {}", correctScriptLocs(message));
}

void ScriptEngine::printText(const char* text, size_t len) {
    logInfo("[LUA]: {}", correctScriptLocs(std::string_view(text, len)));
}

std::string ScriptEngine::correctScriptLocs(std::string_view text) const {
    // Text passes through unchanged when no script line offsets are known.
    if (mScriptLocOffsets.empty()) return std::string(text);
    return script::correctScriptLocs(text, mScriptLocOffsets);
}

// --- engine calls ----------------------------------------------------------------------------------------------------

int64_t ScriptEngine::newBuffer(size_t size, int kind) {
    // Ids come from a counter that closeState does not reset, so a freed id is not handed out
    // again; the bytes start zeroed.
    const int64_t id = mNextBuffer++;
    Buffer& buffer = mBuffers[id];
    buffer.bytes.assign(size, 0);
    buffer.kind = kind;
    return id;
}

void ScriptEngine::queueReleaseFrom(lua_State* L) {
    Value payload;
    std::string error;
    // A payload that cannot be converted drops the release without any message; the target is
    // copied with its length.
    if (!toValue(L, 2, payload, error)) return;
    size_t len = 0;
    const char* target = lua_tolstring(L, 1, &len);
    mQueuedReleases.emplace_back(std::string(target, len), std::move(payload));
}

int ScriptEngine::engineCall(lua_State* L) {
    // Returns -1 with a message pushed on any argument error, leaving the raise to
    // Natives::engineCall; otherwise it returns 2 values.
    mAllowOverCap = true;
    if (lua_type(L, 1) != LUA_TSTRING) {
        lua_pushliteral(L, "sendMessage: the target must be a string");
        mAllowOverCap = false;
        return -1;
    }
    size_t targetLen = 0;
    const char* targetText = lua_tolstring(L, 1, &targetLen);
    const std::string_view target(targetText, targetLen);
    Value payload;
    std::string error;
    if (!toValue(L, 2, payload, error)) {
        lua_pushstring(L, ("sendMessage: " + error).c_str());
        mAllowOverCap = false;
        return -1;
    }
    // Buffers: a list of {ptr = id, len = elements written, type = 0 bytes / 1 floats}.
    std::vector<BufferView> views;
    // Each entry's len counts elements: with a 10-byte buffer and type 1 the largest accepted len
    // is 2. A type other than 1 is read as bytes, and an entry that is not a table reads as id 0,
    // len 0, type 0.
    if (lua_type(L, 3) == LUA_TTABLE) {
        const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, 3));
        for (lua_Integer i = 1; i <= count; ++i) {
            lua_rawgeti(L, 3, i);
            lua_Integer id = 0, len = 0, kind = 0;
            if (lua_type(L, -1) == LUA_TTABLE) {
                lua_pushliteral(L, "ptr");
                lua_rawget(L, -2);
                id = lua_tointeger(L, -1);
                lua_pushliteral(L, "len");
                lua_rawget(L, -3);
                len = lua_tointeger(L, -1);
                lua_pushliteral(L, "type");
                lua_rawget(L, -4);
                kind = lua_tointeger(L, -1);
                lua_pop(L, 3);
            }
            lua_pop(L, 1);
            auto it = mBuffers.find(id);
            const size_t width = kind == 1 ? 4 : 1;
            if (it == mBuffers.end() || len < 0 || static_cast<size_t>(len) > it->second.bytes.size() / width) {
                lua_pushliteral(L, "sendMessage: invalid buffer");
                mAllowOverCap = false;
                return -1;
            }
            BufferView view;
            if (kind == 1) {
                view.kind = BufferView::Kind::Floats;
                // The views point straight into the buffers' storage; nothing is copied for
                // sendMessage.
                view.floats = std::span<const float>(reinterpret_cast<const float*>(it->second.bytes.data()),
                                                     static_cast<size_t>(len));
            } else {
                view.bytes = std::span<const uint8_t>(it->second.bytes.data(), static_cast<size_t>(len));
            }
            views.push_back(view);
        }
    }
    mAllowOverCap = false;

    BridgeResult result;
    bool failed = false;
    const uint64_t generation = mGeneration;
    // Exceptions from the runtime are logged and returned to Lua as (nil, false), never raised.
    try {
        result = mRuntime.sendMessage(target, payload, views, mCurrentOwner);
    } catch (const std::exception& e) {
        logError("Error calling '{}' from Lua: {} (in {})", target, e.what(), ownerName(mCurrentOwner));
        failed = true;
    } catch (...) {
        logError("Error calling '{}' from Lua: unknown error (in {})", target, ownerName(mCurrentOwner));
        failed = true;
    }
    if (generation != mGeneration) {
        // Cannot happen (the state is never replaced during a call); do not touch the old state.
        return 0;
    }
    mAllowOverCap = true;
    if (failed) {
        lua_pushnil(L);
        lua_pushboolean(L, 0);
    } else if (result.async) {
        std::string handle = "P" + std::to_string(mNextPromiseHandle++);
        mEnginePromises[handle] = mGeneration;
        std::weak_ptr<int> alive = mAlive;
        const uint64_t gen = mGeneration;
        result.async->then([this, alive, handle, gen](const Settled<Value>& settled) {
            if (alive.expired()) return;
            if (settled.isFulfilled()) {
                deliverEnginePromise(handle, gen, true, settled.value());
            } else {
                deliverEnginePromise(handle, gen, false, Value(describeException(settled.error())));
            }
        });
        lua_pushlstring(L, handle.data(), handle.size());
        lua_pushboolean(L, 1);
    } else {
        // A synchronous result returns (value, false).
        pushValue(L, result.value);
        lua_pushboolean(L, 0);
    }
    mAllowOverCap = false;
    return 2;
}

void ScriptEngine::deliverEnginePromise(const std::string& handle, uint64_t generation, bool ok, Value value) {
    // Ignored when the state has been replaced since the call or the handle is unknown or already
    // delivered.
    if (generation != mGeneration || !mL) return;
    auto it = mEnginePromises.find(handle);
    if (it == mEnginePromises.end()) return;
    mEnginePromises.erase(it);
    // The record passed to `__promise` holds type, _handle and either value or error; rejections
    // are also logged, as "error" when the value is not a string.
    Value record = Value::object({{"type", ok ? "resolved" : "rejected"}, {"_handle", handle}});
    if (ok) {
        record.asObject().set("value", std::move(value));
    } else {
        logError("{}", value.stringOr("error"));
        record.asObject().set("error", std::move(value));
    }
    // Delivered through callFunc, so `__promise` runs in a new host thread.
    callFunc("__promise", record);
}

// --- modules ---------------------------------------------------------------------------------------------------------

int ScriptEngine::findModule(const std::string& name, std::string& text, std::string& chunkName) {
    // Embedded libraries are matched by exact name, except "hooks". Other names must start with
    // '#', the "#<item>#<path>" form that loadImports records, and map to a source id whose
    // prepared text is loaded under "@<name>::<id>". Returns 0 when found, 1 otherwise.
    auto lib = libraryTexts().find(name);
    if (lib != libraryTexts().end() && name != "hooks") {
        text.assign(lib->second);
        chunkName = "=" + name;
        return 0;
    }
    if (name.empty() || name[0] != '#') return 1;
    auto path = mImportedLibPathMap.find(name);
    if (path == mImportedLibPathMap.end()) {
        logWarn("Could not resolve script path '{}' to item Id.", name);
        return 1;
    }
    auto prepared = mImportedLibsMap.find(path->second);
    if (prepared == mImportedLibsMap.end()) {
        logWarn("Script with Id '{}' for module '{}' not found. Maybe it failed to load previously!", path->second,
                name);
        return 1;
    }
    text = prepared->second;
    auto scriptName = mImportedNames.find(path->second);
    chunkName = "@" + (scriptName != mImportedNames.end() ? scriptName->second : std::string("script")) +
                "::" + path->second;
    return 0;
}

int ScriptEngine::loadModule(lua_State* L) {
    size_t len = 0;
    const char* raw = lua_tolstring(L, 1, &len);
    int status = 0;
    {
        std::string text, chunkName;
        if (findModule(std::string(raw, len), text, chunkName) != 0) return 1;
        status = luaL_loadbufferx(L, text.data(), text.size(), chunkName.c_str(), "t");
    }
    return status == LUA_OK ? 0 : 2;
}

// --- script items ----------------------------------------------------------------------------------------------------

std::string ScriptEngine::prepareScript(const std::string& itemId, const std::string& code, const Value& publicFields,
                                        int* linesAhead) const {
    const std::string qid = quoteLua(itemId);
    std::string out;
    out.reserve(code.size() + 1024);
    out += "-- " + oneLine(itemId) + "\n";
    out += "require(\"engine/class\") require(\"engine/property\") require(\"engine/behaviour\") "
           "require(\"engine/promise\") require(\"engine/console\")\n";
    out += "local _internal = require(\"engine/_internal\") local SceneObject = require(\"engine/sceneobject\") "
           "local __scriptItemId = " + qid + "\n";
    // import(path) requires the same "#<item>#<path>" key loadImports stores, and fails when the
    // module returned nothing (nil, or true as cached by require).
    out += "local function import(path) local m = require(\"#\" .. __scriptItemId .. \"#\" .. tostring(path)) "
           "assert(m ~= nil and m ~= true, \"import('\" .. tostring(path) .. \"') failed.\") return m end\n";
    out += "function __dispose_behaviour(object) if type(object) == \"table\" and object._disposeBehaviour then "
           "object:_disposeBehaviour() end end\n";
    int lines = 5;
    if (publicFields.isArray()) {
        for (const Value& field : publicFields.asArray()) {
            const std::string name = field.get("name").stringOr("");
            // A field without a name adds no line and no setter.
            if (name.empty()) continue;
            const std::string kind = field.get("type").stringOr("");
            const std::string datatype = field.get("datatype").stringOr("");
            const bool isNode = kind == "node" || datatype == "Node";
            const std::string setter = quoteLua("__set_object_" + name);
            const std::string member = quoteLua(name);
            // Each setter is a global of the chunk's environment named "__set_object_<name>",
            // which injectValue finds. A node field named "node" goes through _setNode, other node
            // fields resolve the id with SceneObject.findById, and every other field is assigned
            // as given.
            if (name == "node" && isNode) {
                out += "_ENV[" + setter + "] = function(object, value) object:_setNode(value) end\n";
            } else if (isNode) {
                out += "_ENV[" + setter + "] = function(object, value) object[" + member +
                       "] = SceneObject.findById(value) end\n";
            } else {
                out += "_ENV[" + setter + "] = function(object, value) object[" + member + "] = value end\n";
            }
            ++lines;
        }
    }
    out += code;
    if (linesAhead) *linesAhead = lines;
    return out;
}

Promise<std::optional<ScriptSource>> ScriptEngine::loadImport(std::string itemId, std::string path) {
    // Without a resolver, or when resolving throws, the import is reported and gives no source.
    if (!mImportResolver) {
        logWarn("Did not find script '{}' relative to item {}", path, itemId);
        co_return std::nullopt;
    }
    std::optional<ScriptSource> source;
    try {
        auto load = mImportResolver(itemId, path);
        source = co_await load;
    } catch (const std::exception& e) {
        logError("{}", e.what());
        co_return std::nullopt;
    }
    if (!source) logWarn("Did not find script '{}' relative to item {}", path, itemId);
    co_return source;
}

Promise<void> ScriptEngine::loadImports(std::string code, std::string itemId, int depth) {
    if (depth > kMaxImportDepth) co_return;
    std::vector<std::string> paths = findImports(code);
    for (const std::string& path : paths) {
        // Keyed by the importing item and the path, so two items importing the same path load it
        // separately.
        const std::string key = "#" + itemId + "#" + path;
        auto existing = mImportLoads.find(key);
        const bool first = existing == mImportLoads.end();
        Promise<std::optional<ScriptSource>> load =
            first ? mImportLoads.emplace(key, loadImport(itemId, path)).first->second : existing->second;
        std::optional<ScriptSource> source = co_await load;
        // Only the first registration of a key prepares the script, records its maps and scans it
        // for further imports.
        if (!source || !first) continue;
        int lines = 0;
        // Imported scripts are prepared without public fields, so their offset is the five prelude
        // lines.
        std::string prepared = prepareScript(source->id, source->code, Value::array(), &lines);
        mImportedLibPathMap[key] = source->id;
        mImportedLibsMap[source->id] = std::move(prepared);
        mImportedNames[source->id] = source->name;
        mScriptLocOffsets[source->name] = lines;
        auto nested = loadImports(source->code, source->id, depth + 1);
        co_await nested;
    }
}

// Imports are resolved before the item is prepared, so its require calls find them.
Promise<bool> ScriptEngine::createScript(ScriptSource source) {
    auto imports = loadImports(source.code, source.id, 1);
    co_await imports;
    int lines = 0;
    std::string prepared = prepareScript(source.id, source.code, source.publicFields, &lines);
    ScriptItemRecord& record = mScripts[source.id];
    record.name = source.name;
    record.prepared = std::move(prepared);
    record.linesAhead = lines;
    mScriptLocOffsets[source.name] = lines;
    // Existing instances of the item keep the environment they were built with; only their method
    // and function lookups are cached afresh.
    for (auto& [id, instance] : mInstances) {
        if (instance.itemId == source.id) {
            instance.methodCache.clear();
            instance.functionCache.clear();
        }
    }
    // Always reports success; compile errors surface only when an instance is created.
    co_return true;
}

Promise<bool> ScriptEngine::updateScript(ScriptSource source) {
    auto created = createScript(std::move(source));
    bool ok = co_await created;
    co_return ok;
}

// Instances already created from the item are left as they are.
void ScriptEngine::deleteScript(const std::string& id) {
    auto it = mScripts.find(id);
    if (it == mScripts.end()) return;
    mScriptLocOffsets.erase(it->second.name);
    mScripts.erase(it);
}

// Compiles in a fresh state from luaL_newstate, outside the engine's allocator and memory limit,
// and closes it on return. Yields nullopt when the code compiles, otherwise the message with
// script locations corrected.
std::optional<std::string> ScriptEngine::syntaxError(const std::string& itemId, const std::string& name,
                                                     const std::string& code) const {
    int lines = 0;
    const std::string prepared = prepareScript(itemId, code, Value::array(), &lines);
    const std::string chunkName = "@" + name + "::" + itemId;
    // A bare state: compiling needs no libraries, and the game's state is left as it is.
    std::unique_ptr<lua_State, void (*)(lua_State*)> scratch(luaL_newstate(), lua_close);
    if (!scratch) return std::string("not enough memory to compile the script");
    if (luaL_loadbufferx(scratch.get(), prepared.data(), prepared.size(), chunkName.c_str(), "t") == LUA_OK)
        return std::nullopt;
    const std::map<std::string, int, std::less<>> offsets{{name, lines}};
    return script::correctScriptLocs(errorText(scratch.get(), -1), offsets);
}

Promise<Value> ScriptEngine::getPublicProperties(std::string code, std::string name, std::string itemId) {
    auto imports = loadImports(code, itemId, 1);
    co_await imports;
    int lines = 0;
    std::string prepared = prepareScript(itemId, code, Value::array(), &lines);
    mScriptLocOffsets[name] = lines;
    // Without a state the imports are still loaded, but the result is an empty array.
    if (!mL) co_return Value::array();
    const std::string chunkName = "@" + name + "::" + itemId;
    mAllowOverCap = true;
    // Stack: __scriptProperties, then the compiled chunk; a compile error pops both.
    pushGlobal("__scriptProperties");
    const int status = luaL_loadbufferx(mL, prepared.data(), prepared.size(), chunkName.c_str(), "t");
    mAllowOverCap = false;
    if (status != LUA_OK) {
        logLuaError(errorText(mL, -1));
        lua_pop(mL, 2);
        co_return Value::array();
    }
    // A scratch environment over the globals.
    mAllowOverCap = true;
    // A throwaway environment whose __index reads the globals, so assignments made by the script's
    // top level do not reach the real globals.
    lua_newtable(mL);
    lua_newtable(mL);
    lua_rawgeti(mL, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_setfield(mL, -2, "__index");
    lua_setmetatable(mL, -2);
    if (!lua_setupvalue(mL, -2, 1)) lua_pop(mL, 1);
    mAllowOverCap = false;
    // Runs __scriptProperties(chunk); a result that is not an array becomes an empty array.
    auto call = startThread(1, 0, name);
    Value props = co_await call;
    co_return props.isArray() ? props : Value::array();
}

// --- instances -------------------------------------------------------------------------------------------------------

int ScriptEngine::createInstance(const std::string& scriptItemId) {
    auto script = mScripts.find(scriptItemId);
    if (script == mScripts.end()) throw std::runtime_error("Script not found: " + scriptItemId);
    if (!mL) throw std::runtime_error("Could not load script");
    const std::string chunkName = "@" + script->second.name + "::" + scriptItemId;
    mAllowOverCap = true;
    pushGlobal("__instantiate");
    const int status =
        luaL_loadbufferx(mL, script->second.prepared.data(), script->second.prepared.size(), chunkName.c_str(), "t");
    if (status != LUA_OK) {
        mAllowOverCap = false;
        logLuaError(errorText(mL, -1));
        lua_pop(mL, 2);
        throw std::runtime_error("Could not load script");
    }
    // A fresh environment over the globals.
    lua_newtable(mL);
    lua_newtable(mL);
    lua_rawgeti(mL, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_setfield(mL, -2, "__index");
    lua_setmetatable(mL, -2);
    // One copy of the environment goes to the registry as envRef, another becomes the chunk's
    // first upvalue, leaving [__instantiate, chunk, env] for startThread with two arguments.
    lua_pushvalue(mL, -1);
    const int envRef = luaL_ref(mL, LUA_REGISTRYINDEX);
    lua_pushvalue(mL, -1);
    lua_setupvalue(mL, -3, 1);
    mAllowOverCap = false;
    const int id = mNextInstance++;
    InstanceRecord& record = mInstances[id];
    record.itemId = scriptItemId;
    record.name = script->second.name;
    record.envRef = envRef;
    bool finished = false, ok = false;
    startThread(2, id, script->second.name, nullptr, &finished, &ok);
    auto it = mInstances.find(id);
    // Also fails when the record was removed or the state closed during the run.
    if (!finished || !ok || it == mInstances.end() || !mL) {
        if (it != mInstances.end()) {
            if (mL) luaL_unref(mL, LUA_REGISTRYINDEX, envRef);
            mInstances.erase(it);
        }
        throw std::runtime_error("Could not load script");
    }
    mAllowOverCap = true;
    pushRef(envRef);
    lua_pushliteral(mL, "__instance");
    lua_rawget(mL, -2);
    // env.__instance becomes objectRef; if it is nil, luaL_ref stores nothing and returns
    // LUA_REFNIL.
    it->second.objectRef = luaL_ref(mL, LUA_REGISTRYINDEX);
    lua_pop(mL, 1);
    mAllowOverCap = false;
    return id;
}

// Returns false for an unknown instance, a closed state, or a name with no setter; otherwise runs
// setter(object, value) and reports true only if it finished during its first resume without
// error.
bool ScriptEngine::injectValue(int instanceId, const std::string& name, const Value& value) {
    auto it = mInstances.find(instanceId);
    if (it == mInstances.end() || !mL) return false;
    const std::string setter = "__set_object_" + name;
    mAllowOverCap = true;
    pushRef(it->second.envRef);
    lua_pushlstring(mL, setter.data(), setter.size());
    // A raw lookup in the instance's environment, where prepareScript's setters live; globals
    // reached through __index are not used.
    lua_rawget(mL, -2);
    lua_remove(mL, -2);
    if (!lua_isfunction(mL, -1)) {
        lua_pop(mL, 1);
        mAllowOverCap = false;
        return false;
    }
    pushRef(it->second.objectRef);
    pushValue(mL, value);
    mAllowOverCap = false;
    bool finished = false, ok = false;
    startThread(2, instanceId, it->second.name + ":" + setter, nullptr, &finished, &ok);
    return finished && ok;
}

// Calls __dispose_behaviour(object) when the environment defines it, without waiting for it, then
// drops both registry refs and every event listener registered by this instance.
void ScriptEngine::deleteInstance(int instanceId) {
    auto it = mInstances.find(instanceId);
    if (it == mInstances.end()) return;
    if (mL) {
        mAllowOverCap = true;
        pushRef(it->second.envRef);
        lua_pushliteral(mL, "__dispose_behaviour");
        lua_rawget(mL, -2);
        lua_remove(mL, -2);
        if (lua_isfunction(mL, -1)) {
            pushRef(it->second.objectRef);
            mAllowOverCap = false;
            startThread(1, instanceId, it->second.name + ":__dispose_behaviour");
        } else {
            lua_pop(mL, 1);
            mAllowOverCap = false;
        }
    }
    // Looked up again because the dispose thread may have changed mInstances.
    it = mInstances.find(instanceId);
    if (it != mInstances.end()) {
        if (mL) {
            luaL_unref(mL, LUA_REGISTRYINDEX, it->second.envRef);
            luaL_unref(mL, LUA_REGISTRYINDEX, it->second.objectRef);
        }
        mInstances.erase(it);
    }
    for (auto type = mEventListeners.begin(); type != mEventListeners.end();) {
        auto& list = type->second;
        std::erase_if(list, [&](const Listener& l) { return l.scriptId == instanceId; });
        type = list.empty() ? mEventListeners.erase(type) : std::next(type);
    }
}

// Runs __methodExists(object, name) synchronously, so it cannot await; an error counts as false.
// The single result or error message is popped either way, and false answers are cached too, until
// createScript clears the cache.
bool ScriptEngine::methodExists(int instanceId, const std::string& name) {
    auto it = mInstances.find(instanceId);
    if (it == mInstances.end() || !mL) return false;
    auto cached = it->second.methodCache.find(name);
    if (cached != it->second.methodCache.end()) return cached->second;
    mAllowOverCap = true;
    pushGlobal("__methodExists");
    pushRef(it->second.objectRef);
    lua_pushlstring(mL, name.data(), name.size());
    mAllowOverCap = false;
    const bool ok = pcallSync(2, 1);
    const bool exists = ok && lua_toboolean(mL, -1);
    lua_pop(mL, 1);
    it->second.methodCache[name] = exists;
    return exists;
}

// Checks the environment with a raw lookup only, so globals reached through __index do not count.
bool ScriptEngine::functionExists(int instanceId, const std::string& name) {
    auto it = mInstances.find(instanceId);
    if (it == mInstances.end() || !mL) return false;
    auto cached = it->second.functionCache.find(name);
    if (cached != it->second.functionCache.end()) return cached->second;
    mAllowOverCap = true;
    pushRef(it->second.envRef);
    lua_pushlstring(mL, name.data(), name.size());
    lua_rawget(mL, -2);
    const bool exists = lua_isfunction(mL, -1);
    lua_pop(mL, 2);
    mAllowOverCap = false;
    it->second.functionCache[name] = exists;
    return exists;
}

// --- calls -------------------------------------------------------------------------------------------------------------

Promise<Value> ScriptEngine::callFunc(const std::string& hook, const Value& arg, int owner) {
    if (!mL) return Promise<Value>::resolved(Value());
    pushGlobal(hook.c_str());
    if (!lua_isfunction(mL, -1)) {
        lua_pop(mL, 1);
        logError("ScriptEngine call hook '{}'. Error: LUA ERROR: Hook function not found: {}", hook, hook);
        return Promise<Value>::resolved(Value());
    }
    int nargs = 0;
    if (!arg.isUndefined()) {
        mAllowOverCap = true;
        pushValue(mL, arg);
        mAllowOverCap = false;
        nargs = 1;
    }
    return startThread(nargs, owner, "hook " + hook);
}

// Kind 0 calls env[name](arg), kind 1 env[name](object, arg), and kind 2 __callMethod(object,
// name, arg); callMethod(5, "update", dt) becomes __callMethod(object, "update", dt) owned by
// instance 5.
Promise<Value> ScriptEngine::callInstance(int instanceId, const std::string& name, const Value& arg, int kind) {
    auto it = mInstances.find(instanceId);
    if (it == mInstances.end() || !mL) {
        logError("ScriptEngine call {} '{}' on script '{}'. Error: unknown script instance",
                 kind == 2 ? "method" : "function", name, instanceId);
        return Promise<Value>::resolved(Value());
    }
    mAllowOverCap = true;
    int nargs = 0;
    if (kind == 2) {
        pushGlobal("__callMethod");
        pushRef(it->second.objectRef);
        lua_pushlstring(mL, name.data(), name.size());
        nargs = 2;
    } else {
        pushRef(it->second.envRef);
        lua_pushlstring(mL, name.data(), name.size());
        lua_rawget(mL, -2);
        lua_remove(mL, -2);
        if (!lua_isfunction(mL, -1)) {
            lua_pop(mL, 1);
            mAllowOverCap = false;
            logError("ScriptEngine call function '{}' on script '{}'. Error: requested function not found: {}", name,
                     instanceId, name);
            return Promise<Value>::resolved(Value());
        }
        if (kind == 1) {
            pushRef(it->second.objectRef);
            nargs = 1;
        }
    }
    if (!arg.isUndefined()) {
        pushValue(mL, arg);
        ++nargs;
    }
    mAllowOverCap = false;
    return startThread(nargs, instanceId, it->second.name + ":" + name);
}

Promise<Value> ScriptEngine::callFunction(int instanceId, const std::string& name, const Value& arg) {
    return callInstance(instanceId, name, arg, 0);
}

Promise<Value> ScriptEngine::callFunctionWithObject(int instanceId, const std::string& name, const Value& arg) {
    return callInstance(instanceId, name, arg, 1);
}

Promise<Value> ScriptEngine::callMethod(int instanceId, const std::string& name, const Value& arg) {
    return callInstance(instanceId, name, arg, 2);
}

// The chunk keeps the global environment and owner 0; a compile error is logged and resolves to an
// undefined Value.
Promise<Value> ScriptEngine::runText(const std::string& text, const std::string& chunkName) {
    if (!mL) return Promise<Value>::resolved(Value());
    mAllowOverCap = true;
    const int status = luaL_loadbufferx(mL, text.data(), text.size(), chunkName.c_str(), "t");
    mAllowOverCap = false;
    if (status != LUA_OK) {
        logLuaError(errorText(mL, -1));
        lua_pop(mL, 1);
        return Promise<Value>::resolved(Value());
    }
    return startThread(0, 0, chunkName);
}

// --- events ------------------------------------------------------------------------------------------------------------

void ScriptEngine::addEventListener(const std::string& type, int64_t listenerId, bool once, int scriptId) {
    // Listener ids are unique within a type: adding an existing id updates its once flag and
    // script instead of adding a duplicate.
    auto& list = mEventListeners[type];
    for (Listener& l : list) {
        if (l.id == listenerId) {
            l.once = once;
            l.scriptId = scriptId;
            return;
        }
    }
    list.push_back(Listener{listenerId, once, scriptId});
}

// Removes every listener of the type that belongs to the script, and the type entry when it
// becomes empty.
void ScriptEngine::removeEventListener(const std::string& type, int scriptId) {
    auto it = mEventListeners.find(type);
    if (it == mEventListeners.end()) return;
    std::erase_if(it->second, [&](const Listener& l) { return l.scriptId == scriptId; });
    if (it->second.empty()) mEventListeners.erase(it);
}

void ScriptEngine::pushEvent(const Value& event) {
    const std::string type = event.get("type").stringOr("");
    auto it = mEventListeners.find(type);
    if (it == mEventListeners.end()) return;
    // Iterates over a copy, because handlers run at once and may add or remove listeners while the
    // loop goes on.
    const std::vector<Listener> listeners = it->second;
    std::vector<int64_t> onceIds;
    for (const Listener& l : listeners) {
        try {
            // Each listener gets `__event` with the event and its own id, running with its script
            // as owner.
            callFunc("__event", Value::object({{"event", event}, {"listenerId", static_cast<double>(l.id)}}),
                     l.scriptId);
        } catch (const std::exception& e) {
            logError("Error delivering event '{}' to a script: {}", type, e.what());
        }
        if (l.once) onceIds.push_back(l.id);
    }
    if (onceIds.empty()) return;
    // Looked up again since the map may have changed during delivery; once-listeners are then
    // removed by id, including an id a handler registered again meanwhile.
    it = mEventListeners.find(type);
    if (it == mEventListeners.end()) return;
    std::erase_if(it->second, [&](const Listener& l) {
        return std::find(onceIds.begin(), onceIds.end(), l.id) != onceIds.end();
    });
    if (it->second.empty()) mEventListeners.erase(it);
}

// Total across all event types.
size_t ScriptEngine::eventListenerCount() const {
    size_t n = 0;
    for (const auto& [type, list] : mEventListeners) n += list.size();
    return n;
}

} // namespace korvanix::script
