/*
 * Tests the perfect-hash builder together with the asset table that reads its layout. Each built
 * key must land in the slot equal to its input index, and duplicates must throw. An empty layout
 * must give kEmptySlot, and AssetTable::find must compare the stored path, so unknown paths that
 * hash to an occupied slot still miss.
 */
#include "engine/embedded/AssetTable.h"
#include "tools/embed_assets/PerfectHashBuilder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanix {
namespace {

// Returns count unique paths (each has its own file number), then "/" and the empty string, so
// count 0 still yields two keys and the shortest keys are always included.
std::vector<std::string> makeKeys(size_t count) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < count; ++i) {
        // Near-identical keys of varied lengths: what a folder of assets looks like.
        keys.push_back(fmt::format("/assets/{}/file{}.{}", i % 7, i, i % 3 ? "png" : "json"));
    }
    keys.push_back("/");
    keys.push_back("");
    return keys;
}

TEST(PerfectHashTest, EveryKeyGetsItsOwnSlot) {
    for (size_t count : {0u, 1u, 2u, 3u, 5u, 64u, 20000u}) {
        auto keys = makeKeys(count);
        std::vector<std::string_view> views(keys.begin(), keys.end());
        auto tables = buildPerfectHash(views);
        auto layout = tables.layout();
        ASSERT_GE(layout.slotCount, views.size());

        std::set<int32_t> seen;
        for (size_t i = 0; i < views.size(); ++i) {
            int32_t slot = perfect_hash::lookupSlot(layout, views[i]);
            // This is stricter than distinctness: key i is expected in slot i, so the slots follow
            // input order.
            ASSERT_EQ(slot, static_cast<int32_t>(i)) << "key '" << views[i] << "' of " << views.size();
            seen.insert(slot);
        }
        EXPECT_EQ(seen.size(), views.size());
    }
}

TEST(PerfectHashTest, DuplicateKeysAreRejected) {
    std::vector<std::string_view> keys = {"/a", "/b", "/a"};
    EXPECT_THROW(buildPerfectHash(keys), std::invalid_argument);
}

TEST(PerfectHashTest, EmptyLayoutFindsNothing) {
    perfect_hash::Layout empty;
    EXPECT_EQ(perfect_hash::lookupSlot(empty, "/index.html"), perfect_hash::kEmptySlot);
}

// Through the table: every stored path is found, and paths that were never stored are not, even
// though they hash to some occupied slot.
TEST(PerfectHashTest, TableLookupsHitStoredKeysAndMissOthers) {
    auto keys = makeKeys(5000);
    std::vector<std::string_view> views(keys.begin(), keys.end());
    auto tables = buildPerfectHash(views);

    std::vector<AssetEntry> entries;
    for (const auto& key : keys)
        entries.push_back({key.data(), static_cast<uint32_t>(key.size()), nullptr, 0, 0});
    AssetTableData data{entries.data(), static_cast<uint32_t>(entries.size()), tables.layout(), nullptr, 0};
    AssetTable table(data);

    for (const auto& key : keys) {
        const AssetEntry* entry = table.find(key);
        ASSERT_NE(entry, nullptr) << key;
        EXPECT_EQ(entry->pathView(), key);
    }
    size_t misses = 0;
    for (size_t i = 0; i < 5000; ++i) {
        // Swaps the extension of stored key i: for i = 0 the stored key is file0.json, so this
        // asks for file0.png. None of these 5000 paths is stored, hence 5000 misses.
        std::string other = fmt::format("/assets/{}/file{}.{}", i % 7, i, i % 3 ? "json" : "png");
        if (table.find(other) == nullptr) ++misses;
        // One character past any path must miss, so a hit needs an equal length and not just a
        // matching prefix.
        EXPECT_EQ(table.find(other + "x"), nullptr);
    }
    EXPECT_EQ(misses, 5000u);
    EXPECT_EQ(table.find("/assets/0/file0.json/"), nullptr);
    // A stored key's prefix is another key.
    EXPECT_EQ(table.find("/assets/0/file0.jso"), nullptr);
}

} // namespace
} // namespace korvanix
