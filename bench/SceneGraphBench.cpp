// Scene graph costs: building a scene of 5,000 blocks (groups of primitives, a camera and lights) into live scene
// objects, and one frame's update of the built scene when nothing changes.

#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneItem.h"
#include "tests/scene/SceneTestSupport.h"

#include <benchmark/benchmark.h>

namespace korvanix::scene {
namespace {

// 1,000 groups of a group and four primitives, plus a look-at camera and two lights: 5,003 blocks.
Value bigScene() {
    // The scene is filled block by block through the tree writer. Bracketed paths give each
    // block's place: the camera and the two lights take "[0]" to "[2]", so the groups start at
    // "[3]".
    Object scene;
    testing::TreeWriter tree(scene);
    tree.block("[0]", "Camera", "c00000000000",
               {{"Name", "Eye"}, {"Mode", "Look at"}, {"Transform", testing::position(0, 20, 40)}});
    tree.block("[1]", "Lightsource", "l00000000001", {{"Type", "Directional"}, {"CastShadows", true}});
    tree.block("[2]", "Lightsource", "l00000000002", {{"Type", "Hemisphere"}});
    const char* kinds[] = {"Box", "Sphere", "Cylinder", "Plane"};
    for (int g = 0; g < 1000; ++g) {
        const std::string at = "[" + std::to_string(g + 3) + "]";
        char id[16];
        // The ids are twelve characters, the same length as the camera's and lights' ids: 'g' and
        // eleven digits, so g = 7 gives "g00000000007". That needs 13 bytes with the terminator,
        // which fits in the 16 of id.
        std::snprintf(id, sizeof id, "g%011d", g);
        // The groups are laid out on a grid 40 wide and 25 deep, so g = 41 sits at (1, 0, 1).
        tree.block(at, "Group", id, {{"Transform", testing::position(g % 40, 0, g / 40)}});
        for (int k = 0; k < 4; ++k) {
            // 'p', the group number in ten digits and the primitive index k make twelve
            // characters: g = 7, k = 2 gives "p00000000072".
            std::snprintf(id, sizeof id, "p%010d%d", g, k);
            tree.block(at + "[" + std::to_string(k) + "]", kinds[k], id, {{"Layers", Value(Array{k})}});
        }
    }
    return korvanix::testing::modelRecord("big", "Big", "Scene", scene);
}

struct Bench {
    // The record is looked up under "big", the id that bigScene passes to modelRecord.
    Bench() : records({bigScene()}) { item = records.get("big"); }

    // The scene is created first and then loaded, and each step is run to completion before the
    // next begins.
    std::shared_ptr<SceneItem> build() {
        auto scene = std::make_shared<SceneItem>(item, &engine);
        engine.run(scene->create(Value::object()));
        engine.run(scene->load(Value::object()));
        return scene;
    }

    LogCapture quiet;
    testing::SceneTestEngine engine;
    korvanix::testing::RecordSet records;
    PreparedItemPtr item;
};

void BM_BuildScene5000Blocks(benchmark::State& state) {
    Bench bench;
    size_t objects = 0;
    for (auto _ : state) {
        auto scene = bench.build();
        // Counting the groups and destroying the scene are kept out of the timed part, so only
        // build() is measured.
        state.PauseTiming();
        objects = scene->getSceneGraph()->findItemsByType("Group").size();
        scene->destroy();
        state.ResumeTiming();
    }
    state.counters["groups"] = double(objects);
    state.SetItemsProcessed(int64_t(state.iterations()) * 5003);
}
BENCHMARK(BM_BuildScene5000Blocks)->Unit(benchmark::kMillisecond);

void BM_UpdateUnchangedScene5000Blocks(benchmark::State& state) {
    Bench bench;
    auto scene = bench.build();
    // The built scene has to be added to the main collection, or update() would not reach it.
    bench.engine.services.mainCollection().add(scene->getSceneGraph(), scene);
    for (auto _ : state) bench.engine.services.mainCollection().update(16.7);
    state.SetItemsProcessed(int64_t(state.iterations()) * 5003);
    // The scene is destroyed only after the timing loop, so every update runs on the same built
    // scene.
    scene->destroy();
}
BENCHMARK(BM_UpdateUnchangedScene5000Blocks)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace korvanix::scene

BENCHMARK_MAIN();
