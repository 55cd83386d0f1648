/*
 * Wraps one block of a list field and forwards its field changes as events. The constructor
 * registers a listener for the block's id with the engine, and destroy removes it again. Field
 * reads and writes go straight to the block's Field objects.
 */
#include "engine/scene/ListEntry.h"

#include "engine/content/ChangeEvents.h"
#include "engine/content/ItemServices.h"
#include "engine/core/EventNames.h"
#include "engine/core/Exceptions.h"

#include <stdexcept>

namespace korvanix::scene {

ListEntry::ListEntry(Item* item, std::shared_ptr<Block> block, ItemEngine* engine, size_t index)
    : mItem(item), mBlock(std::move(block)), mEngine(engine), mIndex(index) {
    require(mItem != nullptr, "ListEntry: item is not defined.");
    require(mBlock != nullptr, "ListEntry: block is not defined.");
    require(mEngine != nullptr, "ListEntry: engine is not defined.");
    // The listener is registered only after all three checks pass. The callback captures this, so
    // it must be removed before the entry is freed, which the destructor does through destroy; the
    // callback ignores its last two arguments.
    mListenerKey = mEngine->addUpdateListener(
        mBlock->id(), [this](const std::string& field, const Value& value, const std::string&, const Value&) {
            emitSync(events::ListEntryUpdate, EventArgs{std::any(this), std::any(field), std::any(value)});
        });
}

ListEntry::~ListEntry() { destroy(); }

Value ListEntry::getFieldValue(std::string_view name) const {
    auto field = getField(name);
    return field ? field->valueOrLinkId() : Value();
}

void ListEntry::setFieldValue(std::string_view name, Value value) {
    auto field = getField(name);
    if (!field || changes::sameValue(field->value(), value)) return;
    field->setValue(std::move(value));
}

PreparedItemPtr ListEntry::getLinkItem(std::string_view name) const {
    auto field = getField(name);
    return field ? field->linkItem() : nullptr;
}

void ListEntry::destroy() {
    // An empty key means the listener is already removed, so a second call, such as the
    // destructor's after an explicit destroy, does nothing.
    if (mListenerKey.empty()) return;
    mEngine->removeUpdateListener(mListenerKey);
    mListenerKey.clear();
}

} // namespace korvanix::scene
