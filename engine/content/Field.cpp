/*
 * Implements a field instance whose definition is a shared Object replaced on write. Changes to
 * its value or link target are announced through announceMember with the owning block's id. Its
 * blocks and connections sit in observable lists it owns. Conditions are cached per field: setting
 * a value invalidates each dependant's cached hidden state, and hidden() re-evaluates only when
 * marked dirty. attach, clone, makeIdsUnique and transformNodeIds all recurse through the owned
 * blocks and connections.
 */
#include "engine/content/Field.h"

#include "engine/content/Block.h"
#include "engine/content/FieldCondition.h"
#include "engine/content/NkConnection.h"
#include "engine/content/PreparedItem.h"
#include "engine/content/RandomId.h"
#include "engine/content/Script.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/EventNames.h"

namespace korvanix {

namespace {
// One shared empty definition, so mDef is never null and member() needs no check.
const std::shared_ptr<const Object>& emptyDefinition() {
    static const auto empty = std::make_shared<const Object>();
    return empty;
}
} // namespace

std::string_view fieldKindName(FieldKind kind) {
    switch (kind) {
    case FieldKind::Attribute: return "Attribute";
    case FieldKind::Link: return "Link";
    case FieldKind::Tree: return "Tree";
    case FieldKind::List: return "List";
    case FieldKind::NodeGraph: return "NodeGraph";
    case FieldKind::Separator: return "Separator";
    case FieldKind::Label: return "Label";
    }
    return "";
}

bool parseFieldKind(std::string_view name, FieldKind& out) {
    static constexpr std::pair<std::string_view, FieldKind> kKinds[] = {
        {"Attribute", FieldKind::Attribute}, {"Link", FieldKind::Link},           {"Tree", FieldKind::Tree},
        {"List", FieldKind::List},           {"NodeGraph", FieldKind::NodeGraph}, {"Separator", FieldKind::Separator},
        {"Label", FieldKind::Label}};
    for (const auto& [text, kind] : kKinds) {
        if (text == name) {
            out = kind;
            return true;
        }
    }
    return false;
}

// A missing definition becomes the shared empty one. List fields get a ListEntries list and
// NodeGraph fields a GraphNodes list; every other kind, Tree included, uses ChildBlocks.
Field::Field(FieldKind kind, std::string name, std::shared_ptr<const Object> definition)
    : mKind(kind),
      mName(std::move(name)),
      mId(nextFieldId()),
      mDef(definition ? std::move(definition) : emptyDefinition()),
      mBlocks(kind == FieldKind::List        ? ListKind::ListEntries
              : kind == FieldKind::NodeGraph ? ListKind::GraphNodes
                                             : ListKind::ChildBlocks,
              this),
      mConnections(ListKind::Connections, this) {}

Field::~Field() = default;

const Value& Field::member(std::string_view key) const {
    const Value* v = mDef->find(key);
    return v ? *v : undefinedValue();
}

std::string Field::displayName() const {
    const Value& v = member("displayName");
    return v.isString() ? v.asString() : mName;
}

// No owning block means an item-level field; a block whose role is GraphNode gives GraphNodeField,
// and any other block gives BlockField.
ChangeSource Field::source() const {
    auto owner = mBlock.lock();
    if (!owner) return ChangeSource::ItemField;
    return owner->role() == BlockRole::GraphNode ? ChangeSource::GraphNodeField : ChangeSource::BlockField;
}

std::string Field::owningElementId() const {
    auto owner = mBlock.lock();
    return owner ? owner->id() : std::string();
}

// Empty when the field is not held by a shared_ptr.
std::any Field::ownerHandle() const { return std::any(std::const_pointer_cast<Field>(weak_from_this().lock())); }

void Field::announce(std::string_view prop, Value value, Value oldValue, bool markDirty) {
    auto owner = mItem.lock();
    // Detached fields, such as templates and copies, change silently.
    if (!owner) return;
    ProxyEvent e;
    e.elementId = owningElementId();
    e.target = ownerHandle();
    e.prop = std::string(prop);
    e.value = std::move(value);
    e.oldValue = std::move(oldValue);
    e.field = mName;
    e.fieldId = mId;
    e.isLink = mKind == FieldKind::Link;
    changes::announceMember(source(), owner, std::move(e), markDirty);
}

void Field::setMember(std::string_view key, Value value) {
    const Value& current = member(key);
    if (changes::sameValue(current, value)) return;
    Value old = current;
    // Copy on write: other fields sharing the old definition keep their members.
    auto copy = std::make_shared<Object>(*mDef);
    copy->set(key, value);
    mDef = std::move(copy);
    if (key == "options") invalidateCondition();
    // Clean members such as "options" or "info" are still announced but leave the item clean.
    if (!changes::isSilentMember(key)) announce(key, std::move(value), std::move(old), true);
}

Value Field::valueOrLinkId() const {
    if (mKind == FieldKind::Link) {
        if (auto target = mLinkItem.lock()) return Value(target->id);
        return mValue;
    }
    return mValue;
}

bool Field::hasLinkValue() const {
    return mKind == FieldKind::Link && (!mLinkItem.expired() || (mValue.isString() && !mValue.asString().empty()));
}

void Field::setValue(Value value) {
    if (mKind == FieldKind::Link) {
        // A link given as an id keeps the id; an item is set through setLinkItem.
        Value old = valueOrLinkId();
        // Compared against the target's id, so setting a link to its current target's id does
        // nothing. "b" replacing target "a" drops the target, stores "b" and announces old "a".
        if (changes::sameValue(old, value)) return;
        mLinkItem.reset();
        mValue = value;
        announce("value", std::move(value), std::move(old), true);
        notifyDependants();
        return;
    }
    if (changes::sameValue(mValue, value)) return;
    Value old = std::move(mValue);
    mValue = value;
    announce("value", std::move(value), std::move(old), true);
    notifyDependants();
}

void Field::setLinkItem(const std::shared_ptr<PreparedItem>& item) {
    auto current = mLinkItem.lock();
    // Returns early for the same target, except when both are null but an id is still stored, so
    // clearing then drops that id.
    if (current == item && (item || mValue.isUndefined())) return;
    Value old = valueOrLinkId();
    Value now = item ? Value(item->id) : Value();
    // An item replacing its own id (or the reverse) is no edit of the content.
    bool sameTarget = old.isString() && now.isString() && old.asString() == now.asString();
    mLinkItem = item;
    mValue = Value();
    // Still announced, but id "a" replaced by the item whose id is "a" does not dirty the item.
    announce("value", std::move(now), std::move(old), !sameTarget);
    notifyDependants();
}

void Field::setLinkItemSilently(const std::shared_ptr<PreparedItem>& item, Value id) {
    mLinkItem = item;
    // The id is kept only when no item is given.
    mValue = item ? Value() : std::move(id);
}

void Field::resetValue() {
    switch (mKind) {
    // Only attributes and links reset; lists, trees, graphs and labels keep their content.
    case FieldKind::Attribute: setValue(defaultValue()); break;
    case FieldKind::Link: setLinkItem(nullptr); break;
    case FieldKind::Label: break;
    default: break;
    }
}

std::shared_ptr<Block> Field::rootBlock() const {
    if (mKind != FieldKind::Tree || mBlocks.empty()) return nullptr;
    return mBlocks[0];
}

std::shared_ptr<Block> Field::findBlock(std::string_view id) const {
    for (const auto& block : mBlocks) {
        // Blocks are tried in list order and the first match wins.
        if (auto found = block->findBlock(id)) return found;
    }
    return nullptr;
}

void Field::forEachField(const std::function<void(Field&)>& visitor) {
    visitor(*this);
    for (const auto& block : mBlocks.items()) block->forEachField(visitor);
}

bool Field::hidden() {
    const Value& cond = condition();
    if (!cond.isObject() || !mDependenciesInitialized) return false;
    // The cached mHidden is recomputed only after invalidateCondition or a change of siblings or
    // dependencies has marked it dirty.
    if (mConditionDirty) {
        ConditionContext context;
        context.field = this;
        context.sibling = mSiblingLookup;
        context.isRootItem = mIsRootItem;
        mHidden = !evaluateCondition(cond, context);
        mConditionDirty = false;
    }
    return mHidden;
}

void Field::setConditionFields(std::vector<std::weak_ptr<Field>> fields) { mConditionFields = std::move(fields); }

void Field::addDependant(const std::shared_ptr<Field>& field) {
    // Duplicates are ignored by pointer; expired entries stay in the list.
    for (const auto& existing : mDependants) {
        if (existing.lock() == field) return;
    }
    mDependants.push_back(field);
}

void Field::invalidateCondition() {
    mConditionDirty = true;
    // The dirty flag is set even when nothing is announced. The event goes out only for an object
    // condition with resolved dependencies, outside a suspension, on an attached field, and it
    // does not say whether the hidden state actually flipped.
    if (!condition().isObject() || !mDependenciesInitialized || ChangeSuspension::active()) return;
    if (mItem.expired()) return;
    eventBus().emitSync(events::FieldHiddenChanged, EventArgs{std::any(mId)});
}

void Field::notifyDependants() {
    for (const auto& weak : mDependants) {
        if (auto dependant = weak.lock()) dependant->invalidateCondition();
    }
}

void Field::attach(const std::shared_ptr<PreparedItem>& item, const std::shared_ptr<Block>& block) {
    mItem = item;
    mBlock = block;
    // shared_from_this requires the field to be held by a shared_ptr; each child block is attached
    // under this field, and each connection to this field.
    auto self = shared_from_this();
    for (const auto& child : mBlocks.items()) child->attach(item, self, nullptr);
    for (const auto& connection : mConnections.items()) connection->attach(self);
}

std::shared_ptr<Field> Field::clone() const {
    // The new field gets a fresh id from its constructor and shares the definition and link
    // target.
    auto copy = std::make_shared<Field>(mKind, mName, mDef);
    copy->mValue = mValue; // Value copies deeply
    copy->mLinkItem = mLinkItem;
    for (const auto& block : mBlocks.items()) {
        auto blockCopy = block->clone();
        copy->mBlocks.pushSilently(blockCopy);
    }
    for (const auto& connection : mConnections.items()) copy->mConnections.pushSilently(connection->clone());
    // Wire the copies to their new field.
    for (const auto& block : copy->mBlocks.items()) block->attach(nullptr, copy, nullptr);
    for (const auto& connection : copy->mConnections.items()) connection->attach(copy);
    return copy;
}

void Field::makeIdsUnique(IdMap& map) {
    mId = nextFieldId();
    for (const auto& block : mBlocks.items()) block->makeIdsUnique(map);
    // Connection ids are renewed but not recorded in map.
    for (const auto& connection : mConnections.items()) connection->renewId();
}

void Field::transformNodeIds(const IdMap& map) {
    // Only Node-datatype attributes holding a string are rewritten; ids missing from map stay as
    // they are.
    if (mKind == FieldKind::Attribute && datatype() == "Node" && mValue.isString()) {
        auto it = map.find(mValue.asString());
        if (it != map.end()) mValue = Value(it->second);
    }
    for (const auto& block : mBlocks.items()) block->transformNodeIds(map);
    for (const auto& connection : mConnections.items()) connection->transformNodeIds(map);
}

std::shared_ptr<Field> findFieldByName(const FieldList& fields, std::string_view name) {
    for (const auto& field : fields) {
        if (field->name() == name) return field;
    }
    return nullptr;
}

} // namespace korvanix
