#include "engine/loading/LoadingManager.h"

#include "engine/content/ItemPreparator.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/Logger.h"
#include "tests/content/ItemModelFixtures.h"
#include "tests/content/ItemTestSupport.h"

#include <gtest/gtest.h>

namespace korvanix {
namespace {

using testing::RecordSet;
using testing::TestItemEngine;

// How a scripted kind behaves; set per item id by the tests.
struct Script {
    bool createThrows = false;
    bool loadThrows = false;
    std::optional<Deferred<void>> createGate; // create() waits for it when set
    ItemState afterLoad = ItemState::Finished;
    double gpu = 0, nextGpu = 0;
    int lodSteps = 0; // levels still to come
};

struct World {
    std::map<std::string, Script> scripts;
    std::map<std::string, int> constructed, destroyed, increased;
};

// A runtime item kind whose lifecycle the test scripts; children are its links' runtime items when loaded.
class ScriptedItem : public Item {
public:
    ScriptedItem(PreparedItemPtr item, ItemEngine* engine, World& world, std::string type)
        : Item(std::move(item), engine), mWorld(world), mType(std::move(type)) {
        ++mWorld.constructed[getId()];
    }
    std::string getType() const override { return mType; }
    Promise<void> create(const Value&) override {
        Script& s = mWorld.scripts[getId()];
        if (s.createThrows) throw std::runtime_error("create failed");
        setState(ItemState::Created);
        if (s.createGate) {
            Promise<void> gate = s.createGate->promise();
            co_await gate;
        }
    }
    Promise<void> load(const Value&) override {
        Script& s = mWorld.scripts[getId()];
        if (s.loadThrows) throw std::runtime_error("broken file");
        setState(s.afterLoad);
        co_return;
    }
    void destroy() override {
        ++mWorld.destroyed[getId()];
        setState(ItemState::Destroyed);
    }
    double getGpuMemUsage(std::optional<size_t>) const override { return mWorld.scripts[getId()].gpu; }
    double getNextLodLevelGpuMemUsage() const override { return mWorld.scripts[getId()].nextGpu; }
    bool hasMoreLodLevelsScripted() const { return mWorld.scripts[getId()].lodSteps > 0; }
    void increaseLodLevel() override {
        ++mWorld.increased[getId()];
        mWorld.scripts[getId()].lodSteps = 0;
    }
    std::vector<ItemChild> enumerateChildren() const override { return children; }
    std::vector<ItemChild> children;

private:
    World& mWorld;
    std::string mType;
};

LoadOptions waiting() {
    LoadOptions options;
    options.waitUntilFinished = true;
    return options;
}

class LoadingManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* type : {"Project", "Scene", "Mesh", "Image", "Composition", "Material"}) {
            ItemTypeRegistry::instance().add(type, [this, type](PreparedItemPtr item, ItemEngine* engine, auto) {
                return std::make_shared<ScriptedItem>(std::move(item), engine, world, type);
            });
        }
        events = {};
        for (const char* name : {"loadingManager:readyForUse", "loadingManager:finishedForUse", "loadingManager:updated"}) {
            handles.emplace_back(name, eventBus().on(name, [this, name] { events.push_back(name); }));
        }
    }
    void TearDown() override {
        for (const char* type : {"Project", "Scene", "Mesh", "Image", "Composition", "Material"}) {
            ItemTypeRegistry::instance().remove(type);
        }
        for (auto& [name, h] : handles) eventBus().off(name, h);
    }
    // Runs timers until the virtual clock reaches `ms` after the start.
    void runUntilMs(double ms) {
        bool reached = false;
        auto id = loop.setTimeout([&] { reached = true; }, ms - clock.nowMs());
        (void)id;
        loop.runUntil([&] { return reached; });
    }
    template <class T>
    T settle(Promise<T> p) {
        return runUntilSettled(loop, std::move(p));
    }
    size_t count(const std::string& name) const { return size_t(std::count(events.begin(), events.end(), name)); }

    World world;
    VirtualClock clock;
    EventLoop loop{clock};
    TestItemEngine engine;
    RecordSet set{testing::modelRecords()};
    std::vector<std::string> events;
    std::vector<std::pair<std::string, ListenerHandle>> handles;
};

TEST_F(LoadingManagerTest, SharedInstanceIsFreedAfterTheGracePeriodAndKeptWhenReacquired) {
    LoadingManager lm(engine, loop);
    lm.initFromItem(set.get("p"));
    auto a = settle(lm.loadTyped("A", set.get("mesh"), "Mesh"));
    auto b = settle(lm.loadTyped("B", set.get("mesh"), "Mesh"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(world.constructed["mesh"], 1);
    EXPECT_EQ(lm.entry("mesh")->references, (std::set<std::string>{"A", "B"}));

    lm.unload("A", a);
    runUntilMs(15000);
    EXPECT_TRUE(lm.isItemLoaded("mesh")); // B still holds it
    lm.unload("B", b);                    // unused from 15 s on
    runUntilMs(20000);
    // Re-acquired within the grace period: the unused time is cleared and the instance stays.
    EXPECT_EQ(lm.get("mesh", "C"), a);
    runUntilMs(40000);
    EXPECT_TRUE(lm.isItemLoaded("mesh"));
    EXPECT_EQ(world.destroyed["mesh"], 0);

    lm.unload("C", a); // unused from 40 s on
    runUntilMs(50500);
    EXPECT_TRUE(lm.isItemLoaded("mesh")); // not yet 10 s
    runUntilMs(51100);
    EXPECT_FALSE(lm.isItemLoaded("mesh"));
    EXPECT_EQ(world.destroyed["mesh"], 1);
    EXPECT_FALSE(lm.entry("mesh"));
    EXPECT_GE(count("loadingManager:updated"), 2u);

    LogCapture log;
    lm.unloadById("nobody", "p");
    EXPECT_TRUE(log.contains("LoadingManager: Object with ID nobody tried to remove reference from item p but does not have one."));
    EXPECT_THROW(lm.get("p", ""), std::invalid_argument);
}

TEST_F(LoadingManagerTest, ConcurrentLoadsShareOneCreation) {
    LoadingManager lm(engine, loop);
    world.scripts["s"].createGate.emplace();
    auto first = lm.loadScene("A", set.get("s"));
    auto second = lm.loadScene("B", set.get("s"), waiting());
    loop.runOnce();
    EXPECT_TRUE(first.isPending());
    EXPECT_TRUE(second.isPending());
    world.scripts["s"].createGate->resolve();
    auto one = settle(first);
    auto two = settle(second);
    EXPECT_EQ(one, two);
    EXPECT_EQ(world.constructed["s"], 1);
    EXPECT_EQ(two->state(), ItemState::Finished); // the waiting caller waited for Finished
    EXPECT_EQ(lm.entry("s")->references, (std::set<std::string>{"A", "B"}));
}

TEST_F(LoadingManagerTest, FailedCreationsRejectEveryWaiter) {
    LoadingManager lm(engine, loop);
    lm.initFromItem(set.get("p")); // starts the clean-up timer
    // A type without a class is a logged error that settles at once.
    {
        LogCapture log;
        auto unknown = lm.loadTyped("A", set.get("font"), "Font");
        EXPECT_THROW(settle(unknown), std::runtime_error);
        EXPECT_TRUE(log.contains("LoadingManager: Item type not known: Font"));
    }
    // A creation that throws fails the load that started it and the one that joined it.
    world.scripts["comp"].createThrows = true;
    LogCapture log;
    auto a = lm.loadTyped("A", set.get("comp"), "Composition");
    auto b = lm.loadTyped("B", set.get("comp"), "Composition");
    EXPECT_THROW(settle(a), std::runtime_error);
    EXPECT_THROW(settle(b), std::runtime_error);
    EXPECT_FALSE(lm.isItemLoaded("comp"));
    EXPECT_TRUE(log.contains("LoadingManager: Error creating Composition comp: create failed"));
    // Nothing holds it: the entry is freed after the grace period like any unused one.
    runUntilMs(11100);
    EXPECT_FALSE(lm.entry("comp"));
}

TEST_F(LoadingManagerTest, AFailingLoadSettlesItsWaitersAndCountsAsSettledForReadiness) {
    LoadingManager lm(engine, loop);
    auto project = set.get("p");
    lm.initFromItem(project);
    world.scripts["p"].afterLoad = ItemState::Alive;
    world.scripts["s"].loadThrows = true;
    auto root = std::dynamic_pointer_cast<ScriptedItem>(settle(lm.loadProject("ROOT", project)));
    LogCapture log;
    auto scene = settle(lm.loadScene(root->getId(), set.get("s"), waiting()));
    EXPECT_EQ(scene->state(), ItemState::Error); // released, not hung
    EXPECT_TRUE(log.contains("Error loading Scene s"));
    root->children = {scene};
    root->setState(ItemState::Finished);
    runUntilMs(100);
    EXPECT_EQ(events, (std::vector<std::string>{"loadingManager:updated", "loadingManager:updated",
                                                "loadingManager:readyForUse", "loadingManager:finishedForUse"}));
    EXPECT_TRUE(log.contains("LoadingManager: Main (Scene) ended in error; it counts as settled for loading."));
    EXPECT_TRUE(lm.isAllFinishedForUse());
}

TEST_F(LoadingManagerTest, ReadinessIsOneWayAndOrdered) {
    LoadingManager lm(engine, loop);
    world.scripts["p"].afterLoad = ItemState::Created;
    auto root = std::dynamic_pointer_cast<ScriptedItem>(settle(lm.loadProject("ROOT", set.get("p"))));
    auto mesh = settle(lm.loadTyped("p", set.get("mesh"), "Mesh"));
    world.scripts["mesh"].afterLoad = ItemState::Alive;
    root->children = {mesh};
    runUntilMs(100);
    EXPECT_EQ(count("loadingManager:readyForUse"), 0u);

    LogCapture log;
    root->setState(ItemState::Alive);
    mesh->setState(ItemState::Alive);
    runUntilMs(200);
    EXPECT_EQ(count("loadingManager:readyForUse"), 1u);
    EXPECT_TRUE(log.contains("[TIMING] Seconds to ready: 0.1"));
    mesh->setState(ItemState::Created); // a regression does not undo it
    root->setState(ItemState::Finished);
    mesh->setState(ItemState::Finished);
    runUntilMs(300);
    EXPECT_EQ(count("loadingManager:readyForUse"), 1u);
    EXPECT_EQ(count("loadingManager:finishedForUse"), 1u);
    EXPECT_EQ(lm.getSecondsToFinished(), std::optional<double>(0.21)); // debounced by 10 ms

    // Content that reaches Finished without passing Alive: ready first, then finished.
    LoadingManager other(engine, loop);
    events.clear();
    auto direct = settle(other.loadProject("ROOT", set.get("s")));
    runUntilMs(400);
    std::vector<std::string> ready;
    for (const auto& e : events) {
        if (e != "loadingManager:updated") ready.push_back(e);
    }
    EXPECT_EQ(ready, (std::vector<std::string>{"loadingManager:readyForUse", "loadingManager:finishedForUse"}));
}

TEST_F(LoadingManagerTest, LevelsOfDetailFollowTheGpuBudget) {
    LoadingManager lm(engine, loop, false, 1); // 1 MiB
    world.scripts["p"].afterLoad = ItemState::Finished;
    settle(lm.loadProject("ROOT", set.get("p")));
    lm.evaluateReadiness();
    ASSERT_TRUE(lm.isAllReadyForUse());
    world.scripts["img"] = Script{};
    world.scripts["img"].afterLoad = ItemState::Alive;
    world.scripts["img"].gpu = 0.25 * 1024 * 1024;
    world.scripts["img"].nextGpu = 0.5 * 1024 * 1024;
    world.scripts["mesh"].afterLoad = ItemState::Alive;
    world.scripts["mesh"].nextGpu = 0.5 * 1024 * 1024;
    auto img = settle(lm.loadImage("ROOT", set.get("img")));
    auto mesh = settle(lm.loadTyped("ROOT", set.get("mesh"), "Mesh"));
    // Both have another level waiting: the loading manager decides.
    const_cast<LoadingEntry*>(lm.entry("img"))->readyForLodIncrease = true;
    const_cast<LoadingEntry*>(lm.entry("mesh"))->readyForLodIncrease = true;
    lm.updateInfo("img");
    lm.lodTick();
    // 1 MiB - 0.25 MiB in use leaves room for the first increase only; the second is marked finished.
    EXPECT_EQ(world.increased["img"], 1);
    EXPECT_EQ(world.increased["mesh"], 0);
    EXPECT_EQ(mesh->state(), ItemState::Finished);
    EXPECT_EQ(lm.entry("img")->projectedGpuRamUsage, 0.5 * 1024 * 1024);

    // With the quota exhausted nothing increases and every waiting item is finished.
    lm.setGpuRamQuota(0);
    const_cast<LoadingEntry*>(lm.entry("img"))->readyForLodIncrease = true;
    lm.lodTick();
    EXPECT_EQ(world.increased["img"], 1);
    EXPECT_EQ(img->state(), ItemState::Finished);
}

TEST_F(LoadingManagerTest, InitFromItemRegistersLinksProgressAndReport) {
    LoadingManager lm(engine, loop);
    lm.initFromItem(set.get("p"));
    std::vector<std::string> ids;
    for (const auto& e : lm.getItems()) ids.push_back(e->id);
    // Sorted by name. Link fields at any depth count (the scene's mesh block brings the mesh, the mesh its
    // material); the mesh's USDZ link (loading rule "ignore") brings nothing, so the image is not registered;
    // script attachments and custom fields are no link fields.
    EXPECT_EQ(ids, (std::vector<std::string>{"p", "mat", "mesh", "s", "comp", "font", "vs"}));
    EXPECT_EQ(lm.getTotalFilesize(), 4);

    lm.setProgress("mesh", LoadingState::LOADING, 50);
    lm.setProgress("s", LoadingState::DONE);
    EXPECT_DOUBLE_EQ(lm.getProgressPercent(), 150.0 / 7.0); // the plain mean over entries, not by size
    EXPECT_EQ(lm.getProgressBytes().loaded, 2);
    EXPECT_EQ(lm.getItemCountToLoad(), 6u);
    LogCapture log;
    lm.setProgress("nothing", LoadingState::DONE);
    EXPECT_TRUE(log.contains("Trying to set progress on unknown item!"));
    lm.removeItem("nothing");
    EXPECT_TRUE(log.contains("LoadingManager: Tried to remove item nothing but it is not in map."));
    EXPECT_THROW(lm.setDeletionGracePeriod(-1), std::invalid_argument);

    auto report = lm.report();
    EXPECT_EQ(report.front(), "Loading manager report:");
    EXPECT_EQ(report[2], "Game (Project) of size 0: NONE (time: 0ms)");
    EXPECT_EQ(report[report.size() - 6], "Items in list           :7");
    EXPECT_EQ(report[report.size() - 4], "Total filesize          :0.00 MiB");
}

TEST_F(LoadingManagerTest, GeneratedItemsAndPrivateInstances) {
    LoadingManager lm(engine, loop);
    auto generated = settle(lm.create("X", "Material", {{"MaterialType", Value("Basic")}}));
    EXPECT_EQ(generated->getFieldValue("MaterialType"), Value("Basic"));
    EXPECT_EQ(generated->getId().substr(0, 4), "gen_");
    EXPECT_EQ(generated->state(), ItemState::Finished);

    LoadOptions own;
    own.recreate = true;
    auto first = settle(lm.loadScene("A", set.get("s"), own));
    auto shared = settle(lm.loadScene("B", set.get("s")));
    EXPECT_NE(first, shared);
    lm.unload("A", first); // a private instance dies with its owner's release
    EXPECT_EQ(world.destroyed["s"], 1);
    EXPECT_TRUE(lm.isItemLoaded("s"));
}

} // namespace
} // namespace korvanix
