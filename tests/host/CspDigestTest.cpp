/*
 * Tests the helpers behind Content-Security-Policy script digests. It covers a SHA-256 checked
 * against known digests and a base64 encoder. It also covers the quoted 'sha256-…' source form
 * built from those two, and a scanner that pulls inline script bodies out of HTML.
 * cspDigestsForHtml chains the scanner and the digest, giving one entry per inline script in
 * document order.
 */
#include "tools/embed_assets/CspDigest.h"
#include "engine/core/Sha256.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace korvanix {
namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so 0x3a becomes "3a".
std::string hexOf(const std::array<uint8_t, 32>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Fills with 0, 1, 2, … and wraps after 255, giving inputs of any length with known content.
std::vector<uint8_t> countingBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    return bytes;
}

// Expected digests from sha256sum / Python's hashlib. The lengths straddle the padding boundaries
// (55/56 bytes: one or two final blocks; 63/64/65: around a full block; 119/120: the same one block on).
TEST(Sha256Test, MatchesReferenceDigestsAcrossPaddingBoundaries) {
    struct Case {
        size_t length;
        const char* hex;
    };
    const Case cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {55, "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"},
        {56, "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"},
        {63, "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"},
        {64, "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"},
        {65, "4bfd2c8b6f1eec7a2afeb48b934ee4b2694182027e6d0fc075074f2fabb31781"},
        {119, "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"},
        {120, "f52b23db1fbb6ded89ef42a23ce0c8922c45f25c50b568a93bf1c075420bbb7c"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexOf(Sha256::hash(countingBytes(c.length))), c.hex) << "length " << c.length;

    // One million 'a' bytes make 15625 full 64-byte blocks before padding, covering a long input.
    std::vector<uint8_t> million(1000000, 'a');
    EXPECT_EQ(hexOf(Sha256::hash(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CspDigestTest, Base64FollowsRfc4648) {
    struct Case {
        std::string_view input;
        std::string_view encoded;
    };
    const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(c.input.begin(), c.input.end());
        EXPECT_EQ(base64Encode(bytes), c.encoded) << c.input;
    }
    // 0xfb 0xff 0xbf splits into the sextets 62, 63, 62, 63, which reach both '+' and '/' of the
    // standard alphabet.
    const uint8_t high[] = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(base64Encode(high), "+/+/");
}

TEST(CspDigestTest, DigestIsSha256InSourceForm) {
    // printf '%s' "alert('hi');" | openssl dgst -sha256 -binary | base64
    EXPECT_EQ(cspSourceDigest("alert('hi');"), "'sha256-S3glexDivN1XnfRGec5uF4Y7TT2a/rcrADlE/zj4maA='");
    // An empty script still has a digest: that of zero bytes.
    EXPECT_EQ(cspSourceDigest(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(CspDigestTest, OnlyInlineScriptsAreDigested) {
    // The tag name matches in any case; a script with a src attribute is skipped whatever its case
    // or quoting. 'src' as another attribute's value does not count, and tags such as <scripts>
    // are ignored.
    const std::string html =
        "<html><head><script src=\"engine.js\" defer></script>"
        "<SCRIPT type=\"module\">one()</SCRIPT>"
        "<script data-note=\"src\">two()</script>"   // "src" as a value, not an attribute
        "<script data-x=src>three()</script>"        // unquoted value
        "<script SRC='x.js'>ignored()</script>"
        "<scripts>not a script</scripts>"
        "<script>\n  four();\n</script></head></html>";
    auto scripts = inlineScripts(html);
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], "one()");
    EXPECT_EQ(scripts[1], "two()");
    EXPECT_EQ(scripts[2], "three()");
    // Bodies come back verbatim, newlines and indentation included, since the digest covers every
    // byte.
    EXPECT_EQ(scripts[3], "\n  four();\n");

    auto digests = cspDigestsForHtml(html);
    ASSERT_EQ(digests.size(), 4u);
    EXPECT_EQ(digests[3], cspSourceDigest("\n  four();\n"));
}

TEST(CspDigestTest, UnterminatedScriptYieldsNothing) {
    // A script with no closing tag is dropped rather than run to the end of the input.
    EXPECT_TRUE(inlineScripts("<script>never closed").empty());
    EXPECT_TRUE(inlineScripts("<script").empty());
}

} // namespace
} // namespace korvanix
