#pragma once
// The item repository: the engine's one store of item data. In the player it is filled once, by
// loadPackage(), and everything later is served from memory; the player opens no network connection, so
// anything the package does not hold fails with a LoaderException whose message begins "ItemRepo: ".
//
// Items are kept as the package registry's metadata records (RecordPtr). Preparing them into live
// field/block trees with resolved link targets is the next layer: it will take the records from
// loadedItems() and replace RecordPtr with the prepared item type, keeping these lookups as they are.
//
// Main thread only; asynchronous operations settle on the calling thread's event loop. The repository
// must outlive the operations it started.

#include "engine/content/PackageReader.h"
#include "engine/content/PackageRegistry.h"
#include "engine/content/PreparedItem.h"
#include "engine/core/Promise.h"
#include "engine/platform/Blob.h"
#include "engine/platform/ObjectUrlRegistry.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvanix {

// The item that stands for a loaded package as a whole; it is never among loadedItems().
struct PackageItem {
    // _id "root", name "Root package", type "Package", packageType (the root record's own type), no links,
    // empty attributes, readOnly true, isPackaged false.
    Value record;
    // The package's root record (for the player, its Project).
    RecordPtr packageContent;
    // The package item prepared: type "Package", its packageContent the prepared root item.
    PreparedItemPtr prepared;
};

class ItemRepo {
public:
    explicit ItemRepo(PackageRegistry& registry, ObjectUrlRegistry& urls = ObjectUrlRegistry::instance());

    // Reads the package behind an in-memory URL (any other URL fails: the player fetches nothing itself),
    // registers it under the key "root", and makes the package item the active item. A failed read
    // rejects with the reader's PackageError and changes nothing.
    Promise<std::shared_ptr<const PackageItem>> loadPackage(std::string url, PackageProgressCallback progress = {});
    Promise<std::shared_ptr<const PackageItem>> loadPackage(Blob bytes, PackageProgressCallback progress = {});

    std::shared_ptr<const PackageItem> activeItem() const { return mActiveItem; }
    RecordPtr getLoadedItem(std::string_view id) const;
    // The prepared form of a loaded item (field instances built from the schema, links resolved), or null.
    PreparedItemPtr getPreparedItem(std::string_view id) const;
    const std::unordered_map<std::string, RecordPtr>& loadedItems() const { return mLoadedItems; }

    // The loaded item, or a rejection "ItemRepo: Unable to load item <id>: ..." for anything else.
    Promise<RecordPtr> loadItem(std::string id);
    // Resolves "../scripts/Perlin2D" from the folder of the packaged item `baseId` through the registry's
    // folder tree: ".." steps to the parent folder, other steps to the child folder of that name, the last
    // part is the item's name. Nothing (not an error) when a step or the item is missing; a rejection for
    // a base item that is not packaged.
    Promise<RecordPtr> loadItemByRelativePath(std::string baseId, std::string path);

    // An in-memory URL of a packaged file (item or attachment id); each call makes a new one.
    std::optional<std::string> createPackageItemUrl(std::string_view id);
    bool revokePackageItemUrl(std::string_view url);

    bool isItemKnown(std::string_view id) const;
    void invalidateId(std::string_view id);
    // Forgets every item and the active item (the registry keeps its records).
    void clear();

private:
    void linkRecords(const std::vector<RecordPtr>& batch) const;
    void prepareRecords(const std::vector<RecordPtr>& batch);
    RecordPtr resolveRelativePath(const Value& base, std::string_view path) const;

    PackageRegistry& mRegistry;
    ObjectUrlRegistry& mUrls;
    std::shared_ptr<const PackageItem> mActiveItem;
    std::unordered_map<std::string, RecordPtr> mLoadedItems;
    // The repository owns the prepared items; their links to each other are weak.
    std::unordered_map<std::string, PreparedItemPtr> mPreparedItems;
};

} // namespace korvanix
