/*
 * Keeps a VariableSetItem's definitions in step with its "Variables" list. create() subscribes to
 * the bus's list-entry added and deleted events and runs the first rebuild(), which reconciles
 * mEntries with the field's blocks: stale entries are destroyed, new blocks get a ListEntry, a
 * definition read from its fields and a unique name. Each ListEntry's update event feeds
 * onEntryUpdate, which patches only that entry's definition. mBuilt gates the bus listener and
 * updateEvent, so list changes before create() or after destroy() cause no rebuild.
 */
#include "engine/variables/VariableSetItem.h"

#include "engine/content/ChangeEvents.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"

#include <regex>
#include <set>

namespace korvanix::variables {

// Any other field name gives an undefined Value, so an entry of an unknown type reads an undefined
// value.
Value defaultOfVariableField(const std::string& field) {
    if (field == "Name") return Value("Name");
    if (field == "Type") return Value("Integer");
    if (field == "BooleanValue") return Value(false);
    if (field == "IntegerValue" || field == "FloatValue") return Value(0);
    if (field == "StringValue") return Value("");
    return Value();
}

// No check of the type: "Float" gives "FloatValue", and an unknown type gives a field with no
// default.
std::string valueFieldOfType(const std::string& type) { return type + "Value"; }

namespace {

// Only an undefined field falls back to the default; any other stored value is returned as it is.
Value entryField(const scene::ListEntry& entry, const std::string& field) {
    Value value = entry.getFieldValue(field);
    return value.isUndefined() ? defaultOfVariableField(field) : value;
}

// The type is read before the value because it picks the value field: type "String" reads
// "StringValue".
VariableDefinition readEntry(const scene::ListEntry& entry) {
    VariableDefinition variable;
    variable.name = entryField(entry, "Name").stringOr("");
    variable.type = entryField(entry, "Type").stringOr("Integer");
    variable.value = entryField(entry, valueFieldOfType(variable.type));
    return variable;
}

} // namespace

VariableSetItem::VariableSetItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : Item(std::move(item), engine, lodMode) {}

VariableSetItem::~VariableSetItem() { destroy(); }

// The options are ignored, and the promise is already resolved because building is synchronous.
Promise<void> VariableSetItem::create(const Value&) {
    setState(ItemState::Created);
    // Entries added to or removed from "Variables" at run time.
    std::weak_ptr<Item> weak = weak_from_this();
    // The weak pointer keeps the bus from holding the item alive. The item id must match because
    // these bus events arrive for every item, and the pointer form of any_cast yields null for an
    // argument that is not a ProxyEvent, so such events are ignored.
    auto onListChange = makeListener([weak](const EventArgs& args) {
        auto self = std::static_pointer_cast<VariableSetItem>(weak.lock());
        const auto* e = args.empty() ? nullptr : std::any_cast<ProxyEvent>(&args[0]);
        if (self && self->mBuilt && e && e->itemId == self->getId()) self->rebuild();
    });
    for (auto name : {events::ItemRepoListEntryAdded, events::ItemRepoListEntryDeleted}) {
        eventBus().on(name, onListChange, this);
        // The event name and handle are kept so destroy() can unsubscribe each one.
        mBusListeners.emplace_back(std::string(name), onListChange);
    }
    mBuilt = true;
    rebuild();
    setState(ItemState::Finished);
    return Promise<void>::resolved();
}

// Repeat calls find empty containers and mBuilt false, so the Destroyed state is set only once
// even though the destructor calls this again.
void VariableSetItem::destroy() {
    for (const auto& [name, handle] : mBusListeners) eventBus().off(name, handle, this);
    mBusListeners.clear();
    for (auto& [id, entry] : mEntries) entry.listEntry->destroy();
    mEntries.clear();
    mOrder.clear();
    if (mBuilt) {
        mBuilt = false;
        setState(ItemState::Destroyed);
    }
}

void VariableSetItem::updateEvent(const std::string& field, const Value&, const std::string&, const Value&) {
    if (field == "Variables" && mBuilt) rebuild();
}

std::vector<std::pair<std::string, VariableDefinition>> VariableSetItem::variables() const {
    std::vector<std::pair<std::string, VariableDefinition>> out;
    out.reserve(mOrder.size());
    // Every id in mOrder gets an entry in the same rebuild, so at() finds it.
    for (const auto& id : mOrder) out.emplace_back(id, mEntries.at(id).variable);
    return out;
}

const VariableDefinition* VariableSetItem::variableOfEntry(const std::string& entryId) const {
    auto it = mEntries.find(entryId);
    return it == mEntries.end() ? nullptr : &it->second.variable;
}

// Example: "Speed (2)" is taken, so the regex strips " (2)" to base "Speed", then "Speed (1)",
// "Speed (2)", ... are tried. The entry given as exceptEntryId never counts, and the finite entry
// set guarantees a free candidate.
std::string VariableSetItem::uniqueName(const std::string& name, const std::string& exceptEntryId) const {
    auto taken = [&](const std::string& candidate) {
        for (const auto& [id, entry] : mEntries) {
            if (id != exceptEntryId && entry.variable.name == candidate) return true;
        }
        return false;
    };
    if (!taken(name)) return name;
    // Compiled once; matches only a trailing space, parenthesised digits and the end of the
    // string.
    static const std::regex numbered(R"( \(\d+\)$)");
    const std::string base = std::regex_replace(name, numbered, "");
    for (int n = 1;; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")";
        if (!taken(candidate)) return candidate;
    }
}

void VariableSetItem::makeNameUnique(const std::string& entryId) {
    auto it = mEntries.find(entryId);
    if (it == mEntries.end()) return;
    const std::string old = it->second.variable.name;
    const std::string unique = uniqueName(old, entryId);
    if (unique == old) return;
    logWarn("Variable name \"{}\" was already taken. Renaming to \"{}\".", old, unique);
    it->second.variable.name = unique;
    // The field's change comes back through onEntryUpdate as a rename to the same name.
    it->second.listEntry->setFieldValue("Name", Value(unique));
}

void VariableSetItem::rebuild() {
    const auto blocks = getFieldList("Variables");
    std::set<std::string> present;
    for (const auto& block : blocks) present.insert(block->id());
    // Entries gone from the list first, so that their names are free for the new ones.
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        it->second.listEntry->destroy();
        it = mEntries.erase(it);
    }
    // The order is rebuilt from the blocks each time, so reordering the list reorders variables()
    // without recreating entries.
    mOrder.clear();
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::string& id = blocks[i]->id();
        mOrder.push_back(id);
        // Known entries keep their ListEntry and definition unchanged.
        if (mEntries.count(id)) continue;
        auto listEntry = std::make_shared<scene::ListEntry>(this, blocks[i], engine(), i);
        std::weak_ptr<Item> weak = weak_from_this();
        // The listener captures the entry id. It expects the field name at index 1 and the value
        // at index 2, and ignores shorter or mistyped arguments.
        listEntry->on(events::ListEntryUpdate, makeListener([weak, id](const EventArgs& args) {
            auto self = std::static_pointer_cast<VariableSetItem>(weak.lock());
            if (!self || args.size() < 3) return;
            const auto* field = std::any_cast<std::string>(&args[1]);
            const auto* value = std::any_cast<Value>(&args[2]);
            if (field && value) self->onEntryUpdate(id, *field, *value);
        }));
        VariableDefinition variable = readEntry(*listEntry);
        mEntries[id] = Entry{std::move(listEntry), std::move(variable)};
        // New entries are checked in list order against all stored ones: two new "Speed" entries
        // become "Speed" and "Speed (1)".
        makeNameUnique(id);
    }
    // Emitted on every rebuild, even when nothing changed.
    emitSync(events::ItemObjectUpdated);
}

// A rename is stored as given; uniqueness is applied only when rebuild adds an entry.
void VariableSetItem::onEntryUpdate(const std::string& entryId, const std::string& field, const Value& value) {
    auto it = mEntries.find(entryId);
    if (it == mEntries.end()) return;
    VariableDefinition& variable = it->second.variable;
    if (field == "Name") {
        variable.name = value.stringOr("");
    } else if (field == "Type") {
        // A type change re-reads the value from the new type's field: "Integer" to "Float" takes
        // "FloatValue", or 0 when the entry lacks it.
        variable.type = value.stringOr("Integer");
        variable.value = entryField(*it->second.listEntry, valueFieldOfType(variable.type));
    } else if (field == valueFieldOfType(variable.type)) {
        // Only the field of the variable's own type holds its value; the others keep what another type would use.
        variable.value = value;
    } else {
        // Other fields change nothing and emit no event.
        return;
    }
    emitSync(events::ItemObjectUpdated);
}

} // namespace korvanix::variables
