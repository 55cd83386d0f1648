/*
 * Turns model changes into event-bus announcements. Setters build a ProxyEvent and call
 * announceMember or announceArray. These drop the change when no item owns it or a
 * ChangeSuspension is alive on the thread. Otherwise they fill in the record's type, item id and
 * time, and mark the item dirty unless the change is exempt. They then deliver one or two specific
 * events, followed by ProxyValueChange with the same record. Lookup tables map each ChangeSource
 * or ListKind to its names, and the member lists decide which changes are silent or leave the item
 * clean.
 */
#include "engine/content/ChangeEvents.h"

#include "engine/content/PreparedItem.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/EventNames.h"

#include <array>
#include <chrono>
#include <cmath>

namespace korvanix {

namespace {

// Per-thread nesting count of live ChangeSuspension objects; nested suspensions keep changes
// silent until the outermost one is destroyed.
thread_local int tSuspensions = 0;

bool oneOf(std::string_view member, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (name == member) return true;
    }
    return false;
}

// Record type and bus events for one ChangeSource; when linkEventOnlyForLinks is set, the second
// event goes out only for link changes.
struct SourceEvents {
    const char* type;
    std::array<std::string_view, 2> events; // second may be empty
    bool linkEventOnlyForLinks;
};

SourceEvents sourceEvents(ChangeSource source) {
    switch (source) {
    case ChangeSource::ItemField: return {"itemFieldSetValue", {events::ItemRepoFieldChanged, events::ItemRepoLinkChanged}, true};
    case ChangeSource::BlockField: return {"blockFieldSetValue", {events::ItemRepoFieldChanged, events::ItemRepoLinkChanged}, true};
    case ChangeSource::GraphNodeField: return {"blockFieldSetValue", {events::ItemRepoGraphNodeFieldChanged, {}}, false};
    case ChangeSource::Block: return {"blockSetValue", {events::ItemRepoFieldChanged, events::ItemRepoLinkChanged}, false};
    case ChangeSource::GraphNode: return {"blockSetValue", {events::ItemRepoGraphNodeChanged, {}}, false};
    case ChangeSource::Connection: return {"connectionSetValue", {events::ItemRepoGraphConnectionChanged, {}}, false};
    case ChangeSource::ScriptItem: return {"scriptItemSetValue", {events::ItemRepoScriptItemChanged, {}}, false};
    case ChangeSource::ScriptField: return {"itemScriptFieldSetValue", {events::ItemRepoScriptFieldChanged, {}}, false};
    case ChangeSource::CustomField: return {"itemCustomFieldSetValue", {events::ItemRepoCustomFieldChanged, {}}, false};
    }
    return {"", {}, false};
}

struct ListEvents {
    std::string_view added;
    std::string_view deleted;
    std::string_view moved; // empty: the array cannot move elements
    bool assignMarksDirty;
};

// Added and deleted events for each list kind. Only ChildBlocks has a move event, and assignment
// leaves ScriptFields and CustomFields lists clean.
ListEvents listEvents(ListKind kind) {
    switch (kind) {
    case ListKind::ChildBlocks: return {events::ItemRepoBlockAdded, events::ItemRepoBlockDeleted, events::ItemRepoBlockMoved, true};
    case ListKind::ListEntries: return {events::ItemRepoListEntryAdded, events::ItemRepoListEntryDeleted, {}, true};
    case ListKind::Scripts: return {events::ItemRepoScriptAdded, events::ItemRepoScriptDeleted, {}, true};
    case ListKind::ScriptFields: return {events::ItemRepoScriptFieldAdded, events::ItemRepoScriptFieldDeleted, {}, false};
    case ListKind::CustomFields: return {events::ItemRepoCustomFieldAdded, events::ItemRepoCustomFieldDeleted, {}, false};
    case ListKind::GraphNodes: return {events::ItemRepoGraphNodeAdded, events::ItemRepoGraphNodeDeleted, {}, true};
    case ListKind::Connections:
        return {events::ItemRepoGraphConnectionAdded, events::ItemRepoGraphConnectionDeleted, {}, true};
    }
    return {"", "", {}, true};
}

// The event is copied into a std::any and handed to the shared event bus under the given name.
void deliver(std::string_view name, const ProxyEvent& event) {
    eventBus().emitSync(name, EventArgs{std::any(event)});
}

} // namespace

ChangeSuspension::ChangeSuspension() { ++tSuspensions; }
ChangeSuspension::~ChangeSuspension() { --tSuspensions; }
bool ChangeSuspension::active() { return tSuspensions > 0; }

namespace changes {

bool isSilentMember(std::string_view member) {
    return oneOf(member, {"dependantFields", "conditionFields", "dependenciesInitialized", "_hidden",
                          "_updateConditions", "userData"});
}

bool isCleanMember(std::string_view member) {
    return oneOf(member, {"__proto__", "__ob__", "isSelected", "isDirty", "options", "_hidden", "_updateConditions",
                          "dependantFields", "conditionFields", "separatorFields", "dependenciesInitialized",
                          "order", "inject", "type", "datatype", "minValue", "maxValue", "id", "_id",
                          "linkableTypes", "info", "userData"});
}

// Types must match first. Numbers are equal when == holds or when both are NaN, so NaN replacing
// NaN is no change. Arrays and objects each cost one depth level and compare unequal once depth
// reaches zero: with the default 3, [[[[1]]]] against itself reaches its innermost array at depth
// 0 and reports a change. Objects also need equal "_id" members, the same key count and
// recursively equal values per key; other types use Value's ==.
bool sameValue(const Value& a, const Value& b, int depth) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Value::Type::Number: {
        double x = a.asNumber(), y = b.asNumber();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Value::Type::Array: {
        if (depth <= 0) return false;
        const Array& x = a.asArray();
        const Array& y = b.asArray();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (!sameValue(x[i], y[i], depth - 1)) return false;
        }
        return true;
    }
    case Value::Type::Object: {
        if (depth <= 0) return false;
        const Value& idA = a.get("_id");
        const Value& idB = b.get("_id");
        if (!(idA == idB)) return false;
        const Object& x = a.asObject();
        const Object& y = b.asObject();
        if (x.size() != y.size()) return false;
        for (const auto& [key, value] : x) {
            const Value* other = y.find(key);
            if (!other || !sameValue(value, *other, depth - 1)) return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

double nowMs() {
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

void announceMember(ChangeSource source, const std::shared_ptr<PreparedItem>& item, ProxyEvent event,
                    bool markDirty) {
    // Silent members are dropped before anything else, so they neither dirty the item nor reach
    // any listener.
    if (!item || ChangeSuspension::active() || isSilentMember(event.prop)) return;
    SourceEvents names = sourceEvents(source);
    event.type = names.type;
    event.itemId = item->id;
    if (event.createdAt == 0) event.createdAt = nowMs();
    // Dirty marking comes before delivery, so listeners already see the item dirty; clean members
    // such as "options" or "id" are announced without it.
    if (markDirty && !isCleanMember(event.prop)) item->markDirty();
    deliver(names.events[0], event);
    // For ItemField a plain value gives only the field event and a link adds the link event; Block
    // sends both events whatever the value.
    if (!names.events[1].empty() && (!names.linkEventOnlyForLinks || event.isLink)) deliver(names.events[1], event);
    deliver(events::ProxyValueChange, event);
}

void announceArray(ListKind kind, const std::shared_ptr<PreparedItem>& item, ProxyEvent event) {
    if (!item || ChangeSuspension::active()) return;
    ListEvents names = listEvents(kind);
    event.itemId = item->id;
    std::string_view bus;
    bool dirty = true;
    // The caller's event.type picks the bus event. Assignment counts as an addition and dirties
    // only lists whose kind allows it; every other recognised operation dirties.
    if (event.type == "arraySetValue") {
        bus = names.added;
        dirty = names.assignMarksDirty;
    } else if (event.type == "arraySpliceAdd") {
        bus = names.added;
    } else if (event.type == "arraySpliceRemove") {
        bus = names.deleted;
    } else if (event.type == "arrayMoveToArray") {
        bus = names.moved;
    }
    // An unknown operation, or a move on a list with no move event, ends here with no announcement
    // and no dirty mark.
    if (bus.empty()) return;
    if (dirty) item->markDirty();
    deliver(bus, event);
    deliver(events::ProxyValueChange, event);
}

} // namespace changes

} // namespace korvanix
