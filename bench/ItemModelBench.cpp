// The item model's hot paths: expanding a large attribute map into field instances and flattening it back
// (a 500 KB metadata set, the size of a big scene), and creating and freeing 10,000 runtime items through
// the loading manager.

#include "engine/content/ItemChangeProcessor.h"
#include "engine/content/ItemPreparator.h"
#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"
#include "engine/loading/LoadingManager.h"
#include "tests/content/ItemTestSupport.h"

#include <benchmark/benchmark.h>

namespace korvanix {
namespace {

// A scene whose metadata record is about 500 KB of JSON: groups of meshes, lights and boxes with scripts.
Value largeScene() {
    // The flat attribute map being built. Keys join a block path with "#" for block properties
    // (usage, type, id, position) and with "->" for attribute values, so one map holds the whole
    // scene.
    Object a;
    Array links;
    size_t i = 0;
    // Holds 12 hex digits plus the terminator. It is rewritten by every block call and still holds
    // the last block's id afterwards, which the script target below reads.
    char id[16];
    auto block = [&](const std::string& path, const char* type) {
        // The running counter becomes 12 zero-padded hex digits, e.g. i = 26 gives "00000000001a".
        // i counts blocks across all groups and children, so ids and names never repeat.
        std::snprintf(id, sizeof id, "%012zx", ++i);
        a.set(path + "#usage", "Block");
        a.set(path + "#type", type);
        a.set(path + "#id", id);
        a.set(path + "#posx", 0);
        a.set(path + "#posy", 0);
        a.set(path + "->Name", std::string(type) + " " + std::to_string(i));
        a.set(path + "->Transform",
              Value::object({{"position", Value::object({{"x", double(i)}, {"y", 1.5}, {"z", -2.25}})},
                             {"rotation", Value::object({{"x", 0}, {"y", 0.7071}, {"z", 0}, {"w", 0.7071}})},
                             {"scale", Value::object({{"x", 1}, {"y", 1}, {"z", 1}})}}));
        a.set(path + "->Tags", Value::array({"level", "generated"}));
    };
    // 150 groups of 6 children give 150 + 900 = 1,050 blocks, each with a transform object and
    // tags, which is what makes the record large.
    for (size_t g = 0; g < 150; ++g) {
        std::string group = "Scenegraph[" + std::to_string(g) + "]";
        block(group, "Group");
        for (size_t c = 0; c < 6; ++c) {
            std::string child = group + "[" + std::to_string(c) + "]";
            // Children cycle on c % 3: c = 0 and 3 are meshes, 1 and 4 boxes, 2 and 5 light
            // sources. PhysicsEnabled is true for even c.
            block(child, c % 3 == 0 ? "Mesh" : c % 3 == 1 ? "Box" : "Lightsource");
            a.set(child + "->PhysicsEnabled", c % 2 == 0);
            // One link per child, 900 in all, each binding the child's Material attribute to one
            // of six mesh ids.
            links.push_back(Value::object({{"to", "mesh" + std::to_string(c)}, {"usage", child + "->Material"}}));
            // Only the first child of each group gets a script, 150 in all. Its target is that
            // child's own id, still in the buffer after block returned.
            if (c == 0) {
                a.set(child + "#scripts[0]#usage", "Script");
                a.set(child + "#scripts[0]#id", "s" + std::to_string(g));
                a.set(child + "#scripts[0]->speed", 2.5);
                a.set(child + "#scripts[0]->target", id);
            }
        }
    }
    return Value::object({{"_id", "scene"},
                          {"name", "Large"},
                          {"type", "Scene"},
                          {"attributes", Value(std::move(a))},
                          {"links", Value(std::move(links))}});
}

void BM_ExpandAttributeMaps(benchmark::State& state) {
    Value record = largeScene();
    // The serialized size is measured once, outside the timing. It feeds the KB counter and the
    // bytes-per-second rate.
    const size_t bytes = record.toJson().size();
    ItemPreparator preparator;
    for (auto _ : state) {
        // Each iteration prepares from the same record. The result goes out of scope at the end of
        // the iteration, so its release is timed as well.
        PreparedItemPtr item = preparator.prepare(record);
        benchmark::DoNotOptimize(item);
    }
    state.counters["metadataKB"] = double(bytes) / 1024.0;
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_ExpandAttributeMaps)->Unit(benchmark::kMillisecond);

void BM_FlattenAttributeMaps(benchmark::State& state) {
    Value record = largeScene();
    const size_t bytes = record.toJson().size();
    ItemPreparator preparator;
    // Prepared once, before the loop, so only flatten is measured.
    PreparedItemPtr item = preparator.prepare(record);
    for (auto _ : state) {
        FlatItem flat = ItemChangeProcessor::flatten(*item);
        benchmark::DoNotOptimize(flat);
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_FlattenAttributeMaps)->Unit(benchmark::kMillisecond);

class PlainItem : public Item {
public:
    using Item::Item;
    // Finishes at once and resolves immediately, so creating an item costs nothing beyond the
    // manager's own bookkeeping.
    Promise<void> load(const Value&) override {
        setState(ItemState::Finished);
        return Promise<void>::resolved();
    }
};

void BM_CreateAndFreeRuntimeItems(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    LogCapture quiet;
    // Registers the "Mesh" factory in the process-wide registry. It is removed after the loop so
    // other benchmarks in the same binary do not inherit it.
    ItemTypeRegistry::instance().add("Mesh", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> mode) {
        return std::make_shared<PlainItem>(std::move(item), engine, mode);
    });
    std::vector<PreparedItemPtr> items;
    ItemPreparator preparator;
    // All items are prepared before the timed loop, so only creating and freeing them is measured.
    for (size_t i = 0; i < count; ++i) {
        items.push_back(preparator.prepare(Value::object(
            {{"_id", "m" + std::to_string(i)}, {"name", "Mesh"}, {"type", "Mesh"}, {"links", Value(Array{})}})));
    }
    VirtualClock clock;
    EventLoop loop(clock);
    testing::TestItemEngine engine;
    LoadingManager lm(engine, loop);
    // A zero grace period makes unloaded items eligible for deletion at the next cleanup rather
    // than after a delay.
    lm.setDeletionGracePeriod(0);
    for (auto _ : state) {
        std::vector<Promise<std::shared_ptr<Item>>> loads;
        loads.reserve(count);
        for (const auto& item : items) loads.push_back(lm.loadTyped("bench", item, "Mesh"));
        // Lets the load promises settle, so p.value() is available to unload below.
        Microtasks::drain();
        for (auto& p : loads) lm.unload("bench", p.value());
        loads.clear();
        // The virtual clock moves before cleanupTick. The size check then marks the run as failed
        // if any item is still held after cleanup.
        clock.advance(1);
        lm.cleanupTick();
        if (lm.getItems().size() != 0) state.SkipWithError("items were not freed");
    }
    state.SetItemsProcessed(int64_t(count) * state.iterations());
    ItemTypeRegistry::instance().remove("Mesh");
}
BENCHMARK(BM_CreateAndFreeRuntimeItems)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvanix

BENCHMARK_MAIN();
