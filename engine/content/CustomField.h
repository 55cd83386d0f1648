#pragma once
// A custom field: an entry of an item's `userAttributes` under the prefix "_" (or a link whose usage starts
// with "_"). Materials keep their shader's uniforms in them. Changes are announced as
// "itemCustomFieldSetValue". Main thread only.

#include "engine/core/Value.h"

#include <memory>
#include <string>

namespace korvanix {

class PreparedItem;

class CustomField : public std::enable_shared_from_this<CustomField> {
public:
    CustomField(std::string name, std::string type, Value value);

    const std::string& id() const { return mId; }
    const std::string& name() const { return mName; }
    const std::string& displayName() const { return mDisplayName; }
    // "Attribute" or "Link".
    const std::string& type() const { return mType; }
    const Value& value() const { return mValue; }
    std::shared_ptr<PreparedItem> linkItem() const { return mLinkItem.lock(); }

    void setValue(Value value);
    void setLinkItem(const std::shared_ptr<PreparedItem>& item);
    void setValueSilently(Value value) { mValue = std::move(value); }
    void setLinkItemSilently(const std::shared_ptr<PreparedItem>& item) { mLinkItem = item; }

    std::string datatype;
    Value linkableTypes;
    int order = 0;

    // Applies a declared type ("float", "vec3", "image", ...), see the custom field table.
    void applyDeclaredType(std::string_view declaredType);

    void attach(const std::shared_ptr<PreparedItem>& item) { mItem = item; }
    std::shared_ptr<PreparedItem> item() const { return mItem.lock(); }

private:
    void announce(Value value, Value oldValue);
    std::string mId;
    std::string mName;
    std::string mDisplayName;
    std::string mType;
    Value mValue;
    std::weak_ptr<PreparedItem> mLinkItem;
    std::weak_ptr<PreparedItem> mItem;
};

} // namespace korvanix
