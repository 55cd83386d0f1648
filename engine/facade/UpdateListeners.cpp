#include "engine/facade/UpdateListeners.h"

#include "engine/core/Logger.h"

#include <algorithm>
#include <random>

namespace korvanix {

std::string newGuid() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    uint64_t high = generator(), low = generator();
    high = (high & 0xffffffffffff0fffULL) | 0x0000000000004000ULL; // version 4
    low = (low & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;   // RFC 4122 variant
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", uint32_t(high >> 32), uint32_t((high >> 16) & 0xffff),
                       uint32_t(high & 0xffff), uint32_t(low >> 48), low & 0xffffffffffffULL);
}

std::string UpdateListeners::add(const std::string& itemId, Listener listener) {
    std::string key = newGuid();
    mByKey.emplace(key, Entry{itemId, std::move(listener)});
    mKeysById[itemId].push_back(key);
    return key;
}

bool UpdateListeners::remove(const std::string& key) {
    auto it = mByKey.find(key);
    if (it == mByKey.end()) {
        logWarn("{} not found for key {}. Could not remove it from list.", mKind, key);
        return false;
    }
    auto& keys = mKeysById[it->second.itemId];
    std::erase(keys, key);
    if (keys.empty()) mKeysById.erase(it->second.itemId);
    mByKey.erase(it);
    return true;
}

size_t UpdateListeners::notify(const std::string& itemId, const std::string& field, const Value& value,
                               const std::string& datatype, const Value& oldValue) {
    auto ids = mKeysById.find(itemId);
    if (ids == mKeysById.end()) return 0;
    // A listener may remove itself (or others) while being notified: walk a copy of the keys.
    const std::vector<std::string> keys = ids->second;
    size_t called = 0;
    for (const auto& key : keys) {
        auto it = mByKey.find(key);
        if (it == mByKey.end()) continue;
        Listener listener = it->second.listener;
        ++called;
        try {
            listener(field, value, datatype, oldValue);
        } catch (const std::exception& e) {
            logError("{} for {} failed on field {}: {}", mKind, itemId, field, e.what());
        }
    }
    return called;
}

size_t UpdateListeners::countFor(const std::string& itemId) const {
    auto it = mKeysById.find(itemId);
    return it == mKeysById.end() ? 0 : it->second.size();
}

void UpdateListeners::clear() {
    mByKey.clear();
    mKeysById.clear();
}

} // namespace korvanix
