#include "engine/content/Utf8.h"

#include <gtest/gtest.h>

namespace korvanix {
namespace {

TEST(Utf8, DecodesLikeTextDecoder) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}"},              // byte order mark dropped
        {"caf\xC3\xA9", "caf\xC3\xA9"},                      // well-formed stays
        {"caf\xE9!", "caf\xEF\xBF\xBD!"},                    // Latin-1 byte
        {"\xE2\x82", "\xEF\xBF\xBD"},                        // truncated sequence: one replacement
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},                // maximal subpart, next byte kept
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong lead: each byte replaced
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},            // emoji
    };
    for (const Case& c : cases) {
        std::string scratch;
        EXPECT_EQ(decodeUtf8(c.input, scratch), c.expected);
    }
}

} // namespace
} // namespace korvanix
