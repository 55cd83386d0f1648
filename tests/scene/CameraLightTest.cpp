// Camera and light objects: projections and their fallbacks, cull modes, look-at under rotated parents, the
// engine's camera list, each light type with its colours and shadow settings, and light targets.

#include "engine/render/scene/Lights.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/RenderTarget.h"
#include "engine/scene/SgCamera.h"
#include "engine/scene/SgLightsource.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvanix::scene {
namespace {

using korvanix::testing::modelRecord;
using testing::TreeWriter;
using Fixture = testing::SceneFixture;

// Looks an item up by name in the loaded item's scene graph and downcasts it; the result is null
// when the item found is not a T, so `ASSERT_TRUE(find<...>)` also checks the item's kind.
template <class T>
std::shared_ptr<T> find(const std::shared_ptr<PrefabItem>& item, const std::string& name) {
    return std::dynamic_pointer_cast<T>(item->getSceneGraph()->findItemByName(name));
}

// Compares each axis on its own against an absolute tolerance, so a failure names the axis that
// drifted; the default 1e-9 suits values that should come out exact.
void expectNear(const Vec3& actual, const Vec3& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Zero field of view, near and far planes fall back to 60, 0.01 and 1000; the aspect is 4/3 though
// the block gives none.
TEST(SgCamera, ProjectionsWithZeroFallbacksAndCullModes) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Camera", "ca0000000001",
               {{"Name", "Zeroes"}, {"FieldOfView", 0}, {"NearPlane", 0}, {"FarPlane", 0}, {"Cullmode", Value(Array{2})}})
        .block("[1]", "Camera", "ca0000000002",
               {{"Name", "Flat"}, {"Type", "Orthographic"}, {"Left", -4}, {"Right", 4}, {"Top", 3}, {"Bottom", -3},
                {"NearPlane", 2}, {"FarPlane", 50}})
        .block("[2]", "Box", "ca0000000003", {{"Name", "Only2"}, {"Layers", Value(Array{2})}})
        .block("[3]", "Box", "ca0000000004", {{"Name", "Both"}, {"Layers", Value(Array{0, 2})}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto item = f.load("s1");
    auto zeroes = find<SgCamera>(item, "Zeroes");
    // No Type is given for this block, so its camera must come out as a perspective camera; the
    // raw pointer is kept to check later that edits change this same object.
    auto* perspective = dynamic_cast<render::PerspectiveCamera*>(zeroes->camera().get());
    ASSERT_TRUE(perspective);
    EXPECT_EQ(perspective->fov(), 60);
    EXPECT_EQ(perspective->nearPlane(), 0.01);
    EXPECT_EQ(perspective->farPlane(), 1000);
    EXPECT_EQ(perspective->aspect(), 4.0 / 3.0);

    auto* ortho = dynamic_cast<render::OrthographicCamera*>(find<SgCamera>(item, "Flat")->camera().get());
    ASSERT_TRUE(ortho);
    EXPECT_EQ((std::vector<double>{ortho->left(), ortho->right(), ortho->top(), ortho->bottom(), ortho->nearPlane(),
                                   ortho->farPlane()}),
              (std::vector<double>{-4, 4, 3, -3, 2, 50}));

    // Cull mode [2]: the camera sees what shares any other layer with it.
    const auto& cameraLayers = zeroes->camera()->layers();
    // Only2 sits on layer 2 alone, which cull mode [2] takes away, so it shares nothing; Both also
    // has layer 0, so it is seen.
    EXPECT_FALSE(cameraLayers.test(item->getSceneGraph()->findItemByName("Only2")->getObject()->layers()));
    EXPECT_TRUE(cameraLayers.test(item->getSceneGraph()->findItemByName("Both")->getObject()->layers()));
    // An empty cull mode gives a mask with all 32 bits set, so the camera sees every layer.
    zeroes->setFieldValue("Cullmode", Value(Array{}));
    EXPECT_EQ(zeroes->camera()->layers().mask(), 0xffffffffu);

    // Perspective settings change in place.
    zeroes->setFieldValue("FieldOfView", 35);
    // The pointer taken earlier shows the new angle, so the field edit changed the existing camera
    // rather than building a new one.
    EXPECT_EQ(perspective->fov(), 35);
    zeroes->setFieldValue("Type", "Orthographic");
    // A change of Type only takes effect once the engine settles; the camera is rebuilt, so the
    // old perspective pointer must not be used after this.
    f.engine.settle();
    EXPECT_TRUE(zeroes->camera()->isOrthographic());
}

// The camera hangs under a rotated group, so its LookAt point has to be reached in world space,
// not in the parent's frame.
TEST(SgCamera, LookAtHoldsInWorldSpaceUnderARotatedParent) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Group", "cb0000000001", {{"Name", "Rig"}, {"Transform", testing::eulerTransform(0, 0, 0, 0, 90, 30)}})
        .block("[0][0]", "Camera", "cb0000000002",
               {{"Name", "Eye"}, {"Mode", "Look at"}, {"Transform", testing::position(0, 0, 5)},
                {"LookAt", Value::object({{"x", 0}, {"y", 3}, {"z", 0}})}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto item = f.load("s1");
    auto eye = find<SgCamera>(item, "Eye");
    // Refreshes the camera's world matrix together with its parents first, then compares the world
    // view direction with the unit vector from the camera's world position to the target.
    auto looksAt = [&](const Vec3& target) {
        eye->camera()->updateWorldMatrix(true, false);
        const Vec3 from = render::matrixPosition(eye->camera()->matrixWorld());
        expectNear(eye->camera()->getWorldDirection(), render::normalized(target - from), 1e-9);
    };
    looksAt(Vec3(0, 3, 0));
    // Editing LookAt re-aims the camera at once, before any update.
    eye->setFieldValue("LookAt", Value::object({{"x", -2}, {"y", 0}, {"z", 1}}));
    looksAt(Vec3(-2, 0, 1));
    // Every update keeps aiming after the parent turns.
    item->getSceneGraph()->findItemByName("Rig")->setFieldValue("Transform", testing::eulerTransform(1, 0, 0, 45, 0, 0));
    // One update after the parent turns is enough to aim at the same world point again.
    eye->update(16);
    looksAt(Vec3(-2, 0, 1));
}

TEST(SgCamera, ActiveCamerasJoinTheEngineListOnceWhenCreated) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Camera", "cc0000000001", {{"Name", "On"}})
        .block("[1]", "Camera", "cc0000000002", {{"Name", "Off"}, {"Active", false}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto item = f.load("s1");
    auto on = find<SgCamera>(item, "On");
    auto off = find<SgCamera>(item, "Off");
    // A reference to the live list: the checks below see later changes without asking again.
    const auto& cameras = f.engine.services.cameras();
    // Only the camera created active joins; Off stays out.
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0], on->camera());
    // Toggling Active after creation neither adds Off nor removes On, since the list is filled
    // only when a camera is created.
    off->setFieldValue("Active", true);
    on->setFieldValue("Active", false);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0], on->camera());
    // Destroying the object is what takes its camera off the list.
    on->destroyAndRemove();
    EXPECT_TRUE(f.engine.services.cameras().empty());
}

double srgbToLinear(double c) { return c < 0.04045 ? c * 0.0773993808 : std::pow(c * 0.9478672986 + 0.0521327014, 2.4); }

TEST(SgLightsource, EveryTypeWithLinearColoursAndItsOwnSettings) {
    // Channels run 0 to 255 and are divided by 255 before linearising; the alpha of 10 plays no
    // part in the expected colours.
    const Value orange = Value::object({{"r", 255}, {"g", 128}, {"b", 0}, {"a", 10}});
    const Value blue = Value::object({{"r", 0}, {"g", 0}, {"b", 64}, {"a", 255}});
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Lightsource", "da0000000001",
               {{"Name", "Point"}, {"Type", "Point"}, {"Color", orange}, {"Intensity", 3}, {"Distance", 20}, {"Decay", 1.5}})
        .block("[1]", "Lightsource", "da0000000002", {{"Name", "Directional"}, {"Type", "Directional"}, {"Color", orange}})
        .block("[2]", "Lightsource", "da0000000003", {{"Name", "Ambient"}, {"Type", "Ambient"}, {"Intensity", 0.5}})
        .block("[3]", "Lightsource", "da0000000004",
               {{"Name", "Hemisphere"}, {"Type", "Hemisphere"}, {"Color", orange}, {"GroundColor", blue}})
        .block("[4]", "Lightsource", "da0000000005",
               {{"Name", "Spot"}, {"Type", "Spot"}, {"Angle", 0.3}, {"Penumbra", 0.2}, {"Distance", 7}, {"Decay", 1}})
        .block("[5]", "Lightsource", "da0000000006", {{"Name", "Laser"}, {"Type", "Laser"}})
        .block("[6]", "Box", "da0000000007", {{"Name", "After"}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto item = f.load("s1");
    // 255 and 0 map to exactly 1 and 0, so only the green channel is bent by the curve.
    const Vec3 orangeLinear(1, srgbToLinear(128 / 255.0), 0);

    auto point = std::dynamic_pointer_cast<render::PointLight>(find<SgLightsource>(item, "Point")->light());
    ASSERT_TRUE(point);
    expectNear(point->color(), orangeLinear, 1e-12);
    EXPECT_EQ(point->intensity(), 3);
    EXPECT_EQ(point->distance(), 20);
    EXPECT_EQ(point->decay(), 1.5);
    // With no Transform given, the light stays at the origin.
    EXPECT_EQ(point->position(), Vec3(0.0));

    auto directional = find<SgLightsource>(item, "Directional")->light();
    EXPECT_EQ(directional->type(), render::LightType::Directional);
    EXPECT_EQ(directional->intensity(), 10); // the schema default
    auto ambient = find<SgLightsource>(item, "Ambient")->light();
    EXPECT_EQ(ambient->type(), render::LightType::Ambient);
    // Ambient gets no Color, so it is pure white.
    EXPECT_EQ(ambient->color(), Vec3(1.0));
    auto hemi = std::dynamic_pointer_cast<render::HemisphereLight>(find<SgLightsource>(item, "Hemisphere")->light());
    ASSERT_TRUE(hemi);
    // The ground colour goes through the same linearising as the main colour: 64/255 becomes about
    // 0.052.
    expectNear(hemi->groundColor(), Vec3(0, 0, srgbToLinear(64 / 255.0)), 1e-12);
    auto spot = std::dynamic_pointer_cast<render::SpotLight>(find<SgLightsource>(item, "Spot")->light());
    ASSERT_TRUE(spot);
    EXPECT_EQ((std::vector<double>{spot->angle(), spot->penumbra(), spot->distance(), spot->decay()}),
              (std::vector<double>{0.3, 0.2, 7, 1}));

    // An unknown type leaves that object without a light; the scene goes on.
    EXPECT_TRUE(f.log.contains("Invalid lightsource type: Laser"));
    // The Laser object still exists, it only has no light.
    ASSERT_TRUE(find<SgLightsource>(item, "Laser"));
    EXPECT_EQ(find<SgLightsource>(item, "Laser")->light(), nullptr);
    EXPECT_TRUE(item->getSceneGraph()->findItemByName("After"));
    // The bad type does not stop loading: the next block is built and the item finishes.
    EXPECT_EQ(item->state(), ItemState::Finished);

    // Later edits reach the light; a type change rebuilds it.
    auto pointObject = find<SgLightsource>(item, "Point");
    // Intensity and colour edits change the light already held in `point`.
    pointObject->setFieldValue("Intensity", 8);
    pointObject->setFieldValue("Color", Value::object({{"r", 0}, {"g", 255}, {"b", 0}}));
    EXPECT_EQ(point->intensity(), 8);
    EXPECT_EQ(point->color(), Vec3(0, 1, 0));
    pointObject->setFieldValue("Type", "Spot");
    f.engine.settle();
    // After settling the light is a new spot light, and it keeps the intensity of 8 set before the
    // change.
    EXPECT_EQ(pointObject->light()->type(), render::LightType::Spot);
    EXPECT_EQ(pointObject->light()->intensity(), 8);
}

TEST(SgLightsource, ShadowSettings) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Lightsource", "db0000000001",
               {{"Name", "Sun"}, {"Type", "Directional"}, {"CastShadows", true}, {"ShadowBias", 1}, {"ShadowSize", 2048},
                {"ShadowCameraNear", 0.25}, {"ShadowCameraFar", 80}, {"ShadowRadius", 2}, {"VsmBlurSamples", 16},
                {"ShadowAreaWidth", 300}, {"ShadowAreaHeight", 120}})
        .block("[1]", "Lightsource", "db0000000002", {{"Name", "Fill"}, {"Type", "Ambient"}, {"CastShadows", true}})
        .block("[2]", "Lightsource", "db0000000003", {{"Name", "Bulb"}, {"Type", "Point"}, {"CastShadows", false}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto item = f.load("s1");
    auto sunObject = find<SgLightsource>(item, "Sun");
    auto sun = sunObject->light();
    ASSERT_TRUE(sun->castShadow());
    render::LightShadow* shadow = sun->shadow();
    // The bias field is scaled by 1/1000, so 1 becomes 0.001.
    EXPECT_DOUBLE_EQ(shadow->bias, 0.001);
    // One ShadowSize value sets both sides of the square map.
    EXPECT_EQ(shadow->mapSize, glm::dvec2(2048, 2048));
    EXPECT_EQ(shadow->radius, 2);
    EXPECT_EQ(shadow->blurSamples, 16);
    // A directional light's shadow camera is orthographic; the shadow area of 300 by 120 is
    // centred on it, giving ±150 and ±60.
    auto* camera = dynamic_cast<render::OrthographicCamera*>(&shadow->camera());
    ASSERT_TRUE(camera);
    EXPECT_EQ((std::vector<double>{camera->left(), camera->right(), camera->top(), camera->bottom(), camera->nearPlane(),
                                   camera->farPlane()}),
              (std::vector<double>{-150, 150, 60, -60, 0.25, 80}));
    // Fill asks for shadows but an ambient light never casts them; Bulb asks for none.
    EXPECT_FALSE(find<SgLightsource>(item, "Fill")->light()->castShadow());
    EXPECT_FALSE(find<SgLightsource>(item, "Bulb")->light()->castShadow());

    sunObject->setFieldValue("ShadowAreaWidth", 10);
    // A width of 10 is split evenly, so the right plane moves to 5.
    EXPECT_EQ(camera->right(), 5);
    // The map the renderer drew at 2048 is given up when the size changes, so the next frame makes one at 512;
    // settings that leave the size alone keep it.
    shadow->map = std::make_shared<render::RenderTarget>(2048, 2048);
    shadow->mapPass = std::make_shared<render::RenderTarget>(2048, 2048);
    sunObject->setFieldValue("ShadowBias", 2);
    // A bias change leaves the drawn map in place.
    EXPECT_TRUE(shadow->map);
    sunObject->setFieldValue("ShadowSize", 512);
    EXPECT_EQ(shadow->mapSize, glm::dvec2(512, 512));
    EXPECT_FALSE(shadow->map);
    EXPECT_FALSE(shadow->mapPass);
    sunObject->setFieldValue("CastShadows", false);
    EXPECT_FALSE(sun->castShadow());
}

// With no target, the light aims one unit straight down from itself; a named target is found even
// when its block comes later; a target that is never found leaves the light aiming at the world
// origin.
TEST(SgLightsource, TargetsDefaultBelowTheLightFollowLaterBlocksAndFallBackToTheOrigin) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Lightsource", "dc0000000001",
               {{"Name", "Down"}, {"Type", "Directional"}, {"Transform", testing::position(2, 5, 0)}})
        .block("[1]", "Lightsource", "dc0000000002",
               {{"Name", "Tilted"}, {"Type", "Spot"}, {"Transform", testing::eulerTransform(0, 5, 0, 90, 0, 0)}})
        .block("[2]", "Lightsource", "dc0000000003",
               {{"Name", "Aimed"}, {"Type", "Directional"}, {"Target", "dc0000000004"}})
        .block("[3]", "Group", "dc0000000004", {{"Name", "Mark"}, {"Transform", testing::position(3, 0, 0)}})
        .block("[4]", "Lightsource", "dc0000000005",
               {{"Name", "Lost"}, {"Type", "Spot"}, {"Target", "ffffffffffff"}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto item = f.load("s1");
    auto graph = item->getSceneGraph();
    auto targetWorld = [](const SgLightsource& light) {
        // The node the light currently aims at, whichever kind it is.
        render::Node* target = light.targetNode();
        target->updateWorldMatrix(true, false);
        return render::matrixPosition(target->matrixWorld());
    };

    auto down = find<SgLightsource>(item, "Down");
    ASSERT_TRUE(down->defaultTarget());
    EXPECT_EQ(down->targetNode(), down->defaultTarget().get());
    // The default target is parented to the scene root, not to the light, so its position is in
    // world coordinates.
    EXPECT_EQ(down->defaultTarget()->parent(), graph->scene().get());
    EXPECT_EQ(down->defaultTarget()->name(), "DefaultLightTarget");
    // From the light at (2, 5, 0), one unit down is (2, 4, 0).
    expectNear(targetWorld(*down), Vec3(2, 4, 0));
    // The default target follows the light.
    down->setFieldValue("Transform", testing::position(-1, 3, 2));
    // After the move to (-1, 3, 2) the target is again one unit below, at (-1, 2, 2).
    expectNear(targetWorld(*down), Vec3(-1, 2, 2));

    // Turned 90 degrees about x, the light's down direction is -z.
    expectNear(targetWorld(*find<SgLightsource>(item, "Tilted")), Vec3(0, 5, -1));

    // A target block later in the tree is aimed at once its object exists, and followed as it moves.
    auto aimed = find<SgLightsource>(item, "Aimed");
    auto mark = graph->findItemByName("Mark");
    // The light aims at Mark's container node itself, so it follows every move of Mark without
    // re-aiming.
    EXPECT_EQ(aimed->targetNode(), mark->getContainer().get());
    // A found target replaces the default one, which is then dropped.
    EXPECT_EQ(aimed->defaultTarget(), nullptr);
    mark->setFieldValue("Transform", testing::position(0, 0, -9));
    expectNear(targetWorld(*aimed), Vec3(0, 0, -9));

    // A target that never appears: the light aims at the world origin, and the wait stays registered.
    auto lost = find<SgLightsource>(item, "Lost");
    EXPECT_EQ(lost->defaultTarget(), nullptr);
    // The fallback target has no parent and sits at the world origin.
    EXPECT_EQ(lost->targetNode()->parent(), nullptr);
    expectNear(targetWorld(*lost), Vec3(0.0));
    // The unresolved Target is still counted as waiting, so a block with that id could still be
    // picked up later.
    EXPECT_EQ(graph->waitingBlockCount(), 1u);

    // Clearing the target brings the default one back.
    lost->setFieldValue("Target", "");
    ASSERT_TRUE(lost->defaultTarget());
    EXPECT_EQ(lost->targetNode(), lost->defaultTarget().get());
}

} // namespace
} // namespace korvanix::scene
