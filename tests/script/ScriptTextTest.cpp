/*
 * Checks two text helpers for scripts: findImports, which pulls the literal path of each import
 * call out of Lua source, and correctScriptLocs, which shifts the line numbers in locations of
 * known scripts by a per-name offset.
 */
#include "engine/script/ScriptText.h"

#include <gtest/gtest.h>

namespace korvanix::script {
namespace {

TEST(ScriptTextTest, FindsImportsOfEveryForm) {
    const char* code = "local a = import('lib/a')\n"
                       "b = import(\"lib/b\")\n"
                       "  import ( 'c' )\n"
                       "-- local d = import('commented')\n"
                       "   --import('also commented')\n"
                       "local e = import('x') .. import('y')\n" // not a plain call: only the first counts
                       "local f = other('z')\n"
                       "local g = import(path)\n"
                       "local h = import('unterminated)\n"
                       "local importer = 1\n"
                       "local imp = import('last')";
    // Found: both quote styles, spaces around the parentheses, and a call on the last line with no
    // newline after it. Skipped: commented lines, other functions, a variable argument, an
    // unterminated string and a name that only starts with import.
    EXPECT_EQ(findImports(code), std::vector<std::string>({"lib/a", "lib/b", "c", "x", "last"}));
    EXPECT_TRUE(findImports("").empty());
}

TEST(ScriptTextTest, CorrectsLocationsOfKnownScripts) {
    const std::map<std::string, int, std::less<>> offsets{{"Player", 6}, {"Lib", 5}};
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Player::0a1b2c3d4e5f:7: boom", "Player:1: boom"},
        {"Player::0a1b2c3d4e5f:6: in setter", "Player:0(injected code): in setter"},
        {"[string]: Lib::abc:25: x and Player::def:10: y", "[string]: Lib:20: x and Player:4: y"},
        {"Unknown::abc:10: z", "Unknown::abc:10: z"},
        {"Player::nothex:10", "Player::nothex:10"},
        {"Player::root/0a1b2c3d4e5f:9: qualified", "Player:3: qualified"},
        {"Player::root/nothex:9", "Player::root/nothex:9"},
        {"Player::abc:", "Player::abc:"},
        {"no locations at all", "no locations at all"},
    };
    // Each known name's offset is taken off the line, so Player 7 becomes 1 and Lib 25 becomes 20,
    // and a line equal to the offset becomes 0 marked as injected code. An unknown name, a non-hex
    // id or a missing line number leaves the text unchanged, while a hex id after a slashed path
    // still counts.
    for (const Case& c : cases) EXPECT_EQ(correctScriptLocs(c.in, offsets), c.out) << c.in;
}

} // namespace
} // namespace korvanix::script
