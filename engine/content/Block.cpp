/*
 * Implements the block tree's edits and lookups. Each setter stores the new value, then reports it
 * through `announce`, which stays silent unless the block is attached to a live prepared item.
 * Child blocks and scripts live in observable lists that take this block as owner, so structural
 * edits are reported by the lists themselves. `attach` pushes the item, owning field and parent
 * links down the whole subtree. `clone`, `makeIdsUnique` and `transformNodeIds` are meant to run
 * in that order: copy a tree, give it new ids while recording old to new, then rewrite references
 * through the finished map.
 */
#include "engine/content/Block.h"

#include "engine/content/PreparedItem.h"
#include "engine/content/RandomId.h"
#include "engine/content/Script.h"
#include "engine/core/Logger.h"

namespace korvanix {

// `mName` is built from `mType`, so this relies on `mType` being declared before `mName`. Both
// lists get `this` as owner so that their changes are reported for this block.
Block::Block(BlockRole role, std::string id, std::string type)
    : mRole(role),
      mId(std::move(id)),
      mType(std::move(type)),
      mName(role == BlockRole::Root ? std::string("Root") : mType),
      mDisplayName(mName),
      mBlocks(ListKind::ChildBlocks, this),
      mScripts(ListKind::Scripts, this) {}

Block::~Block() = default;

// `weak_from_this` gives an empty handle, not an exception, when no shared_ptr owns the block yet.
// The cast is needed because this method is const.
std::any Block::ownerHandle() const { return std::any(std::const_pointer_cast<Block>(weak_from_this().lock())); }

void Block::announce(std::string_view prop, Value value, Value oldValue, bool markDirty) {
    // An expired or never-set item means the block is detached, as clones and fresh template
    // blocks are, so changes to it produce no event.
    auto owner = mItem.lock();
    if (!owner) return;
    ProxyEvent e;
    e.elementId = mId;
    e.target = ownerHandle();
    e.prop = std::string(prop);
    e.value = std::move(value);
    e.oldValue = std::move(oldValue);
    changes::announceMember(mRole == BlockRole::GraphNode ? ChangeSource::GraphNode : ChangeSource::Block, owner,
                            std::move(e), markDirty);
}

void Block::setId(std::string id) {
    if (id == mId) return;
    // The new id is stored before the event is sent, so listeners already read the new value.
    std::string old = std::exchange(mId, id);
    announce("id", Value(std::move(id)), Value(std::move(old)), true);
}

// Each coordinate is checked and reported on its own. Moving from (3, 4) to (3, 5) emits only a
// "posY" event.
void Block::setPosition(double x, double y) {
    if (x != mPosX) {
        double old = std::exchange(mPosX, x);
        announce("posX", Value(x), Value(old), true);
    }
    if (y != mPosY) {
        double old = std::exchange(mPosY, y);
        announce("posY", Value(y), Value(old), true);
    }
}

void Block::setSelected(bool selected) {
    if (selected == isSelected) return;
    isSelected = selected;
    // The early return guarantees the value changed, so the old value is simply the negation.
    announce("isSelected", Value(selected), Value(!selected), false);
}

std::optional<std::string> Block::getNameFieldValue() const {
    auto field = getField("Name");
    // A "Name" field holding a non-string value counts as no name.
    if (!field || !field->value().isString()) return std::nullopt;
    return field->value().asString();
}

bool Block::getActiveFieldValue() const {
    auto field = getField("Active");
    if (!field) return true;
    return field->value().truthy();
}

bool Block::hasTag(std::string_view tag) const {
    auto field = getField("Tags");
    // Entries of "Tags" that are not strings are skipped. A missing field, or one that is not an
    // array, means no tag.
    if (!field || !field->value().isArray()) return false;
    for (const auto& entry : field->value().asArray()) {
        if (entry.isString() && entry.asString() == tag) return true;
    }
    return false;
}

bool Block::hasOneTag(const std::vector<std::string>& tags) const {
    // An empty `tags` vector yields false.
    for (const auto& tag : tags) {
        if (hasTag(tag)) return true;
    }
    return false;
}

std::shared_ptr<Block> Block::findBlock(std::string_view id) {
    // Preorder search that checks this block before its children. When ids repeat, the first block
    // in preorder wins.
    if (mId == id) return shared_from_this();
    for (const auto& child : mBlocks.items()) {
        if (auto found = child->findBlock(id)) return found;
    }
    return nullptr;
}

std::shared_ptr<Block> Block::getRoot() {
    // Follows weak parent links until one is empty or expired.
    auto current = shared_from_this();
    while (auto up = current->parent()) current = up;
    return current;
}

long Block::getPositionInParent() const {
    auto up = parent();
    return up ? up->mBlocks.indexOf(this) : -1;
}

std::vector<std::shared_ptr<Block>> Block::getDescendantBlocks() const {
    // The direct children come first, and only then the deeper levels. For children A (with child
    // B) and C, the result is A, C, B.
    std::vector<std::shared_ptr<Block>> out(mBlocks.begin(), mBlocks.end());
    for (const auto& child : mBlocks.items()) {
        auto below = child->getDescendantBlocks();
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

void Block::addBlock(const std::shared_ptr<Block>& block, std::optional<size_t> index) {
    // A null block or an existing child is ignored. The block is attached before insertion, so it
    // is already wired to this block's item and field when the list reports the change. An index
    // at or past the end appends.
    if (!block || mBlocks.indexOf(block.get()) >= 0) return;
    block->attach(mItem.lock(), mField.lock(), shared_from_this());
    if (index && *index < mBlocks.size()) {
        mBlocks.insert(*index, {block});
    } else {
        mBlocks.push(block);
    }
}

bool Block::removeBlock(const std::shared_ptr<Block>& block) {
    long index = mBlocks.indexOf(block.get());
    if (index < 0) return false;
    mBlocks.erase(size_t(index), 1);
    // Only the parent link is cleared; the removed block keeps its item and field links.
    block->mParent.reset();
    return true;
}

void Block::moveBlock(const std::shared_ptr<Block>& block, size_t index) {
    long from = mBlocks.indexOf(block.get());
    if (from < 0) return;
    // Moving within the same list with no index lands the block at the end. The index is then
    // applied among the remaining children: for [A,B,C] and moveBlock(A, 2), the list goes to
    // [B,C,A], then [B,C], then [B,C,A].
    mBlocks.moveTo(size_t(from), mBlocks, std::nullopt, mId);
    // moveTo appended; bring it to the wanted place without a second announcement.
    auto moved = mBlocks.eraseSilently(mBlocks.size() - 1);
    mBlocks.insertSilently(index, moved);
}

void Block::moveToPosition(size_t index) {
    if (auto up = parent()) up->moveBlock(shared_from_this(), index);
}

bool Block::isAncestorOf(const Block* other) const {
    // The walk starts at `other`'s parent, so a block is not its own ancestor, and a null `other`
    // gives false.
    for (auto up = other ? other->parent() : nullptr; up; up = up->parent()) {
        if (up.get() == this) return true;
    }
    return false;
}

bool Block::moveToParent(std::string_view parentId, std::optional<size_t> index) {
    auto root = getRoot();
    // `root == this` means this block has no parent, so there is no list to move it out of.
    if (!root || root.get() == this) {
        logError("Cannot find root block!");
        return false;
    }
    auto target = root->findBlock(parentId);
    if (!target) {
        logError("Cannot find the new parent block: {}", parentId);
        return false;
    }
    return moveBlockToParent(target, index);
}

bool Block::moveBlockToParent(const std::shared_ptr<Block>& target, std::optional<size_t> index) {
    if (!target) {
        logError("Cannot find the new parent block: ");
        return false;
    }
    // The checks run in this order: null target, target is this block or one of its descendants,
    // same parent, no parent.
    if (target.get() == this || isAncestorOf(target.get())) {
        logError("Cannot move block to a parent that is a child.");
        return false;
    }
    auto up = parent();
    if (up == target) {
        logWarn("Node is already in parent {}", target->id());
        return false;
    }
    if (!up) {
        logError("Cannot find root block!");
        return false;
    }
    // `from` is never negative here, because `this` is a child of `up`.
    long from = up->mBlocks.indexOf(this);
    up->mBlocks.moveTo(size_t(from), target->mBlocks, index, target->id());
    mParent = target;
    return true;
}

void Block::resetFieldValues(bool recursive) {
    for (const auto& field : mFields) field->resetValue();
    if (!recursive) return;
    // Recursion follows child blocks only. Blocks held inside fields are reset by the field's own
    // `resetValue`, if it does so.
    for (const auto& child : mBlocks.items()) child->resetFieldValues(true);
}

void Block::forEachField(const std::function<void(Field&)>& visitor) {
    for (const auto& field : mFields) field->forEachField(visitor);
    for (const auto& child : mBlocks.items()) child->forEachField(visitor);
}

std::shared_ptr<Block> Block::clone() const {
    // The editor state `isSelected` and `isExpanded` is not copied; it starts at its defaults.
    // Scripts and children are added silently, and the final `attach` with nulls only links each
    // copied child to its copied parent.
    auto copy = std::make_shared<Block>(mRole, mId, mType);
    copy->mName = mName;
    copy->mDisplayName = mDisplayName;
    copy->inputs = inputs;
    copy->outputs = outputs;
    copy->mPosX = mPosX;
    copy->mPosY = mPosY;
    for (const auto& field : mFields) copy->mFields.push_back(field->clone());
    for (const auto& script : mScripts.items()) copy->mScripts.pushSilently(script->clone());
    for (const auto& child : mBlocks.items()) copy->mBlocks.pushSilently(child->clone());
    copy->attach(nullptr, nullptr, nullptr);
    return copy;
}

void Block::makeIdsUnique(IdMap& map) {
    std::string fresh = randomHexId();
    // Every block gets a fresh id, recorded under its old one. If two blocks share an old id, the
    // later one's entry replaces the earlier one's. Script id renewal is not recorded in the map.
    map[mId] = fresh;
    mId = fresh;
    for (const auto& field : mFields) field->makeIdsUnique(map);
    for (const auto& script : mScripts.items()) script->renewIds();
    for (const auto& child : mBlocks.items()) child->makeIdsUnique(map);
}

void Block::transformNodeIds(const IdMap& map) {
    // Run this only after `makeIdsUnique` has covered the whole copied tree, so that references to
    // blocks visited later also resolve.
    for (const auto& field : mFields) field->transformNodeIds(map);
    for (const auto& script : mScripts.items()) script->transformNodeIds(map);
    for (const auto& child : mBlocks.items()) child->transformNodeIds(map);
}

void Block::attach(const std::shared_ptr<PreparedItem>& item, const std::shared_ptr<Field>& field,
                   const std::shared_ptr<Block>& parentBlock) {
    mItem = item;
    mField = field;
    // `shared_from_this` requires the block to be owned by a shared_ptr. Children keep the same
    // owning field, but each child's parent becomes this block.
    mParent = parentBlock;
    auto self = shared_from_this();
    for (const auto& f : mFields) f->attach(item, self);
    for (const auto& script : mScripts.items()) script->attach(item, self);
    for (const auto& child : mBlocks.items()) child->attach(item, field, self);
}

} // namespace korvanix
