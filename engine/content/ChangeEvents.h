#pragma once
// Change notification of the item model. Every field, block, script, custom field and connection is changed
// through explicit setters, and every array of blocks, entries, scripts, script fields, custom fields and
// connections is an ObservableList; each change is announced on the event bus as a ProxyEvent, followed by
// "proxy:valueChange" with the same record. That is how scene objects, runtime items and the editing
// services follow changes made by scripts or by the user.
//
// Objects that are not (yet) part of a prepared item (templates, fresh copies) change silently, and so does
// everything while a ChangeSuspension lives (preparing an item builds its tree without announcing it).
// Main thread only.

#include "engine/core/Value.h"

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix {

class PreparedItem;

// What was changed, which decides the record's `type` and the bus events (see kindEvents in the .cpp).
enum class ChangeSource : uint8_t {
    ItemField,       // "itemFieldSetValue"
    BlockField,      // "blockFieldSetValue"
    GraphNodeField,  // "blockFieldSetValue"
    Block,           // "blockSetValue"
    GraphNode,       // "blockSetValue"
    Connection,      // "connectionSetValue"
    ScriptItem,      // "scriptItemSetValue"
    ScriptField,     // "itemScriptFieldSetValue"
    CustomField,     // "itemCustomFieldSetValue"
};

// The kind of an observable array; it decides the bus events of its element changes.
enum class ListKind : uint8_t { ChildBlocks, ListEntries, Scripts, ScriptFields, CustomFields, GraphNodes, Connections };

struct ProxyEvent {
    std::string type;
    std::string itemId;     // owning item
    std::string elementId;  // owning block or script; empty for item-level fields
    std::any target;        // the changed object (shared_ptr) or, for arrays, the array's owner
    std::string prop;       // member name, or the element index for arrays
    Value value;            // new value (member changes); for arrays see `elements`
    Value oldValue;
    double createdAt = 0;   // milliseconds since the epoch
    std::string field;      // name of the field concerned
    std::string fieldId;
    bool isLink = false;
    // Array changes.
    std::vector<std::any> elements; // added, removed or moved elements (shared_ptr of the element type)
    std::optional<size_t> start, length, position;
    const void* moveTargetArray = nullptr;
    std::optional<size_t> moveTargetArrayIndex;
    std::string moveTargetElementId;
};

// While one lives (on this thread), no change is announced and no item is marked dirty.
class ChangeSuspension {
public:
    ChangeSuspension();
    ~ChangeSuspension();
    ChangeSuspension(const ChangeSuspension&) = delete;
    ChangeSuspension& operator=(const ChangeSuspension&) = delete;
    static bool active();
};

namespace changes {

// Members set without any announcement.
bool isSilentMember(std::string_view member);
// Members whose change does not mark the owning item dirty.
bool isCleanMember(std::string_view member);
// Equality used to drop no-op changes: deep three levels down, objects with different `_id` differ, NaN
// equals NaN.
bool sameValue(const Value& a, const Value& b, int depth = 3);

// Announces a member change of an object owned by `item` (nothing when `item` is null or changes are
// suspended). `markDirty` is false for changes that never dirty the item.
void announceMember(ChangeSource source, const std::shared_ptr<PreparedItem>& item, ProxyEvent event,
                    bool markDirty);
// Announces an array change: `op` is "arraySetValue", "arraySpliceAdd", "arraySpliceRemove" or
// "arrayMoveToArray".
void announceArray(ListKind kind, const std::shared_ptr<PreparedItem>& item, ProxyEvent event);

double nowMs();

} // namespace changes

} // namespace korvanix
