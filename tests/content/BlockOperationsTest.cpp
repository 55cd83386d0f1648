/*
 * Tests the content operations that create and remove blocks, scripts, list entries, graph nodes
 * and links, and that copy scripts and whole prepared items. Each test builds its own RecordSet
 * from the shared model fixture, so mutations do not carry over between tests. New parts take
 * their fields from TemplateFactory entries, looked up by item type, field and template name. The
 * first test listens on the global event bus to check which additions are announced and in what
 * order. It then flattens the item with ItemChangeProcessor to see the new parts under their
 * attribute paths.
 */
#include "engine/content/BlockOperations.h"
#include "engine/content/ItemChangeProcessor.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/Logger.h"
#include "tests/content/ItemModelFixtures.h"

#include <gtest/gtest.h>

namespace korvanix {
namespace {

using testing::RecordSet;

TEST(BlockOperationsTest, NewBlocksEntriesAndScriptsComeFromTemplatesAndAreAnnounced) {
    RecordSet set(testing::modelRecords());
    auto scene = set.get("s");
    auto root = scene->getField("Scenegraph")->rootBlock();
    const TemplateEntry* box = TemplateFactory::instance().find("Scene", "Scenegraph", "Box");
    // ASSERT stops here if the template is missing, so a null pointer is never dereferenced.
    ASSERT_TRUE(box);
    std::vector<std::string> seen;
    // The handlers capture seen by reference, and the bus outlives the test. Their handles are
    // kept so they can be removed before seen goes out of scope.
    auto h1 = eventBus().on("itemRepo:blockAdded", [&] { seen.push_back("block"); });
    auto h2 = eventBus().on("itemRepo:scriptAdded", [&] { seen.push_back("script"); });
    auto h3 = eventBus().on("itemRepo:listEntryAdded", [&] { seen.push_back("entry"); });

    auto block = createNewBlock(*box, root);
    EXPECT_EQ(block->parent(), root);
    EXPECT_EQ(block->getField("Size")->value(), Value::object({{"x", 1}, {"y", 1}, {"z", 1}}));
    EXPECT_TRUE(block->scripts().empty());
    auto first = createNewScript(block);
    // With an index the script is inserted at that position; without one it is appended. So before
    // ends up ahead of first.
    auto before = createNewScript(block, 0);
    EXPECT_EQ(block->scripts()[0], before);
    EXPECT_EQ(block->scripts()[1], first);
    EXPECT_TRUE(removeScript(block, before));
    // The fixture's third top-level block is the one that owns a Wheels list.
    auto wheels = root->blocks()[2]->getField("Wheels");
    const TemplateEntry* wheel = TemplateFactory::instance().find("Scene", "Wheels", "Entry");
    ASSERT_TRUE(wheel);
    auto entry = createNewListEntry(*wheel, *wheels);
    EXPECT_EQ(entry->getField("Friction")->value(), Value(1000));
    // Only add events have handlers, so removing a script leaves no trace in seen.
    EXPECT_EQ(seen, (std::vector<std::string>{"block", "script", "script", "entry"}));
    eventBus().off("itemRepo:blockAdded", h1);
    eventBus().off("itemRepo:scriptAdded", h2);
    eventBus().off("itemRepo:listEntryAdded", h3);

    // Written back, the new block sits at the end of the tree with its script.
    FlatItem flat = ItemChangeProcessor::flatten(*scene);
    // Index 3 means the root held three blocks before, and the new block was appended last. Its
    // only remaining script is first, because before was removed.
    EXPECT_EQ(*flat.attributes.find("Scenegraph[3]#type"), Value("Box"));
    EXPECT_EQ(*flat.attributes.find("Scenegraph[3]#scripts[0]#usage"), Value("Script"));
    // The entry lands at index 2, after the list's two existing entries.
    EXPECT_EQ(*flat.attributes.find("Scenegraph[2]->Wheels[2]->Friction"), Value(1000));
}

TEST(BlockOperationsTest, GraphNodesAndLinks) {
    RecordSet set(testing::modelRecords());
    auto graph = set.get("comp")->getField("NodeGraph");
    const TemplateEntry* vignette = TemplateFactory::instance().find("Composition", "NodeGraph", "vignette");
    ASSERT_TRUE(vignette);
    // The node is placed at the given coordinates, and its Amount field starts at the template's
    // default.
    auto node = createNewGraphNode(*vignette, *graph, 40, 50);
    EXPECT_EQ(node->posX(), 40);
    EXPECT_EQ(node->getField("Amount")->value(), Value(0.4));
    addGraphLink(*graph, "n1n1n1n1n1n1", "ColorOutput", node->id(), "ColorInput");
    addGraphLink(*graph, node->id(), "ColorOutput", "n2n2n2n2n2n2", "ColorInput");
    // The fixture graph already held two connections, so adding two more gives four.
    EXPECT_EQ(graph->connections().size(), 4u);
    EXPECT_TRUE(removeGraphNode(*graph, "n1n1n1n1n1n1"));
    // Every connection touching the removed node went with it.
    ASSERT_EQ(graph->connections().size(), 1u);
    EXPECT_EQ(graph->connections()[0]->srcNode(), node->id());
    EXPECT_EQ(graph->connections()[0]->destNode(), "n2n2n2n2n2n2");
    LogCapture log;
    // A link that cannot be found is reported by a false return and a log line, which LogCapture
    // collects.
    EXPECT_FALSE(removeGraphLink(*graph, "a", "b", "c", "d"));
    EXPECT_TRUE(log.contains("Could not find connection to remove: a, b, d"));
}

TEST(BlockOperationsTest, CopiedScriptsFollowTheTargetTree) {
    RecordSet set(testing::modelRecords());
    auto root = set.get("s")->getField("Scenegraph")->rootBlock();
    auto group = root->blocks()[0];
    // A structurally equal tree with other ids (as a prefab placement makes).
    auto target = group->clone();
    IdMap ids;
    target->makeIdsUnique(ids);
    for (const auto& b : target->getDescendantBlocks()) b->scripts().assignSilently({});
    target->scripts().assignSilently({});
    root->addBlock(target);

    copyScripts(*group, target, true);
    auto mesh = target->blocks()[0];
    ASSERT_EQ(mesh->scripts().size(), 1u);
    auto script = mesh->scripts()[0];
    // The copied script gets an id of its own rather than the source script's id.
    EXPECT_NE(script->id(), "c3c3c3c3c3c3");
    EXPECT_TRUE(script->deferInitCall);
    // A Node field that named the source group is pointed at the target group. Plain values and
    // the script item are copied as they are.
    EXPECT_EQ(script->findField("ship")->value(), Value(target->id())); // named the source group
    EXPECT_EQ(script->findField("back_thruster")->value(), Value(3));
    EXPECT_EQ(script->scriptItem(), set.get("scr"));
    // The source keeps its own.
    EXPECT_EQ(group->blocks()[0]->scripts()[0]->findField("ship")->value(), Value("a1a1a1a1a1a1"));
}

TEST(BlockOperationsTest, IndependentCopiesOfPreparedItems) {
    RecordSet set(testing::modelRecords());
    auto scene = set.get("s");
    // The copy keeps the record id but gets a new instanceId.
    auto copy = copyPreparedItem(*scene);
    EXPECT_EQ(copy->id, scene->id);
    EXPECT_NE(copy->instanceId, scene->instanceId);
    auto originalRoot = scene->getField("Scenegraph")->rootBlock();
    auto copyRoot = copy->getField("Scenegraph")->rootBlock();
    auto originalIds = originalRoot->getDescendantBlocks();
    auto copyIds = copyRoot->getDescendantBlocks();
    ASSERT_EQ(originalIds.size(), copyIds.size());
    // Descendants are compared in traversal order, and every block of the copy must carry a new
    // id.
    for (size_t i = 0; i < copyIds.size(); ++i) EXPECT_NE(copyIds[i]->id(), originalIds[i]->id());
    // A Node field that named a block of the item names the copy's block.
    auto target = copyRoot->blocks()[1]->getField("Target")->value().asString();
    EXPECT_EQ(copyRoot->findBlock(target), copyRoot->blocks()[0]->blocks()[0]);
    // Custom field instances are not carried into the copy.
    EXPECT_TRUE(copy->customFieldInstances.empty());
    // Changes to the copy are the copy's own.
    copyRoot->blocks()[0]->getField("Name")->setValue(Value("Copy"));
    // Only the copy becomes dirty. The original's flag and its block name stay as they were.
    EXPECT_TRUE(copy->isDirty);
    EXPECT_FALSE(scene->isDirty);
    EXPECT_EQ(originalRoot->blocks()[0]->getNameFieldValue(), "Ship");
}

} // namespace
} // namespace korvanix
