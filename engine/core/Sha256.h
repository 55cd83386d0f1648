#pragma once
// SHA-256 (FIPS 180-4). Packages store the lowercase hexadecimal digest of every file; tolvpack writes and
// verifies them. Incremental: update() any number of times, then digest() once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvanix {

class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();
    void update(std::span<const uint8_t> bytes);
    void update(std::string_view text);
    // Finishes the hash; the object must not be updated afterwards.
    Digest digest();

    static Digest hash(std::span<const uint8_t> bytes);
    // Lowercase hexadecimal digest, 64 characters.
    static std::string hex(std::span<const uint8_t> bytes);
    static std::string toHex(const Digest& digest);

private:
    void compress(const uint8_t* block);

    std::array<uint32_t, 8> mState;
    std::array<uint8_t, 64> mBuffer{};
    size_t mBuffered = 0;
    uint64_t mLength = 0; // bytes hashed so far
};

} // namespace korvanix
