#pragma once
// An event-emitting view of one entry of an item's list field (a project's "Scenes", "VariableSets" or
// "CanvasFonts"): every change of one of the entry's fields emits "listentry:update" on the entry with (entry,
// field name, new value). Main thread only.

#include "engine/content/Block.h"
#include "engine/content/PreparedItem.h"
#include "engine/core/EventEmitter.h"

#include <memory>
#include <string>

namespace korvanix {
class Item;
class ItemEngine;
}

namespace korvanix::scene {

class ListEntry : public EventEmitter {
public:
    // Throws std::invalid_argument "ListEntry: item is not defined.", "ListEntry: block is not defined." or
    // "ListEntry: engine is not defined." when one is missing.
    ListEntry(Item* item, std::shared_ptr<Block> block, ItemEngine* engine, size_t index);
    ~ListEntry() override;

    const std::string& getId() const { return mBlock->id(); }
    const std::shared_ptr<Block>& block() const { return mBlock; }
    Item* item() const { return mItem; }
    size_t index() const { return mIndex; }

    std::shared_ptr<Field> getField(std::string_view name) const { return mBlock->getField(name); }
    // The value (a link's target id for link fields); undefined when missing.
    Value getFieldValue(std::string_view name) const;
    // Sets only when the value differs.
    void setFieldValue(std::string_view name, Value value);
    // The prepared target of a link field, or null.
    PreparedItemPtr getLinkItem(std::string_view name) const;
    // Stops listening to the block's field changes.
    void destroy();

private:
    Item* mItem;
    std::shared_ptr<Block> mBlock;
    ItemEngine* mEngine;
    size_t mIndex;
    std::string mListenerKey;
};

} // namespace korvanix::scene
