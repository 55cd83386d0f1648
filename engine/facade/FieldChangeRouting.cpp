/*
 * Routes the bus's item-repository change events to the engine's field listeners. The constructor
 * subscribes one handler per event kind and records each name and handle, and the destructor
 * removes them again. Field value changes and list entry additions or deletions go to the update
 * listeners. Custom field changes, additions and deletions go to the custom field listeners with a
 * matching FieldAction.
 */
#include "engine/facade/FieldChangeRouting.h"

#include "engine/content/ChangeEvents.h"
#include "engine/content/CustomField.h"
#include "engine/content/Field.h"
#include "engine/core/EventNames.h"

#include <memory>

namespace korvanix {

namespace {

// Null when there are no arguments or the first one is not a ProxyEvent, so every handler below
// returns early on such events.
const ProxyEvent* recordOf(const EventArgs& args) {
    return args.empty() ? nullptr : std::any_cast<ProxyEvent>(&args[0]);
}

// Null when the target does not hold a Field pointer; callers then fall back to an empty datatype
// or the event's own field name.
std::shared_ptr<Field> fieldOf(const std::any& target) {
    const auto* field = std::any_cast<std::shared_ptr<Field>>(&target);
    return field ? *field : nullptr;
}

std::shared_ptr<CustomField> customFieldOf(const std::any& element) {
    const auto* field = std::any_cast<std::shared_ptr<CustomField>>(&element);
    return field ? *field : nullptr;
}

} // namespace

FieldChangeRouting::FieldChangeRouting(EventEmitter& bus, UpdateListeners& updates,
                                       CustomFieldListeners& customFields)
    : mBus(bus), mUpdates(updates), mCustomFields(customFields) {
    // Each handle is kept with its event name so that the destructor can detach exactly these
    // handlers, registered with this object as their owner.
    auto subscribe = [this](std::string_view name, auto fn) {
        ListenerHandle handle = makeListener(std::move(fn));
        mBus.on(name, handle, this);
        mSubscriptions.emplace_back(std::string(name), std::move(handle));
    };

    subscribe(events::ItemRepoFieldChanged, [this](const EventArgs& args) {
        const ProxyEvent* e = recordOf(args);
        // Only changes to the "value" property are forwarded; changes to any other property are
        // dropped.
        if (!e || e->prop != "value") return;
        const std::shared_ptr<Field> field = fieldOf(e->target);
        const std::string datatype = field ? field->datatype() : std::string();
        // A block's field goes to its scene object; an item-level field (or a block nobody shows) to the item.
        const std::string& id = !e->elementId.empty() && mUpdates.countFor(e->elementId) ? e->elementId : e->itemId;
        mUpdates.notify(id, e->field, e->value, datatype, e->oldValue);
    });

    auto listEntries = [this](const EventArgs& args) {
        const ProxyEvent* e = recordOf(args);
        if (!e) return;
        const std::shared_ptr<Field> list = fieldOf(e->target);
        const std::string name = list ? list->name() : e->field;
        // List entry events carry no values: the new and old values go out empty, and the event's
        // type fills the datatype slot.
        mUpdates.notify(e->itemId, name, Value(), e->type, Value());
    };
    subscribe(events::ItemRepoListEntryAdded, listEntries);
    subscribe(events::ItemRepoListEntryDeleted, listEntries);

    subscribe(events::ItemRepoCustomFieldChanged, [this](const EventArgs& args) {
        const ProxyEvent* e = recordOf(args);
        if (!e || e->prop != "value") return;
        const std::shared_ptr<CustomField> field = customFieldOf(e->target);
        mCustomFields.notify(e->itemId, e->field, FieldAction::Change, e->value,
                             field ? field->datatype : std::string(), e->oldValue);
    });
    auto customFieldList = [this](FieldAction action) {
        return [this, action](const EventArgs& args) {
            const ProxyEvent* e = recordOf(args);
            if (!e) return;
            // One event may carry several custom fields; elements that are not custom fields are
            // skipped.
            for (const std::any& element : e->elements) {
                const std::shared_ptr<CustomField> field = customFieldOf(element);
                if (!field) continue;
                const Value none;
                // For Add the field's value is passed as the new value; for Delete it is passed as
                // the old value; the other slot is empty.
                mCustomFields.notify(e->itemId, field->name(), action,
                                     action == FieldAction::Add ? field->value() : none, field->datatype,
                                     action == FieldAction::Delete ? field->value() : none);
            }
        };
    };
    subscribe(events::ItemRepoCustomFieldAdded, customFieldList(FieldAction::Add));
    subscribe(events::ItemRepoCustomFieldDeleted, customFieldList(FieldAction::Delete));
}

FieldChangeRouting::~FieldChangeRouting() {
    // The handlers capture this, so they must be off the bus before the object goes away.
    for (const auto& [name, handle] : mSubscriptions) mBus.off(name, handle, this);
}

} // namespace korvanix
