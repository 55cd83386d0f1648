#pragma once
// The bridge library "storage": the scripts' persistent key-value storage (engine/storage in Lua).
//   get {key}   -> a promise of the stored value (nil when absent); rejected when the database cannot be read
//   keys {}     -> a promise of the list of stored keys
//   set {key, value}, remove {key}, clear {}: queued in order and not awaited; failures are logged by the store
// Every "/" of a key is stored as "_", so "levels/1" and "levels_1" name the same entry. The store is asked for
// at every call, so a new game (another project id) gets its own database. Main thread only.

#include "engine/platform/PersistentStore.h"
#include "engine/script/ScriptRuntime.h"

#include <functional>

namespace korvanix::script {

// The key as stored: "/" becomes "_".
std::string storageKey(std::string_view key);

void registerStorageLibrary(ScriptRuntime& runtime, std::function<PersistentStore&()> store);

} // namespace korvanix::script
