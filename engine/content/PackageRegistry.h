#pragma once
// The registry of everything read from packages: item records, files and folders, keyed by qualified id.
// It is the first place every request for an item record, file, attachment or folder consults. Entries
// are only added (a package added again under the same key replaces its entries in place), never removed.
//
// Records are immutable once registered and shared by pointer, so lookups copy nothing. Main thread only.

#include "engine/content/OrderedMap.h"
#include "engine/content/PackageReader.h"
#include "engine/core/Value.h"
#include "engine/platform/Blob.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvanix {

struct PackageFile {
    Blob blob;             // the bytes, typed with mimeType
    std::string hash;      // the stored SHA-256 (never recomputed here)
    std::string itemName;  // the item's name, or for an attachment the attachment's name
    std::string itemType;  // the item's type; empty for an attachment
    std::string mimeType;
};

using RecordPtr = std::shared_ptr<const Value>;

class PackageRegistry {
public:
    // Registers a parsed package under `key`: the key itself maps to the root record, every record to its
    // qualified id, every file to its item or attachment id, every folder (ids and parents qualified) to
    // its qualified id. Takes the parse result over, so the registry's records are its own.
    void addPackage(std::string_view key, ParsedPackage package);

    // A record by qualified item id or by package key; nullptr when unknown.
    RecordPtr getItem(std::string_view id) const;
    const OrderedMap<RecordPtr>& getItems() const { return mItems; }
    // A file by qualified item id or attachment id.
    std::optional<PackageFile> getFile(std::string_view id) const;
    const OrderedMap<PackageFile>& getFiles() const { return mFiles; }
    // The file of the attachment chosen by queryAttachments() on the item's record.
    std::optional<PackageFile> getAttachment(std::string_view itemId, std::string_view name,
                                             const Value& queryParam = {}, const Value& index = {}) const;
    RecordPtr getFolder(std::string_view id) const;
    const OrderedMap<RecordPtr>& getFolders() const { return mFolders; }
    // The first folder (in registration order) with this exact name and qualified parent id.
    RecordPtr findFolder(std::string_view name, std::string_view parentId) const;
    // The first item (in registration order) with this exact name whose folder._id is `folderId`.
    RecordPtr findItem(std::string_view name, std::string_view folderId) const;

private:
    OrderedMap<RecordPtr> mItems;
    OrderedMap<PackageFile> mFiles;
    OrderedMap<RecordPtr> mFolders;
};

} // namespace korvanix
