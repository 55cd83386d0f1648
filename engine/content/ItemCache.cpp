/*
 * Keeps one entry per cache key, made from the package registry's file or lod attachment, with an
 * in-memory URL created from its bytes. A reverse map leads from each entry's "item:" URL back to
 * its key. addItemToCache reuses or replaces entries. getObjectUrl and resolveUrl translate cache
 * URLs through the reverse map. remove and the destructor revoke the in-memory URLs, keeping both
 * maps and the URL registry in step.
 */
#include "engine/content/ItemCache.h"

#include "engine/core/Logger.h"

#include <chrono>

namespace korvanix {

namespace {

double nowMs() {
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

} // namespace

ItemCache::ItemCache(const PackageRegistry& registry, ObjectUrlRegistry& urls) : mRegistry(registry), mUrls(urls) {}

ItemCache::~ItemCache() {
    for (const auto& [key, entry] : mEntries) mUrls.revoke(entry.objectUrl);
}

std::string ItemCache::cacheKey(std::string_view itemId, std::optional<double> level) {
    std::string key(itemId);
    // The key gains "_lod" and the level only when a level is given.
    if (level) key += "_lod" + numberToString(*level);
    return key;
}

std::optional<ItemCacheEntry> ItemCache::addItemToCache(std::string_view itemId, std::optional<double> level,
                                                        std::string_view hash) {
    std::string key = cacheKey(itemId, level);
    if (auto it = mEntries.find(key); it != mEntries.end()) {
        // Reuse needs a non-empty matching hash and an object URL that still resolves; otherwise
        // the old entry is removed, revoking its URL, and made afresh.
        if (!hash.empty() && hash == it->second.hash && mUrls.resolve(it->second.objectUrl)) return it->second;
        remove(key);
    }
    // With a level the registry is asked for the "lod" attachment; otherwise for the main file.
    std::optional<PackageFile> file = level ? mRegistry.getAttachment(itemId, "lod", *level) : mRegistry.getFile(itemId);
    if (!file) {
        logError("Failed to download item {}: the package holds no such file, and the player has no connection to "
                 "the content platform",
                 key);
        return std::nullopt;
    }
    ItemCacheEntry entry;
    entry.id = key;
    entry.url = "item:" + key;
    entry.time = nowMs();
    entry.size = file->blob.size();
    entry.hash = file->hash;
    entry.itemType = file->itemType;
    entry.mimeType = file->mimeType;
    entry.itemName = file->itemName;
    entry.objectUrl = mUrls.create(file->blob);
    // Any old entry under this key was removed above, so emplace inserts and returns the new
    // entry.
    mKeyByUrl[entry.url] = key;
    return mEntries.emplace(key, std::move(entry)).first->second;
}

const ItemCacheEntry* ItemCache::entry(std::string_view key) const {
    auto it = mEntries.find(std::string(key));
    return it == mEntries.end() ? nullptr : &it->second;
}

std::optional<std::string> ItemCache::getObjectUrl(std::string_view url) const {
    auto key = mKeyByUrl.find(std::string(url));
    if (key == mKeyByUrl.end()) return std::nullopt;
    const ItemCacheEntry* found = entry(key->second);
    if (!found) return std::nullopt;
    return found->objectUrl;
}

std::string ItemCache::resolveUrl(std::string_view url) const {
    // In-memory URLs pass unchanged; everything else is looked up as a cache URL.
    if (ObjectUrlRegistry::isObjectUrl(url)) return std::string(url);
    if (auto objectUrl = getObjectUrl(url)) return *objectUrl;
    logError("Could not find URL in cache: {}", url);
    return std::string(url);
}

bool ItemCache::remove(std::string_view key) {
    auto it = mEntries.find(std::string(key));
    if (it == mEntries.end()) return false;
    // Revokes the URL before dropping the reverse mapping and the entry, so no mapping points at a
    // missing entry.
    mUrls.revoke(it->second.objectUrl);
    mKeyByUrl.erase(it->second.url);
    mEntries.erase(it);
    return true;
}

} // namespace korvanix
