#pragma once
// The perfect hash behind the embedded asset table: a two-level "hash and displace" scheme.
//
// Layout (built once, at build time, by tools/embed_assets/PerfectHashBuilder):
//   bucket = hashKey(key, 0) % bucketCount
//   slot   = hashKey(key, bucketSeeds[bucket]) % slotCount
//   slots[slot] = index of the entry stored for that slot, or kEmptySlot.
// Every key given to the builder lands in its own slot. Any other key lands somewhere too, so a caller
// must compare the stored key with the one it looked up: lookupSlot() only says where to look.
//
// Header-only and allocation-free, so the generated tables can be read without any set-up; the same
// functions are used by the builder, which is what keeps both sides in agreement.

#include <cstdint>
#include <string_view>

namespace korvanix::perfect_hash {

inline constexpr int32_t kEmptySlot = -1;

// SplitMix64's finaliser: spreads every input bit over the whole word.
constexpr uint64_t mix64(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// FNV-1a over the key, started from a seed-dependent basis so that each seed gives an independent hash.
constexpr uint64_t hashKey(std::string_view key, uint64_t seed) {
    uint64_t h = 0xCBF29CE484222325ull ^ mix64(seed);
    for (char c : key) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001B3ull;
    }
    return mix64(h);
}

// A view of the generated arrays; the arrays live as long as the program (or the builder's result).
struct Layout {
    const uint32_t* bucketSeeds = nullptr;
    uint32_t bucketCount = 0;
    const int32_t* slots = nullptr;
    uint32_t slotCount = 0;
};

// The entry index stored in the slot that `key` hashes to, or kEmptySlot. The caller still compares keys.
constexpr int32_t lookupSlot(const Layout& layout, std::string_view key) {
    if (layout.bucketCount == 0 || layout.slotCount == 0) return kEmptySlot;
    uint32_t bucket = static_cast<uint32_t>(hashKey(key, 0) % layout.bucketCount);
    uint32_t slot = static_cast<uint32_t>(hashKey(key, layout.bucketSeeds[bucket]) % layout.slotCount);
    return layout.slots[slot];
}

} // namespace korvanix::perfect_hash
