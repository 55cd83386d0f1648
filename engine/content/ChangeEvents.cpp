#include "engine/content/ChangeEvents.h"

#include "engine/content/PreparedItem.h"
#include "engine/core/EventEmitter.h"

#include <array>
#include <chrono>
#include <cmath>

namespace korvanix {

namespace {

thread_local int tSuspensions = 0;

bool oneOf(std::string_view member, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (name == member) return true;
    }
    return false;
}

struct SourceEvents {
    const char* type;
    std::array<const char*, 2> events; // second may be null
    bool linkEventOnlyForLinks;
};

SourceEvents sourceEvents(ChangeSource source) {
    switch (source) {
    case ChangeSource::ItemField: return {"itemFieldSetValue", {"itemRepo:fieldChanged", "itemRepo:linkChanged"}, true};
    case ChangeSource::BlockField: return {"blockFieldSetValue", {"itemRepo:fieldChanged", "itemRepo:linkChanged"}, true};
    case ChangeSource::GraphNodeField: return {"blockFieldSetValue", {"itemRepo:graphNodeFieldChanged", nullptr}, false};
    case ChangeSource::Block: return {"blockSetValue", {"itemRepo:fieldChanged", "itemRepo:linkChanged"}, false};
    case ChangeSource::GraphNode: return {"blockSetValue", {"itemRepo:graphNodeChanged", nullptr}, false};
    case ChangeSource::Connection: return {"connectionSetValue", {"itemRepo:graphConnectionChanged", nullptr}, false};
    case ChangeSource::ScriptItem: return {"scriptItemSetValue", {"itemRepo:scriptItemChanged", nullptr}, false};
    case ChangeSource::ScriptField: return {"itemScriptFieldSetValue", {"itemRepo:scriptFieldChanged", nullptr}, false};
    case ChangeSource::CustomField: return {"itemCustomFieldSetValue", {"itemRepo:customFieldChanged", nullptr}, false};
    }
    return {"", {nullptr, nullptr}, false};
}

struct ListEvents {
    const char* added;
    const char* deleted;
    const char* moved; // null: the array cannot move elements
    bool assignMarksDirty;
};

ListEvents listEvents(ListKind kind) {
    switch (kind) {
    case ListKind::ChildBlocks: return {"itemRepo:blockAdded", "itemRepo:blockDeleted", "itemRepo:blockMoved", true};
    case ListKind::ListEntries: return {"itemRepo:listEntryAdded", "itemRepo:listEntryDeleted", nullptr, true};
    case ListKind::Scripts: return {"itemRepo:scriptAdded", "itemRepo:scriptDeleted", nullptr, true};
    case ListKind::ScriptFields: return {"itemRepo:scriptFieldAdded", "itemRepo:scriptFieldDeleted", nullptr, false};
    case ListKind::CustomFields: return {"itemRepo:customFieldAdded", "itemRepo:customFieldDeleted", nullptr, false};
    case ListKind::GraphNodes: return {"itemRepo:graphNodeAdded", "itemRepo:graphNodeDeleted", nullptr, true};
    case ListKind::Connections:
        return {"itemRepo:graphConnectionAdded", "itemRepo:graphConnectionDeleted", nullptr, true};
    }
    return {"", "", nullptr, true};
}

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
    if (!item || ChangeSuspension::active() || isSilentMember(event.prop)) return;
    SourceEvents names = sourceEvents(source);
    event.type = names.type;
    event.itemId = item->id;
    if (event.createdAt == 0) event.createdAt = nowMs();
    if (markDirty && !isCleanMember(event.prop)) item->markDirty();
    deliver(names.events[0], event);
    if (names.events[1] && (!names.linkEventOnlyForLinks || event.isLink)) deliver(names.events[1], event);
    deliver("proxy:valueChange", event);
}

void announceArray(ListKind kind, const std::shared_ptr<PreparedItem>& item, ProxyEvent event) {
    if (!item || ChangeSuspension::active()) return;
    ListEvents names = listEvents(kind);
    event.itemId = item->id;
    const char* bus = nullptr;
    bool dirty = true;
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
    if (!bus) return;
    if (dirty) item->markDirty();
    deliver(bus, event);
    deliver("proxy:valueChange", event);
}

} // namespace changes

} // namespace korvanix
