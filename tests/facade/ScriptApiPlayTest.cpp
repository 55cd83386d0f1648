// The engine-backed script modules in a played project: variables (conversions, "variableChanged" events, values
// restored at stop), the scene list through Project and SceneEntry, and the game's own persistent storage.

#include "engine/facade/Engine.h"

#include "engine/core/Logger.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SgItem.h"
#include "tests/content/PackageFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>

#include <stdlib.h>

using namespace korvanix;
using korvanix::testing::bytes;
using korvanix::testing::folderRecord;
using korvanix::testing::itemRecord;

namespace {

// A scene of one box at (x, 0, 0), optionally carrying the script "scr".
Value sceneRecord(const std::string& id, const std::string& name, const std::string& boxName, bool withScript,
                  double x = 0) {
    // Attributes are flat paths: "Scenegraph[0]#..." keys describe the first block itself (usage,
    // type, id), and "Scenegraph[0]->..." keys set that block's fields.
    Value attributes = Value::object({{"BackgroundMode", "Color"}});
    Array links;
    attributes["Scenegraph[0]#usage"] = "Block";
    attributes["Scenegraph[0]#type"] = "Box";
    // The block id joins "b", the scene id and ten zeros, e.g. "bt0000000000" for Title and
    // "bpf0000000000" for Playfield, so the two boxes never share an id.
    attributes["Scenegraph[0]#id"] = "b" + id + "0000000000";
    attributes["Scenegraph[0]->Name"] = boxName;
    attributes["Scenegraph[0]->PhysicsEnabled"] = true;
    attributes["Scenegraph[0]->Mass"] = 0;
    // A position of (x, 0, 0) with an identity rotation quaternion and unit scale; Playfield
    // passes x = 100, Title keeps 0.
    attributes["Scenegraph[0]->Transform"] =
        Value::object({{"position", Value::object({{"x", x}, {"y", 0}, {"z", 0}})},
                       {"rotation", Value::object({{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}})},
                       {"scale", Value::object({{"x", 1}, {"y", 1}, {"z", 1}})}});
    if (withScript) {
        attributes["Scenegraph[0]#scripts[0]#usage"] = "Script";
        attributes["Scenegraph[0]#scripts[0]#id"] = "a00000000001";
        // The link fills the attachment's "#item" path with the item "scr", the Lua Script added
        // further down, so the box runs that script's behaviour.
        links.push_back(korvanix::testing::link("scr", "Scenegraph[0]#scripts[0]#item"));
    }
    Value scene = itemRecord(id, name, "Scene", "f0", std::move(links));
    scene["attributes"] = attributes;
    return scene;
}

// The project "0123456789abcdef01234567": the scene list Title (shown, primary) and Playfield (loaded, hidden), the
// variable set "Global" (Score: Integer 3, Name: String "Ada"), the material "/resources/Steel"; the script on
// Title's box. Both boxes are static physics bodies.
std::vector<uint8_t> projectPackage(const std::string& code) {
    // The same id names the folder the game's storage is written under, which the first test
    // checks after the second run.
    const std::string projectId = "0123456789abcdef01234567";
    PackageWriter writer;
    writer.setRoot(projectId, "Project", "f0");
    Value project = itemRecord(projectId, "Game", "Project", "f0",
                               {korvanix::testing::link("t", "Scenes[0]->Scene"), korvanix::testing::link("pf", "Scenes[1]->Scene"),
                                korvanix::testing::link("vs", "VariableSets[0]->VariableSet")});
    // Scenes[1] is loaded but not active, so the script first sees Playfield as "loaded true
    // active false" and must activate it to show "Ground".
    project["attributes"] = Value::object({{"Scenes[0]->Load", true},
                                           {"Scenes[0]->Active", true},
                                           {"Scenes[0]->Primary", true},
                                           {"Scenes[1]->Load", true},
                                           {"Scenes[1]->Active", false},
                                           {"VariableSets[0]->Name", "Global"},
                                           {"PhysicsEnabled", true}});
    writer.addItem(project);
    writer.addItem(sceneRecord("t", "Title", "Starter", true));
    writer.addItem(sceneRecord("pf", "Playfield", "Ground", false, 100));
    Value set = itemRecord("vs", "Vars", "Variable Set", "f0");
    // Score starts as Integer 3 and Name as String "Ada"; the script's conversions and its failed
    // add on Name rely on these two types.
    set["attributes"] = Value::object({{"Variables[0]->Name", "Score"},
                                       {"Variables[0]->Type", "Integer"},
                                       {"Variables[0]->IntegerValue", 3},
                                       {"Variables[1]->Name", "Name"},
                                       {"Variables[1]->Type", "String"},
                                       {"Variables[1]->StringValue", "Ada"}});
    writer.addItem(set);
    // Folder f2 is named "resources" and the item "Steel", so scripts load it as
    // "/resources/Steel"; its opacity 0.75 is what the probe script prints first.
    Value material = itemRecord("mat", "Steel", "Material", "f2");
    material["attributes"] = Value::object({{"Opacity", 0.75}});
    writer.addItem(material);
    Value script = itemRecord("scr", "Starter", "Script", "f1");
    script["mimeType"] = "text/x-lua";
    // The script item carries `code` as its content bytes, so each test supplies its own Lua for
    // the same "Starter" attachment.
    writer.addItem(script, bytes(code));
    // "outside" is the parent of the top folder; f1 and f2 sit inside f0.
    writer.addFolder(folderRecord("f0", "Game", "outside"));
    writer.addFolder(folderRecord("f1", "scripts", "f0"));
    writer.addFolder(folderRecord("f2", "resources", "f0"));
    return writer.write();
}

// Assigning 12.7 to the Integer Score raises an event with 12.7 but stores 12; adding 1 gives 13.
// Adding to the String Name logs an error and returns "Ada" unchanged. "runs" starts as nil, so
// the first play stores 1 and the next one 2.
const char* kStarter = R"(local Starter = Class.new(Behaviour)

function Starter:init()
    local Variables = require("engine/variables")
    local Project = require("engine/project")
    local Storage = require("engine/storage")
    local Events = require("engine/events")
    Events.on("variableChanged", function(e)
        print("changed " .. e.set .. "#" .. e.name .. " = " .. tostring(e.value))
    end)
    print("score at start " .. Variables.Global.Score)
    Variables.Global.Score = 12.7
    print("score " .. Variables.get("Global", "Score"))
    print("added " .. Variables:add("Global", "Score", 1))
    print("name added " .. Variables.add("Global", "Name", 1))
    print("unknown " .. tostring(Variables.get("Global", "Nope")))

    local names = {}
    for _, entry in ipairs(Project.getScenes()) do names[#names + 1] = entry._type end
    print("scene entries " .. table.concat(names, ","))
    local playfield = Project.getSceneByName("Playfield")
    print("playfield loaded " .. tostring(playfield:isLoaded()) .. " active " .. tostring(playfield:isActive()))
    playfield:activate()
    print("playfield active " .. tostring(playfield:isActive()))
    print("missing " .. tostring(Project:getSceneByName("Nowhere")))
    print("gravity " .. tostring(Project.getGravity()))

    local runs = (await(Storage.get("runs")) or 0) + 1
    Storage.set("runs", runs)
    print("run " .. runs .. " saved " .. tostring(await(Storage.get("runs"))))
end

return Starter
)";

// The virtual clock drives the event loop, so promises and frames advance only when a test steps
// them; the log capture collects both Lua prints and engine messages.
struct ScriptApiPlayFixture : ::testing::Test {
    VirtualClock clock;
    EventLoop loop{clock};
    LogCapture log;
    std::filesystem::path storageRoot;

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvanix-scriptapi-play-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX with a unique suffix and creates the directory, so
        // each test gets its own empty storage.
        storageRoot = mkdtemp(pattern.data());
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& entry : log.entries()) std::printf("  log: %s\n", entry.message.c_str());
        // Deleting the storage directory keeps one test's stored "runs" from reaching another
        // test.
        std::filesystem::remove_all(storageRoot);
    }
    std::unique_ptr<Engine> play(const std::string& code) {
        EngineOptions options;
        const std::vector<uint8_t> package = projectPackage(code);
        // The fetch ignores the requested path, reports full progress at once and resolves right
        // away with the same bytes, so "game.pkg" always loads this package.
        options.fetch = [package](const std::string&, std::function<void(double, double)> progress) {
            progress(double(package.size()), double(package.size()));
            return Promise<std::vector<uint8_t>>::resolved(package);
        };
        // Both plays within one test share this root; that sharing is what lets the second run
        // read what the first stored.
        options.storageRoot = storageRoot;
        auto engine = std::make_unique<Engine>(options);
        Promise<void> run = engine->runPackage("game.pkg");
        // The loop is run until the start promise settles, so every script init, including its
        // awaited storage calls, has finished when play returns.
        runUntilSettled(loop, run);
        return engine;
    }
    bool shown(Engine& engine, const std::string& objectName) {
        // Looks in the active collection, where objects of shown scenes appear.
        return engine.sceneServices().activeCollection().findItemByName(objectName) != nullptr;
    }
};

} // namespace

TEST_F(ScriptApiPlayFixture, VariablesScenesAndStorageReachTheGame) {
    auto engine = play(kStarter);
    ASSERT_TRUE(engine->player().isPlaying());
    // Lines with "[LUA]: " are the script's prints and the others are engine messages; only
    // presence is checked, not order.
    for (const char* line : {"[LUA]: score at start 3", "[LUA]: changed Global#Score = 12.7", "[LUA]: score 12",
                             "[LUA]: changed Global#Score = 13", "[LUA]: added 13", "[LUA]: name added Ada",
                             "Variable Global#Name cannot be added to. It has type String",
                             "Variable not found: Global#Nope", "[LUA]: unknown nil",
                             "[LUA]: scene entries SceneEntry,SceneEntry", "[LUA]: playfield loaded true active false",
                             "[LUA]: playfield active true", "[LUA]: missing nil", "[LUA]: gravity [0,-9.81,0]",
                             "[LUA]: run 1 saved 1"}) {
        EXPECT_TRUE(log.contains(line)) << line;
    }
    EXPECT_TRUE(shown(*engine, "Ground")) << "activating the entry showed the Playfield scene";
    EXPECT_TRUE(shown(*engine, "Starter"));

    // Stop: every variable is back at its initial value.
    runUntilSettled(loop, engine->player().stop());
    // Score was 13 when play ended; after stop it must read 3 again.
    ASSERT_NE(engine->variables().get("Global", "Score"), nullptr);
    EXPECT_EQ(engine->variables().get("Global", "Score")->value, Value(3));
    // The first engine is destroyed before the second play starts on the same storage root.
    engine.reset();

    // The next run of the same game finds what the first stored.
    log.clear();
    engine = play(kStarter);
    EXPECT_TRUE(log.contains("[LUA]: run 2 saved 2"));
    // The store sits under the project id's folder inside the storage root.
    EXPECT_TRUE(std::filesystem::exists(storageRoot / "0123456789abcdef01234567" / "item_root.sqlite3"));
}

TEST_F(ScriptApiPlayFixture, ScriptsCreateObjectsAndUseCameras) {
    auto engine = play(R"(local Maker = Class.new(Behaviour)

function Maker:init()
    local SgBox = require("engine/sceneobjects/sgbox")
    local SgCamera = require("engine/sceneobjects/sgcamera")
    local Transform = require("engine/math/transform")
    local Vector3 = require("engine/math/vector3")
    local box = await(SgBox:create({ name = "Made", size = Vector3.new(2, 3, 4), layers = { 3 },
        transform = Transform.new(Vector3.new(5, 0, 0)) }))
    print("made " .. box._type .. " " .. box:getName() .. " size " .. tostring(box.size) .. " layers " ..
        table.concat(box:getLayers(), ",") .. " at " .. tostring(box:getTransform().position))
    local child = await(SgBox.create({ name = "Child" }, box))
    print("child of " .. child:getParent():getName())

    local camera = await(SgCamera.create({ name = "Eye", transform = Transform.new(Vector3.new(0, 0, 10)) }))
    camera.mode = SgCamera.CameraMode.LookAt
    camera:lookAt(0, 0, 0)
    local ndc = camera:projectPointToNDC(0, 0, 0)
    print(string.format("centre %.3f %.3f", ndc.x, ndc.y))
    local ray = camera:screenPointToRay(50, 50, 100, 100)
    print(string.format("ray %.3f %.3f %.3f from z %.1f", ray.direction.x, ray.direction.y, ray.direction.z,
        ray.origin.z))
    local view = camera:getViewMatrix()
    print("view " .. view._type .. " " .. view:rows() .. "x" .. view:columns() .. " z " .. view[4][3])
    camera:activate()
end

return Maker
)");
    // The camera sits at z = 10 looking at the origin, so the origin projects to the NDC centre,
    // the ray through the middle of a 100 by 100 screen points along -z, and the view matrix
    // carries a z translation of -10.
    for (const char* line : {"[LUA]: made SgBox Made size [2,3,4] layers 3 at [5,0,0]", "[LUA]: child of Made",
                             "[LUA]: centre 0.000 0.000", "[LUA]: ray 0.000 0.000 -1.000 from z 10.0",
                             "[LUA]: view Matrix 4x4 z -10" /* the engine's elements column by column, read row by row */}) {
        EXPECT_TRUE(log.contains(line)) << line;
    }
    // Objects made by a script are looked up in the main collection.
    auto made = engine->sceneServices().mainCollection().findItemByName("Made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getFieldValue("Layers"), Value::array({2})) << "scripts count layers from 1";
    // Beyond the printed lines, the test requires that no error was logged while creating objects
    // and using the camera.
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

TEST_F(ScriptApiPlayFixture, ScriptsLoadItemsAndQueryPhysics) {
    auto engine = play(R"(local Probe = Class.new(Behaviour)

function Probe:init()
    local Loader = require("engine/loader")
    local steel = await(Loader.loadMaterial("/resources/Steel"))
    print("loaded " .. steel._type .. " " .. steel:getName() .. " opacity " .. steel:getOpacity())
    steel:setOpacity(0.5)
    steel.transparent = true
    print("now " .. steel.opacity .. " " .. tostring(steel:getTransparent()) .. " " .. steel:getMaterialType())
    self.node:setMaterial(steel)
    print("material " .. self.node:getMaterial():getName() .. " " .. tostring(self.node:getMaterial() == steel))
    print("member " .. tostring(self.node.material == steel) .. " " .. self.node:get("material")._type)
    print("as image " .. tostring(await(Loader:loadImage("/resources/Steel"))))
    print("missing " .. tostring(await(Loader.loadMaterial("/resources/Nope"))))
    local Renderer = require("engine/renderer")
    print("view " .. Renderer.getWidth() .. "x" .. Renderer.getHeight())
end

function Probe:update()
    if self.hit then return end
    local Physics = require("engine/physics")
    local Vector3 = require("engine/math/vector3")
    Physics.raycast(Vector3.new(0, 10, 0), Vector3.new(0, -10, 0)):next(function(hit)
        if self.hit or not hit.hit then return end
        self.hit = true
        print(string.format("ray hit %s at %.2f", hit.object:getName(), hit.point.y))
    end)
    Physics.raycastMany({ Vector3.new(0, 10, 0), Vector3.new(50, 10, 0) }, { Vector3.new(0, -10, 0),
        Vector3.new(50, -10, 0) }):next(function(hits)
        if not self.many then
            self.many = true
            print("many " .. #hits .. " second " .. tostring(hits[2].hit))
        end
    end)
end

return Probe
)");
    // Frames until both answers came back from the physics thread (which starts on its own time: up to 5 s).
    for (int i = 0; i < 5000 && !(log.contains("[LUA]: ray hit") && log.contains("[LUA]: many")); ++i) {
        // Each pass is one frame of 1/60 s of virtual time, stepped in the same order as the
        // fixture's frame loop elsewhere.
        clock.advance(1000.0 / 60);
        engine->player().updateTimes();
        engine->player().update();
        loop.runOnce();
        // Physics answers depend on real time rather than the virtual clock, so the
        // one-millisecond sleep is what turns the 5000-pass cap into about five seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // "view 0x0" holds because these options give the engine no render view. The downward ray at x
    // = 0 meets Title's box "Starter" at y = 0.50; the second ray of raycastMany, at x = 50,
    // misses both boxes because Ground sits at x = 100.
    for (const char* line : {"[LUA]: loaded Material Steel opacity 0.75", "[LUA]: now 0.5 true Physical",
                             "[LUA]: material Steel true", "[LUA]: member true Material",
                             "Item has not the expected type 'Image' but is of type 'Material': /resources/Steel",
                             "[LUA]: as image nil", "Item was not found: /resources/Nope", "[LUA]: missing nil",
                             "[LUA]: view 0x0", "[LUA]: ray hit Starter at 0.50", "[LUA]: many 2 second false"}) {
        EXPECT_TRUE(log.contains(line)) << line;
    }
}
