// Mesh items on a small engine (loading manager, virtual clock, decoders' pool): the MIME table, the material
// override and its restore, the summary, bounds and memory figures, and bad files.

#include "engine/assets/MaterialItem.h"
#include "engine/core/EventNames.h"
#include "engine/models/MeshItem.h"
#include "engine/models/ModelItemKinds.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "tests/assets/AssetTestSupport.h"
#include "tests/models/GltfTestFiles.h"

#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#include <gtest/gtest.h>

namespace korvanix::models {
namespace {

using assets::testing::AssetTestEngine;
using korvanix::testing::modelLink;
using korvanix::testing::modelRecord;
using korvanix::testing::RecordSet;
using testing::readFixture;

// Builds a Mesh record with a file size, a hash derived from the id, and a MIME type; the MIME
// type decides which loader reads the file.
Value meshRecord(const std::string& id, const std::string& mime, Object fields = {}, Array links = {},
                 Object user = {}) {
    Value record = modelRecord(id, "Model " + id, "Mesh", std::move(fields), std::move(links), std::move(user));
    record["filesize"] = 100;
    record["hash"] = "h" + id;
    record["mimeType"] = mime;
    return record;
}

struct MeshFixture {
    explicit MeshFixture(std::vector<Value> list) : records(std::move(list)) {
        // The model item kinds must be registered before any load, or loadAs has no "Mesh" type to
        // create.
        registerModelItemKinds(engine.loading.types());
    }

    // Loads an item and waits for it to finish, then runs the loop further; the result is null if
    // the loaded item is not a MeshItem.
    std::shared_ptr<MeshItem> load(const std::string& id) {
        auto loading = engine.loading.loadAs("test", records.get(id), {"Mesh"},
                                             Value::object({{"waitUntilFinished", true}}));
        auto item = std::dynamic_pointer_cast<MeshItem>(engine.run(loading));
        settle();
        return item;
    }
    // Runs 200 loop turns. When a decoder pool exists and has nothing queued, each turn runs the
    // loop once more.
    void settle() {
        for (int i = 0; i < 200; ++i) {
            engine.loop.runOnce();
            if (engine.pool && engine.pool->queued() == 0) engine.loop.runOnce();
        }
    }

    LogCapture log;
    AssetTestEngine engine{true};
    RecordSet records;
};

// The raw pointers stay valid only while the tree that owns the nodes is alive.
std::vector<render::Mesh*> meshNodes(render::Node& root) {
    std::vector<render::Mesh*> out;
    root.traverse([&](render::Node& n) {
        if (n.isMesh()) out.push_back(static_cast<render::Mesh*>(&n));
    });
    return out;
}

// Encodes one triangle with positions only, no normals and no material. An encoder failure is
// recorded against the calling test.
std::vector<uint8_t> dracoTriangleFile() {
    draco::TriangleSoupMeshBuilder builder;
    builder.Start(1);
    const int pos = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    builder.SetAttributeValuesForFace(pos, draco::FaceIndex(0), a, b, c);
    auto mesh = builder.Finalize();
    draco::Encoder encoder;
    draco::EncoderBuffer out;
    EXPECT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &out).ok());
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

TEST(MeshItemTest, TheMimeTypeChoosesTheLoader) {
    struct Case {
        const char* mime;
        std::vector<uint8_t> bytes;
        bool loads;
        const char* logged; // expected in the log when it does not load
    };
    const std::vector<Case> cases = {
        {"model/gltf-binary", readFixture("Box.glb"), true, ""},
        {"model/draco", dracoTriangleFile(), true, ""},
        {"model/vnd.usdz+zip", readFixture("Box.glb"), false, "Format model/vnd.usdz+zip not supported"},
        {"model/gltf-binary", std::vector<uint8_t>{'g', 'l', 'T', 'F', 2, 0, 0, 0}, false, "truncated"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].mime);
        // A new fixture per case keeps the log counts separate for each case.
        MeshFixture f({meshRecord("m", cases[i].mime)});
        f.engine.files["m"] = cases[i].bytes;
        auto item = f.load("m");
        ASSERT_NE(item, nullptr);
        if (cases[i].loads) {
            EXPECT_EQ(item->state(), ItemState::Finished);
            EXPECT_TRUE(item->isReadyForUse());
            EXPECT_EQ(item->getItemInfo().get("mimetype").asString(), cases[i].mime);
            EXPECT_EQ(item->mesh()->name(), "Model m");
            EXPECT_EQ(item->loadedMesh()->name(), "Model m");
            EXPECT_EQ(f.log.countAt(LogLevel::Error), 0u);
        } else {
            EXPECT_EQ(item->state(), ItemState::Error);
            EXPECT_FALSE(item->isReadyForUse());
            EXPECT_EQ(f.log.countAt(LogLevel::Error), 1u);
            EXPECT_TRUE(f.log.contains(cases[i].logged));
            EXPECT_TRUE(f.log.contains("Model m"));
        }
    }
}

TEST(MeshItemTest, DracoFilesGetNormalsAndAGreyStandardMaterial) {
    MeshFixture f({meshRecord("m", "model/draco")});
    f.engine.files["m"] = dracoTriangleFile();
    auto item = f.load("m");
    auto meshes = meshNodes(*item->mesh());
    ASSERT_EQ(meshes.size(), 1u);
    const auto* normal = meshes[0]->geometry()->attribute("normal");
    ASSERT_NE(normal, nullptr);
    // The triangle lies in the z = 0 plane with counter-clockwise corners, so each vertex's normal
    // is +z.
    EXPECT_EQ(normal->array, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    const auto& material = dynamic_cast<const render::MeshStandardMaterial&>(*meshes[0]->material());
    EXPECT_NEAR(material.color.x, 0.1169706, 1e-6);
    // The file's own material: no fallback, the loaded tree is shown as it is.
    EXPECT_FALSE(item->materialIsFallback());
    EXPECT_EQ(item->shownModel(), item->loadedMesh());
}

TEST(MeshItemTest, SummaryBoundsCentreAndMemory) {
    MeshFixture f({meshRecord("m", "model/gltf-binary")});
    f.engine.files["m"] = readFixture("BoxTextured.glb");
    auto item = f.load("m");
    const Value info = item->getItemInfo();
    EXPECT_EQ(info.get("type").asString(), "mesh");
    ASSERT_EQ(info.get("meshes").size(), 1u);
    const Value& mesh = info.get("meshes").at(0);
    EXPECT_EQ(mesh.get("name").asString(), "Mesh");
    EXPECT_EQ(mesh.get("vertexCount").asNumber(), 24);
    ASSERT_EQ(mesh.get("materials").size(), 1u);
    ASSERT_EQ(info.get("materials").size(), 1u);
    const Value& material = info.get("materials").at(0);
    // A mesh refers to its materials by uuid, and the top-level list holds the same uuid.
    EXPECT_EQ(material.get("uuid"), mesh.get("materials").at(0));
    EXPECT_EQ(material.get("type").asString(), "MeshStandardMaterial");
    ASSERT_EQ(info.get("textures").size(), 1u);
    // A material's texture slots refer to textures by uuid from the top-level textures list.
    EXPECT_EQ(material.get("textures").get("map"), info.get("textures").at(0).get("uuid"));
    EXPECT_GT(info.get("textures").at(0).get("width").asNumber(), 0);

    // 24 vertices x (3 position + 3 normal + 2 uv) floats x 4 bytes.
    EXPECT_EQ(item->getGpuMemUsage(), 24.0 * 8 * 4);
    auto box = item->getBoundingBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->min.x, -0.5, 1e-6);
    EXPECT_NEAR(box->max.y, 0.5, 1e-6);
    ASSERT_TRUE(item->centerPivot().has_value());
    // The box runs from -0.5 to 0.5, so its centre is the origin.
    EXPECT_NEAR(glm::length(*item->centerPivot()), 0, 1e-6);
}

TEST(MeshItemTest, BoundingBoxFromThePropertyBeforeTheModelLoads) {
    struct Case {
        const char* value;
        bool box;
    };
    // The property holds six semicolon-separated numbers, min xyz then max xyz; with only five it
    // is rejected and logged.
    for (const Case& c : {Case{"-1;-2;-3;1;2;3", true}, Case{"-1;-2;-3;1;2", false}}) {
        SCOPED_TRACE(c.value);
        Value record = meshRecord("m", "model/gltf-binary");
        record["properties"] = Value::object({{"boundingBox", c.value}});
        MeshFixture f({record});
        // The item is only created and never loads the file, so any bounding box can come only
        // from the property.
        auto item = std::make_shared<MeshItem>(f.records.get("m"), &f.engine);
        auto creating = item->create(Value::object());
        f.engine.run(std::move(creating));
        auto box = item->getBoundingBox();
        EXPECT_EQ(box.has_value(), c.box);
        if (box) {
            EXPECT_EQ(box->min, render::Vec3(-1, -2, -3));
            EXPECT_EQ(box->max, render::Vec3(1, 2, 3));
        } else {
            EXPECT_TRUE(f.log.contains(std::string("Bounding box info broken: ") + c.value));
        }
    }
}

TEST(MeshItemTest, ALinkedMaterialReplacesEveryMaterialAndUnlinkingRestoresThem) {
    // A Material record of type Basic becomes a MeshBasicMaterial.
    Value material = modelRecord("mat", "Paint", "Material", {{"MaterialType", "Basic"}});
    MeshFixture f({meshRecord("m", "model/gltf-binary", {}, {modelLink("mat", "Material")}), material});
    f.engine.files["m"] = readFixture("BoxAnimated.glb");
    auto item = f.load("m");
    ASSERT_EQ(item->state(), ItemState::Finished);
    ASSERT_NE(item->materialItem(), nullptr);
    auto override = item->material();
    ASSERT_NE(override, nullptr);
    EXPECT_EQ(override->type(), "MeshBasicMaterial");
    // With an override, the model shown is not the loaded tree, so the file's own materials stay
    // in the loaded tree.
    EXPECT_NE(item->shownModel(), item->loadedMesh());
    for (render::Mesh* mesh : meshNodes(*item->mesh())) {
        EXPECT_EQ(mesh->material(), override);
        // A second uv set is added exactly where the geometry has a first one.
        EXPECT_EQ(mesh->geometry()->attribute("uv2") != nullptr, mesh->geometry()->attribute("uv") != nullptr);
    }
    std::vector<std::string> own;
    for (render::Mesh* mesh : meshNodes(*item->loadedMesh())) own.push_back(mesh->material()->name);
    EXPECT_EQ(own, (std::vector<std::string>{"outer", "inner"}));

    int updates = 0;
    item->on(events::ItemObjectUpdated, [&] { ++updates; });
    // Unlinking raises one object-updated event and brings back each mesh's own material.
    item->reloadMaterial(nullptr);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(item->materialIsFallback());
    std::vector<std::string> restored;
    for (render::Mesh* mesh : meshNodes(*item->mesh())) restored.push_back(mesh->material()->name);
    EXPECT_EQ(restored, own); // every node has its own material, so the fallback goes nowhere
    EXPECT_EQ(item->materialItem(), nullptr);
}

TEST(MeshItemTest, GlbMeshesWithMaterialsMakeNoFallbackAndGeometryWithoutUvsGetsNoUv2) {
    MeshFixture f({meshRecord("m", "model/gltf-binary")});
    f.engine.files["m"] = readFixture("Box.glb");
    auto item = f.load("m");
    // Box.glb has its own materials, so neither an override nor a fallback is made.
    EXPECT_EQ(item->material(), nullptr);
    EXPECT_EQ(item->shownModel(), item->loadedMesh());
    item->reloadMaterial(nullptr);
    // Box.glb has no uvs, so restoring the materials adds no uv2.
    for (render::Mesh* mesh : meshNodes(*item->mesh())) EXPECT_EQ(mesh->geometry()->attribute("uv2"), nullptr);
}

TEST(MeshItemTest, AnObjWithoutMaterialsGetsTheFallbackOnEveryMesh) {
    MeshFixture f({meshRecord("m", "model/obj")});
    // Two OBJ objects, A and B, of one triangle each, with no material library.
    const std::string obj = "o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no B\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n";
    f.engine.files["m"] = std::vector<uint8_t>(obj.begin(), obj.end());
    auto item = f.load("m");
    ASSERT_EQ(item->state(), ItemState::Finished);
    EXPECT_TRUE(item->materialIsFallback());
    ASSERT_NE(item->material(), nullptr);
    EXPECT_EQ(item->material()->type(), "MeshStandardMaterial");
    auto meshes = meshNodes(*item->mesh());
    ASSERT_EQ(meshes.size(), 2u);
    for (render::Mesh* mesh : meshes) EXPECT_EQ(mesh->material(), item->material());
    // The fallback is set only on the shown model; the loaded tree's meshes keep no material.
    for (render::Mesh* mesh : meshNodes(*item->loadedMesh())) EXPECT_EQ(mesh->material(), nullptr);
}

TEST(MeshItemTest, DestroyForgetsTheModel) {
    MeshFixture f({meshRecord("m", "model/gltf-binary")});
    f.engine.files["m"] = readFixture("Box.glb");
    auto item = f.load("m");
    ASSERT_TRUE(item->isReadyForUse());
    item->destroy();
    EXPECT_EQ(item->state(), ItemState::Destroyed);
    EXPECT_EQ(item->mesh(), nullptr);
    EXPECT_EQ(item->getGpuMemUsage(), 0);
    // After destroy, the item reports no information at all, not an empty summary.
    EXPECT_TRUE(item->getItemInfo().isUndefined());
}

} // namespace
} // namespace korvanix::models
