// Mesh objects: each shows its own clone of its Mesh item's model inside the transformable -> pivot -> clone chain,
// places the origin by OriginMode, applies the item's DefaultTransform, follows the item's rebuilds and rejects
// links to other item types.

#include "engine/models/MeshItem.h"
#include "engine/models/ModelItemKinds.h"
#include "engine/platform/ObjectUrlRegistry.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/scene/SgMesh.h"
#include "tests/models/GltfTestFiles.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace korvanix::scene {
namespace {

using korvanix::testing::modelLink;
using korvanix::testing::modelRecord;
using testing::TreeWriter;

// The scene test engine with item files served from memory.
class MeshSceneEngine : public testing::SceneTestEngine {
public:
    // Adds the model item kinds to the loading manager's type table, so Mesh records load beside
    // the scene kinds that the base engine registers.
    MeshSceneEngine() { models::registerModelItemKinds(loading.types()); }
    ~MeshSceneEngine() override {
        // Revokes every object URL this engine handed out, so the process-wide registry keeps none
        // of these blobs once the engine is gone.
        for (const auto& url : mUrls) ObjectUrlRegistry::instance().revoke(url);
    }
    // Serves an item's bytes from `files`. Each call makes a fresh object URL and records it for
    // revocation, so two calls for one id give two URLs. An id with no bytes gives no cached file,
    // and the item then has nothing to load.
    std::optional<CachedFile> addItemToCache(const std::string& id, std::optional<double>, const std::string&) override {
        auto it = files.find(id);
        if (it == files.end()) return std::nullopt;
        std::string url = ObjectUrlRegistry::instance().create(Blob::fromBytes(it->second));
        mUrls.push_back(url);
        return CachedFile{"item:" + id, url};
    }
    std::map<std::string, std::vector<uint8_t>> files;

private:
    std::vector<std::string> mUrls;
};

// Holds records, a mesh engine and a log capture. It loads a record only as a "Scene" and leaves
// the loaded graph out of the main collection.
struct MeshScene {
    explicit MeshScene(std::vector<Value> list) : records(std::move(list)) {}
    std::shared_ptr<PrefabItem> load(const std::string& id) {
        auto loading = engine.loading.loadAs("test", records.get(id), {"Scene"},
                                             Value::object({{"waitUntilFinished", true}}));
        auto item = std::dynamic_pointer_cast<PrefabItem>(engine.run(loading));
        // After the scene's promise settles, runs up to 100 more loop turns so work queued after
        // it can finish. Turns on an idle loop just pass, because runOnce's result is ignored.
        for (int i = 0; i < 100; ++i) engine.loop.runOnce();
        return item;
    }
    std::shared_ptr<SgMesh> find(const std::shared_ptr<PrefabItem>& item, const std::string& name) {
        // Gives null when no object has that name or when the object found is not an SgMesh.
        return std::dynamic_pointer_cast<SgMesh>(item->getSceneGraph()->findItemByName(name));
    }
    LogCapture log;
    MeshSceneEngine engine;
    korvanix::testing::RecordSet records;
};

// A Mesh-type model record named "Tri" with a file size, a hash of "h" plus the id and the glb
// mime type. For id "m1" the hash is "hm1".
Value meshItemRecord(const std::string& id, Object fields = {}) {
    Value record = modelRecord(id, "Tri", "Mesh", std::move(fields));
    record["filesize"] = 100;
    record["hash"] = "h" + id;
    record["mimeType"] = "model/gltf-binary";
    return record;
}

Value vector(double x, double y, double z) { return Value::object({{"x", x}, {"y", y}, {"z", z}}); }

// Collects every render mesh under `root` in traversal order, including `root` itself when it is a
// mesh.
std::vector<render::Mesh*> meshNodes(render::Node& root) {
    std::vector<render::Mesh*> out;
    root.traverse([&](render::Node& n) {
        if (n.isMesh()) out.push_back(static_cast<render::Mesh*>(&n));
    });
    return out;
}

TEST(SgMeshTest, EachObjectShowsItsOwnCloneSharingGeometryAndMaterials) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Mesh", "ec0000000001", {{"Name", "A"}, {"CastShadow", true}})
        .block("[1]", "Mesh", "ec0000000002", {{"Name", "B"}});
    Object meshFields;
    meshFields.set("DefaultTransform", testing::position(0, 5, 0));
    // Both blocks link their Mesh field to the same item m1, so one model feeds two objects.
    MeshScene f({modelRecord("s1", "Level", "Scene", scene,
                             {modelLink("m1", "Scenegraph[0]->Mesh"), modelLink("m1", "Scenegraph[1]->Mesh")}),
                 meshItemRecord("m1", meshFields)});
    f.engine.files["m1"] = models::testing::readFixture("Triangle.glb");
    auto item = f.load("s1");
    ASSERT_NE(item, nullptr);
    auto a = f.find(item, "A"), b = f.find(item, "B");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->clonedMesh() && b->clonedMesh());
    auto model = std::dynamic_pointer_cast<models::MeshItem>(a->getItem());
    ASSERT_NE(model, nullptr);
    // Both objects hold the same MeshItem instance, not two loads of it.
    EXPECT_EQ(model, b->getItem());

    // "Tri" in each node name is the item's name from meshItemRecord.
    EXPECT_EQ(a->getTransformable()->name(), "Transformable: Tri");
    EXPECT_EQ(a->pivotNode()->name(), "Pivot: Tri");
    EXPECT_EQ(a->clonedMesh()->name(), "Cloned: Tri");
    EXPECT_EQ(a->getObject(), a->getTransformable());
    EXPECT_EQ(a->getTransformable()->parent(), a->getContainer().get());
    // The item's DefaultTransform (0,5,0) lands on the transformable, not on the pivot or the
    // clone.
    EXPECT_EQ(a->getTransformable()->position(), render::Vec3(0, 5, 0)); // DefaultTransform

    auto meshesA = meshNodes(*a->clonedMesh()), meshesB = meshNodes(*b->clonedMesh());
    auto source = meshNodes(*model->mesh());
    ASSERT_EQ(meshesA.size(), 1u);
    ASSERT_EQ(meshesB.size(), 1u);
    // The clones are separate nodes from each other and from the source, yet they share its
    // geometry and one material.
    EXPECT_NE(meshesA[0], meshesB[0]);
    EXPECT_NE(meshesA[0], source[0]);
    EXPECT_EQ(meshesA[0]->geometry(), source[0]->geometry());
    EXPECT_EQ(meshesA[0]->material(), meshesB[0]->material());
    // Only A sets CastShadow. B's clone reads false.
    EXPECT_TRUE(meshesA[0]->castShadow());
    EXPECT_FALSE(meshesB[0]->castShadow());

    // A rebuilt model (here a material override) reaches every object's clone.
    model->reloadMaterial(nullptr);
    // The override is set only on the source model's meshes; emitting ItemObjectUpdated is what
    // must carry it into both clones.
    auto override = std::make_shared<render::MeshBasicMaterial>();
    for (render::Mesh* m : meshNodes(*model->mesh())) m->setMaterial(override);
    model->emitSync(events::ItemObjectUpdated);
    EXPECT_EQ(meshNodes(*a->clonedMesh())[0]->material(), override);
    EXPECT_EQ(meshNodes(*b->clonedMesh())[0]->material(), override);
}

TEST(SgMeshTest, OriginModesPlaceThePivot) {
    struct Case {
        const char* mode;
        render::Vec3 expected;
    };
    // The triangle spans (0,0,0)..(1,1,0): its centre offset is (-0.5, -0.5, 0).
    const std::vector<Case> cases = {{"Pivot", {1, 2, 3}}, {"Center", {-0.5, -0.5, 0}}, {"Custom", {7, 8, 9}}};
    // Each mode gets a fresh scene. Pivot takes the item's Pivot (1,2,3), Center the negated
    // bounds centre, and Custom the block's CustomPivot (7,8,9). CustomPivot is written in every
    // case but is expected only under Custom.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Object scene;
        TreeWriter(scene).block("[0]", "Mesh", "ec0000000003",
                                {{"Name", "M"}, {"OriginMode", c.mode}, {"CustomPivot", vector(7, 8, 9)}});
        Object meshFields;
        meshFields.set("Pivot", vector(1, 2, 3));
        MeshScene f({modelRecord("s1", "Level", "Scene", scene, {modelLink("m1", "Scenegraph[0]->Mesh")}),
                     meshItemRecord("m1", meshFields)});
        f.engine.files["m1"] = models::testing::readFixture("Triangle.glb");
        auto item = f.load("s1");
        auto mesh = f.find(item, "M");
        ASSERT_TRUE(mesh && mesh->pivotNode());
        const render::Vec3 p = mesh->pivotNode()->position();
        EXPECT_NEAR(p.x, c.expected.x, 1e-9);
        EXPECT_NEAR(p.y, c.expected.y, 1e-9);
        EXPECT_NEAR(p.z, c.expected.z, 1e-9);
    }
}

TEST(SgMeshTest, UnknownOriginModesAndWrongItemTypesAreLogged) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Mesh", "ec0000000004", {{"Name", "Odd"}, {"OriginMode", "Sideways"}})
        .block("[1]", "Mesh", "ec0000000005", {{"Name", "Wrong"}});
    // m1 is a real Mesh item, while "img" is an Image item with no file, linked into a Mesh field.
    MeshScene f({modelRecord("s1", "Level", "Scene", scene,
                             {modelLink("m1", "Scenegraph[0]->Mesh"), modelLink("img", "Scenegraph[1]->Mesh")}),
                 meshItemRecord("m1"), modelRecord("img", "Sky", "Image", {})});
    f.engine.files["m1"] = models::testing::readFixture("Triangle.glb");
    auto item = f.load("s1");
    EXPECT_TRUE(f.log.contains("Unknown origin mode: Sideways"));
    EXPECT_TRUE(f.log.contains("Invalid item type for meshes: Image"));
    auto wrong = f.find(item, "Wrong");
    ASSERT_NE(wrong, nullptr);
    // An object linked to the wrong item type keeps neither a clone nor the item.
    EXPECT_EQ(wrong->clonedMesh(), nullptr);
    EXPECT_EQ(wrong->getItem(), nullptr);
}

} // namespace
} // namespace korvanix::scene
