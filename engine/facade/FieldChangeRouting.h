#pragma once
// Turns the item repository's change events into calls of the engine's field-change listeners, which is how a
// value set at run time (by a script, by a scene object, by the user) reaches the running item or scene object
// that shows it:
// - "itemRepo:fieldChanged" with `prop` "value": the update listeners of the changed block (`elementId`), or,
//   when none is registered there, those of the item (`itemId`), with (field name, value, datatype, old value);
// - "itemRepo:listEntryAdded" / "itemRepo:listEntryDeleted": the update listeners of the item, with the list
//   field's name, no value, the record type ("arraySpliceAdd", ...) and no old value;
// - "itemRepo:customFieldChanged" with `prop` "value", "itemRepo:customFieldAdded" and
//   "itemRepo:customFieldDeleted": the custom-field listeners of the item, once per field concerned, with the
//   action (change, add, delete).
// Block and script events go to the scene graphs, which follow the repository themselves. Main thread only;
// the routing stops when the object is destroyed.

#include "engine/core/EventEmitter.h"
#include "engine/facade/UpdateListeners.h"

#include <string>
#include <utility>
#include <vector>

namespace korvanix {

class FieldChangeRouting {
public:
    FieldChangeRouting(EventEmitter& bus, UpdateListeners& updates, CustomFieldListeners& customFields);
    ~FieldChangeRouting();
    FieldChangeRouting(const FieldChangeRouting&) = delete;
    FieldChangeRouting& operator=(const FieldChangeRouting&) = delete;

private:
    EventEmitter& mBus;
    UpdateListeners& mUpdates;
    CustomFieldListeners& mCustomFields;
    std::vector<std::pair<std::string, ListenerHandle>> mSubscriptions;
};

} // namespace korvanix
