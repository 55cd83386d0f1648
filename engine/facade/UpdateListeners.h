#pragma once
// The engine's registries of field-change listeners, keyed by item or block id. Field changes made through the
// item repository reach running items and scene objects through them (FieldChangeRouting turns the repository's
// change events into notify() calls): update listeners get (field name, new value, datatype, old value), custom
// field listeners also the action (added, deleted, changed). Main thread only.

#include "engine/content/ItemServices.h"
#include "engine/core/Logger.h"
#include "engine/core/Value.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvanix {

// A random version-4 GUID in its 36-character dashed form.
std::string newGuid();

template <class Listener>
class FieldListenerRegistry {
public:
    // `kind` names the registry in warnings: "Update listener" or "Custom field listener".
    explicit FieldListenerRegistry(std::string kind) : mKind(std::move(kind)) {}

    // Returns a new GUID key for the listener.
    std::string add(const std::string& itemId, Listener listener) {
        std::string key = newGuid();
        mByKey.emplace(key, Entry{itemId, std::move(listener)});
        mKeysById[itemId].push_back(key);
        return key;
    }

    // Warns "<kind> not found for key <key>. Could not remove it from list." for an unknown key.
    bool remove(const std::string& key) {
        auto it = mByKey.find(key);
        if (it == mByKey.end()) {
            logWarn("{} not found for key {}. Could not remove it from list.", mKind, key);
            return false;
        }
        auto& keys = mKeysById[it->second.itemId];
        std::erase(keys, key);
        if (keys.empty()) mKeysById.erase(it->second.itemId);
        mByKey.erase(it);
        return true;
    }

    // Calls every listener registered for the id, in registration order, with `field` and `args`; a throwing
    // listener is logged and the others still run. Returns the number called.
    template <class... Args>
    size_t notify(const std::string& itemId, const std::string& field, const Args&... args) {
        auto ids = mKeysById.find(itemId);
        if (ids == mKeysById.end()) return 0;
        // A listener may remove itself (or others) while being notified: walk a copy of the keys.
        const std::vector<std::string> keys = ids->second;
        size_t called = 0;
        for (const auto& key : keys) {
            auto it = mByKey.find(key);
            if (it == mByKey.end()) continue;
            Listener listener = it->second.listener;
            ++called;
            try {
                listener(field, args...);
            } catch (const std::exception& e) {
                logError("{} for {} failed on field {}: {}", mKind, itemId, field, e.what());
            }
        }
        return called;
    }

    size_t countFor(const std::string& itemId) const {
        auto it = mKeysById.find(itemId);
        return it == mKeysById.end() ? 0 : it->second.size();
    }
    void clear() {
        mByKey.clear();
        mKeysById.clear();
    }

private:
    struct Entry {
        std::string itemId;
        Listener listener;
    };
    std::string mKind;
    std::map<std::string, Entry> mByKey;
    std::map<std::string, std::vector<std::string>> mKeysById;
};

// (field name, new value, datatype, old value)
using UpdateListeners = FieldListenerRegistry<FieldChangeListener>;
// (field name, action, new value, datatype, old value)
using CustomFieldListeners = FieldListenerRegistry<CustomFieldListener>;

} // namespace korvanix
