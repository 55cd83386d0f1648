/*
 * Builds a perfect hash by hash and displace. Keys are spread over buckets of about four by a
 * seed-0 hash. tryPlace then takes the buckets from largest to smallest and searches, for each
 * one, for a seed that sends all its keys to distinct empty slots. When a bucket runs out of
 * seeds, the attempt is thrown away and repeated with more slots.
 */
#include "tools/embed_assets/PerfectHashBuilder.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

namespace korvanix {

namespace {

// A bucket gives up after this many seeds; the whole table is then retried with more slots.
constexpr uint32_t kMaxSeedTrials = 1u << 22;

bool tryPlace(std::span<const std::string_view> keys, const std::vector<std::vector<uint32_t>>& buckets,
              uint32_t slotCount, PerfectHashTables& out) {
    out.bucketSeeds.assign(buckets.size(), 0);
    out.slots.assign(slotCount, perfect_hash::kEmptySlot);

    std::vector<uint32_t> order(buckets.size());
    std::iota(order.begin(), order.end(), 0u);
    // Large buckets are placed first, while most slots are still free. stable_sort keeps buckets
    // of equal size in index order, so the same keys always give the same tables.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<uint32_t> chosen;
    for (uint32_t bucket : order) {
        const auto& members = buckets[bucket];
        if (members.empty()) break; // sorted by size: the rest are empty too
        bool placed = false;
        // Seeds start at 1, leaving seed 0 to the bucket choice in buildPerfectHash.
        for (uint32_t seed = 1; seed <= kMaxSeedTrials && !placed; ++seed) {
            chosen.clear();
            placed = true;
            for (uint32_t key : members) {
                auto slot = static_cast<uint32_t>(perfect_hash::hashKey(keys[key], seed) % slotCount);
                if (out.slots[slot] != perfect_hash::kEmptySlot ||
                    std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) {
                    placed = false;
                    break;
                }
                chosen.push_back(slot);
            }
            if (placed) {
                out.bucketSeeds[bucket] = seed;
                // Each slot holds the index of its key in keys; slots no key uses keep kEmptySlot.
                for (size_t i = 0; i < members.size(); ++i) out.slots[chosen[i]] = static_cast<int32_t>(members[i]);
            }
        }
        if (!placed) return false;
    }
    return true;
}

} // namespace

PerfectHashTables buildPerfectHash(std::span<const std::string_view> keys) {
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    auto duplicate = std::adjacent_find(sorted.begin(), sorted.end());
    if (duplicate != sorted.end())
        throw std::invalid_argument("duplicate key '" + std::string(*duplicate) + "'");

    const auto n = static_cast<uint32_t>(keys.size());
    // About four keys per bucket: 10 keys give 3 buckets, and no keys still give 1.
    const uint32_t bucketCount = std::max(1u, (n + 3) / 4);
    std::vector<std::vector<uint32_t>> buckets(bucketCount);
    for (uint32_t i = 0; i < n; ++i)
        buckets[perfect_hash::hashKey(keys[i], 0) % bucketCount].push_back(i);

    // A little slack keeps the search for the last buckets short; lookups cost the same either way.
    uint32_t slotCount = std::max(1u, n + n / 8);
    PerfectHashTables tables;
    while (!tryPlace(keys, buckets, slotCount, tables)) slotCount += slotCount / 4 + 1;
    return tables;
}

} // namespace korvanix
