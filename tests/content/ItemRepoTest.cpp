/*
 * Tests ItemRepo's package loading on packages built with the PackageWriter fixtures. Each test
 * drives the returned promises to settlement on the fixture's EventLoop through runUntilSettled. A
 * load parses the bytes, registers the items in the shared PackageRegistry and makes the package
 * item active, so most tests begin with a loadPackage call. They then read back through
 * getLoadedItem, getPreparedItem, loadItem, loadItemByRelativePath and the object URL helpers. The
 * helpers rejection and messageOf turn a rejected promise into a message that can be compared, and
 * the last test drives PackageTools::parsePackage directly.
 */
#include "engine/content/ItemRepo.h"

#include "engine/content/PackageError.h"
#include "engine/content/PackageTools.h"
#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"
#include "engine/core/Exceptions.h"
#include "tests/content/PackageFixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvanix {
namespace {

// A project whose links name a target that is missing, once with and once without stopRecursion.
Blob packageWithMissingLinks() {
    // Starts from the sample package, so the result holds its four items plus "x", and the
    // sample's own dangling Environment link from "p" still warns next to the new ones.
    PackageWriter writer = testing::sampleWriter();
    writer.addItem(testing::itemRecord("x", "Extra", "Material", "f0",
                                       {testing::link("gone", "Map", false), testing::link("gone2", "Other", true)}));
    return Blob::fromBytes(writer.write());
}

// Runs the promise to settlement and returns what it rejected with, or nullptr when it fulfilled,
// so a test can inspect a failure without its own try block.
template <class T>
std::exception_ptr rejection(EventLoop& loop, Promise<T> promise) {
    try {
        runUntilSettled(loop, std::move(promise));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Rethrows the captured exception to read its what() when it is an E. Any other type, or no
// exception at all, yields a fixed placeholder, so an equality check on the message fails with a
// readable value instead of letting an exception escape.
template <class E>
std::string messageOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const E& e) {
        return e.what();
    } catch (...) {
        return "(another exception type)";
    }
    return "(no exception)";
}

class ItemRepoTest : public ::testing::Test {
protected:
    LogCapture mQuiet; // the sample's dangling link warns on every load
    EventLoop mLoop;
    PackageRegistry mRegistry;
    ObjectUrlRegistry mUrls;
    // Declared last because members are initialised in declaration order, and the repository is
    // given the registry and URL table declared above it.
    ItemRepo mRepo{mRegistry, mUrls};
};

TEST_F(ItemRepoTest, LoadPackageMakesThePackageItemActive) {
    LogCapture log;
    auto item = runUntilSettled(mLoop, mRepo.loadPackage(packageWithMissingLinks()));
    ASSERT_TRUE(item);
    EXPECT_EQ(mRepo.activeItem(), item);
    EXPECT_EQ(item->record.get("_id").asString(), "root");
    EXPECT_EQ(item->record.get("type").asString(), "Package");
    EXPECT_EQ(item->record.get("name").asString(), "Root package");
    EXPECT_EQ(item->record.get("packageType").asString(), "Project");
    EXPECT_EQ(item->record.get("readOnly"), Value(true));
    // Pointer equality: the package item's content is the registry's own record for the root item.
    EXPECT_EQ(item->packageContent, mRegistry.getItem("root/p"));

    // Five: the sample's p, s, img and scr plus the added x.
    EXPECT_EQ(mRepo.loadedItems().size(), 5u);
    EXPECT_TRUE(mRepo.getLoadedItem("root/img"));
    EXPECT_FALSE(mRepo.getLoadedItem("root")); // the package key is the registry's alias, not an item
    EXPECT_EQ(mRepo.getLoadedItem("root/s"), mRegistry.getItem("root/s"));

    // Dangling links are reported once each, unless they stop recursion.
    EXPECT_EQ(log.count("Missing link in item 'Extra' (root/x) to: root/gone with usage Map"), 1u);
    // Comes from the sample's "p" record, whose Environment link names "missing".
    EXPECT_EQ(log.count("Missing link in item 'Game' (root/p) to: root/missing with usage Environment"), 1u);
    // "gone2" is the link built with stopRecursion set, so it must not appear in any message.
    EXPECT_EQ(log.count("gone2"), 0u);
    EXPECT_EQ(log.count("Missing link"), 2u);
}

TEST_F(ItemRepoTest, LoadedItemsArePreparedWithTheirLinksResolved) {
    auto package = runUntilSettled(mLoop, mRepo.loadPackage(Blob::fromBytes(testing::sampleWriter().write())));
    PreparedItemPtr scene = mRepo.getPreparedItem("root/s");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->type, "Scene");
    EXPECT_TRUE(scene->isPackaged);
    EXPECT_FALSE(scene->fieldInstances.empty()); // built from the Scene content type
    ASSERT_EQ(scene->links.size(), 1u);
    EXPECT_EQ(scene->links[0].item.lock(), mRepo.getPreparedItem("root/img"));

    // A link to an item the package lacks stays unresolved rather than failing the load.
    PreparedItemPtr project = mRepo.getPreparedItem("root/p");
    ASSERT_TRUE(project);
    const ItemLink* environment = project->findLink("Environment");
    ASSERT_NE(environment, nullptr);
    EXPECT_TRUE(environment->item.expired());

    // The package item stands for the whole package and points at the prepared root.
    ASSERT_TRUE(package->prepared);
    EXPECT_EQ(package->prepared->type, "Package");
    EXPECT_EQ(package->prepared->packageType, "Project");
    // The package item holds the prepared root as packageContent, while the root points back
    // through packageItem, which is held weakly and read with lock().
    EXPECT_EQ(package->prepared->packageContent, project);
    EXPECT_EQ(project->packageItem.lock(), package->prepared);

    // Every item of the package belongs to it and is read-only.
    for (const auto& [id, record] : mRepo.loadedItems()) {
        // Runs over each of the four loaded ids of the sample.
        PreparedItemPtr item = mRepo.getPreparedItem(id);
        ASSERT_TRUE(item) << id;
        EXPECT_TRUE(item->isPackaged) << id;
        EXPECT_TRUE(item->readOnly) << id;
        EXPECT_EQ(item->packageItem.lock(), package->prepared) << id;
    }
}

TEST_F(ItemRepoTest, AFailedReadChangesNothing) {
    runUntilSettled(mLoop, mRepo.loadPackage(Blob::fromBytes(testing::sampleWriter().write())));
    auto before = mRepo.activeItem();
    size_t items = mRegistry.getItems().size();

    std::vector<uint8_t> broken = testing::sampleWriter().write();
    // Cutting 20 bytes off the end damages the tail of the compressed body, so this second load
    // must fail after the first package is already in place.
    broken.resize(broken.size() - 20);
    std::exception_ptr error = rejection(mLoop, mRepo.loadPackage(Blob::fromBytes(broken)));
    EXPECT_EQ(messageOf<PackageError>(error),
              "Failed to read package 'root': gzip member 1 of the body is corrupt or truncated");
    // The state from the first load survives: the same active item, the same registry size and
    // still the sample's four items.
    EXPECT_EQ(mRepo.activeItem(), before);
    EXPECT_EQ(mRegistry.getItems().size(), items);
    EXPECT_EQ(mRepo.loadedItems().size(), 4u);
}

TEST_F(ItemRepoTest, ReadsOnlyInMemoryUrls) {
    // Registers the sample bytes in the in-memory URL table; loadPackage accepts a string only
    // when it names such a URL.
    std::string url = mUrls.create(Blob::fromBytes(testing::sampleWriter().write()));
    std::vector<std::string> phases;
    std::thread::id main = std::this_thread::get_id();
    bool onMain = true;
    auto item = runUntilSettled(mLoop, mRepo.loadPackage(url, [&](const PackageProgress& p) {
                                    phases.emplace_back(p.phase);
                                    // Records whether every progress call ran on the thread the
                                    // test started on, which is the one running the loop.
                                    onMain &= std::this_thread::get_id() == main;
                                }));
    EXPECT_EQ(item->packageContent->get("name").asString(), "Game");
    EXPECT_TRUE(onMain);
    ASSERT_FALSE(phases.empty());
    // Unpacking comes first and Done last.
    EXPECT_EQ(phases.front(), "Unpacking");
    EXPECT_EQ(phases.back(), "Done");

    // A remote URL, an absolute path and a relative path are each refused, and all three give the
    // same no-connection reason.
    for (const char* other : {"https://example.invalid/data.pkg", "/tmp/data.pkg", "./data.pkg"}) {
        std::string message = messageOf<LoaderException>(rejection(mLoop, mRepo.loadPackage(std::string(other))));
        EXPECT_TRUE(message.starts_with(std::string("ItemRepo: Unable to load package ") + other)) << message;
        EXPECT_NE(message.find("no connection to the content platform"), std::string::npos) << message;
    }
    mUrls.revoke(url);
    // After revoke, the same URL no longer resolves and the rejection says so.
    EXPECT_NE(messageOf<LoaderException>(rejection(mLoop, mRepo.loadPackage(url))).find("revoked"), std::string::npos);
}

TEST_F(ItemRepoTest, LoadItemServesThePackageAndNothingElse) {
    runUntilSettled(mLoop, mRepo.loadPackage(Blob::fromBytes(testing::sampleWriter().write())));
    // An id from the loaded package settles to the very record object the registry keeps.
    EXPECT_EQ(runUntilSettled(mLoop, mRepo.loadItem("root/s")), mRegistry.getItem("root/s"));

    LogCapture log;
    std::string message = messageOf<LoaderException>(rejection(mLoop, mRepo.loadItem("root/elsewhere")));
    EXPECT_EQ(message, "ItemRepo: Unable to load item root/elsewhere: the player has no connection to the content platform");
    // The rejection is also written to the log with identical text.
    EXPECT_TRUE(log.contains(message));
    EXPECT_TRUE(mRepo.isItemKnown("root/s"));
    // invalidateId drops the id, so isItemKnown reports false afterwards.
    mRepo.invalidateId("root/s");
    EXPECT_FALSE(mRepo.isItemKnown("root/s"));
}

TEST_F(ItemRepoTest, RelativePathsWalkThePackageFolders) {
    runUntilSettled(mLoop, mRepo.loadPackage(Blob::fromBytes(testing::sampleWriter().write())));
    struct Case {
        const char* base;
        const char* path;
        const char* expected; // nullptr: nothing
    };
    // Folders: f0 "Game" holds p and s; f1 "scripts", a child of f0, holds scr ("Perlin2D") and
    // img ("Sky"). From root/scr, "../scripts/Perlin2D" climbs to f0 and comes back down into f1,
    // and "Sky" is a sibling in f1. A missing folder, or a name in different case, finds nothing.
    // From root/p, three ".." steps climb above f0, whose parent "outside" is not in the package.
    const Case cases[] = {
        {"root/scr", "../scripts/Perlin2D", "root/scr"},
        {"root/scr", "Perlin2D", "root/scr"},
        {"root/scr", "Sky", "root/img"},
        {"root/p", "scripts/Perlin2D", "root/scr"},
        {"root/p", "Main", "root/s"},
        {"root/scr", "../missing/Perlin2D", nullptr},
        {"root/scr", "../scripts/perlin2d", nullptr},
        {"root/p", "../../../Main", nullptr},
    };
    for (const Case& c : cases) {
        RecordPtr found = runUntilSettled(mLoop, mRepo.loadItemByRelativePath(c.base, c.path));
        if (!c.expected) EXPECT_FALSE(found) << c.base << " " << c.path;
        else EXPECT_EQ(found, mRegistry.getItem(c.expected)) << c.base << " " << c.path;
    }
    // A base outside the loaded package rejects instead of settling to nothing.
    std::string message = messageOf<LoaderException>(rejection(mLoop, mRepo.loadItemByRelativePath("elsewhere/x", "A")));
    EXPECT_TRUE(message.starts_with("ItemRepo: Unable to load item by relative path: A: ")) << message;
}

TEST_F(ItemRepoTest, PackageItemUrls) {
    runUntilSettled(mLoop, mRepo.loadPackage(Blob::fromBytes(testing::sampleWriter().write())));
    // root/img_lod_1_0 is the file id the reader gives the sample's lod attachment with queryParam
    // 1 and index 0.
    auto url = mRepo.createPackageItemUrl("root/img_lod_1_0");
    ASSERT_TRUE(url);
    EXPECT_EQ(mUrls.resolve(*url)->text(), "LOD1-BYTES");
    // Each call mints a fresh URL for the same file.
    EXPECT_NE(*mRepo.createPackageItemUrl("root/img_lod_1_0"), *url);
    EXPECT_TRUE(mRepo.revokePackageItemUrl(*url));
    EXPECT_FALSE(mUrls.resolve(*url));
    // The scene has no file in the package, so no URL is made.
    EXPECT_FALSE(mRepo.createPackageItemUrl("root/s"));
}

TEST(PackageTools, ParsePackageSettlesOnTheLoopFromAWorker) {
    EventLoop loop;
    auto parsing = PackageTools::parsePackage(Blob::fromBytes(testing::sampleWriter().write()), "k");
    EXPECT_TRUE(parsing.isPending()); // nothing settles inside the call
    ParsedPackage parsed = runUntilSettled(loop, parsing);
    // The key "k" prefixes every id, so the root "p" becomes "k/p".
    EXPECT_EQ(parsed.rootId, "k/p");
    EXPECT_EQ(parsed.files.find("k/scr")->text(), "return {}");

    // Eight bytes of text cannot hold the 12-byte prefix, so the read rejects through the loop
    // with a PackageError.
    std::exception_ptr error = rejection(loop, PackageTools::parsePackage(Blob::fromText("TOLVPACK"), "k"));
    EXPECT_EQ(messageOf<PackageError>(error),
              "Failed to read package 'k': the file is 8 bytes long, too short for the 12-byte package prefix");
    PackageTools::waitForReads();
}

} // namespace
} // namespace korvanix
