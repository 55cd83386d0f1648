// Mesh objects in a played package: the model's clips advance with the frames the renderer draws (by player
// time, frozen while paused) and scripts drive them through SgMesh.

#include "engine/facade/Engine.h"

#include "engine/core/Logger.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/render/scene/Node.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SgMesh.h"
#include "engine/scene/SgPoints.h"
#include "engine/models/MeshItem.h"
#include "engine/render/scene/Points.h"
#include "engine/view/Renderer.h"
#include "tests/content/PackageFixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace korvanix;
using korvanix::testing::bytes;
using korvanix::testing::folderRecord;
using korvanix::testing::itemRecord;

namespace {

// Reads a glTF fixture file whole as bytes. If the file cannot be opened the stream fails at once
// and the vector is empty.
std::vector<uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(KORVANIX_FIXTURES_DIR) + "/gltf/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A package whose root scene "s" holds the mesh object "Crate" showing the Mesh item "m" (BoxAnimated: clip
// "animation_0" turns the outer box, "animation_1" moves the whole model), with `animations` as its Animations
// field and, when `code` is given, the script "scr" attached.
std::vector<uint8_t> meshPackage(const Value& animations, const std::string& code = "",
                                 const std::string& blockType = "Mesh") {
    PackageWriter writer;
    writer.setRoot("s", "Scene", "f0");
    Value attributes = Value::object({{"BackgroundMode", "Color"}});
    // Keys with "#" describe the block itself (usage, type, id). Keys with "->" set the block's
    // fields.
    attributes["Scenegraph[0]#usage"] = "Block";
    attributes["Scenegraph[0]#type"] = blockType;
    attributes["Scenegraph[0]#id"] = "bm0000000001";
    attributes["Scenegraph[0]->Name"] = "Crate";
    // Only a Mesh block gets an Animations field, so the Points package ignores `animations`.
    if (blockType == "Mesh") attributes["Scenegraph[0]->Animations"] = animations;
    Array links{korvanix::testing::link("m", "Scenegraph[0]->Mesh")};
    // With code, the block carries script slot 0, whose item field links to "scr", and the script
    // itself goes into folder f1.
    if (!code.empty()) {
        attributes["Scenegraph[0]#scripts[0]#usage"] = "Script";
        attributes["Scenegraph[0]#scripts[0]#id"] = "a00000000001";
        links.push_back(korvanix::testing::link("scr", "Scenegraph[0]#scripts[0]#item"));
    }
    Value scene = itemRecord("s", "Level", "Scene", "f0", std::move(links));
    scene["attributes"] = attributes;
    writer.addItem(scene);
    Value mesh = itemRecord("m", "Crate model", "Mesh", "f0");
    mesh["mimeType"] = "model/gltf-binary";
    writer.addItem(mesh, fixture("BoxAnimated.glb"));
    if (!code.empty()) {
        Value script = itemRecord("scr", "Animator", "Script", "f1");
        script["mimeType"] = "text/x-lua";
        writer.addItem(script, bytes(code));
    }
    // f0 is the package's top folder (its parent is "outside") and f1 sits inside it.
    writer.addFolder(folderRecord("f0", "Game", "outside"));
    writer.addFolder(folderRecord("f1", "scripts", "f0"));
    return writer.write();
}

// One Animations entry, built the same way for package input and for comparing the field after
// play.
Value record(const std::string& name, double weight, double timeScale, bool clamp = false) {
    return Value::object(
        {{"name", name}, {"weight", weight}, {"timeScale", timeScale}, {"clampWhenFinished", clamp}});
}

struct MeshPlayFixture : ::testing::Test {
    VirtualClock clock;
    EventLoop loop{clock};
    LogCapture log;
    std::unique_ptr<HeadlessSurface> surface; // outlives the engine, whose renderer draws on it
    std::unique_ptr<Engine> engine;

    // A new surface of 64×48 is made before the engine that draws on it. The fetch ignores the
    // name, reports full progress and resolves with the package bytes.
    void play(std::vector<uint8_t> package) {
        surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{64, 48, false});
        EngineOptions options;
        options.fetch = [package](const std::string&, std::function<void(double, double)> progress) {
            progress(double(package.size()), double(package.size()));
            return Promise<std::vector<uint8_t>>::resolved(package);
        };
        options.renderView = surface.get();
        engine = std::make_unique<Engine>(options);
        // A fatal ASSERT here only leaves `play`. Tests then go on, and their own asserts on
        // `crate()` stop them.
        ASSERT_NO_THROW(runUntilSettled(loop, engine->runPackage("game.pkg")));
        ASSERT_TRUE(engine->player().isPlaying());
    }
    // `n` frames of 1/60 s each, drawn by the engine's renderer as the host's loop draws them.
    void frames(int n) {
        // Each frame advances the clock 1/60 s, runs due loop work once, opens a surface frame and
        // waits for the renderer to finish drawing.
        for (int i = 0; i < n; ++i) {
            clock.advance(1000.0 / 60);
            loop.runOnce();
            surface->beginFrame();
            runUntilSettled(loop, engine->renderer()->renderFrame());
        }
    }
    // Looks the object up by name in the main collection. Null if it is missing or not an SgMesh.
    std::shared_ptr<scene::SgMesh> crate() {
        return std::dynamic_pointer_cast<scene::SgMesh>(
            engine->sceneServices().mainCollection().findItemByName("Crate"));
    }
    // Every node's local position and rotation below the object's clone, in tree order.
    std::vector<double> pose() {
        // Seven numbers per node: position x, y, z and quaternion x, y, z, w. Empty when the
        // object has no cloned mesh.
        std::vector<double> out;
        auto mesh = crate();
        if (!mesh || !mesh->clonedMesh()) return out;
        mesh->clonedMesh()->traverse([&](render::Node& node) {
            const auto& p = node.position();
            const auto& q = node.quaternion();
            out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        });
        return out;
    }
    void TearDown() override {
        // On failure the captured log is printed. The engine is reset explicitly so it goes before
        // the surface it draws on.
        if (HasFailure())
            for (const auto& entry : log.entries()) std::printf("  log: %s\n", entry.message.c_str());
        engine.reset();
    }
};

TEST_F(MeshPlayFixture, ClipsAdvanceWithTheDrawnFramesAndHoldWhilePaused) {
    // animation_0 plays at weight 1 and time scale 1. animation_1 has weight 0 and time scale 0,
    // so its time never moves.
    play(meshPackage(Value::array({record("animation_0", 1, 1), record("animation_1", 0, 0)})));
    auto mesh = crate();
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->isAnimated());
    // One drawn frame first, so the baseline pose and time are taken after rendering has begun.
    frames(1);
    const std::vector<double> start = pose();
    ASSERT_FALSE(start.empty());
    const double startTime = mesh->animations()->getAnimations()[0]->time;

    // The clip turns the outer box from 1.25 s on.
    frames(90);
    const std::vector<double> moved = pose();
    EXPECT_NE(moved, start) << "the playing clip turns the box";
    const double time = mesh->animations()->getAnimations()[0]->time;
    // Ninety frames of 1/60 s add 1.5 s to the clip's time.
    EXPECT_NEAR(time - startTime, 90.0 / 60, 1e-6) << "one frame of player time per drawn frame";
    EXPECT_EQ(mesh->animations()->getAnimations()[1]->time, 0) << "a frozen clip stays at its start";

    // While paused, ten drawn frames leave the clip's time and the pose unchanged.
    engine->player().pause();
    frames(10);
    EXPECT_EQ(pose(), moved) << "paused: the pose holds";
    EXPECT_NEAR(mesh->animations()->getAnimations()[0]->time, time, 1e-9);

    engine->player().resume();
    frames(5);
    EXPECT_NE(pose(), moved);
    // After resuming, five frames add 5/60 s. The ten paused frames are not added, which would
    // give 15/60.
    EXPECT_NEAR(mesh->animations()->getAnimations()[0]->time, time + 5.0 / 60, 1e-6)
        << "the paused stretch is not made up";
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

// The script's init probes the SgMesh API, including its error paths: an unknown clip "Walk", a
// time of 1.5 outside 0 to 1, and a non-numeric weight. It then starts a weight blend on
// animation_1. update waits until that weight reaches 1, then sets animation_0 to half its
// duration, stops it and unclamps animation_1.
const char* kAnimator = R"(local Animator = Class.new(Behaviour)

function Animator:init()
    local mesh = self.node
    print("class " .. mesh._type)
    print(string.format("duration %.2f", mesh:getAnimationDuration("animation_0")))
    print("before " .. mesh:getAnimationWeight("animation_0") .. " " .. mesh:getAnimationTimeScale("animation_0"))
    mesh:playAnimation("animation_0")
    print("playing " .. mesh:getAnimationWeight("animation_0") .. " " .. mesh:getAnimationTimeScale("animation_0"))
    print("unknown " .. tostring(mesh:getAnimationWeight("Walk")) .. " " .. tostring(mesh:getAnimationDuration("Walk")))
    mesh:stopAnimation("Walk")
    mesh:setAnimationTime("animation_0", 1.5)
    mesh:setAnimationWeight("animation_1", "heavy")
    mesh:setAnimationWeight("animation_1", 1, 2, 0)
    mesh:setAnimationTimeScale("animation_1", 2)
    mesh:clampAnimation("animation_1")
    local records = mesh.animations
    print("field " .. #records .. " " .. records[1].name .. " " .. records[1].weight .. " " .. records[2].timeScale
        .. " " .. tostring(records[2].clampWhenFinished))
    print("entry '" .. mesh:getMeshCollectionEntry() .. "'")
end

function Animator:update()
    if self.reported then return end
    local weight = self.node:getAnimationWeight("animation_1")
    if weight >= 1 then
        self.reported = true
        print("blended")
        self.node:setAnimationTime("animation_0", 0.5)
        self.node:stopAnimation("animation_0")
        self.node:unclampAnimation("animation_1")
    end
end

return Animator
)";

TEST_F(MeshPlayFixture, ScriptsPlayBlendAndStopClipsAndTheFieldMirrorsThem) {
    play(meshPackage(Value::array(), kAnimator));
    auto mesh = crate();
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->isAnimated());
    MeshAnimations& animations = *mesh->animations();
    EXPECT_TRUE(log.contains("class SgMesh"));
    // The expected line is formatted with the same two decimals as the script's "%.2f".
    EXPECT_TRUE(log.contains(fmt::format("duration {:.2f}", *animations.getAnimationDuration("animation_0"))));
    EXPECT_TRUE(log.contains("before 0 0"));
    EXPECT_TRUE(log.contains("playing 1 1"));
    EXPECT_TRUE(log.contains("unknown nil nil"));
    EXPECT_TRUE(log.contains("Could not find animation: Walk"));
    EXPECT_TRUE(log.contains("Animation time must be between 0 and 1!"));
    EXPECT_TRUE(log.contains("Target weight is not a number: heavy"));
    EXPECT_TRUE(log.contains("field 2 animation_0 1 2 true"));
    EXPECT_TRUE(log.contains("entry ''"));

    // The weight blend runs on the wall clock: two seconds of frames bring it to its target.
    EXPECT_EQ(animations.activeTweens().size(), 1u);
    // 60 frames are one second, half the blend: the weight is past 0.3 but not yet 1. 65 more
    // frames (about 2.08 s in all) complete it.
    frames(60);
    EXPECT_FALSE(log.contains("blended"));
    EXPECT_GT(*animations.getAnimationWeight("animation_1"), 0.3);
    frames(65);
    EXPECT_TRUE(log.contains("blended"));
    EXPECT_TRUE(animations.activeTweens().empty());
    const Value field = mesh->getFieldValue("Animations");
    ASSERT_EQ(field.size(), 2u);
    // The field mirrors the final state: animation_0 stopped at weight 0 and scale 0, and
    // animation_1 at weight 1 and scale 2 with clamping removed.
    EXPECT_EQ(field.at(0), record("animation_0", 0, 0));
    EXPECT_EQ(field.at(1), record("animation_1", 1, 2, false));
    EXPECT_NEAR(animations.getAnimations()[0]->time, 0.5 * *animations.getAnimationDuration("animation_0"), 1e-9)
        << "stopped where the script put it";

    // Stopping the player rewinds every clip to its first frame.
    runUntilSettled(loop, engine->player().stop());
    auto stopped = crate();
    ASSERT_NE(stopped, nullptr);
    ASSERT_TRUE(stopped->isAnimated());
    for (const auto* action : stopped->animations()->getAnimations()) EXPECT_EQ(action->time, 0);
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

TEST_F(MeshPlayFixture, PointsObjectsShowTheModelAsAPointCloud) {
    // A Points block with a probe script. The Animations value is not written, since only Mesh
    // blocks get that field.
    play(meshPackage(Value(), R"(local Probe = Class.new(Behaviour)
function Probe:init() print("class " .. self.node._type .. " " .. self.node:getType()) end
return Probe
)",
                     "Points"));
    auto object = std::dynamic_pointer_cast<scene::SgPoints>(
        engine->sceneServices().mainCollection().findItemByName("Crate"));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(log.contains("class SgPoints SgPoints"));
    auto item = std::dynamic_pointer_cast<models::MeshItem>(object->getItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getType(), "Points");
    ASSERT_NE(object->points(), nullptr);
    // The points node is the object's shown object and hangs directly under its container.
    EXPECT_EQ(object->getObject(), object->points());
    EXPECT_EQ(object->points()->parent(), object->getContainer().get());

    // Every mesh of the model is a points node in the item's tree and in the object's copy, sharing geometry.
    auto pointNodes = [](render::Node& root) {
        std::vector<render::Points*> out;
        int meshes = 0;
        root.traverse([&](render::Node& node) {
            if (node.isPoints()) out.push_back(static_cast<render::Points*>(&node));
            else if (node.isMesh()) ++meshes;
        });
        EXPECT_EQ(meshes, 0);
        return out;
    };
    const auto own = pointNodes(*object->points());
    const auto shown = pointNodes(*item->mesh());
    ASSERT_EQ(own.size(), 2u);
    ASSERT_EQ(shown.size(), 2u);
    // The object's nodes are distinct from the item's, yet they share geometry and, with no linked
    // material, the model's own material.
    EXPECT_NE(own[0], shown[0]);
    EXPECT_EQ(own[0]->geometry(), shown[0]->geometry());
    EXPECT_EQ(own[0]->material(), shown[0]->material()) << "without a linked material the model's own";

    // Replacing the material with none gives every point the points material; the object's copy follows.
    item->reloadMaterial(nullptr);
    const auto rebuilt = pointNodes(*object->points());
    ASSERT_EQ(rebuilt.size(), 2u);
    ASSERT_NE(rebuilt[0]->material(), nullptr);
    EXPECT_EQ(rebuilt[0]->material()->type(), "PointsMaterial");
    EXPECT_TRUE(rebuilt[0]->material()->vertexColors);
    // Two more drawn frames must log no errors with the rebuilt material.
    frames(2);
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

} // namespace
