/*
 * randomHexId turns the low 48 bits of one draw from a per-thread 64-bit Mersenne Twister into
 * twelve hex digits, lowest nibble first; nextFieldId counts up atomically from the first call's
 * time in milliseconds.
 */
#include "engine/content/RandomId.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>

namespace korvanix {

std::string randomHexId() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    uint64_t bits = generator();
    std::string id(12, '0');
    for (char& c : id) {
        c = kDigits[bits & 0xf];
        bits >>= 4;
    }
    return id;
}

std::string nextFieldId() {
    static std::atomic<uint64_t> counter{static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count())};
    return std::to_string(counter.fetch_add(1));
}

} // namespace korvanix
