/*
 * Tests ItemCache over a package registry that SetUp seeds with the sample writer's package under
 * the name "root", so every item id takes the form "root/<item>". Each entry built from a
 * registered file gets an in-memory object URL alongside its plain url, and resolveUrl maps either
 * one to the object URL. An entry is reused only when the caller passes the hash it already holds
 * and its object URL still resolves. Items the package lacks fail with a logged message.
 * Replacing, removing or destroying the cache revokes the object URLs it handed out.
 */
#include "engine/content/ItemCache.h"

#include "engine/core/Logger.h"
#include "tests/content/PackageFixtures.h"

#include <gtest/gtest.h>

namespace korvanix {
namespace {

// Each test builds its own ItemCache over these two registries, so the URL registry starts empty
// and ends empty once every cache is gone.
class ItemCacheTest : public ::testing::Test {
protected:
    void SetUp() override { mRegistry.addPackage("root", readPackage(testing::sampleWriter().write(), "root")); }
    PackageRegistry mRegistry;
    ObjectUrlRegistry mUrls;
};

TEST_F(ItemCacheTest, EntriesServeTheRegisteredBytesThroughInMemoryUrls) {
    ItemCache cache(mRegistry, mUrls);
    // Without a level argument the entry keeps the item's own id and bytes, and its metadata is
    // taken from the registered file, including the hash.
    auto script = cache.addItemToCache("root/scr");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->id, "root/scr");
    EXPECT_EQ(script->itemName, "Perlin2D");
    EXPECT_EQ(script->itemType, "Script");
    EXPECT_EQ(script->mimeType, "text/x-lua");
    EXPECT_EQ(script->size, 9u);
    EXPECT_EQ(script->hash, mRegistry.getFile("root/scr")->hash);
    EXPECT_TRUE(ObjectUrlRegistry::isObjectUrl(script->objectUrl));
    EXPECT_FALSE(ObjectUrlRegistry::isObjectUrl(script->url));
    // resolveUrl accepts both the plain url and the object URL and returns the object URL for
    // each, so callers need not know which one they hold.
    EXPECT_EQ(cache.resolveUrl(script->url), script->objectUrl);
    EXPECT_EQ(cache.resolveUrl(script->objectUrl), script->objectUrl);
    EXPECT_EQ(mUrls.resolve(cache.resolveUrl(script->url))->text(), "return {}");

    // A level argument selects a "lod" attachment of the item instead of the item itself; the
    // entry id gains the suffix "_lod1" and its name is "lod".
    auto lod = cache.addItemToCache("root/img", 1);
    ASSERT_TRUE(lod);
    EXPECT_EQ(lod->id, "root/img_lod1");
    EXPECT_EQ(mUrls.resolve(lod->objectUrl)->text(), "LOD1-BYTES");
    EXPECT_EQ(lod->itemName, "lod");
    // A fractional level of 0.2 resolves to the LOD0 attachment's bytes.
    EXPECT_EQ(mUrls.resolve(cache.addItemToCache("root/img", 0.2)->objectUrl)->text(), "LOD0");
}

TEST_F(ItemCacheTest, ReusesAnEntryOnlyForAMatchingHash) {
    ItemCache cache(mRegistry, mUrls);
    auto first = cache.addItemToCache("root/scr");
    // Passing the hash of the cached entry returns that same entry, so the object URL does not
    // change.
    auto same = cache.addItemToCache("root/scr", {}, first->hash);
    EXPECT_EQ(same->objectUrl, first->objectUrl);
    // Without a hash the entry is rebuilt and replaces the old one under the same id; cache.size()
    // stays 1 throughout this test.
    auto fresh = cache.addItemToCache("root/scr");
    EXPECT_NE(fresh->objectUrl, first->objectUrl);
    EXPECT_FALSE(mUrls.resolve(first->objectUrl)); // the replaced entry's URL is revoked
    mUrls.revoke(fresh->objectUrl);                 // bytes no longer available: made again
    // A matching hash is not enough once the entry's object URL no longer resolves; the entry is
    // rebuilt with a new URL.
    auto remade = cache.addItemToCache("root/scr", {}, fresh->hash);
    EXPECT_NE(remade->objectUrl, fresh->objectUrl);
    EXPECT_TRUE(mUrls.resolve(remade->objectUrl));
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(ItemCacheTest, WhatThePackageLacksFailsWithoutANetwork) {
    // LogCapture collects the log lines written while it lives, so the counts below cover only
    // this test.
    LogCapture log;
    ItemCache cache(mRegistry, mUrls);
    EXPECT_FALSE(cache.addItemToCache("root/unknown"));
    EXPECT_FALSE(cache.addItemToCache("root/s"));        // a scene has no file
    // Asking a script for level 0 is logged under the derived id "root/scr_lod0", not under the
    // item id.
    EXPECT_FALSE(cache.addItemToCache("root/scr", 0));  // no "lod" attachments
    EXPECT_EQ(log.count("Failed to download item root/unknown: "), 1u);
    EXPECT_EQ(log.count("Failed to download item root/scr_lod0: "), 1u);
    // A URL the cache does not know is returned unchanged and the miss is logged.
    EXPECT_EQ(cache.resolveUrl("https://example.invalid/a.png"), "https://example.invalid/a.png");
    EXPECT_TRUE(log.contains("Could not find URL in cache: https://example.invalid/a.png"));
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(ItemCacheTest, RemovingAndDestroyingRevokeTheUrls) {
    std::string kept;
    {
        ItemCache cache(mRegistry, mUrls);
        auto a = cache.addItemToCache("root/scr");
        auto b = cache.addItemToCache("root/img");
        EXPECT_TRUE(cache.remove("root/scr"));
        // Removing an id that is already gone returns false rather than failing.
        EXPECT_FALSE(cache.remove("root/scr"));
        EXPECT_FALSE(mUrls.resolve(a->objectUrl));
        EXPECT_FALSE(cache.getObjectUrl(a->url));
        kept = b->objectUrl;
        EXPECT_TRUE(mUrls.resolve(kept));
    }
    EXPECT_FALSE(mUrls.resolve(kept));
    EXPECT_EQ(mUrls.size(), 0u);
}

} // namespace
} // namespace korvanix
