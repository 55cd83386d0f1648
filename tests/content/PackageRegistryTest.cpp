/*
 * Checks that PackageRegistry, once fed a package parsed from the sample writer under the key
 * "root", serves its records by key-qualified id, its files as slices of the shared package body,
 * attachments picked by name and level, and folders and items found by exact name within a parent
 * folder. Each test gets a fresh fixture whose SetUp parses and registers that one package. The
 * last test registers a second key alongside it, then registers "root" again to show that the same
 * key replaces its earlier contents.
 */
#include "engine/content/PackageRegistry.h"

#include "engine/core/Sha256.h"
#include "tests/content/PackageFixtures.h"

#include <gtest/gtest.h>

namespace korvanix {
namespace {

class PackageRegistryTest : public ::testing::Test {
protected:
    // The body pointer is copied out before parsed is moved into the registry, so the tests can
    // still test blob addresses against it after the move.
    void SetUp() override {
        ParsedPackage parsed = readPackage(testing::sampleWriter().write(), "root");
        mBody = parsed.body;
        mRegistry.addPackage("root", std::move(parsed));
    }
    // Held so FileRecordsShareThePackageBody can check that each file's bytes lie inside this
    // buffer's [data, data + size) range.
    std::shared_ptr<const PageBuffer> mBody;
    PackageRegistry mRegistry;
};

TEST_F(PackageRegistryTest, RegistersRecordsUnderQualifiedIdsAndTheKey) {
    // The bare key returns the same record pointer as "root/p", whose type is Project.
    RecordPtr root = mRegistry.getItem("root");
    ASSERT_TRUE(root);
    EXPECT_EQ(root, mRegistry.getItem("root/p"));
    EXPECT_EQ(root->get("type").asString(), "Project");
    std::vector<std::string> ids;
    // The ids are collected in the order getItems yields them, so the expected list also pins that
    // order: the key first, then the qualified ids.
    for (const auto& [id, record] : mRegistry.getItems()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"root", "root/p", "root/s", "root/img", "root/scr"}));
    // Ids are found only with their key prefix: "p" alone is null, as is an unknown id under a
    // known key.
    EXPECT_EQ(mRegistry.getItem("p"), nullptr);
    EXPECT_EQ(mRegistry.getItem("root/nothing"), nullptr);
}

TEST_F(PackageRegistryTest, FileRecordsShareThePackageBody) {
    struct Case {
        const char* id;
        const char* contents;
        const char* itemName;
        const char* itemType;
        const char* mimeType;
    };
    // The lod rows have the item name "lod" and an empty item type. Their contents are the same
    // texts AttachmentLookup gets back from getAttachment on "root/img".
    const Case cases[] = {
        {"root/img", "PNG-BYTES", "Sky", "Image", "image/png"},
        {"root/img_lod_0_0", "LOD0", "lod", "", "image/avif"},
        {"root/img_lod_1_0", "LOD1-BYTES", "lod", "", "image/avif"},
        {"root/scr", "return {}", "Perlin2D", "Script", "text/x-lua"},
    };
    for (const Case& c : cases) {
        auto file = mRegistry.getFile(c.id);
        ASSERT_TRUE(file) << c.id;
        EXPECT_EQ(file->blob.text(), c.contents) << c.id;
        EXPECT_EQ(file->blob.type(), c.mimeType) << c.id;
        EXPECT_EQ(file->mimeType, c.mimeType) << c.id;
        EXPECT_EQ(file->itemName, c.itemName) << c.id;
        EXPECT_EQ(file->itemType, c.itemType) << c.id;
        // The hash is the SHA-256 hex of the raw content bytes, as built by testing::bytes.
        EXPECT_EQ(file->hash, Sha256::hex(testing::bytes(c.contents))) << c.id;
        // The blob's data pointer must fall within the body's range, so file blobs are views into
        // the one package body, not buffers of their own.
        EXPECT_TRUE(file->blob.data() >= mBody->data() && file->blob.data() < mBody->data() + mBody->size()) << c.id;
    }
    EXPECT_FALSE(mRegistry.getFile("root/img_preview_360_0")); // left out of the package
    EXPECT_FALSE(mRegistry.getFile("root/s"));                 // a scene has no file
}

TEST_F(PackageRegistryTest, AttachmentLookup) {
    // Level 1 gives LOD1, no level gives LOD0, and a level of 0.4 with index 0 also gives LOD0.
    EXPECT_EQ(mRegistry.getAttachment("root/img", "lod", 1)->blob.text(), "LOD1-BYTES");
    EXPECT_EQ(mRegistry.getAttachment("root/img", "lod")->blob.text(), "LOD0");
    EXPECT_EQ(mRegistry.getAttachment("root/img", "lod", 0.4, 0)->blob.text(), "LOD0");
    EXPECT_FALSE(mRegistry.getAttachment("root/img", "preview", 360)); // chosen, but it has no file
    // Index 3 at level 1 has no entry and gives a null result, as does an item id the registry
    // does not hold.
    EXPECT_FALSE(mRegistry.getAttachment("root/img", "lod", 1, 3));
    EXPECT_FALSE(mRegistry.getAttachment("root/unknown", "lod", 1));
}

TEST_F(PackageRegistryTest, FoldersAndLookupsByName) {
    // Folder ids use the key with a colon ("root:f1"), unlike the slash in item ids. The prefix is
    // applied to the parent references too.
    RecordPtr scripts = mRegistry.getFolder("root:f1");
    ASSERT_TRUE(scripts);
    EXPECT_EQ(scripts->get("_id").asString(), "root:f1");
    EXPECT_EQ(scripts->get("parent").asString(), "root:f0");
    EXPECT_EQ(mRegistry.getFolder("root:f0")->get("parent").asString(), "root:outside");
    // Name lookups are case-sensitive and search only the given parent: "scripts" is under
    // root:f0, and Perlin2D is under root:f1.
    EXPECT_EQ(mRegistry.findFolder("scripts", "root:f0"), scripts);
    EXPECT_EQ(mRegistry.findFolder("Scripts", "root:f0"), nullptr);
    EXPECT_EQ(mRegistry.findFolder("scripts", "root:f1"), nullptr);
    EXPECT_EQ(mRegistry.findItem("Perlin2D", "root:f1"), mRegistry.getItem("root/scr"));
    EXPECT_EQ(mRegistry.findItem("perlin2d", "root:f1"), nullptr);
    EXPECT_EQ(mRegistry.findItem("Perlin2D", "root:f0"), nullptr);
}

TEST_F(PackageRegistryTest, PackagesUnderOtherKeysStayApartAndTheSameKeyReplaces) {
    // A second copy of the same package under "other" gets its own ids and its own bytes: the
    // script text is equal, but sameBytesAs is false, so the two packages do not share a body.
    mRegistry.addPackage("other", readPackage(testing::sampleWriter().write(), "other"));
    EXPECT_EQ(mRegistry.getItem("other/s")->get("_id").asString(), "other/s");
    EXPECT_EQ(mRegistry.getItem("root/s")->get("_id").asString(), "root/s");
    EXPECT_EQ(mRegistry.getFile("other/scr")->blob.text(), "return {}");
    EXPECT_FALSE(mRegistry.getFile("other/scr")->blob.sameBytesAs(mRegistry.getFile("root/scr")->blob));

    // Registering "root" again with item "s" renamed leaves the item count unchanged. Lookups by
    // id and by name both see the new record, so the old package's entries are replaced rather
    // than added to.
    PackageWriter changed = testing::sampleWriter();
    changed.addItem(testing::itemRecord("s", "Renamed", "Scene", "f0"));
    size_t before = mRegistry.getItems().size();
    mRegistry.addPackage("root", readPackage(changed.write(), "root"));
    EXPECT_EQ(mRegistry.getItems().size(), before);
    EXPECT_EQ(mRegistry.getItem("root/s")->get("name").asString(), "Renamed");
    EXPECT_EQ(mRegistry.findItem("Renamed", "root:f0"), mRegistry.getItem("root/s"));
}

} // namespace
} // namespace korvanix
