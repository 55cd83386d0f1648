/*
 * Builds prepared items from stored records and writes them back. fromRecord copies the record's
 * members and parses its links, and toRecord lays the field instances' flattened attributes and
 * links over the kept record. markDirty emits the became-dirty event only on the change from clean
 * to dirty, and setDirty(false) arms it again. The ChangeOwner methods hand out a shared_ptr to
 * the item itself, recovered through weak_from_this.
 */
#include "engine/content/PreparedItem.h"

#include "engine/content/ItemChangeProcessor.h"
#include "engine/content/RandomId.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/EventNames.h"

namespace korvanix {

// "stopRecursion" is written only when true. "item" is written only when asked for and the weak
// target still lives, so a link whose target was released yields just {to, usage}.
Value ItemLink::toValue(bool withItem) const {
    Value out = Value::object({{"to", to}, {"usage", usage}});
    if (stopRecursion) out["stopRecursion"] = true;
    if (withItem) {
        if (auto target = item.lock()) out["item"] = target->id;
    }
    return out;
}

// Every instance, including one made from the same record as another, gets its own random
// instanceId; the custom-field list is given this item as its owner.
PreparedItem::PreparedItem() : customFieldInstances(ListKind::CustomFields, this), instanceId(randomHexId()) {}

PreparedItem::~PreparedItem() = default;

// Missing or non-string text members become empty strings. filesize, attachments, properties,
// attributes, userAttributes and userFields are taken only when they have the expected kind;
// otherwise the defaults stay, so a record with a string filesize gives hasFile() false. folder is
// copied whatever it holds.
PreparedItemPtr PreparedItem::fromRecord(const Value& record) {
    auto item = std::make_shared<PreparedItem>();
    item->record = record;
    item->id = record.get("_id").stringOr("");
    item->name = record.get("name").stringOr("");
    item->type = record.get("type").stringOr("");
    item->packageType = record.get("packageType").stringOr("");
    item->mimeType = record.get("mimeType").stringOr("");
    item->hash = record.get("hash").stringOr("");
    if (record.get("filesize").isNumber()) item->filesize = record.get("filesize");
    item->folder = record.get("folder");
    if (record.get("attachments").isArray()) item->attachments = record.get("attachments");
    if (record.get("properties").isObject()) item->properties = record.get("properties");
    if (record.get("attributes").isObject()) item->attributes = record.get("attributes").asObject();
    if (record.get("userAttributes").isObject()) item->userAttributes = record.get("userAttributes").asObject();
    if (record.get("userFields").isArray()) item->userFields = record.get("userFields");
    if (record.get("links").isArray()) {
        for (const Value& link : record.get("links").asArray()) {
            // Non-object entries are skipped; the weak item of each link is left empty here.
            if (!link.isObject()) continue;
            ItemLink entry;
            entry.to = link.get("to").stringOr("");
            entry.usage = link.get("usage").stringOr("");
            entry.stopRecursion = link.get("stopRecursion").boolOr(false);
            item->links.push_back(std::move(entry));
        }
    }
    return item;
}

// A linear scan, so when several links share a usage the first one in the list wins.
const ItemLink* PreparedItem::findLink(std::string_view usage) const {
    for (const auto& link : links) {
        if (link.usage == usage) return &link;
    }
    return nullptr;
}

ItemLink* PreparedItem::findLink(std::string_view usage) {
    for (auto& link : links) {
        if (link.usage == usage) return &link;
    }
    return nullptr;
}

std::shared_ptr<CustomField> PreparedItem::getCustomField(std::string_view fieldName) const {
    for (const auto& field : customFieldInstances) {
        if (field->name() == fieldName) return field;
    }
    return nullptr;
}

// The early return makes repeated calls silent until setDirty(false) clears the flag.
void PreparedItem::markDirty() {
    if (isDirty) return;
    isDirty = true;
    eventBus().emitSync(events::ItemRepoItemBecameDirty, EventArgs{std::any(id)});
}

void PreparedItem::setDirty(bool dirty) {
    if (dirty) {
        markDirty();
    } else {
        // Clearing the flag emits nothing.
        isDirty = false;
    }
}

// Starting from the stored record keeps members not named here; a non-object record starts from an
// empty object. flatten takes a non-const reference, hence the const_cast. Links are written
// without their target id.
Value PreparedItem::toRecord() const {
    Value out = record.isObject() ? record : Value::object();
    FlatItem flat = ItemChangeProcessor::flatten(const_cast<PreparedItem&>(*this));
    out["_id"] = id;
    out["name"] = name;
    out["type"] = type;
    out["attributes"] = Value(std::move(flat.attributes));
    out["userAttributes"] = Value(std::move(flat.userAttributes));
    Array linkValues;
    for (const auto& link : flat.links) linkValues.push_back(link.toValue());
    out["links"] = Value(std::move(linkValues));
    return out;
}

std::shared_ptr<PreparedItem> PreparedItem::owningItem() const {
    // Null for an item that is not owned by a shared_ptr (it then announces nothing).
    return std::const_pointer_cast<PreparedItem>(weak_from_this().lock());
}

// For an item not owned by a shared_ptr this is an any holding a null shared_ptr, not an empty
// any.
std::any PreparedItem::ownerHandle() const { return std::any(owningItem()); }

} // namespace korvanix
