#pragma once
// Builds the tables of engine/embedded/PerfectHash.h for a fixed set of keys: keys are spread over buckets by a
// seed-0 hash; buckets are placed largest first, each trying seeds until all its keys land in free slots
// ("hash and displace"). Used at build time by embed_assets and by tests; deterministic for a key set.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/embedded/PerfectHash.h"

namespace korvanix {

struct PerfectHashTables {
    std::vector<uint32_t> bucketSeeds;
    std::vector<int32_t> slots; // index into the key list given to the builder, or kEmptySlot

    // A view that stays valid while this object lives and is not modified.
    perfect_hash::Layout layout() const {
        return {bucketSeeds.data(), static_cast<uint32_t>(bucketSeeds.size()), slots.data(),
                static_cast<uint32_t>(slots.size())};
    }
};

// Throws std::invalid_argument when a key occurs twice (no table can tell them apart).
PerfectHashTables buildPerfectHash(std::span<const std::string_view> keys);

} // namespace korvanix
