#pragma once
// A string-keyed map that iterates in insertion order, for the registries whose order is behaviour
// (lookups by name return the first match in package order). Setting an existing key replaces the value
// in place, keeping its position. Entries never move, so references to values stay valid as the map grows.

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace korvanix {

template <typename T>
class OrderedMap {
public:
    using Entry = std::pair<const std::string, T>;

    OrderedMap() = default;
    OrderedMap(const OrderedMap& other) : mEntries(other.mEntries) { rebuildIndex(); }
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            OrderedMap copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    // Moving a deque keeps its elements where they are, so the index's views stay valid.
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }
    bool contains(std::string_view key) const { return mIndex.count(key) > 0; }

    const T* find(std::string_view key) const {
        auto it = mIndex.find(key);
        return it == mIndex.end() ? nullptr : &mEntries[it->second].second;
    }
    T* find(std::string_view key) {
        auto it = mIndex.find(key);
        return it == mIndex.end() ? nullptr : &mEntries[it->second].second;
    }

    T& set(std::string_view key, T value) {
        if (T* existing = find(key)) {
            *existing = std::move(value);
            return *existing;
        }
        Entry& entry = mEntries.emplace_back(std::string(key), std::move(value));
        mIndex.emplace(entry.first, mEntries.size() - 1);
        return entry.second;
    }

    auto begin() const { return mEntries.begin(); }
    auto end() const { return mEntries.end(); }
    auto begin() { return mEntries.begin(); }
    auto end() { return mEntries.end(); }

private:
    void rebuildIndex() {
        mIndex.clear();
        for (size_t i = 0; i < mEntries.size(); ++i) mIndex.emplace(mEntries[i].first, i);
    }

    std::deque<Entry> mEntries;
    // Views into the keys of mEntries, whose elements never move.
    std::unordered_map<std::string_view, size_t> mIndex;
};

} // namespace korvanix
