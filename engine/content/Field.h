#pragma once
// One field instance of a prepared item or of a block: an attribute value, a link, a list of entries, a
// block tree, a node graph, or a separator or label shown by the editing tools.
//
// The definition members (displayName, datatype, defaultValue, options, ...) come from the content type's
// field definition (ContentSchema) and are shared with every copy until one of them is set on this field.
// Every setter announces its change (ChangeEvents.h) when the field belongs to a prepared item.
//
// Ownership: a prepared item or a block owns its fields; a field owns its blocks and connections; back
// references (item, block) are weak. Fields, blocks, scripts and prepared items are always held by
// shared_ptr (make() / make_shared). Main thread only.

#include "engine/content/ObservableList.h"
#include "engine/core/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvanix {

class Block;
class NkConnection;
class PreparedItem;

enum class FieldKind : uint8_t { Attribute, Link, Tree, List, NodeGraph, Separator, Label };
std::string_view fieldKindName(FieldKind kind);
// False for names that are no field kind (e.g. "FieldSet").
bool parseFieldKind(std::string_view name, FieldKind& out);

// Old block id -> new block id, recorded by makeIdsUnique and applied by transformNodeIds.
using IdMap = std::map<std::string, std::string, std::less<>>;

class Field : public std::enable_shared_from_this<Field>, public ChangeOwner {
public:
    // `definition` holds the definition members; it is shared, never modified in place.
    Field(FieldKind kind, std::string name, std::shared_ptr<const Object> definition);
    ~Field() override;

    static std::shared_ptr<Field> make(FieldKind kind, std::string name,
                                       std::shared_ptr<const Object> definition = nullptr) {
        return std::make_shared<Field>(kind, std::move(name), std::move(definition));
    }

    FieldKind kind() const { return mKind; }
    std::string_view type() const { return fieldKindName(mKind); }
    const std::string& name() const { return mName; }
    const std::string& id() const { return mId; }

    // --- definition members ---------------------------------------------------------------------------
    // A member of the definition, undefined when absent.
    const Value& member(std::string_view key) const;
    std::string displayName() const;         // defaults to the name
    std::string datatype() const { return member("datatype").stringOr(""); }
    const Value& defaultValue() const { return member("defaultValue"); }
    const Value& minValue() const { return member("minValue"); }
    const Value& maxValue() const { return member("maxValue"); }
    const Value& options() const { return member("options"); }
    const Value& linkableTypes() const { return member("linkableTypes"); }
    const Value& condition() const { return member("if"); }
    bool preload() const { return member("preload").boolOr(true); }
    // "load" unless the definition says otherwise ("ignore" keeps the target out of loading progress).
    std::string loadingManagerRule() const { return member("loadingManager").stringOr("load"); }
    std::shared_ptr<const Object> definition() const { return mDef; }

    // Sets a definition member on this field only (copy on write), announced with `prop` = key. Setting
    // "options" also re-evaluates this field's own condition.
    void setMember(std::string_view key, Value value);
    void setDisplayName(std::string value) { setMember("displayName", Value(std::move(value))); }
    void setOptions(Value options) { setMember("options", std::move(options)); }
    void setDefaultValue(Value value) { setMember("defaultValue", std::move(value)); }
    void setMinValue(Value value) { setMember("minValue", std::move(value)); }
    void setMaxValue(Value value) { setMember("maxValue", std::move(value)); }
    void setDatatype(std::string value) { setMember("datatype", Value(std::move(value))); }
    void setInfo(std::string value) { setMember("info", Value(std::move(value))); }
    void setLinkableTypes(Value value) { setMember("linkableTypes", std::move(value)); }

    // --- value ------------------------------------------------------------------------------------------
    // The stored value of an Attribute (or a Label's text). For a Link: the target id when the link names
    // its target only by id (stopRecursion, not prepared), else undefined.
    const Value& value() const { return mValue; }
    // The value as records carry it: a Link gives its target's id (or the id it holds), else value().
    Value valueOrLinkId() const;
    // The prepared target of a Link field (null when none or gone).
    std::shared_ptr<PreparedItem> linkItem() const { return mLinkItem.lock(); }
    // True for a Link with a target or an id.
    bool hasLinkValue() const;

    // Sets the value; an equal value (changes::sameValue) does nothing. Re-evaluates dependants' conditions.
    void setValue(Value value);
    // Sets a Link's target (null clears it).
    void setLinkItem(const std::shared_ptr<PreparedItem>& item);
    // Back to the definition's default (links are cleared, lists emptied are not touched).
    void resetValue();

    // Value and link target without any announcement (reading, templates, copies).
    void setValueSilently(Value value) { mValue = std::move(value); }
    void setLinkItemSilently(const std::shared_ptr<PreparedItem>& item, Value id = {});

    // --- owned blocks -----------------------------------------------------------------------------------
    // Tree: [root block]; List: its entries; NodeGraph: its nodes.
    ObservableList<Block>& blocks() { return mBlocks; }
    const ObservableList<Block>& blocks() const { return mBlocks; }
    ObservableList<NkConnection>& connections() { return mConnections; }
    const ObservableList<NkConnection>& connections() const { return mConnections; }
    // The root block of a Tree field (null for other kinds or before reading).
    std::shared_ptr<Block> rootBlock() const;

    // This block or any block below this field with that id, depth first.
    std::shared_ptr<Block> findBlock(std::string_view id) const;
    // This field, then the fields of its blocks, depth first.
    void forEachField(const std::function<void(Field&)>& visitor);

    // --- conditions (ContentSchema's condition language) -------------------------------------------------
    // False while the field has no condition or its dependencies are not resolved.
    bool hidden();
    const std::vector<std::weak_ptr<Field>>& dependantFields() const { return mDependants; }
    const std::vector<std::weak_ptr<Field>>& conditionFields() const { return mConditionFields; }
    bool dependenciesInitialized() const { return mDependenciesInitialized; }
    // Called by refreshFieldDependencies.
    void setConditionFields(std::vector<std::weak_ptr<Field>> fields);
    void addDependant(const std::shared_ptr<Field>& field);
    void setDependenciesInitialized(bool ready) { mDependenciesInitialized = ready; mConditionDirty = true; }
    // Marks the condition for re-evaluation and announces "field:hiddenChanged" with the field id.
    void invalidateCondition();
    // Siblings the condition reads from (the item's fields or the block's), set with the dependencies.
    void setSiblingLookup(std::function<std::shared_ptr<Field>(std::string_view)> lookup, bool isRootItem) {
        mSiblingLookup = std::move(lookup);
        mIsRootItem = isRootItem;
        mConditionDirty = true;
    }

    // --- ownership ----------------------------------------------------------------------------------------
    std::shared_ptr<PreparedItem> item() const { return mItem.lock(); }
    std::shared_ptr<Block> block() const { return mBlock.lock(); }
    // Attaches this field, and everything below it, to an item (and block); announcements start from here.
    void attach(const std::shared_ptr<PreparedItem>& item, const std::shared_ptr<Block>& block);

    // A copy with a new id: the value deep-copied, a link's target shared, definition shared, blocks and
    // connections copied (keeping their ids; see makeIdsUnique). The copy is detached.
    std::shared_ptr<Field> clone() const;
    // New ids for every block and script below (recorded in `map`) and for this field.
    void makeIdsUnique(IdMap& map);
    // Rewrites Node-datatype values and script field values that name an old block id.
    void transformNodeIds(const IdMap& map);

    // ChangeOwner
    std::shared_ptr<PreparedItem> owningItem() const override { return item(); }
    std::string owningElementId() const override;
    std::any ownerHandle() const override;

private:
    ChangeSource source() const;
    void announce(std::string_view prop, Value value, Value oldValue, bool markDirty);
    void notifyDependants();

    FieldKind mKind;
    std::string mName;
    std::string mId;
    std::shared_ptr<const Object> mDef;
    Value mValue;
    std::weak_ptr<PreparedItem> mLinkItem;
    ObservableList<Block> mBlocks;
    ObservableList<NkConnection> mConnections;
    std::weak_ptr<PreparedItem> mItem;
    std::weak_ptr<Block> mBlock;

    std::vector<std::weak_ptr<Field>> mDependants;
    std::vector<std::weak_ptr<Field>> mConditionFields;
    std::function<std::shared_ptr<Field>(std::string_view)> mSiblingLookup;
    bool mDependenciesInitialized = false;
    bool mConditionDirty = true;
    bool mHidden = false;
    bool mIsRootItem = false;
};

using FieldList = std::vector<std::shared_ptr<Field>>;

// The first field of that name, or null.
std::shared_ptr<Field> findFieldByName(const FieldList& fields, std::string_view name);

} // namespace korvanix
