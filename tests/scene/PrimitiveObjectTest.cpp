// Primitive objects: each kind's mesh is three's geometry for its fields (angles in degrees), UVScale repeats the
// texture and fills the second uv set, shadow flags reach the mesh, and field changes rebuild the geometry.

#include "engine/assets/AssetItemKinds.h"
#include "engine/assets/MaterialItem.h"
#include "engine/content/Field.h"
#include "engine/render/BuiltinTextures.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/CylinderGeometry.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/RingGeometry.h"
#include "engine/render/scene/SphereGeometry.h"
#include "engine/render/scene/TorusGeometry.h"
#include "engine/scene/SgProceduralGeometryItem.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>

namespace korvanix::scene {
namespace {

using korvanix::testing::modelRecord;
using testing::TreeWriter;
using Fixture = testing::SceneFixture;
// Each test writes a scene with TreeWriter, loads it through SceneFixture and looks up
// SgProceduralGeometryItems by name. It then compares their meshes with geometry built directly by
// the render geometry factories, or checks mesh flags, bounds and materials after field changes.
// Fields hold angles in degrees while the factories take radians, so the expected values use kPi,
// for example 30 degrees becomes kPi / 6. positions() reads the raw position floats, three per
// vertex.
constexpr double kPi = std::numbers::pi;

std::shared_ptr<SgProceduralGeometryItem> find(const std::shared_ptr<PrefabItem>& item, const std::string& name) {
    return std::dynamic_pointer_cast<SgProceduralGeometryItem>(item->getSceneGraph()->findItemByName(name));
}

// Goes through the item's current mesh on each call, so after a rebuild it reads the new geometry.
const std::vector<float>& positions(const SgProceduralGeometryItem& node) {
    return node.mesh()->geometry()->attribute("position")->array;
}

TEST(SgPrimitives, EachKindBuildsThreesGeometryFromItsFields) {
    struct Case {
        const char* type;
        Object fields;
        render::BufferGeometry expected;
    };
    std::vector<Case> cases;
    cases.push_back({"Box",
                     {{"Size", Value::object({{"x", 2}, {"y", 3}, {"z", 4}})},
                      {"Segments", Value::object({{"x", 2}, {"y", 1}, {"z", 3}})}},
                     render::BoxGeometry::create(2, 3, 4, 2, 1, 3)});
    cases.push_back({"Sphere",
                     {{"Radius", 2}, {"WidthSegments", 10}, {"HeightSegments", 5}, {"PhiStart", 30}, {"PhiLength", 180},
                      {"ThetaStart", 0}, {"ThetaLength", 90}},
                     render::SphereGeometry::create(2, 10, 5, kPi / 6, kPi, 0, kPi / 2)});
    // ThetaStart 90 and ThetaLength 270 become kPi / 2 and 3 * kPi / 2.
    cases.push_back({"Cone",
                     {{"Radius", 0.5}, {"Height", 2}, {"RadialSegments", 6}, {"HeightSegments", 2}, {"OpenEnded", true},
                      {"ThetaStart", 90}, {"ThetaLength", 270}},
                     render::ConeGeometry::create(0.5, 2, 6, 2, true, kPi / 2, 3 * kPi / 2)});
    // No ThetaStart, ThetaLength or OpenEnded is given, so the expected geometry uses a closed
    // full circle, 0 to 2 * kPi.
    cases.push_back({"Cylinder",
                     {{"RadiusTop", 1}, {"RadiusBottom", 2}, {"RadialSegments", 7}, {"Height", 3}, {"HeightSegments", 2}},
                     render::CylinderGeometry::create(1, 2, 3, 7, 2, false, 0, 2 * kPi)});
    cases.push_back({"Plane", {{"Width", 4}, {"Height", 2}, {"WidthSegments", 3}, {"HeightSegments", 2}},
                     render::PlaneGeometry::create(4, 2, 3, 2)});
    cases.push_back({"Ring",
                     {{"InnerRadius", 1}, {"OuterRadius", 3}, {"ThetaSegments", 12}, {"PhiSegments", 2},
                      {"ThetaStart", 45}, {"ThetaLength", 180}},
                     render::RingGeometry::create(1, 3, 12, 2, kPi / 4, kPi)});
    // Arc 90 becomes kPi / 2.
    cases.push_back({"Torus", {{"Radius", 2}, {"Tube", 0.5}, {"RadialSegments", 6}, {"TubularSegments", 20}, {"Arc", 90}},
                     render::TorusGeometry::create(2, 0.5, 6, 20, kPi / 2)});

    Object scene;
    TreeWriter tree(scene);
    for (size_t i = 0; i < cases.size(); ++i) {
        Object& fields = cases[i].fields;
        // The kind doubles as the Name, so find(item, c.type) reaches each case and the mesh name
        // is expected to equal the kind.
        fields.set("Name", cases[i].type);
        // Gives twelve-character ids: i 0 gives ea0000000010 and i 6 gives ea0000000016.
        std::string id = "ea00000000" + std::to_string(10 + i);
        tree.block("[" + std::to_string(i) + "]", cases[i].type, id, {});
        // Each field is written under a path such as Scenegraph[2]->Radius, next to the block
        // written empty just before.
        for (const auto& [name, value] : fields) scene.set("Scenegraph[" + std::to_string(i) + "]->" + name, value);
    }
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto item = f.load("s1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto node = find(item, c.type);
        ASSERT_TRUE(node && node->mesh());
        const auto& geometry = *node->mesh()->geometry();
        EXPECT_EQ(node->mesh()->name(), c.type);
        EXPECT_EQ(geometry.attribute("position")->array, c.expected.attribute("position")->array);
        EXPECT_EQ(geometry.attribute("normal")->array, c.expected.attribute("normal")->array);
        EXPECT_EQ(geometry.attribute("uv")->array, c.expected.attribute("uv")->array);
        // No UVScale is set, so the second uv set must equal the factory's plain uv.
        EXPECT_EQ(geometry.attribute("uv1")->array, c.expected.attribute("uv")->array);
        EXPECT_EQ(*geometry.index(), *c.expected.index());
        // The mesh is parented under the item's container.
        EXPECT_EQ(node->mesh()->parent(), node->getContainer().get());
    }

    // A half sphere (phi over 180 degrees) lies on one side of the xy plane; a dome (theta 90) above y = 0.
    for (size_t i = 0; i + 2 < positions(*find(item, "Sphere")).size(); i += 3) {
        EXPECT_GE(positions(*find(item, "Sphere"))[i + 1], -1e-6);
    }
}

TEST(SgPrimitives, UvScaleShadowFlagsAndRebuilds) {
    Object scene;
    TreeWriter(scene).block("[0]", "Box", "eb0000000001",
                            {{"Name", "Crate"}, {"UVScale", Value::object({{"x", 2}, {"y", 3}})}, {"CastShadow", true},
                             {"Transform", testing::position(0, 1, 0)}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto item = f.load("s1");
    auto crate = find(item, "Crate");
    const render::BufferGeometry plain = render::BoxGeometry::create();
    const auto& uv = crate->mesh()->geometry()->attribute("uv")->array;
    ASSERT_EQ(uv.size(), plain.attribute("uv")->array.size());
    for (size_t i = 0; i < uv.size(); i += 2) {
        // UVScale x 2 multiplies every u and y 3 every v of the default box's uvs.
        EXPECT_EQ(uv[i], plain.attribute("uv")->array[i] * 2);
        EXPECT_EQ(uv[i + 1], plain.attribute("uv")->array[i + 1] * 3);
    }
    EXPECT_EQ(crate->mesh()->geometry()->attribute("uv1")->array, uv);
    EXPECT_TRUE(crate->mesh()->castShadow());
    // ReceiveShadow was not set, so it is expected off until the field turns it on.
    EXPECT_FALSE(crate->mesh()->receiveShadow());
    crate->setFieldValue("ReceiveShadow", true);
    EXPECT_TRUE(crate->mesh()->receiveShadow());

    // Bounds in the world; a size change rebuilds the mesh with the object's flags kept.
    render::Box3 box = crate->getBoundingBox();
    // The default box's y extent runs 0.5 to 1.5 when it is placed at y 1, so it is 1 high.
    EXPECT_NEAR(box.min.y, 0.5, 1e-9);
    EXPECT_NEAR(box.max.y, 1.5, 1e-9);
    const auto before = crate->mesh();
    // Size y 4 at y 1 gives a top at 3, and the new mesh replaces the old one.
    crate->setFieldValue("Size", Value::object({{"x", 1}, {"y", 4}, {"z", 1}}));
    EXPECT_NE(crate->mesh(), before);
    // The replaced mesh is detached from its parent.
    EXPECT_EQ(before->parent(), nullptr);
    // ReceiveShadow set on the old mesh carries over to the rebuilt one.
    EXPECT_TRUE(crate->mesh()->receiveShadow());
    EXPECT_NEAR(crate->getBoundingBox().max.y, 3, 1e-9);

    // Without auto-recreation, field changes leave the mesh alone.
    crate->setAutoRecreate(false);
    const auto kept = crate->mesh();
    crate->setFieldValue("Size", Value::object({{"x", 9}, {"y", 9}, {"z", 9}}));
    EXPECT_EQ(crate->mesh(), kept);
}

TEST(SgPrimitives, MaterialLinksDrawWithTheMaterialItemsMaterial) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Box", "eb0000000002", {{"Name", "Crate"}})
        .block("[1]", "Sphere", "eb0000000003", {{"Name", "Ball"}});
    Object material;
    material.set("MaterialType", "Basic");
    // Colour channels run 0 to 255 and reach the material as 0 to 1, so (255, 0, 0) is expected as
    // colour (1, 0, 0).
    material.set("EmissionColor", Value::object({{"r", 255}, {"g", 0}, {"b", 0}, {"a", 255}}));
    // Only Scenegraph[0], the Crate, is linked to the material record m1.
    Fixture f({modelRecord("s1", "Level", "Scene", scene, {korvanix::testing::modelLink("m1", "Scenegraph[0]->Material")}),
               modelRecord("m1", "Red", "Material", material)});
    // Registers the asset item kinds so that m1 loads as an assets::MaterialItem.
    assets::registerAssetItemKinds();
    // Maps a linked item to its render material, giving null for anything that is not a
    // MaterialItem.
    f.engine.services.materialOf = [](const std::shared_ptr<Item>& item) -> std::shared_ptr<render::Material> {
        auto* m = dynamic_cast<assets::MaterialItem*>(item.get());
        return m ? m->material() : nullptr;
    };
    auto uv = render::makeUvTestTexture();
    f.engine.services.renderer.defaultUvTestTexture = [uv] { return uv; };
    auto item = f.load("s1");
    // Settling lets the linked material load and reach the crate's mesh before it is inspected.
    f.engine.settle();
    auto crate = find(item, "Crate");
    auto* basic = dynamic_cast<render::MeshBasicMaterial*>(crate->mesh()->material().get());
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->color, render::Vec3(1, 0, 0));
    // Unlinked objects keep the default surface with the UV test texture.
    auto ball = find(item, "Ball");
    auto* standard = dynamic_cast<render::MeshPhysicalMaterial*>(ball->mesh()->material().get());
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->map, uv);
    EXPECT_EQ(standard->side, render::Side::Double);

    // A rebuilt material (another workflow) reaches the mesh.
    auto materialItem = std::dynamic_pointer_cast<assets::MaterialItem>(crate->itemResource("itemMaterial"));
    ASSERT_TRUE(materialItem);
    // Changes the stored field without notifying, then sends the change event itself with the new
    // value, the field type and the old value.
    f.records.get("m1")->getField("MaterialType")->setValueSilently(Value("Phong"));
    materialItem->updateEvent("MaterialType", Value("Phong"), "Enum", Value("Basic"));
    f.engine.settle();
    EXPECT_EQ(crate->mesh()->material()->type(), "MeshPhongMaterial");
    // The mesh holds the material item's own material object, not a copy of equal value.
    EXPECT_EQ(crate->mesh()->material(), materialItem->material());
}

} // namespace
} // namespace korvanix::scene
