/*
 * Registers the "storage" bridge functions over a store obtained anew on each call, and normalises
 * every key with storageKey. Reads return promises built by coroutines, which await the store's
 * asynchronous result and convert it to a script value. Writes are forwarded to the store and
 * return nothing.
 */
#include "engine/script/RtStorage.h"

#include <algorithm>

namespace korvanix::script {

std::string storageKey(std::string_view key) {
    std::string out(key);
    // "a/b/c" becomes "a_b_c", and keys without a slash are unchanged.
    std::replace(out.begin(), out.end(), '/', '_');
    return out;
}

namespace {

std::string keyOf(const BridgeCall& call) {
    const Value& key = call.payload.get("key");
    // This check runs before any store call, so get with a non-string key throws at once instead
    // of returning a promise.
    if (!key.isString()) throw std::invalid_argument("storage: the key must be a string");
    return storageKey(key.asString());
}

Promise<Value> readValue(Promise<std::optional<Value>> reading) {
    std::optional<Value> value = co_await reading;
    // An absent key resolves to null, which scripts see as nil.
    co_return value ? std::move(*value) : Value(nullptr);
}

Promise<Value> readKeys(Promise<std::vector<std::string>> reading) {
    std::vector<std::string> keys = co_await reading;
    Array list;
    list.reserve(keys.size());
    for (auto& key : keys) list.emplace_back(std::move(key));
    co_return Value(std::move(list));
}

} // namespace

void registerStorageLibrary(ScriptRuntime& runtime, std::function<PersistentStore&()> store) {
    runtime.addFunction("storage", "get", [store](const BridgeCall& call) -> BridgeResult {
        return BridgeResult(readValue(store().getAsync(keyOf(call))));
    });
    runtime.addFunction("storage", "keys", [store](const BridgeCall&) -> BridgeResult {
        return BridgeResult(readKeys(store().keysAsync()));
    });
    runtime.addFunction("storage", "set", [store](const BridgeCall& call) -> BridgeResult {
        store().set(keyOf(call), call.payload.get("value"));
        return {};
    });
    runtime.addFunction("storage", "remove", [store](const BridgeCall& call) -> BridgeResult {
        store().remove(keyOf(call));
        return {};
    });
    runtime.addFunction("storage", "clear", [store](const BridgeCall&) -> BridgeResult {
        store().clear();
        return {};
    });
}

} // namespace korvanix::script
