#pragma once
// SHA-256 (FIPS 180-4) of a byte string, for the build-time script digests. Not used at run time.

#include <array>
#include <cstdint>
#include <span>

namespace korvanix {

std::array<uint8_t, 32> sha256(std::span<const uint8_t> data);

} // namespace korvanix
