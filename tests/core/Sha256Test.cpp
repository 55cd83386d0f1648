/*
 * Checks the Sha256 hasher against known digests, and checks that feeding the same bytes in two
 * pieces, with an empty piece between, gives the same digest as hashing them in one go. The static
 * hex hashes a whole byte span and returns lowercase hex. An instance gathers input through
 * repeated update calls and returns raw bytes from digest, which toHex turns into the same text.
 */
#include "engine/core/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace korvanix {
namespace {

// Views the string's characters as unsigned bytes without copying, so the span is valid only while
// the string lives; each call here uses it before the string goes away.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first padding block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Sha256::hex(bytesOf(c.input)), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, IncrementalUpdatesMatchOneShotAtEveryBlockBoundary) {
    std::string text;
    // 300 bytes spans five 64-byte blocks, the last one partly filled, so the splits below can
    // land before, on and after block edges.
    for (int i = 0; i < 300; ++i) text.push_back(char('a' + i % 26));
    std::string expected = Sha256::hex(bytesOf(text));
    // 55 and 56 straddle the length at which the message plus padding and length no longer fit one
    // block. 63, 64, 65 and 128 sit around block edges. 0 and 299 leave one piece empty or one
    // byte long.
    for (size_t split : {size_t(0), size_t(1), size_t(55), size_t(56), size_t(63), size_t(64), size_t(65),
                         size_t(128), size_t(299)}) {
        Sha256 sha;
        sha.update(std::string_view(text).substr(0, split));
        sha.update(std::span<const uint8_t>{});  // nothing, with no data pointer at all
        sha.update(std::string_view(text).substr(split));
        EXPECT_EQ(Sha256::toHex(sha.digest()), expected) << "split at " << split;
    }
}

} // namespace
} // namespace korvanix
