/*
 * Tests a registry that hands out string URLs for in-memory blobs and resolves them back, and also
 * tests Blob slicing. create gives a new URL on each call, even for the same blob; resolve returns
 * the blob or nothing; revoke drops one mapping together with the registry's hold on the blob's
 * owner. A worker thread resolves URLs while the main thread creates and revokes others.
 */
#include "engine/platform/ObjectUrlRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace korvanix {
namespace {

TEST(ObjectUrlRegistry, UrlsNameTheirBlobUntilRevoked) {
    ObjectUrlRegistry registry;
    Blob blob = Blob::fromText("bytes", "text/plain");
    std::string first = registry.create(blob);
    std::string second = registry.create(blob);
    // URLs are unique per create call, not per blob, so two URLs naming one blob are revoked
    // separately.
    EXPECT_NE(first, second);
    EXPECT_TRUE(ObjectUrlRegistry::isObjectUrl(first));
    EXPECT_FALSE(ObjectUrlRegistry::isObjectUrl("https://example.invalid/x"));
    EXPECT_FALSE(ObjectUrlRegistry::isObjectUrl("/tmp/data.pkg"));

    auto resolved = registry.resolve(first);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->sameBytesAs(blob));
    EXPECT_EQ(resolved->type(), "text/plain");

    EXPECT_TRUE(registry.revoke(first));
    // A second revoke of the same URL returns false because the mapping is already gone.
    EXPECT_FALSE(registry.revoke(first));
    EXPECT_FALSE(registry.resolve(first));
    EXPECT_TRUE(registry.resolve(second)); // revoking one URL leaves the other
    EXPECT_EQ(registry.size(), 1u);
}

TEST(ObjectUrlRegistry, RevokingReleasesTheBytes) {
    ObjectUrlRegistry registry;
    std::weak_ptr<int> alive;
    std::string url;
    {
        auto owner = std::make_shared<int>(7);
        alive = owner;
        static const uint8_t bytes[] = {1, 2, 3};
        // The Blob holds the shared owner of the bytes it points at. Once this scope ends, the
        // only reference left is the one inside the registry.
        url = registry.create(Blob(owner, bytes, "application/octet-stream"));
    }
    EXPECT_FALSE(alive.expired());
    registry.revoke(url);
    // Revoking drops the last reference, so the owner is freed at once.
    EXPECT_TRUE(alive.expired());
}

TEST(ObjectUrlRegistry, WorkersResolveWhileTheMainThreadCreates) {
    ObjectUrlRegistry registry;
    std::vector<std::string> urls;
    for (int i = 0; i < 200; ++i) urls.push_back(registry.create(Blob::fromText(std::to_string(i))));
    std::atomic<int> found{0};
    std::thread reader([&] {
        for (const std::string& url : urls)
            if (auto blob = registry.resolve(url)) found += blob->size() > 0;
    });
    // Creating and revoking new URLs while the reader runs must not disturb lookups of the 200
    // URLs made earlier.
    for (int i = 0; i < 200; ++i) registry.revoke(registry.create(Blob::fromText("x")));
    reader.join();
    EXPECT_EQ(found.load(), 200);
}

TEST(Blob, SlicesClampAndShareStorage) {
    Blob blob = Blob::fromText("0123456789", "text/plain");
    // slice takes a start and an end index. The end is clamped to the size, and a start past the
    // size or after the end gives an empty slice.
    EXPECT_EQ(blob.slice(2, 5).text(), "234");
    EXPECT_EQ(blob.slice(8, 100).text(), "89");
    EXPECT_EQ(blob.slice(20, 30).size(), 0u);
    EXPECT_EQ(blob.slice(6, 3).size(), 0u);
    // A slice points into the original storage rather than holding a copy.
    EXPECT_EQ(blob.slice(2, 5).data(), blob.data() + 2);
    EXPECT_EQ(blob.withType("image/png").type(), "image/png");
    EXPECT_TRUE(blob.withType("x").sameBytesAs(blob));
}

} // namespace
} // namespace korvanix
