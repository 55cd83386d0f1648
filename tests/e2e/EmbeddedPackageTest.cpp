// The player's built-in "/data.pkg" is the packed Quorrin sample, byte for byte, and that package holds the
// project, its two scenes and the font the build staged from Debian's fonts-dejavu-core.

#include "engine/content/PackageReader.h"
#include "host/AssetServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace korvanix {
namespace {

// Returns the whole file as bytes, or an empty vector when it cannot be opened, which the callers
// turn into a failed assertion.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(EmbeddedPackage, IsThePackedSampleByteForByte) {
    const std::vector<uint8_t> packed = readFile(KORVANIX_SAMPLE_PACKAGE);
    ASSERT_FALSE(packed.empty()) << KORVANIX_SAMPLE_PACKAGE << " is missing or empty";

    // Sizes are compared first, so a mismatch is reported without printing both large vectors.
    AssetResponse response = AssetServer().request("/data.pkg");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.mimeType, "application/octet-stream");
    ASSERT_EQ(response.bytes.size(), packed.size());
    EXPECT_TRUE(response.bytes == packed) << "the embedded package differs from " << KORVANIX_SAMPLE_PACKAGE;
}

TEST(EmbeddedPackage, HoldsTheQuorrinProjectItsScenesAndTheStagedFont) {
    AssetResponse response = AssetServer().request("/data.pkg");
    ASSERT_EQ(response.status, 200);
    // The parsed package gives the project through rootItem, the item records in metadata keyed by
    // qualified id, and the item files under the same ids.
    ParsedPackage package = readPackage(response.bytes, "root");

    const Value& project = package.rootItem();
    EXPECT_EQ(project.get("type").stringOr(""), "Project");
    EXPECT_EQ(project.get("name").stringOr(""), "Quorrin");
    EXPECT_EQ(project.get("attributes").get("AspectRatio").stringOr(""), "Widescreen (16:9)");

    // Item name -> qualified id, for the items the project links to.
    std::map<std::string, std::string> idByName;
    // Maps each item's name to its id; a repeated name keeps the last id, and a nameless item
    // lands under the empty string.
    for (const auto& [id, record] : package.metadata.entries()) idByName[record.get("name").stringOr("")] = id;
    ASSERT_TRUE(idByName.count("Title") && idByName.count("Playfield") && idByName.count("DejaVu Sans"));
    EXPECT_EQ(package.metadata.find(idByName["Title"])->get("type").stringOr(""), "Scene");
    EXPECT_EQ(package.metadata.find(idByName["Playfield"])->get("type").stringOr(""), "Scene");

    // The scene list: the title scene first (loaded, shown, primary), then the playfield (loaded only).
    std::map<std::string, std::string> linkByUsage;
    // Each link is keyed by its usage text, so Scenes[0]->Scene maps to the id of the first scene.
    for (const Value& link : project.get("links").asArray())
        linkByUsage[link.get("usage").stringOr("")] = link.get("to").stringOr("");
    EXPECT_EQ(linkByUsage["Scenes[0]->Scene"], idByName["Title"]);
    EXPECT_EQ(linkByUsage["Scenes[1]->Scene"], idByName["Playfield"]);
    EXPECT_EQ(linkByUsage["CanvasFonts[0]->Font"], idByName["DejaVu Sans"]);
    const Value& attributes = project.get("attributes");
    EXPECT_TRUE(attributes.get("Scenes[0]->Primary").boolOr(false));
    EXPECT_TRUE(attributes.get("Scenes[0]->Active").boolOr(false));
    EXPECT_TRUE(attributes.get("Scenes[1]->Load").boolOr(false));
    // The default of true makes a missing Active attribute fail, so the playfield must state that
    // it is not active.
    EXPECT_FALSE(attributes.get("Scenes[1]->Active").boolOr(true));

    // The font's file is found under the same qualified id as its metadata record.
    const Blob* font = package.files.find(idByName["DejaVu Sans"]);
    ASSERT_NE(font, nullptr) << "the font item has no file";
    const std::vector<uint8_t> debianFont = readFile(KORVANIX_SAMPLE_FONT);
    ASSERT_FALSE(debianFont.empty()) << KORVANIX_SAMPLE_FONT << " is missing";
    EXPECT_EQ(font->type(), "font/ttf");
    // Comparing both ranges in full also fails when the lengths differ.
    EXPECT_TRUE(std::equal(font->bytes().begin(), font->bytes().end(), debianFont.begin(), debianFont.end()))
        << "the packed font differs from " << KORVANIX_SAMPLE_FONT;
}

} // namespace
} // namespace korvanix
