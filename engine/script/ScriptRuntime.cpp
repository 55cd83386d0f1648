/*
 * Keeps bridge functions in a two-level map from library name to function name, and object handles
 * in three maps: id to entry, object address to id, and object id to id. Lookups take string views
 * without copying, through the transparent hash. makeObjectHandle reuses the record of a live
 * object and otherwise issues the next id; getObject and findHandleById go through the weak
 * pointer, so a gone object yields null or 0.
 */
#include "engine/script/ScriptRuntime.h"

#include "engine/core/Logger.h"

namespace korvanix::script {

ScriptRuntime::ScriptRuntime() = default;
ScriptRuntime::~ScriptRuntime() = default;

// A library is created empty on its first function, and a function already registered under that
// name is replaced.
void ScriptRuntime::addFunction(std::string_view library, std::string_view function, BridgeFunction fn) {
    auto it = mLibraries.find(library);
    if (it == mLibraries.end()) it = mLibraries.emplace(std::string(library), Library{}).first;
    it->second.insert_or_assign(std::string(function), std::move(fn));
}

bool ScriptRuntime::hasLibrary(std::string_view library) const { return mLibraries.find(library) != mLibraries.end(); }

void ScriptRuntime::addDisposer(std::function<void()> fn) { mDisposers.push_back(std::move(fn)); }

BridgeResult ScriptRuntime::sendMessage(std::string_view target, const Value& payload,
                                        std::span<const BufferView> buffers, int scriptId) {
    // Only the first dot splits, so "a.b.c" calls function "b.c" of library "a". With no dot the
    // whole target is the library and the function name is empty.
    const size_t dot = target.find('.');
    const std::string_view library = target.substr(0, dot);
    auto lib = mLibraries.find(library);
    if (lib == mLibraries.end()) {
        logWarn("Unknown lib: {}", library);
        return {};
    }
    const std::string_view function = dot == std::string_view::npos ? std::string_view() : target.substr(dot + 1);
    auto fn = lib->second.find(function);
    if (fn == lib->second.end()) {
        logWarn("Unknown func {} in lib {}", function, library);
        return {};
    }
    return fn->second(BridgeCall{payload, buffers, scriptId});
}

Value ScriptRuntime::makeObjectHandle(const std::shared_ptr<void>& object, std::string type, std::string basetype,
                                      std::string nodeId) {
    // A null object gets a null value and uses no id.
    if (!object) return Value(nullptr);
    auto found = mHandleByObject.find(object.get());
    if (found != mHandleByObject.end()) {
        auto entry = mHandles.find(found->second);
        // The same address may belong to a new object once the old one is gone: that one gets a new handle.
        if (entry != mHandles.end() && !entry->second.object.expired() && entry->second.object.lock() == object) {
            return entry->second.record;
        }
    }
    // Ids come from a counter that only resetHandles restarts, so an old id never reaches a later
    // object.
    const int64_t id = mNextHandle++;
    Value record = Value::object({{"_isHandle", true}, {"id", static_cast<double>(id)}, {"type", type},
                                  {"basetype", basetype}});
    if (!nodeId.empty()) record.asObject().set("nodeId", Value(nodeId));
    HandleEntry entry;
    entry.object = object;
    entry.key = object.get();
    entry.record = record;
    entry.objectId = nodeId;
    mHandles.emplace(id, std::move(entry));
    // A new object at a gone object's address takes over the address entry; the old entry stays in
    // mHandles but is no longer found by address.
    mHandleByObject[object.get()] = id;
    if (!nodeId.empty()) mHandleByObjectId[nodeId] = id;
    return record;
}

std::shared_ptr<void> ScriptRuntime::getObject(int64_t handleId) const {
    auto it = mHandles.find(handleId);
    if (it == mHandles.end()) return nullptr;
    return it->second.object.lock();
}

std::shared_ptr<void> ScriptRuntime::getObject(int64_t handleId, std::string_view basetype) const {
    auto it = mHandles.find(handleId);
    if (it == mHandles.end()) return nullptr;
    const Value& base = it->second.record.get("basetype");
    if (!base.isString() || base.asString() != basetype) return nullptr;
    return it->second.object.lock();
}

int64_t ScriptRuntime::findHandleById(const std::string& objectId) const {
    auto it = mHandleByObjectId.find(objectId);
    if (it == mHandleByObjectId.end()) return 0;
    auto entry = mHandles.find(it->second);
    if (entry == mHandles.end() || entry->second.object.expired()) return 0;
    // An id stored for an object that is gone reads as 0.
    return it->second;
}

void ScriptRuntime::resetHandles() {
    mHandles.clear();
    mHandleByObject.clear();
    mHandleByObjectId.clear();
    mNextHandle = 1;
}

void ScriptRuntime::dispose() {
    // Handles are cleared before the disposers run, so no disposer can resolve a handle.
    resetHandles();
    for (auto& fn : mDisposers) {
        // An exception derived from std::exception is logged, and the remaining disposers still
        // run.
        try {
            fn();
        } catch (const std::exception& e) {
            logError("Error disposing a script library: {}", e.what());
        }
    }
}

} // namespace korvanix::script
