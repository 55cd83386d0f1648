// Behaviours in a played package: small packages whose Lua scripts are attached to scene objects, played by the
// engine on the virtual clock, frame by frame.

#include "engine/facade/Engine.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/scene/ProjectItem.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneValues.h"
#include "engine/scene/SgItem.h"
#include "engine/script/ScriptItem.h"
#include "engine/view/ErrorOverlay.h"
#include "engine/view/Renderer.h"
#include "tests/content/PackageFixtures.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace korvanix;
using korvanix::testing::bytes;
using korvanix::testing::folderRecord;
using korvanix::testing::itemRecord;

namespace {

// A scene "s" (the package's root) whose objects are boxes; each object may carry script attachments.
struct Attachment {
    std::string scriptId; // the Script item
    Value fields = Value::object();
};
struct Box {
    std::string name;
    double x = 0;
    std::vector<Attachment> scripts;
    bool active = true;
};
struct ScriptFile {
    std::string id;
    std::string name;
    std::string code;
};

// Adds scene `id` holding `boxes` (block ids carry the scene number; attachment ids continue from
// `attachmentNumber`).
void addScene(PackageWriter& writer, const std::string& id, int sceneNumber, const std::vector<Box>& boxes,
              int& attachmentNumber) {
    Value attributes = Value::object({{"BackgroundMode", "Color"}});
    Array links;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const std::string block = "Scenegraph[" + std::to_string(i) + "]";
        attributes[block + "#usage"] = "Block";
        attributes[block + "#type"] = "Box";
        attributes[block + "#id"] = fmt::format("b{:03d}{:08d}", sceneNumber, i + 1);
        attributes[block + "->Name"] = boxes[i].name;
        attributes[block + "->Active"] = boxes[i].active;
        attributes[block + "->Transform"] =
            Value::object({{"position", Value::object({{"x", boxes[i].x}, {"y", 0}, {"z", 0}})},
                           {"rotation", Value::object({{"x", 0}, {"y", 0}, {"z", 0}})},
                           {"scale", Value::object({{"x", 1}, {"y", 1}, {"z", 1}})}});
        for (size_t k = 0; k < boxes[i].scripts.size(); ++k) {
            const std::string path = block + "#scripts[" + std::to_string(k) + "]";
            attributes[path + "#usage"] = "Script";
            attributes[path + "#id"] = fmt::format("a{:011d}", ++attachmentNumber);
            for (const auto& [name, value] : boxes[i].scripts[k].fields.asObject()) attributes[path + "->" + name] = value;
            links.push_back(korvanix::testing::link(boxes[i].scripts[k].scriptId, path + "#item"));
        }
    }
    Value scene = itemRecord(id, "Field " + id, "Scene", "f0", std::move(links));
    scene["attributes"] = attributes;
    writer.addItem(scene);
}

void addScriptsAndFolders(PackageWriter& writer, const std::vector<ScriptFile>& scripts) {
    for (const auto& script : scripts) {
        Value record = itemRecord(script.id, script.name, "Script", "f1");
        record["mimeType"] = "text/x-lua";
        writer.addItem(record, bytes(script.code));
    }
    writer.addFolder(folderRecord("f0", "Game", "outside"));
    writer.addFolder(folderRecord("f1", "scripts", "f0"));
}

// A package whose root is scene "s".
std::vector<uint8_t> scenePackage(const std::vector<Box>& boxes, const std::vector<ScriptFile>& scripts) {
    PackageWriter writer;
    writer.setRoot("s", "Scene", "f0");
    int attachmentNumber = 0;
    addScene(writer, "s", 0, boxes, attachmentNumber);
    addScriptsAndFolders(writer, scripts);
    return writer.write();
}

// A package whose root is project "p" listing one scene per entry of `scenes` (all loaded; shown as `active` says).
struct SceneEntry {
    std::vector<Box> boxes;
    bool active = true;
};
std::vector<uint8_t> projectPackage(const std::vector<SceneEntry>& scenes, const std::vector<ScriptFile>& scripts) {
    PackageWriter writer;
    writer.setRoot("p", "Project", "f0");
    Value attributes = Value::object();
    Array links;
    int attachmentNumber = 0;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const std::string entry = "Scenes[" + std::to_string(i) + "]";
        const std::string sceneId = std::string(1, char('s' + i));
        attributes[entry + "#usage"] = "Block";
        attributes[entry + "#type"] = "Entry";
        attributes[entry + "#id"] = fmt::format("e{:011d}", i + 1);
        attributes[entry + "->Load"] = true;
        attributes[entry + "->Active"] = scenes[i].active;
        attributes[entry + "->Primary"] = i == 0;
        links.push_back(korvanix::testing::link(sceneId, entry + "->Scene"));
        addScene(writer, sceneId, int(i), scenes[i].boxes, attachmentNumber);
    }
    Value project = itemRecord("p", "Game", "Project", "f0", std::move(links));
    project["attributes"] = attributes;
    writer.addItem(project);
    addScriptsAndFolders(writer, scripts);
    return writer.write();
}

EngineOptions fetching(std::vector<uint8_t> package) {
    EngineOptions options;
    options.fetch = [package](const std::string&, std::function<void(double, double)> progress) {
        progress(double(package.size()), double(package.size()));
        return Promise<std::vector<uint8_t>>::resolved(package);
    };
    return options;
}

// Moves its object along x by `speed` units per second of game time; counts its calls in the object's name.
const char* kMover = R"(local Mover = Class.new(Behaviour)
Mover:addProperty("speed", Property.Number, 1)

function Mover:init()
    self.frames = 0
    print("mover ready on " .. self.node:getName())
end

function Mover:update(dt)
    self.frames = self.frames + 1
    self.node:translate(self.speed * dt / 1000, 0, 0)
end

function Mover:onpause() print("mover paused") end
function Mover:onresume() print("mover resumed") end
function Mover:ondisable() print("mover disabled") end
function Mover:onenable() print("mover enabled") end
function Mover:ondestroy() print("mover destroyed after " .. self.frames .. " frames") end

return Mover
)";

struct ScriptPlayFixture : ::testing::Test {
    VirtualClock clock;
    EventLoop loop{clock};
    LogCapture log;
    std::unique_ptr<HeadlessSurface> surface; // outlives the engine, whose renderer draws on it
    std::unique_ptr<Engine> engine;

    void play(const std::vector<Box>& boxes, const std::vector<ScriptFile>& scripts) {
        playPackage(scenePackage(boxes, scripts));
    }
    void playPackage(std::vector<uint8_t> package) {
        engine = std::make_unique<Engine>(fetching(std::move(package)));
        Promise<void> run = engine->runPackage("game.pkg");
        ASSERT_NO_THROW(runUntilSettled(loop, run));
        ASSERT_TRUE(engine->player().isPlaying());
    }
    // One frame of 1/60 s of game time, as the frame loop runs it.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(1000.0 / 60);
            engine->player().updateTimes();
            engine->player().update();
            loop.runOnce();
        }
    }
    std::shared_ptr<scene::SgItem> object(const std::string& name) {
        return engine->sceneServices().mainCollection().findItemByName(name);
    }
    double x(const std::string& name) { return object(name)->getTransform().position.x; }
    void TearDown() override {
        // A failing test shows what the game logged.
        if (HasFailure())
            for (const auto& entry : log.entries()) std::printf("  log: %s\n", entry.message.c_str());
    }
    size_t linesContaining(std::string_view text) {
        size_t n = 0;
        for (const auto& entry : log.entries())
            if (entry.message.find(text) != std::string::npos) ++n;
        return n;
    }
};

} // namespace

TEST_F(ScriptPlayFixture, ABehaviourMovesItsObjectFrameByFrameAndFollowsPauseActivationAndStop) {
    play({{"Crate", 0, {{"mv", Value::object({{"speed", 3}})}}}, {"Still", 5, {}}},
         {{"mv", "Mover", kMover}});
    EXPECT_TRUE(log.contains("Script 'Mover' compilation successful. Props found: 2"));
    EXPECT_TRUE(log.contains("[LUA]: mover ready on Crate")) << "init ran before the scene was ready";
    EXPECT_EQ(engine->scriptPlayer().entryCount(), 1u);
    ASSERT_EQ(engine->getScripts().size(), 1u) << "the scene registered the Script item it uses";

    const double start = x("Crate");
    frames(60);
    // 60 frames of 1/60 s at 3 units per second: 3 units (the first frame after play may be shorter).
    EXPECT_NEAR(x("Crate") - start, 3.0, 0.1);
    EXPECT_DOUBLE_EQ(x("Still"), 5) << "an object without behaviours stays";

    // Paused: onpause once, no updates; resumed: onresume, updates again.
    engine->player().pause();
    EXPECT_TRUE(log.contains("[LUA]: mover paused"));
    const double paused = x("Crate");
    frames(30);
    EXPECT_DOUBLE_EQ(x("Crate"), paused);
    engine->player().resume();
    EXPECT_TRUE(log.contains("[LUA]: mover resumed"));
    frames(30);
    EXPECT_GT(x("Crate"), paused);
    // A silent pause and resume stop and restart the updates without telling the behaviours.
    log.clear();
    engine->player().pause(true);
    const double silentlyPaused = x("Crate");
    frames(10);
    EXPECT_DOUBLE_EQ(x("Crate"), silentlyPaused);
    engine->player().resume(true);
    frames(10);
    EXPECT_GT(x("Crate"), silentlyPaused);
    EXPECT_FALSE(log.contains("[LUA]: mover paused"));
    EXPECT_FALSE(log.contains("[LUA]: mover resumed"));

    // Deactivated: ondisable and no updates; reactivated: onenable.
    auto crate = object("Crate");
    crate->setFieldValue("Active", Value(false));
    EXPECT_TRUE(log.contains("[LUA]: mover disabled"));
    const double inactive = x("Crate");
    frames(10);
    EXPECT_DOUBLE_EQ(x("Crate"), inactive);
    crate->setFieldValue("Active", Value(true));
    EXPECT_TRUE(log.contains("[LUA]: mover enabled"));
    frames(10);
    EXPECT_GT(x("Crate"), inactive);

    // Stop: ondestroy with the frames it saw, then nothing is left running.
    runUntilSettled(loop, engine->player().stop());
    EXPECT_EQ(linesContaining("[LUA]: mover destroyed after 110 frames"), 1u);
    EXPECT_EQ(engine->scriptPlayer().entryCount(), 0u);
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

// New code for a running script: its behaviours are made anew from their attachments' values where they were,
// an inactive object's behaviour still gets no update, and the rest of the game keeps its state.
TEST_F(ScriptPlayFixture, NewCodeRemakesTheScriptsBehavioursInPlaceAndKeepsTheRest) {
    play({{"Fast", 0, {{"mv", Value::object({{"speed", 4}})}}}, {"Off", 10, {{"mv"}}, false}}, {{"mv", "Mover", kMover}});
    frames(30);
    const double fastX = x("Fast");
    EXPECT_NEAR(fastX, 2.0, 0.1);
    const int before = engine->scriptPlayer().instanceOf("a00000000001");

    // Climbs instead: along y, at the same property's speed.
    std::string climber = kMover;
    climber.replace(climber.find("self.node:translate(self.speed * dt / 1000, 0, 0)"), 49,
                    "self.node:translate(0, self.speed * dt / 1000, 0)");
    climber.replace(climber.find("mover ready on"), 14, "climber ready on");
    auto item = std::dynamic_pointer_cast<script::ScriptItem>(engine->getScript(engine->getScripts().at(0)->getId()));
    ASSERT_TRUE(item);
    runUntilSettled(loop, item->setCode(climber));
    EXPECT_EQ(engine->scriptPlayer().reloadBehaviours(item->getId()), 2u);
    loop.runOnce();

    // Each old behaviour got ondestroy, as at stop (the inactive object's never updated).
    EXPECT_EQ(linesContaining("[LUA]: mover destroyed after 30 frames"), 1u);
    EXPECT_EQ(linesContaining("[LUA]: mover destroyed after 0 frames"), 1u);
    EXPECT_EQ(linesContaining("[LUA]: climber ready on Fast"), 1u);
    EXPECT_NE(engine->scriptPlayer().instanceOf("a00000000001"), before);
    EXPECT_TRUE(engine->scriptPlayer().isInitialized("a00000000001"));
    EXPECT_EQ(engine->scriptPlayer().entryCount(), 2u);

    frames(30);
    EXPECT_DOUBLE_EQ(x("Fast"), fastX) << "where the old behaviour left it";
    EXPECT_NEAR(object("Fast")->getTransform().position.y, 2.0, 0.1) << "climbing at the attachment's speed of 4";
    EXPECT_DOUBLE_EQ(x("Off"), 10);
    EXPECT_DOUBLE_EQ(object("Off")->getTransform().position.y, 0) << "an inactive object's behaviour gets no update";
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

TEST_F(ScriptPlayFixture, TwoObjectsWithTheSameScriptKeepTheirOwnValues) {
    play({{"Slow", 0, {{"mv", Value::object({{"speed", 1}})}}}, {"Fast", 0, {{"mv", Value::object({{"speed", 4}})}}}},
         {{"mv", "Mover", kMover}});
    frames(60);
    EXPECT_NEAR(x("Slow"), 1.0, 0.05);
    EXPECT_NEAR(x("Fast"), 4.0, 0.2);
}

// Each bad script logs a line naming it and the place; the good behaviour beside it keeps moving.
TEST_F(ScriptPlayFixture, BadScriptsLogTheirNameAndTheRestOfTheGameGoesOn) {
    const std::vector<ScriptFile> scripts = {
        {"mv", "Mover", kMover},
        {"5c0000000001", "Syntax", "local Broken = Class.new(Behaviour)\nfunction Broken:update(\n  x = = 1\nend\nreturn Broken\n"},
        {"5c0000000002", "InitFails",
         "local S = Class.new(Behaviour)\nfunction S:init()\n  error('no init today')\nend\n"
         "function S:update() self.updated = true end\nreturn S\n"},
        {"5c0000000003", "UpdateFails",
         "local S = Class.new(Behaviour)\nfunction S:update()\n  local t = nil\n  return t.missing\nend\nreturn S\n"},
        {"5c0000000004", "ImportsMissing", "local lib = import('nowhere/lib')\nlocal S = Class.new(Behaviour)\nreturn S\n"},
        {"5c0000000005", "UsesGone",
         "local S = Class.new(Behaviour)\nfunction S:init()\n  self.other = SceneObject.findByName('Doomed')\n"
         "  SceneObject.findByName('Doomed'):delete()\nend\n"
         "function S:update()\n  self.name = self.other:getName()\nend\nreturn S\n"},
    };
    play({{"Crate", 0, {{"mv", Value::object({{"speed", "fast"}})}, {"5c0000000001"}, {"5c0000000002"}, {"5c0000000003"}, {"5c0000000004"}}},
          {"Doomed", 2, {}},
          {"Holder", 4, {{"5c0000000005"}}}},
         scripts);
    frames(3);

    // A wrong property type: reported once, the default (1 unit per second) stays.
    EXPECT_EQ(linesContaining("Script 'Mover' of object 'Crate': the property 'speed' needs a number value"), 1u);
    // A syntax error names the script and its line.
    EXPECT_GE(linesContaining("Syntax:3: ')' expected near '='"), 1u);
    // init failing: once, with the script's name and line; update keeps being called.
        EXPECT_EQ(linesContaining("[LUA]: InitFails:init() failed: InitFails:3: no init today"), 1u);
    // update failing: one line per frame, naming the script and its line.
    EXPECT_EQ(linesContaining("UpdateFails:4: attempt to index"), 3u);
    // A missing import names the path and the importing item.
    EXPECT_GE(linesContaining("Did not find script 'nowhere/lib'"), 1u);
    // A call on a destroyed object's handle answers nil and names the call and the script, once per call.
    EXPECT_EQ(linesContaining("Error calling 'sceneobject.getName' from Lua: the scene object of this handle no longer "
                              "exists (in 'UsesGone')"),
              3u);
    EXPECT_FALSE(object("Doomed"));

    frames(57);
    EXPECT_NEAR(x("Crate"), 1.0, 0.05) << "the good behaviour on the same object kept moving it";
    EXPECT_TRUE(engine->player().isPlaying());
}

// A copy made during play gets its own behaviours, initialised before the copy is handed to the script.
TEST_F(ScriptPlayFixture, ACloneDuringPlayRunsItsCopiedBehavioursOnceInitialised) {
    const char* cloner = R"(local Cloner = Class.new(Behaviour)
function Cloner:init()
    local original = SceneObject.findByName("Crate")
    local copy = await(original:clone(0, 10, 0))
    local behaviour = copy:getBehaviourByScriptName("Mover")
    print("copy behaviour initialised: " .. tostring(behaviour ~= nil and behaviour:isInitialized()))
end
return Cloner
)";
    play({{"Crate", 0, {{"mv", Value::object({{"speed", 2}})}}}, {"Spawner", 0, {{"cl"}}}},
         {{"mv", "Mover", kMover}, {"cl", "Cloner", cloner}});
    frames(5);
    EXPECT_TRUE(log.contains("[LUA]: copy behaviour initialised: true"));
    EXPECT_EQ(engine->scriptPlayer().entryCount(), 3u);
    EXPECT_EQ(linesContaining("[LUA]: mover ready on Crate"), 2u);
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

// Key records pushed to the player reach the scripts: the pressed state of Keys and the behaviours' listeners,
// which go with their behaviour.
TEST_F(ScriptPlayFixture, KeyRecordsSteerABehaviourAndReachItsListenersUntilItIsDestroyed) {
    const char* steer = R"(local Steer = Class.new(Behaviour)
local Keys = require("engine/keys")
local Events = require("engine/events")
function Steer:init()
    Events.on("keydown", function(event) print("key down: " .. event.code .. " on " .. self.node:getName()) end)
end
function Steer:update(dt)
    if Keys.isPressed(Keys.D) then self.node:translate(dt / 1000, 0, 0) end
end
return Steer
)";
    play({{"Ship", 0, {{"st"}}}, {"Other", 3, {}}}, {{"st", "Steer", steer}});
    frames(10);
    EXPECT_DOUBLE_EQ(x("Ship"), 0) << "no key held yet";

    EXPECT_TRUE(engine->player().pushEvent(Value::object({{"type", "keydown"}, {"code", "KeyD"}})));
    EXPECT_TRUE(log.contains("[LUA]: key down: KeyD on Ship"));
    frames(60);
    EXPECT_NEAR(x("Ship"), 1.0, 0.05) << "one second with D held";
    engine->player().pushEvent(Value::object({{"type", "keyup"}, {"code", "KeyD"}}));
    const double released = x("Ship");
    frames(10);
    EXPECT_DOUBLE_EQ(x("Ship"), released);

    // The ship goes: its listener goes with its behaviour.
    auto ship = object("Ship");
    ship->block()->parent()->removeBlock(ship->block());
    ship.reset();
    engine->player().pushEvent(Value::object({{"type", "keydown"}, {"code", "KeyA"}}));
    EXPECT_FALSE(log.contains("[LUA]: key down: KeyA"));
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

TEST_F(ScriptPlayFixture, AScenesBehavioursStartWhenItIsActivatedDuringPlayAndEndWhenItIsDeactivated) {
    playPackage(projectPackage({{{{"Title", 0, {}}}, true}, {{{"Ship", 0, {{"mv", Value::object({{"speed", 6}})}}}}, false}},
                               {{"mv", "Mover", kMover}}));
    EXPECT_EQ(engine->scriptPlayer().entryCount(), 0u) << "a loaded scene that is not shown runs no behaviour";
    EXPECT_FALSE(log.contains("[LUA]: mover ready on Ship"));

    auto project = std::dynamic_pointer_cast<scene::ProjectItem>(engine->project());
    ASSERT_TRUE(project);
    auto playfield = project->getSceneListEntries().at(1);
    playfield->setFieldValue("Active", Value(true));
    EXPECT_TRUE(log.contains("[LUA]: mover ready on Ship")) << "activation initialises the scene's behaviours at once";
    EXPECT_EQ(engine->scriptPlayer().entryCount(), 1u);
    const double start = x("Ship");
    frames(30);
    EXPECT_NEAR(x("Ship") - start, 3.0, 0.1) << "the scene's behaviours update with the others";

    playfield->setFieldValue("Active", Value(false));
    EXPECT_EQ(linesContaining("[LUA]: mover destroyed after 30 frames"), 1u);
    EXPECT_EQ(engine->scriptPlayer().entryCount(), 0u);

    // Shown again: a fresh behaviour.
    playfield->setFieldValue("Active", Value(true));
    EXPECT_EQ(linesContaining("[LUA]: mover ready on Ship"), 2u);
    runUntilSettled(loop, engine->player().stop());
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

// On its first update: shows the second scene and hides its own, the first.
const char* kStarter = R"(local Project = require("engine/project")
local Starter = Class.new(Behaviour)
function Starter:update()
    if self.done then return end
    self.done = true
    local scenes = Project.getScenes()
    scenes[2]:activate()
    scenes[1]:deactivate()
    print("started; title shown: " .. tostring(scenes[1]:isActive()))
end
function Starter:ondestroy() print("starter gone") end
return Starter
)";

TEST_F(ScriptPlayFixture, ABehaviourCanSwitchToAnotherSceneAndHideItsOwn) {
    playPackage(projectPackage({{{{"Title", 0, {{"st", Value::object()}}}}, true},
                                {{{"Ship", 0, {{"mv", Value::object({{"speed", 6}})}}}}, false}},
                               {{"st", "Starter", kStarter}, {"mv", "Mover", kMover}}));
    frames(1);
    EXPECT_TRUE(log.contains("[LUA]: started; title shown: false"));
    EXPECT_EQ(linesContaining("[LUA]: starter gone"), 1u) << "the hidden scene's behaviour ended within the call";
    EXPECT_TRUE(log.contains("[LUA]: mover ready on Ship"));
    EXPECT_FALSE(object("Title")) << "the title scene left the collection";
    const double start = x("Ship");
    frames(10);
    EXPECT_GT(x("Ship"), start);
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

TEST_F(ScriptPlayFixture, AFailingBehaviourShowsOnTheErrorPanelWithItsLineAndTracebackUntilDismissed) {
    constexpr int kWidth = 480, kHeight = 270;
    surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{kWidth, kHeight, false});
    EngineOptions options = fetching(scenePackage(
        {{"Crate", 0, {{"5c0000000003"}}}},
        {{"5c0000000003", "UpdateFails",
          "local S = Class.new(Behaviour)\nlocal function look(t)\n  return t.missing\nend\n"
          "function S:update()\n  look(nil)\nend\nreturn S\n"}}));
    options.renderView = surface.get();
    engine = std::make_unique<Engine>(options);
    ASSERT_NO_THROW(runUntilSettled(loop, engine->runPackage("game.pkg")));
    Renderer& renderer = *engine->renderer();
    renderer.setErrorOverlayEnabled(true);
    frames(3);

    // One report for the three failures, with the script's line and the traceback through both functions.
    const auto reports = renderer.errorOverlay().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].heading, "Script 'UpdateFails' failed in update()");
    EXPECT_EQ(reports[0].count, 3);
    EXPECT_NE(reports[0].message.find("UpdateFails:3: attempt to index"), std::string::npos) << reports[0].message;
    EXPECT_NE(reports[0].traceback.find("UpdateFails:3:"), std::string::npos) << reports[0].traceback;
    EXPECT_NE(reports[0].traceback.find("UpdateFails:6:"), std::string::npos) << reports[0].traceback;
    // The log has the failure line every time and the traceback once.
    EXPECT_EQ(linesContaining("[LUA]: UpdateFails:update() failed: UpdateFails:3: attempt to index"), 3u);
    EXPECT_EQ(linesContaining("[LUA]: UpdateFails:update() stack traceback:"), 1u);

    // Drawn over the game: a dark red panel with text at the top, the game below.
    auto drawFrame = [&] {
        surface->beginFrame();
        runUntilSettled(loop, renderer.renderFrame());
        return surface->readPixels();
    };
    auto pixel = [](const RgbaImage& image, int x, int y) {
        return &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    };
    auto brightPixels = [&](const RgbaImage& image, int y0, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (pixel(image, x, y)[0] > 200 && pixel(image, x, y)[1] > 120) ++count;
        return count;
    };
    RgbaImage shown = drawFrame();
    const uint8_t* panel = pixel(shown, kWidth - 4, 4);
    EXPECT_GT(panel[0], panel[2] + 10) << "the panel is red";
    EXPECT_GT(brightPixels(shown, 0, 40), 100) << "the heading's text";
    const int lines = int(ErrorOverlay::linesFor(reports[0], 1, kWidth, 1, 100).size());
    EXPECT_GE(lines, 5) << "heading, message, traceback lines and the hint";

    // Esc dismisses it (the key is the panel's); the next frame shows the game alone.
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    EXPECT_TRUE(renderer.handleInputEvent(escape));
    EXPECT_FALSE(renderer.errorOverlay().visible());
    RgbaImage after = drawFrame();
    const uint8_t* corner = pixel(after, kWidth - 4, 4);
    EXPECT_FALSE(corner[0] == panel[0] && corner[1] == panel[1] && corner[2] == panel[2])
        << int(corner[0]) << "," << int(corner[1]) << "," << int(corner[2]) << " panel " << int(panel[0]) << ","
        << int(panel[1]) << "," << int(panel[2]);
}
