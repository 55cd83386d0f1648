// Project items: layer names kept at 30, aspect ratios and wait modes, scene entries with Load, Active and Primary,
// links that name their scene only by id, and the built-in game's project loading to "finished" with its title
// scene primary, seen through its main camera and lit by its shadowing sun.

#include "engine/content/PackageReader.h"
#include "engine/render/scene/Lights.h"
#include "engine/scene/ProjectItem.h"
#include "engine/scene/SceneItem.h"
#include "engine/scene/SgCamera.h"
#include "engine/scene/SgLightsource.h"
#include "engine/scene/SgRoot.h"
#include "tests/scene/SceneTestSupport.h"
#include "tools/tolvpack/SourceProject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace korvanix::scene {
namespace {

using korvanix::testing::modelLink;
using korvanix::testing::modelRecord;
using korvanix::testing::RecordSet;
using testing::SceneTestEngine;
using testing::TreeWriter;

// Drives ProjectItem through ProjectFixture, which loads a project record the way the engine loads
// a package's root. It then runs the loop until the LoadingManagerFinishedForUse listener sets
// finished, with a limit of 1000. Engine services are replaced by lambdas that record their calls,
// so tests compare call order and arguments, then read project fields, scene list entries and the
// main scene graph collection. The last test packs the sample game from its source folder with
// tolvpack, parses the bytes back and loads its root project. stringList builds names such as L0,
// L1 and L2.
Value stringList(size_t n, const std::string& prefix) {
    Array list;
    for (size_t i = 0; i < n; ++i) list.emplace_back(prefix + std::to_string(i));
    return Value(std::move(list));
}

// The engine, records, and the project loaded the way the engine loads a package's project.
struct ProjectFixture {
    explicit ProjectFixture(std::vector<Value> recordList) : records(std::move(recordList)) {
        // Subscribes before any load, so the event is caught even when it fires during
        // loadProject.
        finishedListener = eventBus().on(events::LoadingManagerFinishedForUse, makeListener([this] { finished = true; }));
    }
    // Unsubscribes with the handle, so later events on the shared bus do not reach a destroyed
    // fixture.
    ~ProjectFixture() { eventBus().off(events::LoadingManagerFinishedForUse, finishedListener); }

    std::shared_ptr<ProjectItem> load(const std::string& id) {
        auto item = records.get(id);
        engine.loading.initFromItem(item);
        auto loading = engine.loading.loadProject("ROOT", item);
        // The cast gives null if the loaded item is not a ProjectItem; loading then continues on
        // the loop until finished or until the limit.
        project = std::dynamic_pointer_cast<ProjectItem>(engine.run(loading));
        engine.loop.runUntil([this] { return finished; }, 1000);
        return project;
    }
    ListEntry& entry(size_t index) { return *project->getSceneListEntries().at(index); }
    SceneGraphCollection& collection() { return engine.services.mainCollection(); }
    // True only when the entry has a loaded scene and that scene's graph is in the main
    // collection.
    bool shows(const ListEntry& e) {
        auto scene = project->sceneOf(e);
        return scene && collection().contains(*scene->getSceneGraph());
    }

    // Declared first, so it is built before the engine and destroyed after it, covering everything
    // the engine logs.
    LogCapture log;
    SceneTestEngine engine;
    RecordSet records;
    std::shared_ptr<ProjectItem> project;
    bool finished = false;
    ListenerHandle finishedListener;
};

TEST(ProjectItem, LayerNamesAreExactlyThirtyAndStoredBack) {
    struct Case {
        size_t given;
        bool storedBack;
    };
    // 4 names are padded to 30 and 31 are cut to 30, both stored back; exactly 30 are left alone,
    // so the item stays clean.
    for (const Case c : {Case{4, true}, Case{31, true}, Case{30, false}}) {
        SCOPED_TRACE(c.given);
        Object attributes;
        attributes.set("LayerNames", stringList(c.given, "L"));
        ProjectFixture f({modelRecord("p", "Game", "Project", attributes)});
        std::vector<std::string> given;
        f.engine.services.renderer.setLayers = [&](const std::vector<std::string>& names) { given = names; };
        f.load("p");
        ASSERT_EQ(given.size(), 30u);
        EXPECT_EQ(given[0], "L0");
        // Checks the last name kept: for 4 it is L3 and for 31 it is L29.
        EXPECT_EQ(given[std::min<size_t>(c.given, 30) - 1], "L" + std::to_string(std::min<size_t>(c.given, 30) - 1));
        if (c.given < 30) {
            // Padding uses empty names, starting at the first missing index.
            EXPECT_EQ(given[c.given], "");
        }
        const Value stored = f.project->getFieldValue("LayerNames");
        ASSERT_EQ(stored.size(), 30u);
        for (size_t i = 0; i < 30; ++i) EXPECT_EQ(stored.at(i).stringOr("?"), given[i]);
        EXPECT_EQ(f.project->item()->isDirty, c.storedBack);
        // A project with nothing to load still finishes.
        EXPECT_EQ(f.project->state(), ItemState::Finished);
        EXPECT_TRUE(f.finished);
    }
}

TEST(ProjectItem, AspectRatiosWaitModesAndProjectSettings) {
    struct Case {
        Object attributes;
        std::optional<double> aspect;
        ExecutionWaitMode wait;
    };
    // Custom takes CustomAspect; an unknown StartExecution such as sometime gives None; Not
    // defined ignores CustomAspect and has no ratio.
    const std::vector<Case> cases = {
        {{}, std::nullopt, ExecutionWaitMode::Finished}, // the schema defaults
        {{{"AspectRatio", "Standard (4:3)"}, {"StartExecution", "Right away"}}, 4.0 / 3.0, ExecutionWaitMode::None},
        {{{"AspectRatio", "Widescreen (16:9)"}, {"StartExecution", "After loading minimum LOD"}}, 16.0 / 9.0,
         ExecutionWaitMode::Ready},
        {{{"AspectRatio", "Ultrawide (21:9)"}}, 21.0 / 9.0, ExecutionWaitMode::Finished},
        {{{"AspectRatio", "Custom"}, {"CustomAspect", 1.3}, {"StartExecution", "sometime"}}, 1.3,
         ExecutionWaitMode::None},
        {{{"AspectRatio", "Not defined"}, {"CustomAspect", 2}}, std::nullopt, ExecutionWaitMode::Finished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Value(c.attributes).toJson());
        ProjectFixture f({modelRecord("p", "Game", "Project", c.attributes)});
        auto project = f.load("p");
        EXPECT_EQ(project->getAspectRatio(), c.aspect);
        EXPECT_EQ(project->getExecutionWaitMode(), c.wait);
    }

    Object attributes;
    attributes.set("PhysicsEnabled", true);
    attributes.set("Gravity", Value::object({{"x", 0}, {"y", -3}, {"z", 1}}));
    attributes.set("AutomaticPointerLock", true);
    attributes.set("CollisionMatrix", Value(Array{Value(Array{1, 0})}));
    ProjectFixture f({modelRecord("p", "Game", "Project", attributes)});
    std::vector<std::string> calls;
    // Records int(g.y), so a gravity of (0, -3, 1) is logged as gravity -3.
    f.engine.services.physics.setGravity = [&](const Vec3& g) { calls.push_back("gravity " + std::to_string(int(g.y))); };
    f.engine.services.physics.start = [&] { calls.push_back("start"); };
    f.engine.services.physics.stop = [&] { calls.push_back("stop"); };
    f.engine.services.physics.setCollisionMatrix = [&](const Value& m) { calls.push_back("matrix " + m.toJson()); };
    f.engine.services.renderer.setAutomaticPointerLock = [&](bool on) { calls.push_back(on ? "lock" : "no lock"); };
    auto project = f.load("p");
    // play() and stop() run through engine.run, so their promises complete before the calls are
    // compared.
    f.engine.run(project->play());
    f.engine.run(project->stop());
    EXPECT_EQ(calls, (std::vector<std::string>{"matrix [[1,0]]", "lock", "gravity -3", "start", "stop"}));
    std::vector<std::string> changes;
    auto listener = eventBus().on(events::ProjectAspectRatioChanged, makeListener([&] { changes.push_back("aspect"); }));
    // Changing CustomAspect fires exactly one ProjectAspectRatioChanged, even though AspectRatio
    // is left at its default.
    project->setFieldValue("CustomAspect", 2.5);
    eventBus().off(events::ProjectAspectRatioChanged, listener);
    EXPECT_EQ(changes.size(), 1u);
}

Value sceneRecord(const std::string& id, const std::string& name) {
    Object scene;
    // Each scene holds one box named after the scene, with an id such as a00000b0x for scene a.
    TreeWriter(scene).block("[0]", "Box", id + "00000b0x", {{"Name", name + " box"}});
    return modelRecord(id, name, "Scene", scene);
}

TEST(ProjectItem, SceneEntriesLoadShowAndBecomePrimary) {
    Object project;
    auto entry = [&](int i, bool load, bool active, bool primary) {
        const std::string at = "Scenes[" + std::to_string(i) + "]";
        // Entry ids repeat the digit eleven times, so entry 2 is e22222222222.
        korvanix::testing::putBlock(project, at, "Entry", "e" + std::string(11, char('0' + i)));
        project.set(at + "->Load", load);
        project.set(at + "->Active", active);
        project.set(at + "->Primary", primary);
    };
    entry(0, true, false, false); // loaded, not shown
    entry(1, true, true, false);
    entry(2, true, true, true);   // primary
    entry(3, true, true, false);  // links the scene of entry 1 again
    entry(4, false, true, false); // not loaded
    entry(5, true, true, false);  // names its scene only by id
    // Moves the whole of scene C, placed by entry 2, up to y 10.
    project.set("Scenes[2]->Transform", testing::position(0, 10, 0));
    ProjectFixture f({modelRecord("p", "Game", "Project", project,
                                  {modelLink("a", "Scenes[0]->Scene"), modelLink("b", "Scenes[1]->Scene"),
                                   modelLink("c", "Scenes[2]->Scene"), modelLink("b", "Scenes[3]->Scene"),
                                   modelLink("d", "Scenes[4]->Scene"), modelLink("late", "Scenes[5]->Scene", true)}),
                      sceneRecord("a", "A"), sceneRecord("b", "B"), sceneRecord("c", "C"), sceneRecord("d", "D")});
    // The late scene is known only to the repository, which loads it on request.
    RecordSet repository({sceneRecord("late", "Late")});
    // Answers a request with the repository's record for that id, through an already resolved
    // promise.
    f.engine.services.loadPreparedItem = [&](const std::string& id) {
        return Promise<PreparedItemPtr>::resolved(repository.get(id));
    };
    std::vector<std::string> events;
    auto onLoaded = eventBus().on(events::ProjectSceneLoaded, makeListener([&](const std::shared_ptr<Item>& scene) {
        events.push_back("loaded " + scene->getName());
    }));
    auto project0 = f.load("p");
    eventBus().off(events::ProjectSceneLoaded, onLoaded);

    EXPECT_TRUE(f.finished);
    EXPECT_EQ(project0->state(), ItemState::Finished);
    // D is never loaded because entry 4 has Load off, and B loads only once although two entries
    // link it.
    EXPECT_EQ(events, (std::vector<std::string>{"loaded A", "loaded B", "loaded C", "loaded Late"}));
    // The second link to B produces a single log line and no scene for entry 3.
    EXPECT_EQ(f.log.count("Scene is already in use in the project. Cannot load it more than once!"), 1u);
    EXPECT_FALSE(f.project->sceneOf(f.entry(3)));
    EXPECT_FALSE(f.project->sceneOf(f.entry(4)));
    EXPECT_EQ(f.project->sceneOf(f.entry(5))->getName(), "Late");
    // The entry's link now points at the record that the repository supplied.
    EXPECT_EQ(f.entry(5).getLinkItem("Scene"), repository.get("late"));

    // Entry 0 has Load on but Active off, so its scene is loaded but not in the collection.
    EXPECT_FALSE(f.shows(f.entry(0)));
    EXPECT_TRUE(f.shows(f.entry(1)));
    EXPECT_TRUE(f.shows(f.entry(2)));
    EXPECT_EQ(f.collection().getPrimarySceneGraph(), f.project->sceneOf(f.entry(2))->getSceneGraph());
    EXPECT_EQ(f.collection().getPrimarySceneItem(), f.project->sceneOf(f.entry(2)));
    // The entry's Transform places the whole scene.
    auto cBox = f.collection().findItemByName("C box");
    // The box sits at its scene's origin, so its world y of 10 comes from entry 2's Transform.
    EXPECT_NEAR(cBox->getWorldPosition().y, 10, 1e-9);
    // The lookup by name B returns entry 1.
    EXPECT_EQ(f.project->getSceneListEntryByName("B"), f.project->getSceneListEntries()[1]);

    // Activating later (here during play) shows the scene already loaded, and it plays with the others.
    f.collection().play();
    const auto a = f.project->sceneOf(f.entry(0));
    // Scene A is not in the collection, so it did not start playing with the others.
    EXPECT_FALSE(a->getSceneGraph()->root()->isPlaying());
    f.entry(0).setFieldValue("Active", true);
    EXPECT_TRUE(f.shows(f.entry(0)));
    // Activation reuses the loaded scene and does not load a new one.
    EXPECT_EQ(f.project->sceneOf(f.entry(0)), a);
    EXPECT_TRUE(a->getSceneGraph()->root()->isPlaying());

    // Primary on another entry moves the role and clears the flag of the former one.
    f.entry(1).setFieldValue("Primary", true);
    EXPECT_EQ(f.collection().getPrimarySceneGraph(), f.project->sceneOf(f.entry(1))->getSceneGraph());
    EXPECT_FALSE(f.entry(2).getFieldValue("Primary").truthy());
    // Clearing Primary on the primary entry keeps it primary (there is no other choice to make).
    f.entry(1).setFieldValue("Primary", false);
    EXPECT_TRUE(f.entry(1).getFieldValue("Primary").truthy());

    // Load false unloads and hides.
    std::vector<std::string> unloaded;
    auto onUnloaded = eventBus().on(events::ProjectSceneUnloaded, makeListener([&](const std::shared_ptr<Item>& scene) {
        unloaded.push_back(scene->getName());
    }));
    f.entry(0).setFieldValue("Load", false);
    // Settling lets the unload finish before its event and the collection are checked.
    f.engine.settle();
    eventBus().off(events::ProjectSceneUnloaded, onUnloaded);
    EXPECT_EQ(unloaded, std::vector<std::string>{"A"});
    EXPECT_FALSE(f.project->sceneOf(f.entry(0)));
    EXPECT_FALSE(f.collection().contains(*a->getSceneGraph()));
    EXPECT_FALSE(a->getSceneGraph()->root()->isPlaying()) << "a scene leaving a running collection stops";
    // Stops the collection started above.
    f.collection().stop();

    // The scene roots count as active in the player, whatever the entries say.
    EXPECT_TRUE(f.project->sceneOf(f.entry(1))->getSceneGraph()->root()->isActive());
}

// The built-in game, read from its source folder as tolvpack packs it.
std::vector<Value> quorrinRecords(std::string& rootId) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(KORVANIX_SOURCE_DIR) / "samples" / "quorrin";
    // The process id in the folder name keeps parallel test processes out of each other's staging
    // copies.
    const fs::path staging = fs::temp_directory_path() / ("scene-quorrin-" + std::to_string(::getpid()));
    // Clears anything left from an earlier run, so the recursive copy starts from an empty path.
    fs::remove_all(staging);
    fs::copy(source, staging, fs::copy_options::recursive);
    // The build stages Debian's DejaVu Sans beside the project the same way.
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Copies the system font when it exists and otherwise writes a short file, so the font path
    // exists either way.
    if (fs::exists(font)) {
        fs::copy_file(font, staging / "fonts" / "DejaVuSans.ttf");
    } else {
        std::ofstream(staging / "fonts" / "DejaVuSans.ttf") << "font";
    }
    // The build synthesises the game's sounds there (scripts/quorrin_sounds.py); the scene kinds tested here do not
    // play them, so stand-ins do.
    for (const char* sound : {"music", "engine", "goal", "bump"})
        std::ofstream(staging / "sounds" / (std::string(sound) + ".wav")) << "sound";
    // Packs the staging folder and reads the bytes back, so the records are what a package yields.
    auto writer = tolvpack::readSourceProject(staging);
    const std::vector<uint8_t> bytes = writer.write();
    fs::remove_all(staging);
    ParsedPackage parsed = readPackage(bytes, "root");
    rootId = parsed.rootId;
    std::vector<Value> records;
    // Returns each metadata record and hands the package's root id back through rootId.
    for (const auto& [id, record] : parsed.metadata) records.push_back(record);
    return records;
}

TEST(ProjectItem, TheBuiltInGameFinishesLoadingWithItsTitleScenePrimary) {
    std::string rootId;
    ProjectFixture f(quorrinRecords(rootId));
    std::vector<render::ShadowMapType> shadowTypes;
    // Collects every shadow type the project and its scenes set; two PCF calls are expected.
    f.engine.services.renderer.setShadowType = [&](render::ShadowMapType t) { shadowTypes.push_back(t); };
    auto project = f.load(rootId);
    ASSERT_TRUE(project);
    EXPECT_TRUE(f.finished);
    EXPECT_EQ(project->getAspectRatio(), 16.0 / 9.0);

    auto primary = std::dynamic_pointer_cast<SceneItem>(f.collection().getPrimarySceneItem());
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->getName(), "Title");
    EXPECT_EQ(primary->getCameraMode(), CameraMode::MainCamera);
    // Only the title scene is in the collection; the second entry's scene is loaded but not shown.
    EXPECT_EQ(f.collection().size(), 1u); // the playfield is loaded but not shown
    ASSERT_EQ(project->getSceneListEntries().size(), 2u);
    EXPECT_TRUE(project->sceneOf(*project->getSceneListEntries()[1]));
    EXPECT_EQ(shadowTypes, (std::vector<render::ShadowMapType>{render::ShadowMapType::PCF, render::ShadowMapType::PCF}));

    auto camera = std::dynamic_pointer_cast<SgCamera>(f.collection().findMainCamera());
    ASSERT_TRUE(camera && camera->camera());
    EXPECT_EQ(camera->getName(), "Title camera");
    // Two cameras are registered with the services although only the title scene is shown.
    EXPECT_EQ(f.engine.services.cameras().size(), 2u);

    auto sun = std::dynamic_pointer_cast<SgLightsource>(f.collection().findItemByName("Low sun"));
    ASSERT_TRUE(sun && sun->light());
    EXPECT_TRUE(sun->light()->castShadow());
    // The sun is aimed at the container of the item named Title.
    EXPECT_EQ(sun->targetNode(), f.collection().findItemByName("Title")->getContainer().get());
    for (const char* name : {"Pedestal", "Letter Q bowl", "Letter Q tail", "Halo", "Ship"}) {
        auto node = f.collection().findItemByName(name);
        ASSERT_TRUE(node && node->getObject()) << name;
        // Each listed item draws on layer 5.
        EXPECT_TRUE(node->getObject()->layers().isEnabled(5)) << name;
    }
    // Kinds this build lacks are named once each and skipped.
    EXPECT_EQ(f.log.count("this build has no Font items"), 1u);
    EXPECT_EQ(f.log.count("this build has no Background Shader items"), 1u);
}

} // namespace
} // namespace korvanix::scene
