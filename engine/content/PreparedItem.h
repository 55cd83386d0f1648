#pragma once
// A prepared item: an item record with live field instances (Field, Block, Script, CustomField) built from
// its attributes according to its content type, and its links resolved to the prepared targets. The item
// repository keeps one per id (plus independent copies); runtime items are made from them.
//
// Link targets are weak references: the repository owns every prepared item, and items may link each
// other in cycles. Main thread only.

#include "engine/content/CustomField.h"
#include "engine/content/Field.h"
#include "engine/content/ObservableList.h"
#include "engine/core/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {

struct ItemLink {
    std::string to;
    std::string usage;
    bool stopRecursion = false;
    std::weak_ptr<PreparedItem> item; // the prepared target, when known

    Value toValue(bool withItem = false) const;
};

class PreparedItem : public std::enable_shared_from_this<PreparedItem>, public ChangeOwner {
public:
    PreparedItem();
    ~PreparedItem() override;

    // Copies the record's members (attributes, userAttributes and links deep); no field instances yet
    // (ItemPreparator makes them). A record without `_id` gets an empty id.
    static std::shared_ptr<PreparedItem> fromRecord(const Value& record);

    std::string id;
    std::string name;
    std::string type;
    std::string packageType;
    std::string mimeType;
    std::string hash;
    Value filesize;    // undefined when the item has no file
    Value folder;      // {_id, name} or undefined
    Value attachments = Value(Array{});
    Value properties = Value(Object{});
    Value record;      // the whole stored record, for members not named here

    Object attributes;
    Object userAttributes;
    std::vector<ItemLink> links;

    // From the content type (ContentSchema), not from the record.
    Value fields = Value(Array{});
    Value fieldSets = Value(Array{});
    Value userFields = Value(Array{});

    FieldList fieldInstances;
    FieldList userFieldInstances;
    ObservableList<CustomField> customFieldInstances;

    std::string instanceId;
    bool isDirty = false;
    bool readOnly = false;
    bool isPackaged = false;
    bool isGenerated = false;
    bool isPublic = false;
    std::shared_ptr<PreparedItem> packageContent;
    std::weak_ptr<PreparedItem> packageItem;
    Value userData = Value(Object{});

    bool hasFile() const { return filesize.isNumber(); }

    // The first link with that usage, or null.
    const ItemLink* findLink(std::string_view usage) const;
    ItemLink* findLink(std::string_view usage);
    std::shared_ptr<Field> getField(std::string_view name) const { return findFieldByName(fieldInstances, name); }
    std::shared_ptr<CustomField> getCustomField(std::string_view name) const;

    // Marks the item dirty; the first time (until setDirty(false)) emits "itemRepo:itemBecameDirty" with
    // the id.
    void markDirty();
    void setDirty(bool dirty);

    // The record as stored, with attributes, userAttributes and links written from the field instances.
    Value toRecord() const;

    // ChangeOwner
    std::shared_ptr<PreparedItem> owningItem() const override;
    std::string owningElementId() const override { return {}; }
    std::any ownerHandle() const override;
};

using PreparedItemPtr = std::shared_ptr<PreparedItem>;

} // namespace korvanix
