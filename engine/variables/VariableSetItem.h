#pragma once
// The runtime form of a Variable Set item (type "VariableSet"): the variables of its "Variables" list, each
// {name, type, value} from the entry's "Name", "Type" and "<Type>Value" fields. Names are unique within the
// set: an entry whose name is taken is renamed "<name> (1)", "<name> (2)", ... (a trailing " (n)" is dropped
// first), its "Name" field rewritten and a warning logged. The item follows its entries' field changes and
// entries added to or removed from the list, and emits "item:objectUpdated" on itself after each change.
// Ready for use once created. Main thread only; owned by the loading manager.

#include "engine/content/Item.h"
#include "engine/scene/ListEntry.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvanix::variables {

struct VariableDefinition {
    std::string name;
    std::string type; // "Integer", "Float", "String" or "Boolean"
    Value value;
};

class VariableSetItem : public Item {
public:
    VariableSetItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~VariableSetItem() override;

    std::string getType() const override { return "VariableSet"; }
    Promise<void> create(const Value& options) override;
    void destroy() override;
    void updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    bool isReadyForUse() const override { return mBuilt; }

    // False until create() has built the set.
    bool hasVariableSet() const { return mBuilt; }
    // The variables in list order, with the id of their entry.
    std::vector<std::pair<std::string, VariableDefinition>> variables() const;
    const VariableDefinition* variableOfEntry(const std::string& entryId) const;
    // `name` when no variable but `exceptEntryId`'s uses it, else the first free "<base> (n)".
    std::string uniqueName(const std::string& name, const std::string& exceptEntryId) const;

private:
    // Adds entries not yet known, drops entries gone from the list, then emits "item:objectUpdated".
    void rebuild();
    void onEntryUpdate(const std::string& entryId, const std::string& field, const Value& value);
    // Applies the uniqueness rule to an entry's name, rewriting its "Name" field when it changes.
    void makeNameUnique(const std::string& entryId);

    struct Entry {
        std::shared_ptr<scene::ListEntry> listEntry;
        VariableDefinition variable;
    };
    bool mBuilt = false;
    std::vector<std::string> mOrder; // entry ids in list order
    std::map<std::string, Entry> mEntries;
    std::vector<std::pair<std::string, ListenerHandle>> mBusListeners;
};

// Default of a variable entry's field when the entry does not carry it.
Value defaultOfVariableField(const std::string& field);
// The field that holds a type's value: "Integer" -> "IntegerValue".
std::string valueFieldOfType(const std::string& type);

} // namespace korvanix::variables
