#pragma once
// A block: a scene object record of a tree field ("Scenegraph"), an entry of a list field ("Scenes"), or a
// node of a node graph ("NodeGraph"). It owns its fields, its child blocks (trees) and its scripts (tree
// blocks only); its parent is a weak reference. Changes go through setters and the observable arrays, and
// are announced when the block belongs to a prepared item. Main thread only.

#include "engine/content/Field.h"
#include "engine/content/ObservableList.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvanix {

class Script;

enum class BlockRole : uint8_t { TreeBlock, Root, ListEntry, GraphNode };

class Block : public std::enable_shared_from_this<Block>, public ChangeOwner {
public:
    Block(BlockRole role, std::string id, std::string type);
    ~Block() override;
    static std::shared_ptr<Block> make(BlockRole role, std::string id, std::string type) {
        return std::make_shared<Block>(role, std::move(id), std::move(type));
    }

    BlockRole role() const { return mRole; }
    const std::string& id() const { return mId; }
    // Type name: a tree child type ("Mesh"), "Entry" for list entries, "" for the root block.
    const std::string& type() const { return mType; }
    // The type name; "Root" for the root block.
    const std::string& name() const { return mName; }
    const std::string& displayName() const { return mDisplayName; }
    void setDisplayNameSilently(std::string name) { mDisplayName = std::move(name); }

    FieldList& fields() { return mFields; }
    const FieldList& fields() const { return mFields; }
    ObservableList<Block>& blocks() { return mBlocks; }
    const ObservableList<Block>& blocks() const { return mBlocks; }
    ObservableList<Script>& scripts() { return mScripts; }
    const ObservableList<Script>& scripts() const { return mScripts; }

    std::shared_ptr<Block> parent() const { return mParent.lock(); }
    std::shared_ptr<Field> owningField() const { return mField.lock(); }

    // Editor state, never stored.
    bool isSelected = false;
    bool isExpanded = true;
    // Graph nodes: slot names of the node type.
    Value inputs = Value(Array{});
    Value outputs = Value(Array{});
    double posX() const { return mPosX; }
    double posY() const { return mPosY; }

    // Announced member changes ("blockSetValue").
    void setId(std::string id);
    void setPosition(double x, double y);
    void setSelected(bool selected); // announced, never marks the item dirty

    // --- lookups --------------------------------------------------------------------------------------------
    std::shared_ptr<Field> getField(std::string_view name) const { return findFieldByName(mFields, name); }
    std::shared_ptr<Field> findField(std::string_view name) const { return getField(name); }
    // Value of "Name", or nothing.
    std::optional<std::string> getNameFieldValue() const;
    // Value of "Active"; true when there is no such field.
    bool getActiveFieldValue() const;
    bool hasTag(std::string_view tag) const;
    bool hasOneTag(const std::vector<std::string>& tags) const;
    // This block or a descendant, depth first.
    std::shared_ptr<Block> findBlock(std::string_view id);
    std::shared_ptr<Block> getRoot();
    // Index among the parent's blocks; -1 without parent.
    long getPositionInParent() const;
    // The children in order, then for each child in order its descendants the same way.
    std::vector<std::shared_ptr<Block>> getDescendantBlocks() const;

    // --- structure (announced) --------------------------------------------------------------------------------
    // Appends, or inserts at `index`; a block already a child is not added twice. Sets its parent.
    void addBlock(const std::shared_ptr<Block>& block, std::optional<size_t> index = {});
    bool removeBlock(const std::shared_ptr<Block>& block);
    // Moves a child to another position among the children.
    void moveBlock(const std::shared_ptr<Block>& block, size_t index);
    // Moves this block to another position in its parent.
    void moveToPosition(size_t index);
    // Moves this block under the block with `parentId` (found from the root). Refusals are logged:
    // "Cannot move block to a parent that is a child.", "Cannot find root block!",
    // "Cannot find the new parent block: <id>", "Node is already in parent <id>".
    bool moveToParent(std::string_view parentId, std::optional<size_t> index = {});
    bool moveBlockToParent(const std::shared_ptr<Block>& parent, std::optional<size_t> index = {});

    // Every field back to its default (and the children's when recursive).
    void resetFieldValues(bool recursive);
    // Own fields (and their blocks' fields), then the child blocks', depth first.
    void forEachField(const std::function<void(Field&)>& visitor);

    // A copy keeping every id (see makeIdsUnique); detached, without parent.
    std::shared_ptr<Block> clone() const;
    // New ids for this block, its fields, scripts and descendants, recorded old -> new.
    void makeIdsUnique(IdMap& map);
    void transformNodeIds(const IdMap& map);

    // Ownership wiring (used by reading, templates and copies).
    void attach(const std::shared_ptr<PreparedItem>& item, const std::shared_ptr<Field>& field,
                const std::shared_ptr<Block>& parent);
    std::shared_ptr<PreparedItem> item() const { return mItem.lock(); }

    // ChangeOwner
    std::shared_ptr<PreparedItem> owningItem() const override { return item(); }
    std::string owningElementId() const override { return mId; }
    std::any ownerHandle() const override;

private:
    void announce(std::string_view prop, Value value, Value oldValue, bool markDirty);
    bool isAncestorOf(const Block* other) const;

    BlockRole mRole;
    std::string mId;
    std::string mType;
    std::string mName;
    std::string mDisplayName;
    FieldList mFields;
    ObservableList<Block> mBlocks;
    ObservableList<Script> mScripts;
    std::weak_ptr<Block> mParent;
    std::weak_ptr<Field> mField;
    std::weak_ptr<PreparedItem> mItem;
    double mPosX = 0;
    double mPosY = 0;
};

} // namespace korvanix
