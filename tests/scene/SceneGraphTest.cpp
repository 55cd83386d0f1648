// Scene graphs built from block trees: lookups in and out of prefab instances, block types without a class,
// repeated ids, activity and layers, recreation under the object's mutex on the virtual clock, moves and copies.

#include "engine/core/Logger.h"
#include "engine/scene/SceneItem.h"
#include "engine/scene/SgGroup.h"
#include "engine/scene/SgLightsource.h"
#include "engine/scene/SgPrefab.h"
#include "engine/scene/SgProceduralGeometryItem.h"
#include "engine/scene/SgRoot.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>

namespace korvanix::scene {
namespace {

using korvanix::testing::modelLink;
using korvanix::testing::modelRecord;
using korvanix::testing::RecordSet;
using testing::SceneTestEngine;
using Fixture = testing::SceneFixture;
using testing::TreeWriter;

// Keeps the nodes' order, so a lookup that returns its items in a different order fails the
// comparison against the expected list.
std::vector<std::string> names(const std::vector<std::shared_ptr<SgItem>>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n->getName());
    return out;
}

// Two records: scene s1 holds a group with two children, a Prefab block at [1] with a Sphere child
// of its own, and a light. Prefab p1 holds a Box and a Camera whose tags (part, mainCamera) also
// occur in the scene, so the checks can tell which lookups cross into the placement.
std::vector<Value> lookupRecords() {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Group", "a00000000001", {{"Name", "Ship"}, {"Tags", testing::tags({"ship"})}, {"Layers", Value(Array{1})}})
        .block("[0][0]", "Box", "a00000000002", {{"Name", "Hull"}, {"Tags", testing::tags({"part"})}, {"Layers", Value(Array{2})}})
        .block("[0][1]", "Camera", "a00000000003", {{"Name", "Cam"}, {"Tags", testing::tags({"mainCamera"})}})
        .block("[1]", "Prefab", "a00000000004", {{"Name", "Placed"}})
        .block("[1][0]", "Sphere", "a00000000005", {{"Name", "Own"}})
        .block("[2]", "Lightsource", "a00000000006", {{"Name", "Sun"}, {"Type", "Directional"}});
    Object prefab;
    TreeWriter(prefab)
        .block("[0]", "Box", "b00000000001", {{"Name", "Inner"}, {"Tags", testing::tags({"part"})}})
        .block("[1]", "Camera", "b00000000002", {{"Name", "InnerCam"}, {"Tags", testing::tags({"mainCamera"})}});
    // The link path Scenegraph[1]->Prefab names the Prefab field of the block at [1]; this is what
    // places p1 there.
    return {modelRecord("s1", "Level", "Scene", scene, {modelLink("p1", "Scenegraph[1]->Prefab")}),
            modelRecord("p1", "Crate", "Prefab", prefab)};
}

TEST(SceneGraph, LookupsWalkPreOrderAndEnterPrefabsOnlyWhereTheyShould) {
    Fixture f(lookupRecords());
    auto scene = f.load("s1");
    ASSERT_TRUE(scene);
    auto graph = scene->getSceneGraph();
    // The cast, and so the assert that follows, fails unless the Prefab block was built as an
    // SgPrefab.
    auto prefab = std::dynamic_pointer_cast<SgPrefab>(graph->findItemById("a00000000004"));
    ASSERT_TRUE(prefab && prefab->getRootNode());
    // The two root children come from p1's two blocks. The placed block's own Sphere is not among
    // them, because it hangs on the placement itself (see getChildren below).
    ASSERT_EQ(prefab->getRootNode()->ownChildren().size(), 2u);
    auto inner = prefab->getRootNode()->ownChildren()[0];
    EXPECT_EQ(inner->getName(), "Inner");

    // The placement is a private copy with ids of its own; lookups by id reach into it.
    EXPECT_NE(inner->getId(), "b00000000001");
    EXPECT_EQ(graph->findItemById(inner->getId()), inner);
    // The entry found by block id records which graph holds the block: the placement's graph,
    // which the next check shows is not the outer one.
    EXPECT_EQ(graph->findItemByBlockId(inner->getId())->sceneGraph, inner->getSceneGraph());
    EXPECT_NE(inner->getSceneGraph(), graph);

    // Name and tag lookups stay out of prefab graphs; tag-and-type, tags, type and layer lookups go in.
    EXPECT_EQ(graph->findItemByName("Inner"), nullptr);
    EXPECT_EQ(graph->findItemByName("Hull")->getId(), "a00000000002");
    // With the same single tag, findItemsByTag returns only Hull, while findItemsByTags below also
    // returns Inner. Hull is listed first because it comes before the placement in pre-order.
    EXPECT_EQ(names(graph->findItemsByTag("part")), std::vector<std::string>{"Hull"});
    EXPECT_EQ(names(graph->findItemsByTags({"part"})), (std::vector<std::string>{"Hull", "Inner"}));
    // Cam comes before InnerCam because the outer group is visited before the placement at [1].
    EXPECT_EQ(names(graph->findItemsByType("Camera")), (std::vector<std::string>{"Cam", "InnerCam"}));
    EXPECT_EQ(graph->findItemByTagAndType("part", "Box")->getName(), "Hull");
    // The first Sphere found is Own, the placement's own child, which only the placed block
    // contributes.
    EXPECT_EQ(graph->findFirstItemByType("Sphere")->getName(), "Own");
    EXPECT_EQ(names(graph->findItemsByLayer(2)), std::vector<std::string>{"Hull"});
    // An item on either layer matches. Ship is on 1 and Hull on 2, and they are listed in
    // traversal order.
    EXPECT_EQ(names(graph->findItemsByLayers({1, 2})), (std::vector<std::string>{"Ship", "Hull"}));

    // Pre-order: a prefab's own graph comes before the prefab object's children.
    std::vector<std::string> order;
    // Returning true continues the walk. The root node has type Scene and no useful name, so it is
    // recorded as a marker.
    graph->traverse([&](SgItem& n) {
        order.push_back(n.getType() == "Scene" ? "<root>" : n.getName());
        return true;
    });
    EXPECT_EQ(order, (std::vector<std::string>{"<root>", "Ship", "Hull", "Cam", "Placed", "Inner", "InnerCam", "Own",
                                               "Sun"}));

    // Parent chains pass through the placement.
    EXPECT_EQ(inner->getParent(), prefab);
    EXPECT_EQ(inner->getTopLevelItem(), prefab);
    EXPECT_TRUE(inner->isDescendantOf(*prefab));
    // getChildren joins the prefab graph's children with the placement's own children, with the
    // prefab ones first.
    EXPECT_EQ(names(prefab->getChildren()), (std::vector<std::string>{"Inner", "InnerCam", "Own"}));

    // A render object inside the placement belongs to the object inside, not to the prefab that holds its scene.
    auto innerMesh = inner->getObject();
    ASSERT_TRUE(innerMesh);
    EXPECT_EQ(graph->findItemByContainingObject(innerMesh.get()), inner);
    EXPECT_EQ(graph->findItemByContainingObject(graph->findItemByName("Hull")->getObject().get())->getName(), "Hull");

    // The collection's main camera: the tagged camera first in graph order.
    EXPECT_EQ(f.engine.services.mainCollection().findMainCamera()->getName(), "Cam");
}

TEST(SceneGraph, EachPrefabPlacementBuildsItsOwnGraph) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Prefab", "c00000000001", {{"Name", "One"}})
        .block("[1]", "Prefab", "c00000000002", {{"Name", "Two"}})
        .block("[2]", "Prefab", "c00000000003", {{"Name", "Three"}});
    Object prefab;
    TreeWriter(prefab).block("[0]", "Box", "b00000000001", {{"Name", "Inner"}});
    // All three links point at the same record p1, so any sharing between placements would show up
    // as repeated graphs or ids.
    Fixture f({modelRecord("s1", "Level", "Scene", scene,
                           {modelLink("p1", "Scenegraph[0]->Prefab"), modelLink("p1", "Scenegraph[1]->Prefab"),
                            modelLink("p1", "Scenegraph[2]->Prefab")}),
               modelRecord("p1", "Crate", "Prefab", prefab)});
    auto item = f.load("s1");
    std::set<const SceneGraph*> graphs;
    std::set<std::string> innerIds;
    // The root's own children are the three Prefab blocks, in block order.
    for (const auto& node : item->getSceneGraph()->root()->ownChildren()) {
        auto placed = std::dynamic_pointer_cast<SgPrefab>(node);
        ASSERT_TRUE(placed && placed->getItem());
        auto hosted = std::dynamic_pointer_cast<PrefabItem>(placed->getItem());
        // The hosted object's name is built from the record's name, Crate.
        EXPECT_EQ(hosted->getObject()->name(), "Prefab: 'Crate'");
        // Sets drop duplicates, so a size of 3 below proves three distinct graphs and three
        // distinct inner ids.
        graphs.insert(hosted->getSceneGraph().get());
        innerIds.insert(placed->getRootNode()->ownChildren().at(0)->getId());
        // The hosted scene is the placement's render object, inside its container.
        EXPECT_EQ(hosted->getObject()->parent(), placed->getContainer().get());
    }
    EXPECT_EQ(graphs.size(), 3u);
    EXPECT_EQ(innerIds.size(), 3u);
}

// A placement's Layers, CastShadow and ReceiveShadow belong to its own scene node: the placed objects keep theirs
// when the placement's fields change and when something inside is rebuilt.
TEST(SceneGraph, APrefabPlacementLeavesItsContentsLayersAndShadows) {
    Object scene;
    // The placement and the inner box are given opposite values (layer 5 against 3, shadows off
    // against on), so any value copied from one to the other is seen.
    TreeWriter(scene).block("[0]", "Prefab", "c00000000001",
                            {{"Name", "Placed"}, {"Layers", Value(Array{5})}, {"CastShadow", false}, {"ReceiveShadow", false}});
    Object prefab;
    TreeWriter(prefab).block("[0]", "Box", "b00000000001",
                             {{"Name", "Inner"}, {"Layers", Value(Array{3})}, {"CastShadow", true}, {"ReceiveShadow", true}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene, {modelLink("p1", "Scenegraph[0]->Prefab")}),
               modelRecord("p1", "Crate", "Prefab", prefab)});
    auto item = f.load("s1");
    auto placed = std::dynamic_pointer_cast<SgPrefab>(item->getSceneGraph()->findItemById("c00000000001"));
    ASSERT_TRUE(placed && placed->getRootNode());
    auto inner = std::dynamic_pointer_cast<SgProceduralGeometryItem>(placed->getRootNode()->ownChildren().at(0));
    ASSERT_TRUE(inner);
    // 1u << 3 is 8, the mask for layer 3 alone. The when label names the stage at which a check
    // failed.
    auto expectInnerKeepsItsOwn = [&](const char* when) {
        ASSERT_TRUE(inner->mesh()) << when;
        EXPECT_EQ(inner->mesh()->layers().mask(), 1u << 3) << when;
        EXPECT_TRUE(inner->mesh()->castShadow()) << when;
        EXPECT_TRUE(inner->mesh()->receiveShadow()) << when;
    };
    expectInnerKeepsItsOwn("after loading");

    // CastShadow is set to true and then back to false: two changes that must both leave the inner
    // box alone, even though the final value equals the loaded one.
    placed->setFieldValue("Layers", Value(Array{6}));
    placed->setFieldValue("CastShadow", true);
    placed->setFieldValue("CastShadow", false);
    // settle runs the pending work so the changes take effect before the checks.
    f.engine.settle();
    expectInnerKeepsItsOwn("after the placement's fields changed");
    // 1u << 6 is 64: the placement's own node does follow its Layers field.
    EXPECT_EQ(placed->getObject()->layers().mask(), 1u << 6) << "the placement's own node takes its layers";

    // A new Size rebuilds the inner box's mesh. The new mesh must still carry the box's own layers
    // and shadows, not the placement's.
    inner->setFieldValue("Size", Value::object({{"x", 2}, {"y", 2}, {"z", 2}}));
    f.engine.settle();
    expectInnerKeepsItsOwn("after the inner box was rebuilt");
}

TEST(SceneGraph, BlockTypesWithoutAClassAreSkippedWithTheirSubtreeAndLoggedOnce) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Constraint", "d00000000001", {{"Type", "Hinge"}})
        .block("[1]", "GaussianSplats", "d00000000002", {{"Name", "Model A"}})
        .block("[1][0]", "Box", "d00000000003", {{"Name", "Under model"}})
        .block("[2]", "GaussianSplats", "d00000000004", {{"Name", "Model B"}})
        .block("[3]", "Group", "d00000000005", {{"Name", "Kept"}})
        .block("[3][0]", "Torus", "d00000000006", {{"Name", "Kept child"}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto item = f.load("s1");
    // Loading still finishes with the skipped blocks.
    ASSERT_EQ(item->state(), ItemState::Finished);
    auto graph = item->getSceneGraph();
    EXPECT_EQ(f.log.count("createSceneGraphElement(): Unknown element type: Constraint"), 1u);
    EXPECT_EQ(f.log.count("createSceneGraphElement(): GaussianSplats objects (SgGaussianSplats) are not part of this build"), 1u);
    // Under model is a child of a skipped block and goes with its subtree.
    EXPECT_EQ(graph->findItemByName("Under model"), nullptr);
    EXPECT_EQ(graph->findItemByName("Model A"), nullptr);
    ASSERT_TRUE(graph->findItemByName("Kept child"));
    EXPECT_EQ(graph->findItemByName("Kept child")->getParent()->getName(), "Kept");
    // Of the four top-level blocks, only Kept is built.
    EXPECT_EQ(graph->root()->ownChildren().size(), 1u);
}

TEST(SceneGraph, ARepeatedBlockIdIsRenewedAndNodeFieldsFollowTheLaterBlock) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Group", "e00000000001", {{"Name", "First"}})
        .block("[1]", "Group", "e00000000001", {{"Name", "Second"}, {"Transform", testing::position(0, 0, 7)}})
        .block("[2]", "Lightsource", "e00000000002", {{"Type", "Directional"}, {"Target", "e00000000001"}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto item = f.load("s1");
    auto graph = item->getSceneGraph();
    auto first = graph->findItemByName("First");
    auto second = graph->findItemByName("Second");
    ASSERT_TRUE(first && second);
    // The first block keeps the id and the later one gets a new one.
    EXPECT_EQ(first->getId(), "e00000000001");
    EXPECT_NE(second->getId(), "e00000000001");
    auto light = std::dynamic_pointer_cast<SgLightsource>(graph->findItemById("e00000000002"));
    // The Target field is rewritten to the renewed id, so the reference follows the later block.
    EXPECT_EQ(light->getFieldValue("Target").stringOr(""), second->getId());
    // The light aims at the later group's container node.
    EXPECT_EQ(light->targetNode(), second->getContainer().get());
    // Not an edit: the item stays unmodified.
    EXPECT_FALSE(item->item()->isDirty);
}

TEST(SceneGraph, DeactivatingAParentStopsItsSubtreeWithoutTouchingTheChildrensFields) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Group", "f00000000001", {{"Name", "Parent"}})
        .block("[0][0]", "Box", "f00000000002", {{"Name", "Child"}})
        .block("[0][0][0]", "Sphere", "f00000000003", {{"Name", "Grandchild"}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    // Records each call the script service receives, so the check can count how far a deactivation
    // spreads.
    std::vector<std::pair<std::string, bool>> scriptSwitches;
    f.engine.services.scripts.setScriptsEnabled = [&](SgItem& node, bool on) {
        scriptSwitches.emplace_back(node.getName(), on);
    };
    auto graph = f.load("s1")->getSceneGraph();
    auto parent = graph->findItemByName("Parent");
    auto child = graph->findItemByName("Child");
    auto grandchild = graph->findItemByName("Grandchild");
    // All ancestors start out active.
    ASSERT_TRUE(grandchild->allAncestorsAreActive());

    // Deactivating hides the parent's container but leaves the children's own Active fields and
    // isActive true. Only allAncestorsAreActive turns false below the parent, and the script
    // service is called for Parent alone, not for its descendants.
    parent->setActive(false);
    EXPECT_FALSE(parent->isActive());
    EXPECT_FALSE(parent->getContainer()->visible());
    EXPECT_TRUE(child->isActive());
    EXPECT_TRUE(child->getFieldValue("Active").truthy());
    EXPECT_FALSE(child->allAncestorsAreActive());
    EXPECT_FALSE(grandchild->allAncestorsAreActive());
    EXPECT_EQ(scriptSwitches, (std::vector<std::pair<std::string, bool>>{{"Parent", false}}));

    // Reactivating shows the container again and makes the whole chain active again.
    parent->setActive(true);
    EXPECT_TRUE(parent->getContainer()->visible());
    EXPECT_TRUE(grandchild->allAncestorsAreActive());
    EXPECT_EQ(scriptSwitches.back(), (std::pair<std::string, bool>{"Parent", true}));

    // Rendered hides without deactivating.
    child->setFieldValue("Rendered", false);
    EXPECT_FALSE(child->getContainer()->visible());
    // Rendered only hides the child, so the grandchild's ancestors still count as active.
    EXPECT_TRUE(grandchild->allAncestorsAreActive());
}

TEST(SceneGraph, LayersFromFlagListsAndIndexLists) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Box", "aa0000000001", {{"Name", "Old"}, {"Layers", Value(Array{true, false, true})}})
        .block("[1]", "Box", "aa0000000002", {{"Name", "New"}, {"Layers", Value(Array{3, 31})}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto graph = f.load("s1")->getSceneGraph();
    auto old = graph->findItemByName("Old");
    auto fresh = graph->findItemByName("New");
    // A flag list found at construction is from older content: the object starts on the default layer.
    EXPECT_EQ(old->getFieldValue("Layers"), Value(Array{0}));
    EXPECT_EQ(old->getObject()->layers().mask(), 1u);
    // Index 31 sets the top bit of a 32-bit mask: 8 + 2147483648 = 2147483656.
    EXPECT_EQ(fresh->getObject()->layers().mask(), (1u << 3) | (1u << 31));
    EXPECT_EQ(fresh->getLayerIndices(), (std::vector<int>{3, 31}));

    // Written later, a flag list names the layers whose flag is set.
    old->setFieldValue("Layers", Value(Array{true, false, true}));
    // Flags at positions 0 and 2 are set, so bits 0 and 2 give 0b101, which is 5.
    EXPECT_EQ(old->getObject()->layers().mask(), 0b101u);
    EXPECT_TRUE(old->isInLayer(2));
    // A string is not an array: an error is logged and the mask stays 5.
    old->setLayers(Value("2"));
    EXPECT_TRUE(f.log.contains("Layers must be an array!"));
    EXPECT_EQ(old->getObject()->layers().mask(), 0b101u);
}

// A kind whose build takes 100 ms of (virtual) time and records how many builds overlap.
class SlowItem : public SgItem {
public:
    std::string getType() const override { return "Slow"; }
    // The build body runs inside recreateObject. It counts the builds that overlap (running,
    // maxRunning) and the builds that completed (built).
    Promise<void> create() override {
        return recreateObject([this]() -> Promise<void> {
            ++running;
            maxRunning = std::max(maxRunning, running);
            // With a gate, the build waits until the test resolves it. Otherwise it sleeps 100 ms
            // on the virtual clock.
            if (gate) {
                auto waiting = gate->promise();
                co_await waiting;
            } else {
                auto waiting = sleep(100);
                co_await waiting;
            }
            --running;
            ++built;
        });
    }
    // running is the number of builds under way now, maxRunning is the highest that number
    // reached, and built is the number of builds that completed.
    int running = 0, maxRunning = 0, built = 0;
    // When emplaced, this makes each build wait until it is resolved, so a creation can be held
    // unfinished.
    std::optional<Deferred<void>> gate;

protected:
    // The friendship lets SgItem::make reach the protected inherited constructor.
    friend class SgItem;
    using SgItem::SgItem;
};

// Creates a Slow node under the graph's root from a new tree block, with the engine's services.
// Its block id is fixed, and each test adds one such node.
std::shared_ptr<SlowItem> addSlowItem(SceneTestEngine& engine, const std::shared_ptr<SceneGraph>& graph) {
    SgItemInit init;
    init.block = Block::make(BlockRole::TreeBlock, "slow00000001", "Slow");
    init.parent = graph->root();
    init.scene = graph->scene();
    init.services = &engine.services;
    init.sceneGraph = graph;
    return SgItem::make<SlowItem>(init);
}

TEST(SceneGraph, RecreationRequestsDuringABuildCollapseToOneMore) {
    Fixture f({modelRecord("s1", "Level", "Scene", {})});
    auto graph = f.load("s1")->getSceneGraph();
    auto slow = addSlowItem(f.engine, graph);

    auto first = slow->recreate();
    // One step of the loop starts the first build, which is then inside its 100 ms sleep.
    f.engine.loop.runOnce(); // the first build is under way, inside its 100 ms
    ASSERT_EQ(slow->running, 1);
    std::vector<Promise<void>> burst;
    // These four requests arrive while the first build is still running.
    for (int i = 0; i < 4; ++i) burst.push_back(slow->recreate());
    f.engine.run(whenAll(burst));
    f.engine.run(first);
    // The four requests collapse into a single extra build after the first. maxRunning of 1 shows
    // the builds never overlap, and 200 ms is two sequential 100 ms builds.
    EXPECT_EQ(slow->built, 2);
    EXPECT_EQ(slow->maxRunning, 1);
    EXPECT_EQ(slow->creationCount(), 2u);
    EXPECT_EQ(slow->state(), SgItemState::Created);
    EXPECT_EQ(f.engine.clock.nowMs(), 200);

    // Without auto-recreation only a forced request builds.
    slow->setAutoRecreate(false);
    f.engine.run(slow->recreate());
    EXPECT_EQ(slow->built, 2);
    f.engine.run(slow->recreate(true));
    EXPECT_EQ(slow->built, 3);
}

TEST(SceneGraph, WaitingForACreationThatNeverEndsTimesOutAfterThreeSeconds) {
    Fixture f({modelRecord("s1", "Level", "Scene", {})});
    auto graph = f.load("s1")->getSceneGraph();
    auto slow = addSlowItem(f.engine, graph);
    // Because of the gate, the creation cannot finish until the gate is resolved.
    slow->gate.emplace();
    auto creating = slow->create();
    auto waiting = slow->waitForCreated();
    const double start = f.engine.clock.nowMs();
    try {
        // The wait must fail with runtime_error. If it resolves instead, the test fails.
        f.engine.run(waiting);
        FAIL() << "waitForCreated resolved";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Timeout waiting for created state.");
    }
    // The timeout is measured on the virtual clock: exactly 3000 ms pass.
    EXPECT_EQ(f.engine.clock.nowMs() - start, 3000);
    // Once the gate opens, the creation finishes, and a new wait resolves instead of timing out.
    slow->gate->resolve();
    f.engine.run(creating);
    EXPECT_EQ(slow->state(), SgItemState::Created);
    f.engine.run(slow->waitForCreated());
}

TEST(SceneGraph, TransformsComposeThroughGroupsAndMovesCanKeepTheWorldPose) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Group", "ab0000000001", {{"Name", "Arm"}, {"Transform", testing::eulerTransform(5, 0, 0, 0, 90, 0)}})
        .block("[0][0]", "Box", "ab0000000002", {{"Name", "Hand"}, {"Transform", testing::position(0, 0, 2)}})
        .block("[1]", "Box", "ab0000000003", {{"Name", "Kept"}, {"Transform", testing::position(1, 2, 3)}})
        .block("[2]", "Box", "ab0000000004", {{"Name", "Plain"}, {"Transform", testing::position(1, 2, 3)}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto graph = f.load("s1")->getSceneGraph();
    auto arm = graph->findItemByName("Arm");
    auto hand = graph->findItemByName("Hand");

    // Euler degrees without w: a quarter turn about y takes the hand's local +z to world +x.
    const Vec3 handWorld = hand->getWorldPosition();
    // The turn takes (0, 0, 2) to (2, 0, 0), and adding the arm's position (5, 0, 0) gives world x
    // 7 and z 0.
    EXPECT_NEAR(handWorld.x, 7, 1e-9);
    EXPECT_NEAR(handWorld.z, 0, 1e-9);

    // Moving the group moves the child in the world; the child's own Transform stays.
    const Value handTransform = hand->getFieldValue("Transform");
    // Lifting the arm to y = 1 lifts the hand to y = 1 as well.
    arm->setFieldValue("Transform", testing::eulerTransform(5, 1, 0, 0, 90, 0));
    EXPECT_NEAR(hand->getWorldPosition().y, 1, 1e-9);
    EXPECT_EQ(hand->getFieldValue("Transform"), handTransform);

    auto kept = graph->findItemByName("Kept");
    // The world matrix is taken before the move and compared element by element after it, within
    // 1e-9.
    const Mat4 before = kept->getWorldMatrix();
    ASSERT_TRUE(kept->moveToParent(arm, true));
    f.engine.settle();
    EXPECT_EQ(kept->getParent(), arm);
    const Mat4 after = kept->getWorldMatrix();
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(after[c][r], before[c][r], 1e-9);
    }
    // Worked: world (1, 2, 3) minus the arm's (5, 1, 0) is (-4, 1, 3). Undoing the 90-degree y
    // turn maps (x, y, z) to (-z, y, x), which gives (-3, 1, -4).
    const TransformRecord local = readTransform(kept->getFieldValue("Transform"));
    EXPECT_NEAR(local.position.x, -3, 1e-9); // (1, 2, 3) seen from the turned, lifted arm at (5, 1, 0)
    EXPECT_NEAR(local.position.y, 1, 1e-9);
    EXPECT_NEAR(local.position.z, -4, 1e-9);
    // The block moves in the block tree too, not only the scene node.
    EXPECT_EQ(kept->block()->parent(), arm->block());

    // Without keeping the pose, the local Transform is kept and the object moves with its new parent.
    auto plain = graph->findItemByName("Plain");
    plain->moveToParent(arm);
    f.engine.settle();
    EXPECT_EQ(readTransform(plain->getFieldValue("Transform")).position, Vec3(1, 2, 3));
    // The local (1, 2, 3) is turned to (3, 2, -1), and adding the arm's x of 5 gives world x 8.
    EXPECT_NEAR(plain->getWorldPosition().x, 8, 1e-9);
}

TEST(SceneGraph, CopiesGetFreshIdsAndRetargetReferencesInsideTheCopy) {
    Object scene;
    // Lamp sits at x = 1 and contains Shade and Bulb, and Bulb targets Shade by id. This is the
    // internal reference the copy must retarget.
    TreeWriter(scene)
        .block("[0]", "Group", "ac0000000001", {{"Name", "Lamp"}, {"Transform", testing::position(1, 0, 0)}})
        .block("[0][0]", "Box", "ac0000000002", {{"Name", "Shade"}})
        .block("[0][1]", "Lightsource", "ac0000000003",
               {{"Name", "Bulb"}, {"Type", "Spot"}, {"Target", "ac0000000002"}});
    Fixture f({modelRecord("s1", "Level", "Scene", scene)});
    auto graph = f.load("s1")->getSceneGraph();
    auto lamp = graph->findItemByName("Lamp");

    // With 3.0 as the first argument, the copy ends at world x 3 while the original stays at 1.
    auto cloning = lamp->clone(3.0, std::nullopt, std::nullopt);
    auto copy = f.engine.run(cloning);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, lamp);
    EXPECT_NE(copy->getId(), lamp->getId());
    EXPECT_EQ(copy->getName(), "Lamp");
    EXPECT_EQ(copy->state(), SgItemState::Created);
    EXPECT_NEAR(copy->getWorldPosition().x, 3, 1e-9);
    EXPECT_NEAR(lamp->getWorldPosition().x, 1, 1e-9);
    ASSERT_EQ(copy->ownChildren().size(), 2u);
    auto shadeCopy = copy->ownChildren()[0];
    auto bulbCopy = std::dynamic_pointer_cast<SgLightsource>(copy->ownChildren()[1]);
    EXPECT_NE(shadeCopy->getId(), "ac0000000002");
    // The copied Bulb's Target now names the copied Shade's new id, not the original Shade.
    EXPECT_EQ(bulbCopy->getFieldValue("Target").stringOr(""), shadeCopy->getId());
    EXPECT_EQ(bulbCopy->targetNode(), shadeCopy->getContainer().get());
    // The root now holds both Lamp and its copy.
    EXPECT_EQ(graph->root()->ownChildren().size(), 2u);

    // Deleting the copy's block removes its objects.
    graph->rootBlock()->removeBlock(copy->block());
    // Removing the block disposes the copy and its copied children.
    EXPECT_EQ(graph->root()->ownChildren().size(), 1u);
    EXPECT_TRUE(copy->isDisposed());
    EXPECT_TRUE(shadeCopy->isDisposed());
}

TEST(SceneGraph, ObjectsMadeFromTemplatesAndPlayedWhenCreatedDuringPlay) {
    Fixture f({modelRecord("s1", "Level", "Scene", {})});
    auto graph = f.load("s1")->getSceneGraph();
    // Playing is switched on before creation, so the new object must start out playing.
    f.engine.services.setPlaying(true);
    // createBlock takes a type and the field values. Fields it is not given take the schema's
    // defaults.
    auto creating = graph->createBlock("Sphere", Value::object({{"Name", "Made"}, {"Radius", 2}}));
    auto made = f.engine.run(creating);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getName(), "Made");
    EXPECT_TRUE(made->isPlaying());
    EXPECT_EQ(made->getFieldValue("WidthSegments"), Value(8)); // the schema's default
    // Radius 2 gives a bounding-box height of 4.
    EXPECT_NEAR(made->getBoundingBox().getSize().y, 4, 1e-6);
    auto unknown = graph->createBlock("Teapot");
    // An unknown type resolves to null and logs instead of throwing.
    EXPECT_EQ(f.engine.run(unknown), nullptr);
    EXPECT_TRUE(f.log.contains("Unknown type Teapot. Cannot create!"));
}

} // namespace
} // namespace korvanix::scene
