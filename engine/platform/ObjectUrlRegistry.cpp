/*
 * Keeps a process-wide, mutex-guarded map from generated URL strings to blobs. create inserts an
 * entry, resolve looks one up, and revoke erases it. isObjectUrl only checks the prefix and never
 * consults the map.
 */
#include "engine/platform/ObjectUrlRegistry.h"

#include <fmt/format.h>

#include <random>

namespace korvanix {

ObjectUrlRegistry& ObjectUrlRegistry::instance() {
    static ObjectUrlRegistry registry;
    return registry;
}

std::string ObjectUrlRegistry::create(Blob blob) {
    // A random part keeps URLs from different runs apart in logs; the counter keeps them unique.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::lock_guard lock(mMutex);
    // Builds two 16-digit hex fields: a random one, then the counter, which is incremented under
    // the lock.
    std::string url = fmt::format("{}{:016x}{:016x}", kScheme, random(), ++mCounter);
    mBlobs.emplace(url, std::move(blob));
    return url;
}

std::optional<Blob> ObjectUrlRegistry::resolve(std::string_view url) const {
    std::lock_guard lock(mMutex);
    auto it = mBlobs.find(std::string(url));
    if (it == mBlobs.end()) return std::nullopt;
    return it->second;
}

bool ObjectUrlRegistry::revoke(std::string_view url) {
    std::lock_guard lock(mMutex);
    return mBlobs.erase(std::string(url)) > 0;
}

size_t ObjectUrlRegistry::size() const {
    std::lock_guard lock(mMutex);
    return mBlobs.size();
}

bool ObjectUrlRegistry::isObjectUrl(std::string_view url) { return url.starts_with(kScheme); }

} // namespace korvanix
