#pragma once
// ScriptEngine: the one Lua 5.4 state of the engine and everything that enters it. Main thread only.
//
// Module texts. The engine's Lua library lives in engine/script/lua/: the module "engine/x/y" is the file
// lua/engine/x/y.lua, embedded at build time (EmbedLua.cmake); lua/hooks.lua is the hook program every fresh state
// runs first. `require(name)` answers, in order: an already loaded module (package.loaded), an engine module, an
// imported script ("#<importing item id>#<path>", registered by createScript), else "module not found: '<name>'".
// Modules are compiled as text only and run once per state.
//
// How a module reaches the engine: `require("engine/_internal").sendMessage(target, payload, buffers)` is a direct
// C call into ScriptRuntime::sendMessage ("<library>.<function>"); the payload crosses with the message value rules
// (LuaValue.h), the answer comes back as a Lua value, and an asynchronous answer comes back as a promise handle that
// `Promise:new(handle)` wraps. Bridge libraries are added with runtime().addFunction(). The low-level natives are
// the C module "engine/_native" (used by the library only; see lua/engine/_internal.lua).
//
// Calls. Every call into Lua (a hook, an instance's function or method) runs in a Lua thread of its own. `await`
// suspends that thread until its promise settles; the engine resumes it (after every call into Lua, settled
// promises' callbacks run and woken threads resume), and the call's C++ promise resolves when its thread ends.
// A Lua error ends only its own call: it is logged as "[LUA]: <message>" at error level with script locations
// corrected to the script's own lines. `print` logs "[LUA]: <text>".
//
// Sandbox. Base library without dofile/loadfile, `load` text-only, coroutine, table, string (no dump), math, utf8,
// os.time/clock/date/difftime, debug.traceback; no io, no package.loadlib or C modules, no binary chunks. Memory is
// capped by the allocator (an allocation past the cap fails as a Lua "not enough memory" error). A call running
// longer than the time limit is interrupted with a Lua error naming the script.

#include "engine/core/Promise.h"
#include "engine/core/Value.h"
#include "engine/script/CallWatchdog.h"
#include "engine/script/ScriptRuntime.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct lua_State;
struct lua_Debug;

namespace korvanix::script {

struct ScriptEngineOptions {
    size_t memoryLimitBytes = size_t(2) << 30;
    double callTimeLimitSeconds = 5.0;
};

// A Script item as the engine sees it: id, name, Lua code and its declared public fields ({name, type, ...}).
struct ScriptSource {
    std::string id;
    std::string name;
    std::string code;
    Value publicFields = Value::array();
};

// Finds the Script item that `path` names relative to the importing item, loads it and registers it; resolves to
// nothing when there is none (the failure already logged or thrown).
using ImportResolver =
    std::function<Promise<std::optional<ScriptSource>>(const std::string& importingItemId, const std::string& path)>;

// The timing record the player writes each frame (milliseconds).
struct ScriptRuntimeData {
    double time = 0;
    double deltaTime = 0;
    double gameTime = 0;
    double deltaGameTime = 0;
    double deltaGameTimeSmooth = 0;
};

class ScriptEngine {
public:
    explicit ScriptEngine(ScriptEngineOptions options = {});
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Creates the state (once); logs "Scripting initialized".
    Promise<void> init();
    bool initialized() const { return mInitialized; }
    // A fresh state running the hook program; throws "Script engine could not create a state!".
    void resetScriptEngineState();
    // At play start and stop: listeners and engine promises dropped, a fresh state, the runtime disposed, then the
    // hooks "__clearEvents", "__clearBehaviours" and "__init".
    Promise<void> reset();
    void destroy();

    ScriptRuntime& runtime() { return mRuntime; }
    ScriptRuntimeData& runtimeData() { return mRuntimeData; }

    // --- Script items ---------------------------------------------------------------------------------------------
    void setImportResolver(ImportResolver resolver) { mImportResolver = std::move(resolver); }
    // Loads the script's imports, prepares its text and registers it; false (logged) when it cannot.
    Promise<bool> createScript(ScriptSource source);
    Promise<bool> updateScript(ScriptSource source);
    void deleteScript(const std::string& id);
    bool hasScript(const std::string& id) const { return mScripts.count(id) != 0; }
    // The properties a script declares, [{name, defaultValue, type, order, info}], "node" first; [] on failure.
    Promise<Value> getPublicProperties(std::string code, std::string name, std::string itemId);
    // The prepared text of a script (its code inside the module template).
    std::string prepareScript(const std::string& itemId, const std::string& code, const Value& publicFields,
                              int* linesAhead = nullptr) const;
    // Compiles a script's text without running it, in a scratch state: the Lua message with the script's own name
    // and line ("Hover:3: ')' expected near '='"), or nothing when it compiles. Lets new code be checked before it
    // replaces code that runs.
    std::optional<std::string> syntaxError(const std::string& itemId, const std::string& name,
                                           const std::string& code) const;
    // Whether the script is loaded as another script's import: its text then lives inside its importers' modules.
    bool isImported(const std::string& itemId) const { return mImportedLibsMap.count(itemId) != 0; }

    // --- Instances --------------------------------------------------------------------------------------------------
    // Runs the item's prepared text in a fresh environment and instantiates the class it returns. Throws
    // "Script not found: <id>" or "Could not load script" (the reason logged).
    int createInstance(const std::string& scriptItemId);
    // Calls the instance's setter "__set_object_<name>" with the value (a node field's value is the record
    // {scriptName, value, scriptId}); false when the script has no such setter or it failed (logged).
    bool injectValue(int instanceId, const std::string& name, const Value& value);
    // "__dispose_behaviour", then the instance and its event listeners go.
    void deleteInstance(int instanceId);
    bool hasInstance(int instanceId) const { return mInstances.count(instanceId) != 0; }
    bool functionExists(int instanceId, const std::string& name);
    bool methodExists(int instanceId, const std::string& name);

    // --- Calls ------------------------------------------------------------------------------------------------------
    // Each resolves with the first value the Lua function returned once its thread has ended (nothing after an
    // error, which is logged).
    Promise<Value> callFunc(const std::string& hook, const Value& arg = Value(), int owner = 0);
    Promise<Value> callFunction(int instanceId, const std::string& name, const Value& arg = Value());
    Promise<Value> callFunctionWithObject(int instanceId, const std::string& name, const Value& arg = Value());
    Promise<Value> callMethod(int instanceId, const std::string& name, const Value& arg = Value());

    // Per frame: "__tick" (milliseconds), "__setActiveBehaviours", "__update", "__render", "__rendergui".
    Promise<Value> tick(double deltaMs) { return callFunc("__tick", Value(deltaMs)); }
    Promise<Value> updateActiveScripts(const Value& activeMap) { return callFunc("__setActiveBehaviours", activeMap); }
    Promise<Value> callUpdateHooks(const Value& record) { return callFunc("__update", record); }
    Promise<Value> callRenderHooks() { return callFunc("__render"); }
    Promise<Value> callRenderGuiHooks() { return callFunc("__rendergui"); }

    // --- Events -----------------------------------------------------------------------------------------------------
    void addEventListener(const std::string& type, int64_t listenerId, bool once, int scriptId);
    // Every listener of that type registered by that script.
    void removeEventListener(const std::string& type, int scriptId);
    // Each listener of event.type, in registration order, gets "__event" {event, listenerId}; once-listeners go.
    void pushEvent(const Value& event);
    size_t eventListenerCount() const;

    std::string correctScriptLocs(std::string_view text) const;
    // Where Events.emitExternal goes (the engine's external event sink).
    // Where failed behaviour callbacks are reported: {script, callback, message, traceback}, with the scripts'
    // qualified names and lines.
    void setFailureSink(std::function<void(const Value&)> sink) { mFailureSink = std::move(sink); }
    void setExternalEventSink(std::function<void(const std::string&, const Value&)> sink) {
        mExternalEventSink = std::move(sink);
    }

    // --- Introspection (tests, benchmarks, statistics) --------------------------------------------------------------
    lua_State* luaState() const { return mL; }
    size_t memoryUsed() const { return mMemoryUsed; }
    size_t suspendedThreadCount() const { return mThreads.size(); }
    size_t pendingEnginePromiseCount() const { return mEnginePromises.size(); }
    // Runs Lua text in the state (a fresh environment over the globals, chunk name `chunkName`) as one call;
    // resolves with its first result. For tests and tools.
    Promise<Value> runText(const std::string& text, const std::string& chunkName = "=(run)");

private:
    struct HostThread {
        int ref = 0;         // registry reference keeping the thread alive
        lua_State* T = nullptr;
        int owner = 0;       // the instance id the work belongs to (0: the engine)
        bool suspended = false;
        bool woken = false;
        std::string label;   // for messages: "hook __update", "<script name>:<method>"
        Deferred<Value> done;
        bool* syncFinished = nullptr;
        bool* syncOk = nullptr;
    };
    struct ScriptItemRecord {
        std::string name;
        std::string prepared;
        int linesAhead = 0;
    };
    struct InstanceRecord {
        std::string itemId;
        std::string name;
        int envRef = 0;
        int objectRef = 0;
        std::unordered_map<std::string, bool> methodCache;
        std::unordered_map<std::string, bool> functionCache;
    };
    struct Listener {
        int64_t id = 0;
        bool once = false;
        int scriptId = 0;
    };

    friend struct Natives;

    static void* allocate(void* ud, void* ptr, size_t osize, size_t nsize);
    static void countHook(lua_State* L, lua_Debug* ar);
    static void onCallTimeout(void* engine);
    static int trackedResume(lua_State* L);
    static ScriptEngine* of(lua_State* L);

    void openState();
    void closeState();
    void installSandbox();
    void installNatives();

    // Starts a thread on the function (and `nargs` arguments) on top of the main stack.
    // `finished` (when given) tells whether the thread ended before startThread returned, and `ok` how.
    Promise<Value> startThread(int nargs, int owner, std::string label, lua_State* from = nullptr,
                               bool* finished = nullptr, bool* ok = nullptr);
    void resumeThread(int id, int nargs, lua_State* from);
    void finishThread(int id, bool ok, Value result);
    void afterCall();
    void enterCall();
    void leaveCall();
    std::string errorText(lua_State* L, int index) const;
    void logLuaError(const std::string& message) const;
    std::string ownerName(int owner) const;
    // The source of a module for `require`: 0 found (text and chunk name set), 1 unknown.
    int findModule(const std::string& name, std::string& text, std::string& chunkName);
    int engineCall(lua_State* L);
    int loadModule(lua_State* L);
    int64_t newBuffer(size_t size, int kind);
    void queueReleaseFrom(lua_State* L);
    void printText(const char* text, size_t len);
    void buildInterruptMessage();
    bool pcallSync(int nargs, int nresults);
    void pushGlobal(const char* name);
    void pushRef(int ref);
    Promise<Value> callInstance(int instanceId, const std::string& name, const Value& arg, int kind);
    Promise<void> loadImports(std::string code, std::string itemId, int depth);
    Promise<std::optional<ScriptSource>> loadImport(std::string itemId, std::string path);
    void deliverEnginePromise(const std::string& handle, uint64_t generation, bool ok, Value value);

    ScriptEngineOptions mOptions;
    ScriptRuntime mRuntime;
    ScriptRuntimeData mRuntimeData;
    lua_State* mL = nullptr;
    bool mInitialized = false;
    uint64_t mGeneration = 0;

    // Allocation and interruption.
    size_t mMemoryUsed = 0;
    bool mAllowOverCap = false;
    int mDepth = 0;
    bool mInterrupting = false;
    std::string mInterruptMessage;
    // The state running Lua now (a host thread, or a coroutine it resumed): where a timed-out call is interrupted.
    // Read by the watchdog's signal handler, hence atomic.
    std::atomic<lua_State*> mActiveState{nullptr};
    std::atomic<bool> mInterruptRequested{false};
    CallWatchdog mWatchdog{mOptions.callTimeLimitSeconds, &ScriptEngine::onCallTimeout, this};

    // Threads.
    std::unordered_map<int, HostThread> mThreads;
    int mNextThreadId = 1;
    std::vector<int> mRunning;   // threads being resumed, innermost last
    int mCurrentOwner = 0;
    std::deque<int> mReady;      // woken threads waiting to be resumed
    bool mQueueRequested = false;
    bool mDraining = false;
    std::vector<std::pair<std::string, Value>> mQueuedReleases;

    // Buffers handed between Lua and the engine, by id.
    struct Buffer {
        std::vector<uint8_t> bytes;
        int kind = 0;
    };
    std::unordered_map<int64_t, Buffer> mBuffers;
    int64_t mNextBuffer = 1;

    // Script items, instances, imports.
    std::unordered_map<std::string, ScriptItemRecord> mScripts;
    std::map<std::string, int, std::less<>> mScriptLocOffsets;
    std::unordered_map<int, InstanceRecord> mInstances;
    int mNextInstance = 1;
    ImportResolver mImportResolver;
    std::unordered_map<std::string, Promise<std::optional<ScriptSource>>> mImportLoads;
    std::unordered_map<std::string, std::string> mImportedLibPathMap; // "#<item>#<path>" -> item id
    std::unordered_map<std::string, std::string> mImportedLibsMap;    // item id -> prepared text
    std::unordered_map<std::string, std::string> mImportedNames;      // item id -> script name

    // Events and engine promises.
    std::map<std::string, std::vector<Listener>> mEventListeners;
    std::unordered_map<std::string, uint64_t> mEnginePromises; // handle -> generation
    uint64_t mNextPromiseHandle = 1;

    std::function<void(const std::string&, const Value&)> mExternalEventSink;
    std::function<void(const Value&)> mFailureSink;
    std::set<std::string> mReportedFailures; // script, callback and message of failures whose traceback was logged
    void registerCoreLibraries();
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};

} // namespace korvanix::script
