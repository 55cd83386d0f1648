/*
 * Tests how AttributePath parses attribute keys and how the paths builders spell them.
 * GrammarTable runs the kCases table through the parser. For each key it checks whether the key is
 * accepted, its role and its step count, and that toString gives back the exact text. Another test
 * compares each step's kind, name and index, and a third checks that builder output parses and
 * writes back unchanged. The last test reads the fuzz corpus from the source tree, so it depends
 * on those files being present.
 */
#include "engine/content/AttributePath.h"

#include "engine/core/Value.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvanix {
namespace {

using Role = AttributePath::Role;

// One table row. For keys marked valid, role and steps give the expected role and step count. For
// invalid rows they are never read, because the loop skips to the next key once the parse is
// refused.
struct PathCase {
    const char* text;
    bool valid;
    Role role;
    size_t steps;
};

// The grammar as a table: every form of the attribute-path grammar, and the malformed keys next to them.
const PathCase kCases[] = {
    {"AspectRatio", true, Role::ItemField, 1},
    {"Environment", true, Role::ItemField, 1},
    {"_speed", true, Role::CustomField, 1},
    {"_back_thruster", true, Role::CustomField, 1},
    {"Scenegraph[7]", true, Role::Namespace, 2},
    {"Scenegraph[7][0][0]", true, Role::Namespace, 4},
    {"Scenegraph[0]#usage", true, Role::BlockMarker, 3},
    {"Scenegraph[7][0]#type", true, Role::BlockType, 4},
    {"Scenegraph[0]#id", true, Role::BlockId, 3},
    {"NodeGraph[0]#posx", true, Role::BlockPosition, 3},
    {"NodeGraph[12]#posy", true, Role::BlockPosition, 3},
    {"Scenegraph[0]->Name", true, Role::BlockOrEntryField, 3},
    {"Scenegraph[7][0]->Mesh", true, Role::BlockOrEntryField, 4},
    {"Scenes[0]", true, Role::Namespace, 2},
    {"Scenes[0]->Load", true, Role::BlockOrEntryField, 3},
    {"Scenegraph[2]->Wheels[1]->Radius", true, Role::BlockOrEntryField, 5},
    {"Scenegraph[0]#scripts[0]", true, Role::Namespace, 3},
    {"Scenegraph[0]#scripts[0]#usage", true, Role::ScriptMarker, 4},
    {"Scenegraph[0]#scripts[3]#id", true, Role::ScriptId, 4},
    {"Scenegraph[0]#scripts[0]#item", true, Role::ScriptItem, 4},
    {"Scenegraph[0]#scripts[0]->menuMusic", true, Role::ScriptField, 4},
    // A script field is named by the whole rest of the key, whatever it holds.
    {"Scenegraph[0]#scripts[0]->a->b[1]#c", true, Role::ScriptField, 4},
    {"NodeGraph#connection[0]", true, Role::Connection, 2},
    {"NodeGraph#connection[10]", true, Role::Connection, 2},
    {"Scenegraph[10]", true, Role::Namespace, 2},
    {"", false, Role::Namespace, 0},
    {"_", false, Role::Namespace, 0},
    {"[0]", false, Role::Namespace, 0},
    {"Scenegraph[]", false, Role::Namespace, 0},
    {"Scenegraph[01]", false, Role::Namespace, 0},
    {"Scenegraph[-1]", false, Role::Namespace, 0},
    {"Scenegraph[ 1]", false, Role::Namespace, 0},
    {"Scenegraph[1", false, Role::Namespace, 0},
    {"Scenegraph]1[", false, Role::Namespace, 0},
    {"Scenegraph[99999999999]", false, Role::Namespace, 0},
    {"Name->Field", false, Role::Namespace, 0},
    {"Scenegraph[0]->", false, Role::Namespace, 0},
    {"Scenegraph[0]->A->B", false, Role::Namespace, 0},
    {"Scenegraph[0]#colour", false, Role::Namespace, 0},
    {"Scenegraph[0]#usage#id", false, Role::Namespace, 0},
    {"Scenegraph[0]#usage[0]", false, Role::Namespace, 0},
    {"Scenegraph#usage", false, Role::Namespace, 0},
    {"Scenegraph[0]#item", false, Role::Namespace, 0},
    {"Scenegraph[0]#scripts[0]#type", false, Role::Namespace, 0},
    {"Scenegraph[0]#scripts[0][1]", false, Role::Namespace, 0},
    {"Scenegraph[0]#scripts[0]->", false, Role::Namespace, 0},
    {"Scenegraph#scripts[0]", false, Role::Namespace, 0},
    {"NodeGraph#connection[0]->srcNode", false, Role::Namespace, 0},
    {"NodeGraph#connection", false, Role::Namespace, 0},
    // A dash is an arrow only with its ">": inside a name it is a letter, after an index or script it is no path.
    {"Wheels-x", true, Role::ItemField, 1},
    {"Scenegraph[0]->Left-Wheel", true, Role::BlockOrEntryField, 3},
    {"Scenegraph[2]-\x91>Wheels[0]->Radius", false, Role::Namespace, 0},
    {"Scenegraph[0]-x", false, Role::Namespace, 0},
    {"Scenegraph[0]-", false, Role::Namespace, 0},
    {"Scenegraph[0]#scripts[0]-speed", false, Role::Namespace, 0},
};

TEST(AttributePathTest, GrammarTable) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        auto path = AttributePath::parse(c.text);
        // ASSERT stops the whole test at the first key whose acceptance is wrong, and SCOPED_TRACE
        // names that key in the failure.
        ASSERT_EQ(path.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(pathRoleName(path->role()), pathRoleName(c.role));
        // Each name, index, property, arrow-field and script is one step. For example,
        // "Scenegraph[7][0]#type" is Scenegraph, [7], [0] and #type, so 4 steps.
        EXPECT_EQ(path->steps().size(), c.steps);
        // Parsing and writing are exact inverses.
        EXPECT_EQ(path->toString(), c.text);
    }
}

TEST(AttributePathTest, StepsCarryNamesAndIndexes) {
    auto path = AttributePath::parse("Scenegraph[7][0]#scripts[2]->ship");
    ASSERT_TRUE(path);
    using K = PathStep::Kind;
    // Names and fields carry text with index 0, and indexes and scripts carry an empty name.
    // "#scripts[2]" is a single Script step holding 2, which is why the key has five steps rather
    // than six.
    std::vector<PathStep> expected = {
        {K::Name, "Scenegraph", 0}, {K::Index, "", 7}, {K::Index, "", 0}, {K::Script, "", 2}, {K::Field, "ship", 0}};
    EXPECT_EQ(path->steps(), expected);
}

TEST(AttributePathTest, BuildersSpellWhatTheParserReads) {
    // indexed nests: the inner call gives "Scenegraph[3]" and the outer call appends "[1]".
    std::string block = paths::indexed(paths::indexed("Scenegraph", 3), 1);
    EXPECT_EQ(block, "Scenegraph[3][1]");
    EXPECT_EQ(paths::property(block, "type"), "Scenegraph[3][1]#type");
    EXPECT_EQ(paths::field(block, "Name"), "Scenegraph[3][1]->Name");
    // With an empty base, field yields the bare name, which is the item-level form.
    EXPECT_EQ(paths::field("", "Name"), "Name");
    // script produces only the block path with its "#scripts[i]" suffix, so a field must be
    // appended with "->".
    EXPECT_EQ(paths::script(block, 0) + "->x", "Scenegraph[3][1]#scripts[0]->x");
    EXPECT_EQ(paths::connection("NodeGraph", 4), "NodeGraph#connection[4]");
    // Every built string must be accepted and printed back byte for byte.
    for (const auto& built : {paths::property(block, "id"), paths::script(block, 2), paths::connection("G", 1)}) {
        auto parsed = AttributePath::parse(built);
        ASSERT_TRUE(parsed) << built;
        EXPECT_EQ(parsed->toString(), built);
    }
}

// The fuzz target's seeds and the inputs it once failed on: every key they hold (the JSON object's keys, or
// each line when the text is no JSON) is refused or written back exactly as it was read.
TEST(AttributePathTest, KeysOfTheFuzzCorpusAreWrittenBackUnchangedOrRefused) {
    const std::filesystem::path corpus = std::filesystem::path(KORVANIX_SOURCE_DIR) / "fuzz/corpus/AttributeMapFuzz";
    size_t files = 0, keys = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        // Binary mode keeps every byte, including carriage returns, so the keys are tested exactly
        // as stored.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Empty files are skipped before substr(1), which would throw on a string with no first
        // byte.
        if (bytes.empty()) continue;
        ++files;
        const std::string_view text = std::string_view(bytes).substr(1); // the first byte picks the content type
        std::vector<std::string> candidates;
        try {
            Value parsed = Value::parseJson(text);
            // JSON that parses but is not an object contributes no keys at all.
            if (parsed.isObject()) {
                for (const auto& [key, value] : parsed.asObject()) candidates.push_back(key);
            }
        } catch (const ValueError&) {
            // The loop uses <= and clamps npos to the size, so text after the last newline still
            // counts as a line. For example, "a\nb" gives "a" and "b", and "a\n" gives "a" and "".
            // The loop ends when start passes the size.
            for (size_t start = 0; start <= text.size();) {
                const size_t end = std::min(text.find('\n', start), text.size());
                candidates.emplace_back(text.substr(start, end - start));
                start = end + 1;
            }
        }
        for (const std::string& key : candidates) {
            ++keys;
            // A refused key is not a failure. Only keys the parser accepts must round-trip, and
            // the file name is added to any mismatch.
            if (auto path = AttributePath::parse(key)) EXPECT_EQ(path->toString(), key) << entry.path().filename();
        }
    }
    // Without these floors the test could pass after reading almost nothing, for example if the
    // corpus were emptied.
    EXPECT_GE(files, 4u);
    EXPECT_GT(keys, 10u);
}

} // namespace
} // namespace korvanix
