/*
 * Computes SHA-256 incrementally. update() gathers bytes into a 64-byte buffer and hands each full
 * block to compress(), which mixes it into the eight words of mState. digest() feeds the padding
 * and bit length back through update(), so the last blocks are compressed the same way, and then
 * writes mState out big-endian. hash() and hex() wrap a throwaway object.
 */
#include "engine/core/Sha256.h"

#include <algorithm>
#include <cstring>

namespace korvanix {

namespace {

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Calls here use shifts from 2 to 25; n must stay within 1..31, because a shift by 32 is undefined
// for a 32-bit value.
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Most significant byte first, so bytes 01 02 03 04 give 0x01020304.
uint32_t loadBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

Sha256::Sha256()
    : mState{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::compress(const uint8_t* block) {
    // The first 16 words come straight from the block; each later word is derived from four
    // earlier ones.
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    uint32_t e = mState[4], f = mState[5], g = mState[6], h = mState[7];
    // All arithmetic is on uint32_t, so sums wrap modulo 2^32.
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t choose = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + choose + kRound[size_t(i)] + w[i];
        uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
    mState[4] += e;
    mState[5] += f;
    mState[6] += g;
    mState[7] += h;
}

void Sha256::update(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;  // an empty span may have no data pointer, which memcpy must not see
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    mLength += n;
    // A partly filled buffer is topped up first so bytes keep their order. For example, with 60
    // bytes buffered and 10 arriving, 4 complete the block, which is compressed, and the other 6
    // start a new buffer.
    if (mBuffered) {
        size_t take = std::min(n, mBuffer.size() - mBuffered);
        std::memcpy(mBuffer.data() + mBuffered, p, take);
        mBuffered += take;
        p += take;
        n -= take;
        if (mBuffered < mBuffer.size()) return;
        compress(mBuffer.data());
        mBuffered = 0;
    }
    // Whole blocks are compressed in place from the input, with no copy into the buffer.
    for (; n >= 64; p += 64, n -= 64) compress(p);
    if (n) {
        std::memcpy(mBuffer.data(), p, n);
        mBuffered = n;
    }
}

void Sha256::update(std::string_view text) {
    update(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Sha256::Digest Sha256::digest() {
    // This is read before the padding goes through update(), which also adds to mLength.
    uint64_t bits = mLength * 8;
    uint8_t pad[72] = {0x80};
    // Pad with 0x80 and zeros up to 56 mod 64, then the message length in bits, big-endian.
    size_t padLength = (mBuffered < 56 ? 56 : 120) - mBuffered;
    for (int i = 0; i < 8; ++i) pad[padLength + size_t(i)] = uint8_t(bits >> (56 - 8 * i));
    update(std::span<const uint8_t>(pad, padLength + 8));
    Digest out;
    for (size_t i = 0; i < 8; ++i) {
        out[4 * i] = uint8_t(mState[i] >> 24);
        out[4 * i + 1] = uint8_t(mState[i] >> 16);
        out[4 * i + 2] = uint8_t(mState[i] >> 8);
        out[4 * i + 3] = uint8_t(mState[i]);
    }
    return out;
}

Sha256::Digest Sha256::hash(std::span<const uint8_t> bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.digest();
}

std::string Sha256::hex(std::span<const uint8_t> bytes) { return toHex(hash(bytes)); }

std::string Sha256::toHex(const Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(64, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        // The high nibble comes first, so the byte 0xa5 becomes "a5".
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return out;
}

} // namespace korvanix
