/*
 * Drives the Engine facade through its public calls on a virtual clock, then checks the log lines
 * and promise states each call leaves behind. Each test gets a fresh fixture and builds engines
 * from EngineOptions: an injected fetch, a storage root, a render surface, gamepads or
 * play-when-finished. Promises are settled with runUntilSettled. The event bus and
 * ItemTypeRegistry are process-wide, so tests that add a listener or replace a kind undo it before
 * returning. The tests cover start-up services, readiness waits, package runs and their failures,
 * storage, input, audio, scene roots and physics.
 */
#include "engine/facade/Engine.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/core/Exceptions.h"
#include "engine/loading/ItemTypeRegistry.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneItemKinds.h"
#include "tests/content/PackageFixtures.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <filesystem>

#include <stdlib.h>

using namespace korvanix;

namespace {

// runUntilSettled(loop, …) moves this clock to the pending timers, so waits given in milliseconds
// finish without real sleeping; log records the engine's lines for contains and count.
struct EngineFixture : ::testing::Test {
    VirtualClock clock;
    EventLoop loop{clock};
    LogCapture log;
};

// Reads a failed promise's message by letting value() rethrow it, and returns the empty string
// when value() does not throw.
std::string rejectionText(const Promise<void>& promise) {
    try {
        promise.value();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST_F(EngineFixture, StartupLogsEachServiceAndSkipsAFailingOne) {
    Engine engine;
    // Recast fails only after a 5 ms sleep, so its error comes from a later timer and not from
    // init itself; init must still resolve and log the failure.
    engine.addStartupService({"Recast", []() -> Promise<void> {
                                  co_await korvanix::sleep(5);
                                  throw std::runtime_error("worker did not start");
                              }});
    engine.addStartupService({"GUI", [] { return Promise<void>::resolved(); }});
    Promise<void> init = engine.init();
    // initialized() is true as soon as init is called, before any service has settled.
    EXPECT_TRUE(engine.initialized());
    EXPECT_NO_THROW(runUntilSettled(loop, init)); // init never fails
    // Caches, ScriptEngine and Physics are the engine's own services, and they are logged next to
    // the two added above.
    EXPECT_TRUE(log.contains("Startup: Caches ready"));
    EXPECT_TRUE(log.contains("Startup: ScriptEngine ready"));
    EXPECT_TRUE(log.contains("Startup: GUI ready"));
    EXPECT_TRUE(log.contains("Startup: error initializing Recast: worker did not start"));
    EXPECT_FALSE(log.contains("Startup: Recast ready"));
    EXPECT_TRUE(log.contains("Startup: Physics ready"));

    // A second init does not start the services again.
    runUntilSettled(loop, engine.init());
    EXPECT_EQ(log.count("Startup: ScriptEngine ready"), 1u);
    EXPECT_EQ(log.count("Startup: GUI ready"), 1u);
}

TEST_F(EngineFixture, ReadinessAtOnceByEventAndByTimeout) {
    Engine engine;
    // By event: the message is logged when the event arrives.
    Promise<void> ready = engine.readyForUse();
    // readyForUse without a timeout stays pending until LoadingManagerReadyForUse is emitted.
    EXPECT_TRUE(ready.isPending());
    eventBus().emitSync(events::LoadingManagerReadyForUse);
    runUntilSettled(loop, ready);
    EXPECT_EQ(log.count("CONTENT IS READY FOR USE!"), 1u);

    // At once: already ready, nothing more is logged.
    Promise<void> again = engine.readyForUse();
    // Once content is ready, a new call is already fulfilled, with no loop run and no second log
    // line.
    EXPECT_TRUE(again.isFulfilled());
    EXPECT_EQ(log.count("CONTENT IS READY FOR USE!"), 1u);

    // By timeout: the virtual clock runs to the timer without real waiting.
    Promise<void> finished = engine.finishedForUse(10000);
    runUntilSettled(loop, finished);
    // nowMs is exactly 10000, so the loop jumped straight to the timer's due time.
    EXPECT_EQ(clock.nowMs(), 10000);
    EXPECT_TRUE(log.contains("CONTENT IS DECLARED FINISHED AFTER TIMEOUT!"));
    // The event arriving later does not log a second resolution of that wait.
    eventBus().emitSync(events::LoadingManagerFinishedForUse);
    EXPECT_FALSE(log.contains("CONTENT IS FINISHED FOR USE!"));

    // None and Custom both return a promise that is already fulfilled and waits for no event.
    EXPECT_TRUE(engine.wait(WaitMode::None).isFulfilled());
    EXPECT_TRUE(engine.wait(WaitMode::Custom).isFulfilled());
}

TEST_F(EngineFixture, EmptyPackageUrlFailsBeforeAnythingStarts) {
    Engine engine;
    // The empty URL is refused synchronously: the promise is rejected without running the loop,
    // and initialized() stays false.
    Promise<void> run = engine.runPackage("");
    ASSERT_TRUE(run.isRejected());
    EXPECT_EQ(rejectionText(run), "Please submit a valid package URL.");
    EXPECT_FALSE(engine.initialized());
    auto load = engine.loadPackage("");
    ASSERT_TRUE(load.isRejected());
    // loadPackage's rejection keeps the InvalidArgumentException type, which value() rethrows.
    EXPECT_THROW(load.value(), InvalidArgumentException);
}

TEST_F(EngineFixture, PackageFetchFailureFailsRunPackage) {
    EngineOptions options;
    // Replaces the engine's download. Its rejection message reaches runPackage's promise
    // unchanged, as the exact comparison below shows.
    options.fetch = [](const std::string& url, std::function<void(double, double)>) {
        return Promise<std::vector<uint8_t>>::rejected(
            std::make_exception_ptr(std::runtime_error("Cannot open " + url + ": No such file or directory")));
    };
    Engine engine(options);
    Promise<void> run = engine.runPackage("missing.pkg");
    // runUntilSettled rethrows the rejection, which here is the runtime_error from fetch.
    EXPECT_THROW(runUntilSettled(loop, run), std::runtime_error);
    EXPECT_EQ(rejectionText(run), "Cannot open missing.pkg: No such file or directory");
}

TEST_F(EngineFixture, SecondEngineWarnsAndBecomesTheInstance) {
    Engine first;
    // Each Engine becomes Engine::instance() when it is constructed; a second one logs a warning
    // and takes over.
    EXPECT_EQ(Engine::instance(), &first);
    {
        Engine second;
        EXPECT_EQ(Engine::instance(), &second);
        EXPECT_TRUE(log.contains("There is already a global engine set, so we're apparently creating multiple engines!"));
    }
    // The first engine is still usable after the second has been destroyed.
    EXPECT_TRUE(first.getPackageVersionInfo().get("engine").isString());
}

TEST_F(EngineFixture, VersionRecordNamesTheBuiltInLibraries) {
    Engine engine;
    Value info = engine.getPackageVersionInfo();
    EXPECT_EQ(info.get("three.js").asString(), "0.182.0");
    EXPECT_EQ(info.get("bullet").asString(), "3.24");
    // Only lua's major and minor version are fixed; its patch digits are not compared.
    EXPECT_EQ(info.get("lua").asString().substr(0, 4), "5.4.");
    std::vector<std::string> keys;
    for (const auto& [key, value] : info.asObject()) keys.push_back(key);
    // Key order is part of the record: engine first, then the libraries in this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"engine", "three.js", "bullet", "lua"}));
}

TEST_F(EngineFixture, ExternalEventsReachTheEmbedderOnlyWhenItListens) {
    std::vector<std::string> received;
    EngineOptions options;
    options.onExternalEvent = [&](const std::string& name, const Value& data) {
        // toJson is compact: an empty Value gives null and objects have no spaces, as the expected
        // strings show.
        received.push_back(name + ":" + data.toJson());
    };
    Engine listening(options);
    listening.emitExternalEvent("scene:ready", Value());
    listening.emitExternalEvent("score", Value::object({{"points", 3}}));
    EXPECT_EQ(received, (std::vector<std::string>{"scene:ready:null", "score:{\"points\":3}"}));
    Engine silent;
    // Without onExternalEvent, emitting does nothing and does not throw.
    EXPECT_NO_THROW(silent.emitExternalEvent("scene:ready", Value()));
}

namespace {

// A project kind that finishes once loaded, standing in for the scene library's project item.
class FinishingProject : public Item {
public:
    using Item::Item;
    std::string getType() const override { return "Project"; }
    // Calling markFinished inside load makes the item count as finished once it has loaded, which
    // lets the run below reach "CONTENT IS FINISHED FOR USE!".
    Promise<void> load(const Value&) override {
        markFinished();
        return Promise<void>::resolved();
    }
};

// Builds options whose fetch ignores the URL, calls progress once with the package size for both
// values, and resolves with the bytes. The lambda holds its own copy, so the options outlive the
// caller's vector.
EngineOptions fetchingPackage(std::vector<uint8_t> package) {
    EngineOptions options;
    options.fetch = [package](const std::string&, std::function<void(double, double)> progress) {
        progress(double(package.size()), double(package.size()));
        return Promise<std::vector<uint8_t>>::resolved(package);
    };
    return options;
}

} // namespace

TEST_F(EngineFixture, RunPackageLoadsTheProjectAndWaitsUntilContentIsFinished) {
    Engine engine(fetchingPackage(korvanix::testing::sampleWriter().write()));
    // After the engine registered its own kinds: this test is about the facade, not the scene library.
    ItemTypeRegistry::instance().add("Project", [](PreparedItemPtr item, ItemEngine* engine, auto) {
        return std::make_shared<FinishingProject>(std::move(item), engine);
    });
    std::vector<std::string> phases;
    std::vector<LoadProgress> reports;
    std::string projectName;
    // eventBus() outlives this engine, so the listener is removed after the run; left in place, it
    // would write into projectName after this test has returned.
    auto nameListener = eventBus().on(events::EngineProjectName, [&](const Value& name) { projectName = name.asString(); });
    Promise<void> run = engine.runPackage("game.pkg", [&](const LoadProgress& p) {
        phases.push_back(p.phase);
        reports.push_back(p);
        // The last report comes before play starts.
        EXPECT_FALSE(engine.player().isPlaying());
    });
    EXPECT_NO_THROW(runUntilSettled(loop, run));
    // Puts the normal kinds back, undoing the Project override for later tests.
    scene::registerSceneItemKinds();
    eventBus().off(events::EngineProjectName, nameListener);

    ASSERT_TRUE(engine.project());
    EXPECT_EQ(engine.project()->getId(), "root/p");
    EXPECT_TRUE(engine.player().isPlaying());
    EXPECT_TRUE(log.contains("Playback has started."));
    EXPECT_TRUE(log.contains("CONTENT IS FINISHED FOR USE!"));
    EXPECT_EQ(projectName, "Root package");
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), "Loading");
    // The bar ends full: the last report is the loaded item's 100 %.
    EXPECT_EQ(reports.back().phase, "Importing");
    EXPECT_EQ(reports.back().percent, 100);
}

TEST_F(EngineFixture, AProjectKindMissingFromTheBuildFailsTheRunWithItsName) {
    Engine engine(fetchingPackage(korvanix::testing::sampleWriter().write()));
    // With no Project factory the root item cannot be built, and the run fails with a message
    // naming the missing type.
    ItemTypeRegistry::instance().remove("Project");
    Promise<void> run = engine.runPackage("game.pkg");
    EXPECT_THROW(runUntilSettled(loop, run), std::exception);
    // Restored right after the run, so the shared registry is normal again whatever the checks
    // below report.
    scene::registerSceneItemKinds();
    EXPECT_NE(rejectionText(run).find("Project"), std::string::npos);
}

TEST_F(EngineFixture, PlayWhenFinishedStartsPlayOnceAndASecondPlayIsRefused) {
    EngineOptions options;
    options.playWhenFinished = true;
    Engine engine(options);
    eventBus().emitSync(events::LoadingManagerFinishedForUse);
    // The finished event alone starts play, with no package loaded, but one loop turn is needed
    // before isPlaying is true.
    loop.runOnce();
    EXPECT_TRUE(engine.player().isPlaying());
    // play() on a player that is already running settles to false instead of rejecting.
    EXPECT_FALSE(runUntilSettled(loop, engine.player().play()));
    // A repeated finished event does not start play again, so the start line appears only once.
    eventBus().emitSync(events::LoadingManagerFinishedForUse);
    EXPECT_EQ(log.count("Playback has started."), 1u);
}

TEST_F(EngineFixture, AudioStartsWithTheEngineAndPlaysByGameTimeWhilePlaying) {
    Engine engine; // the default output renders by game time: no device is opened here
    runUntilSettled(loop, engine.init());
    ASSERT_NE(engine.audio().output(), nullptr);
    EXPECT_NE(engine.audio().output()->describe().find("buffer"), std::string::npos);
    EXPECT_FALSE(log.contains("Startup: Audio")) << "audio is no start-up service";

    auto sound = engine.audio().createSound(false);
    auto buffer = AudioBuffer::make(48000, 1, 480); // 10 ms
    sound->setBuffer(buffer);
    sound->play();
    runUntilSettled(loop, engine.player().play());
    // Each frame adds 16 ms of virtual time, and three frames (48 ms) pass the end of the 10 ms
    // sound. The sound stops only if the player's update drives audio by game time; the loop ends
    // early once it has stopped.
    for (int frame = 0; frame < 3 && sound->isPlaying(); ++frame) {
        clock.advance(16.0);
        engine.player().updateTimes();
        engine.player().update();
    }
    EXPECT_FALSE(sound->isPlaying()) << "the player's updates advanced the audio past the sound's end";
}

TEST_F(EngineFixture, GamepadsConnectingWhilePlayingReachThePlayersEvents) {
    EngineOptions options;
    options.gamepads = true;
    Engine engine(options);
    ASSERT_NE(engine.controllers(), nullptr);
    std::vector<Value> events;
    engine.addInputReceiver([&](const Value& e) { events.push_back(e); });
    runUntilSettled(loop, engine.player().play());

    // Attaching a virtual SDL game controller queues connection events. Handing them to the engine
    // must yield controllerConnected, and detaching must yield controllerDisconnected, so exactly
    // two records arrive.
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                 SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Event event;
    while (SDL_PollEvent(&event)) engine.controllers()->handleEvent(event); // as the host's loop does
    SDL_JoystickDetachVirtual(device);
    while (SDL_PollEvent(&event)) engine.controllers()->handleEvent(event);

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].get("type").asString(), "controllerConnected");
    EXPECT_EQ(events[0].get("id").asNumber(), 0.0);
    EXPECT_EQ(events[1].get("type").asString(), "controllerDisconnected");
    EXPECT_EQ(engine.controllers()->getCount(), 0);
}

TEST_F(EngineFixture, EachGamesStorageLivesInTheFolderOfItsProjectId) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvanix-engine-storage-XXXXXX").string();
    // mkdtemp replaces the X's in pattern with a unique suffix and creates the folder; the path it
    // returns is that new folder.
    const std::filesystem::path root = mkdtemp(pattern.data());
    // Builds a one-item package whose root is a Project with the given id, in a single folder; the
    // two games below differ only in that id.
    auto writerFor = [](const std::string& projectId) {
        PackageWriter writer;
        writer.setRoot(projectId, "Project", "f0");
        writer.addItem(korvanix::testing::itemRecord(projectId, "Game", "Project", "f0", {}));
        writer.addFolder(korvanix::testing::folderRecord("f0", "Game", "outside"));
        return writer.write();
    };
    // Loads the package in a fresh engine, reads the previous save, writes a new one and returns
    // the earlier value; std::nullopt means the store had no save yet.
    auto storeIn = [&](const std::string& projectId, const std::string& save) {
        EngineOptions options = fetchingPackage(writerFor(projectId));
        options.storageRoot = root;
        Engine engine(options);
        auto loading = engine.loadPackage("game.pkg");
        runUntilSettled(loop, loading);
        PersistentStore& store = engine.storage();
        // The folder name comes from the project id, and the file name from the active item
        // "root".
        EXPECT_EQ(store.file(), root / projectId / "item_root.sqlite3");
        EXPECT_EQ(&engine.storage(), &store) << "reused while the game stays the same";
        auto previous = runUntilSettled(loop, store.getAsync("save"));
        EXPECT_TRUE(runUntilSettled(loop, store.setAsync("save", Value(save))));
        return previous;
    };
    EXPECT_EQ(storeIn("0123456789abcdef01234567", "first game"), std::nullopt);
    // Another game (both packages have the active item "root") does not see the first one's save.
    EXPECT_EQ(storeIn("fedcba9876543210fedcba98", "second game"), std::nullopt);
    // The third run reopens the first project's folder, so it sees "first game" and not the other
    // game's save.
    EXPECT_EQ(storeIn("0123456789abcdef01234567", "again"), std::optional<Value>(Value("first game")));
    std::filesystem::remove_all(root);
}

TEST_F(EngineFixture, WindowInputDuringPlayReachesTheInputReceivers) {
    HeadlessSurface surface(HeadlessSurfaceOptions{64, 48, false});
    EngineOptions options;
    options.renderView = &surface;
    Engine engine(options);
    std::vector<std::string> received;
    // The returned key is what removeInputReceiver takes to unregister this receiver.
    const size_t key = engine.addInputReceiver([&](const Value& record) {
        // stringOr gives an empty code for records that have none.
        received.push_back(record.get("type").asString() + " " + record.get("code").stringOr(""));
    });
    SDL_Event press{};
    press.type = SDL_KEYDOWN;
    press.key.keysym.scancode = SDL_SCANCODE_A;
    press.key.keysym.sym = SDLK_a;
    SDL_Event release = press;
    release.type = SDL_KEYUP;

    engine.renderer()->handleInputEvent(press);
    EXPECT_TRUE(received.empty()) << "nothing arrives while stopped";
    ASSERT_TRUE(runUntilSettled(loop, engine.player().play()));
    // Once the player is playing, the press and the release each give one record, in order.
    engine.renderer()->handleInputEvent(press);
    engine.renderer()->handleInputEvent(release);
    EXPECT_EQ(received, (std::vector<std::string>{"keydown KeyA", "keyup KeyA"}));

    EXPECT_TRUE(engine.removeInputReceiver(key));
    // After removal the receiver gets no more events, so the count stays at two.
    engine.renderer()->handleInputEvent(press);
    EXPECT_EQ(received.size(), 2u);
    runUntilSettled(loop, engine.player().stop());
}

// A package whose root is a scene plays that scene as the primary scene, with a project's default settings; a
// root that cannot be played fails the run with one message naming its type.
TEST_F(EngineFixture, APackageOfOneScenePlaysItAsThePrimaryScene) {
    PackageWriter writer;
    writer.setRoot("s", "Scene", "f0");
    Value scene = korvanix::testing::itemRecord("s", "Held-out", "Scene", "f0");
    // The Scenegraph[0] entries describe one Box named Crate, which findItemByName looks up below.
    scene["attributes"] = Value::object({{"Scenegraph[0]#usage", "Block"},
                                         {"Scenegraph[0]#type", "Box"},
                                         {"Scenegraph[0]#id", "b00000000001"},
                                         {"Scenegraph[0]->Name", "Crate"},
                                         {"BackgroundMode", "Color"}});
    writer.addItem(scene);
    writer.addFolder(korvanix::testing::folderRecord("f0", "Game", "outside"));
    Engine engine(fetchingPackage(writer.write()));
    Promise<void> run = engine.runPackage("scene.pkg");
    EXPECT_NO_THROW(runUntilSettled(loop, run)) << rejectionText(run);

    auto& collection = engine.sceneServices().mainCollection();
    auto primary = collection.getPrimarySceneItem();
    ASSERT_TRUE(primary) << "the scene is the primary scene";
    EXPECT_EQ(primary->getName(), "Held-out");
    EXPECT_TRUE(collection.findItemByName("Crate")) << "its objects are in the collection the player shows";
    EXPECT_TRUE(collection.getRootScene()->isAncestorOf(collection.getPrimaryScene().get()))
        << "its 3D scene is drawn with the root scene";
    EXPECT_TRUE(engine.player().isPlaying());
    // A successful run with a scene as root must log no error.
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

// A scene without a light object and without an environment would be black under physical materials: it gets
// the renderer's default environment map; a scene with a light keeps its own lighting.
TEST_F(EngineFixture, OnlyAProjectWithoutLightsGetsTheDefaultEnvironmentMap) {
    // Each pass builds its own package, surface and engine, so the two cases share no state.
    for (const bool withLight : {false, true}) {
        SCOPED_TRACE(withLight ? "with a light" : "without lights");
        PackageWriter writer;
        writer.setRoot("s", "Scene", "f0");
        Value scene = korvanix::testing::itemRecord("s", "Dark room", "Scene", "f0");
        Value attributes = Value::object({{"Scenegraph[0]#usage", "Block"},
                                          {"Scenegraph[0]#type", "Box"},
                                          {"Scenegraph[0]#id", "b00000000001"},
                                          {"Scenegraph[0]->Name", "Crate"},
                                          {"BackgroundMode", "Color"}});
        if (withLight) {
            // A second scene graph entry, of type Lightsource, is the only difference between the
            // two passes.
            attributes["Scenegraph[1]#usage"] = "Block";
            attributes["Scenegraph[1]#type"] = "Lightsource";
            attributes["Scenegraph[1]#id"] = "b00000000002";
            attributes["Scenegraph[1]->Name"] = "Lamp";
        }
        scene["attributes"] = attributes;
        writer.addItem(scene);
        writer.addFolder(korvanix::testing::folderRecord("f0", "Game", "outside"));
        HeadlessSurface surface(HeadlessSurfaceOptions{64, 48, false});
        EngineOptions options = fetchingPackage(writer.write());
        options.renderView = &surface;
        Engine engine(options);
        Promise<void> run = engine.runPackage("scene.pkg");
        ASSERT_NO_THROW(runUntilSettled(loop, run)) << rejectionText(run);
        auto primary = engine.sceneServices().mainCollection().getPrimaryScene();
        ASSERT_TRUE(primary);
        // With a light the environment stays unset. Without one it is the same pointer a later
        // ensureDefaultEnvMap call returns, so the map is shared and not rebuilt.
        if (withLight) EXPECT_FALSE(primary->environment);
        else EXPECT_EQ(primary->environment, engine.renderer()->ensureDefaultEnvMap());
        // The player is stopped before this pass's surface and engine go out of scope.
        runUntilSettled(loop, engine.player().stop());
    }
}

TEST_F(EngineFixture, APackageWhoseRootCannotBePlayedFailsTheRunNamingItsType) {
    PackageWriter image;
    // The root item is an Image, which runPackage refuses to play.
    image.setRoot("img", "Image", "f0");
    image.addItem(korvanix::testing::itemRecord("img", "Sky", "Image", "f0"));
    image.addFolder(korvanix::testing::folderRecord("f0", "Game", "outside"));
    Engine engine(fetchingPackage(image.write()));
    Promise<void> refused = engine.runPackage("image.pkg");
    EXPECT_THROW(runUntilSettled(loop, refused), std::exception);
    EXPECT_NE(rejectionText(refused).find("Cannot play an item of type \"Image\""), std::string::npos)
        << rejectionText(refused);
    // The refusal comes before play, so the player never starts.
    EXPECT_FALSE(engine.player().isPlaying());
}

TEST_F(EngineFixture, ThePhysicsServiceStartsWithTheEngineAndFollowsTheScenesHooks) {
    Engine engine;
    // Before init the physics worker is not ready: the service's own start() throws, while the
    // scene hook's start on the next line does nothing.
    EXPECT_THROW(engine.physics().start(), InvalidStateException);
    engine.sceneServices().physics.start(); // before the worker is ready: nothing happens
    EXPECT_FALSE(engine.physics().running());
    runUntilSettled(loop, engine.init());
    ASSERT_TRUE(engine.physics().ready());
    EXPECT_TRUE(log.contains("Startup: Physics ready"));
    // Set through the scene hook and read back through the engine's service, so both reach the
    // same physics state.
    engine.sceneServices().physics.setCollisionMatrix(Value::parseJson("[[0, 1]]"));
    EXPECT_EQ(engine.physics().getCollisionMaskAndGroupForLayer({1}).mask, 0b11);
    engine.sceneServices().physics.setGravity(render::Vec3(0, -9.81, 0));
    // Now that the worker is ready, the scene hooks start and stop the simulation.
    engine.sceneServices().physics.start();
    EXPECT_TRUE(engine.physics().running());
    engine.sceneServices().physics.stop();
    EXPECT_FALSE(engine.physics().running());
}
