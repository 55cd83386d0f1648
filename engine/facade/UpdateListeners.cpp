/*
 * Generates random version-4 GUIDs for the listener registries' keys from a per-thread 64-bit
 * Mersenne Twister, seeded once from std::random_device.
 */
#include "engine/facade/UpdateListeners.h"

#include <fmt/format.h>

#include <random>

namespace korvanix {

std::string newGuid() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    uint64_t high = generator(), low = generator();
    high = (high & 0xffffffffffff0fffULL) | 0x0000000000004000ULL; // version 4
    low = (low & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;   // RFC 4122 variant
    // The high word fills the first three dashed groups and the low word the last two, giving
    // 8-4-4-4-12 hex digits.
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", uint32_t(high >> 32), uint32_t((high >> 16) & 0xffff),
                       uint32_t(high & 0xffff), uint32_t(low >> 48), low & 0xffffffffffffULL);
}

} // namespace korvanix
