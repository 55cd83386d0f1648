/*
 * Moves a parsed package into three ordered maps: item records, files and folders. addPackage
 * turns each record into a shared immutable pointer, registers the files of items and of
 * attachments that carry an offset, then qualifies and stores the folders. The lookups read those
 * maps, and findFolder and findItem scan them in registration order, so the first match wins.
 */
#include "engine/content/PackageRegistry.h"

#include "engine/content/Attachments.h"

#include <fmt/format.h>

#include <vector>

namespace korvanix {

void PackageRegistry::addPackage(std::string_view key, ParsedPackage package) {
    std::vector<std::pair<std::string, RecordPtr>> records;
    records.reserve(package.metadata.size());
    for (auto& [id, value] : package.metadata) {
        records.emplace_back(id, std::make_shared<const Value>(std::move(value)));
        // Set inside the first loop, before any record id, so on a first add the key precedes its
        // records in mItems.
        if (id == package.rootId) mItems.set(key, records.back().second);
    }
    for (auto& [id, record] : records) {
        if (const Blob* blob = package.files.find(id)) {
            // The blob is retyped with the record's mimeType, and the PackageFile also copies the
            // record's hash, name and type.
            std::string mimeType = record->get("mimeType").stringOr("");
            mFiles.set(id, PackageFile{blob->withType(mimeType), record->get("hash").stringOr(""),
                                       record->get("name").stringOr(""), record->get("type").stringOr(""),
                                       mimeType});
        }
        const Value& attachments = record->get("attachments");
        if (attachments.isArray()) {
            for (const Value& attachment : attachments.asArray()) {
                std::string name = attachment.get("name").stringOr("");
                std::string attachmentId =
                    createAttachmentID(id, name, attachment.get("queryParam"), attachment.get("index"));
                // Attachments that the exporter left out have no file entry.
                const Blob* blob = package.files.find(attachmentId);
                // Skipped both when no file was read and when the record has no offset, matching
                // the reader, which adds no file in either case.
                if (!blob || attachment.get("packageFileOffset").isNullish()) continue;
                std::string mimeType = attachment.get("mimeType").stringOr("");
                mFiles.set(attachmentId, PackageFile{blob->withType(mimeType), attachment.get("hash").stringOr(""),
                                                     std::move(name), std::string(), mimeType});
            }
        }
        // Moved last, after its fields have been read for the files.
        mItems.set(id, std::move(record));
    }
    if (!package.folders.isArray()) return;
    for (Value& folder : package.folders.asArray()) {
        // The reader left folder ids unqualified; here they become key:id, and so does a string
        // parent, so key pk and parent f1 give pk:f1.
        std::string id = fmt::format("{}:{}", key, folder.get("_id").asString());
        folder["_id"] = id;
        const Value& parent = folder.get("parent");
        if (parent.isString()) folder["parent"] = fmt::format("{}:{}", key, parent.asString());
        mFolders.set(id, std::make_shared<const Value>(std::move(folder)));
    }
}

RecordPtr PackageRegistry::getItem(std::string_view id) const {
    const RecordPtr* record = mItems.find(id);
    return record ? *record : nullptr;
}

std::optional<PackageFile> PackageRegistry::getFile(std::string_view id) const {
    const PackageFile* file = mFiles.find(id);
    if (!file) return std::nullopt;
    return *file;
}

std::optional<PackageFile> PackageRegistry::getAttachment(std::string_view itemId, std::string_view name,
                                                          const Value& queryParam, const Value& index) const {
    RecordPtr record = getItem(itemId);
    if (!record) return std::nullopt;
    // Once queryAttachments picks the attachment, its id is rebuilt the same way addPackage built
    // it, so getFile finds the entry.
    const Value* chosen = queryAttachments(*record, name, queryParam, index);
    if (!chosen) return std::nullopt;
    return getFile(createAttachmentID(itemId, chosen->get("name").asString(), chosen->get("queryParam"),
                                      chosen->get("index")));
}

RecordPtr PackageRegistry::getFolder(std::string_view id) const {
    const RecordPtr* record = mFolders.find(id);
    return record ? *record : nullptr;
}

// A linear scan; folders without a string name or a string parent never match.
RecordPtr PackageRegistry::findFolder(std::string_view name, std::string_view parentId) const {
    for (const auto& [id, folder] : mFolders) {
        const Value& folderName = folder->get("name");
        const Value& parent = folder->get("parent");
        if (folderName.isString() && folderName.asString() == name && parent.isString() &&
            parent.asString() == parentId)
            return folder;
    }
    return nullptr;
}

RecordPtr PackageRegistry::findItem(std::string_view name, std::string_view folderId) const {
    // A linear scan that includes the package-key entry, which points at the same root record.
    for (const auto& [id, record] : mItems) {
        const Value& itemName = record->get("name");
        const Value& folder = record->get("folder").get("_id");
        if (itemName.isString() && itemName.asString() == name && folder.isString() && folder.asString() == folderId)
            return record;
    }
    return nullptr;
}

} // namespace korvanix
