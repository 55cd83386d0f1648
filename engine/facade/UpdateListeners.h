#pragma once
// The engine's registry of field-change listeners, keyed by item or block id: field changes made through the
// item repository reach running items and scene objects through it as (field name, new value, datatype, old
// value). Main thread only.

#include "engine/core/Value.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvanix {

class UpdateListeners {
public:
    using Listener = std::function<void(const std::string& field, const Value& value, const std::string& datatype,
                                        const Value& oldValue)>;

    // `kind` names the registry in warnings: "Update listener" or "Custom field listener".
    explicit UpdateListeners(std::string kind) : mKind(std::move(kind)) {}

    // Returns a new GUID key for the listener.
    std::string add(const std::string& itemId, Listener listener);
    // Warns "<kind> not found for key <key>. Could not remove it from list." for an unknown key.
    bool remove(const std::string& key);
    // Calls every listener registered for the id, in registration order; a throwing listener is logged.
    size_t notify(const std::string& itemId, const std::string& field, const Value& value,
                  const std::string& datatype, const Value& oldValue);
    size_t countFor(const std::string& itemId) const;
    void clear();

private:
    struct Entry {
        std::string itemId;
        Listener listener;
    };
    std::string mKind;
    std::map<std::string, Entry> mByKey;
    std::map<std::string, std::vector<std::string>> mKeysById;
};

// A random version-4 GUID in its 36-character dashed form.
std::string newGuid();

} // namespace korvanix
