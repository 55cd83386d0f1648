#pragma once
// The item file cache: runtime items get their files here, never from the package registry directly.
// Each entry hands out an in-memory URL of the file's bytes, and loaders are given the entry's `url`, which
// the renderer's resource loader rewrites to that in-memory URL (resolveUrl). The player opens no network
// connection: a file that the package registry does not hold cannot be had, and asking for it fails with
// a logged error instead of a download.
//
// Cache keys: the item id, or for a level-of-detail attachment the item id + "_lod" + the level.
// Main thread only. Destroying the cache revokes the in-memory URLs it made.

#include "engine/content/PackageRegistry.h"
#include "engine/platform/ObjectUrlRegistry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvanix {

struct ItemCacheEntry {
    std::string id;        // the cache key
    std::string url;       // the stable address loaders are given ("item:" + key)
    double time = 0;       // when the entry was made, milliseconds since the epoch
    std::string objectUrl; // in-memory URL of the bytes
    uint64_t size = 0;
    std::string hash;
    std::string itemType;
    std::string mimeType;
    std::string itemName;
};

class ItemCache {
public:
    explicit ItemCache(const PackageRegistry& registry, ObjectUrlRegistry& urls = ObjectUrlRegistry::instance());
    ~ItemCache();
    ItemCache(const ItemCache&) = delete;
    ItemCache& operator=(const ItemCache&) = delete;

    static std::string cacheKey(std::string_view itemId, std::optional<double> level = {});

    // The entry of an item's file, or of its "lod" attachment nearest `level`. An entry already present is
    // reused when `hash` is given, equals the entry's hash and its bytes are still available; otherwise the
    // entry is made afresh from the package registry. Nothing when the registry has no such file (logged as
    // "Failed to download item <id>: ...").
    std::optional<ItemCacheEntry> addItemToCache(std::string_view itemId, std::optional<double> level = {},
                                                 std::string_view hash = {});
    const ItemCacheEntry* entry(std::string_view key) const;
    // The in-memory URL for a cache `url`; nothing when unknown.
    std::optional<std::string> getObjectUrl(std::string_view url) const;
    // What a loader should fetch for `url`: in-memory URLs pass unchanged, cache URLs become the entry's
    // in-memory URL, anything else passes unchanged with the error "Could not find URL in cache: <url>".
    std::string resolveUrl(std::string_view url) const;
    // Forgets an entry and revokes its in-memory URL. False when unknown.
    bool remove(std::string_view key);
    size_t size() const { return mEntries.size(); }

private:
    const PackageRegistry& mRegistry;
    ObjectUrlRegistry& mUrls;
    std::unordered_map<std::string, ItemCacheEntry> mEntries; // key -> entry
    std::unordered_map<std::string, std::string> mKeyByUrl;   // url -> key
};

} // namespace korvanix
