#pragma once
// A script attached to a tree block, and its fields: the values the block gives the script's public
// properties. A script field has a value from the start; its type arrives when the Script item's declaration
// is attached (applyDeclaration). Changes are announced when the script belongs to a prepared item.
// Main thread only.

#include "engine/content/Field.h"
#include "engine/content/ObservableList.h"

#include <memory>
#include <string>

namespace korvanix {

class Block;
class Script;

class ScriptField : public std::enable_shared_from_this<ScriptField> {
public:
    ScriptField(std::string name, Value value);

    const std::string& id() const { return mId; }
    const std::string& name() const { return mName; }
    // Made from the name ("menuMusic" -> "Menu Music").
    const std::string& displayName() const { return mDisplayName; }
    const Value& value() const { return mValue; }
    void setValue(Value value);
    void setValueSilently(Value value) { mValue = std::move(value); }

    // From the declaration: "Attribute" once declared, "" while undeclared.
    std::string type;
    std::string datatype;
    Value minValue;
    Value maxValue;
    int order = 0;
    bool inject = false;
    std::string info;
    // A field stored as a link (usage S->name): its value is the target id, its item the prepared target.
    bool isLink = false;
    std::weak_ptr<PreparedItem> linkItem;

    std::shared_ptr<Script> script() const { return mScript.lock(); }
    void attach(const std::shared_ptr<Script>& script) { mScript = script; }
    std::shared_ptr<ScriptField> clone() const;
    void renewId();

private:
    std::string mId;
    std::string mName;
    std::string mDisplayName;
    Value mValue;
    std::weak_ptr<Script> mScript;
};

class Script : public std::enable_shared_from_this<Script>, public ChangeOwner {
public:
    explicit Script(std::string id);
    static std::shared_ptr<Script> make(std::string id) { return std::make_shared<Script>(std::move(id)); }

    const std::string& id() const { return mId; }
    std::shared_ptr<Block> block() const { return mBlock.lock(); }

    // The Script item the script runs (null when none or gone), and the id the link names.
    std::shared_ptr<PreparedItem> scriptItem() const { return mItemTarget.lock(); }
    const std::string& scriptItemId() const { return mItemId; }
    // Announced as "scriptItemSetValue".
    void setScriptItem(const std::shared_ptr<PreparedItem>& item);
    void setScriptItemSilently(const std::shared_ptr<PreparedItem>& item, std::string id);

    ObservableList<ScriptField>& fields() { return mFields; }
    const ObservableList<ScriptField>& fields() const { return mFields; }
    std::shared_ptr<ScriptField> findField(std::string_view name) const;

    // Copies made for new objects set it (their init call waits for the first update).
    bool deferInitCall = false;

    // Applies a script item's declared properties (a list of {name, type, default, info, inject}):
    // undeclared fields lose their type, declared ones are found or created, typed and given `order`;
    // the fields are then ordered by `order`. Unknown type names log "Unknown script field type: <type>".
    void applyDeclaration(const Value& declaration);

    void attach(const std::shared_ptr<PreparedItem>& item, const std::shared_ptr<Block>& block);
    std::shared_ptr<PreparedItem> item() const { return mItem.lock(); }
    // A copy keeping its id; fields copied.
    std::shared_ptr<Script> clone() const;
    void renewIds();
    void transformNodeIds(const IdMap& map);

    // ChangeOwner
    std::shared_ptr<PreparedItem> owningItem() const override { return item(); }
    std::string owningElementId() const override { return mId; }
    std::any ownerHandle() const override;

private:
    std::string mId;
    std::weak_ptr<Block> mBlock;
    std::weak_ptr<PreparedItem> mItem;
    std::weak_ptr<PreparedItem> mItemTarget;
    std::string mItemId;
    ObservableList<ScriptField> mFields;
};

// "menuMusic" -> "Menu Music", "back_thruster" -> "Back Thruster".
std::string displayNameFromName(std::string_view name);

} // namespace korvanix
