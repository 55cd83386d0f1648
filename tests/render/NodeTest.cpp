/*
 * Tests the scene-graph node against reference values loaded once from scene_reference.json. It
 * covers world matrices through a three-level hierarchy, lookAt for plain nodes and cameras,
 * reparenting with attach, the two auto-update flags, local and world rotations and translations,
 * and ownership and traversal rules; Layers bit masks are checked on their own. makeNode builds a
 * node from a JSON transform, and nearThree compares engine values with reference entries. Within
 * each test the calls run in order, because world values are only read after updateMatrixWorld has
 * pushed them down the hierarchy.
 */
#include "engine/core/Logger.h"
#include "engine/render/scene/Node.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace korvanix::render {
namespace {

using testing::nearThree;
using testing::vec3From;

// A function-local static, so the JSON file is read on the first call and the same object is
// shared by every later call and test; C++ makes its initialisation happen once even if tests run
// on several threads.
const nlohmann::ordered_json& reference() {
    static const nlohmann::ordered_json json = testing::loadReference("scene_reference.json");
    return json;
}

// The transform must have "position", "rotation" (three numbers) and "scale" keys, since t is
// const and missing keys cannot be created. When a node is passed in, its pose is overwritten in
// place and the same pointer is returned; otherwise a fresh node is made.
std::shared_ptr<Node> makeNode(const nlohmann::ordered_json& t, std::shared_ptr<Node> node = nullptr) {
    if (!node) node = std::make_shared<Node>();
    node->setPosition(vec3From(t["position"]));
    // The order is always XYZ, so the reference angles must have been produced with that order for
    // the comparisons to hold.
    node->setRotation(Euler{t["rotation"][0].get<double>(), t["rotation"][1].get<double>(),
                            t["rotation"][2].get<double>(), EulerOrder::XYZ});
    node->setScale(vec3From(t["scale"]));
    return node;
}

TEST(Node, HierarchyWorldPoseLookAtAndAttachMatchThree) {
    const auto& input = reference()["hierarchy"]["input"];
    const auto& expected = reference()["hierarchy"]["result"];
    auto root = makeNode(input["root"]);
    auto child = makeNode(input["child"]);
    auto grandchild = makeNode(input["grandchild"]);
    root->add(child);
    child->add(grandchild);
    // Only the root is updated; the call carries the world matrices down to child and grandchild,
    // so every world value read below depends on it.
    root->updateMatrixWorld();

    EXPECT_TRUE(nearThree(root->matrixWorld(), expected["rootWorld"]));
    EXPECT_TRUE(nearThree(child->matrixWorld(), expected["childWorld"]));
    EXPECT_TRUE(nearThree(grandchild->matrixWorld(), expected["grandchildWorld"]));
    EXPECT_TRUE(nearThree(grandchild->getWorldPosition(), expected["grandchildWorldPosition"]));
    EXPECT_TRUE(nearThree(grandchild->getWorldQuaternion(), expected["grandchildWorldQuaternion"]));
    EXPECT_TRUE(nearThree(grandchild->getWorldScale(), expected["grandchildWorldScale"]));
    EXPECT_TRUE(nearThree(grandchild->getWorldDirection(), expected["grandchildWorldDirection"]));
    // The same input point goes both ways, and each direction is checked against its own reference
    // entry rather than round-tripped.
    EXPECT_TRUE(nearThree(grandchild->localToWorld(vec3From(input["point"])), expected["localToWorld"]));
    EXPECT_TRUE(nearThree(grandchild->worldToLocal(vec3From(input["point"])), expected["worldToLocal"]));

    // lookAt under a rotated parent: objects turn +z to the target, cameras -z.
    auto looker = std::make_shared<Node>();
    child->add(looker);
    looker->lookAt(vec3From(input["lookTarget"]));
    EXPECT_TRUE(nearThree(looker->quaternion(), expected["lookAtQuaternion"]));
    auto camera = std::make_shared<PerspectiveCamera>();
    child->add(camera);
    // The camera sits at z = 2 under the same parent, so its view direction to the target differs
    // from the looker's at the origin.
    camera->setPosition(Vec3(0, 0, 2));
    camera->lookAt(vec3From(input["lookTarget"]));
    EXPECT_TRUE(nearThree(camera->quaternion(), expected["cameraLookAtQuaternion"]));
    const Euler& r = camera->rotation();
    EXPECT_TRUE(nearThree(Vec3(r.x, r.y, r.z), expected["cameraLookAtRotation"]));
    // getWorldDirection and matrixWorldInverse read the camera's world state, which this call
    // brings up to date after the lookAt above.
    camera->updateMatrixWorld();
    EXPECT_TRUE(nearThree(camera->getWorldDirection(), expected["cameraWorldDirection"]));
    EXPECT_TRUE(nearThree(camera->matrixWorldInverse(), expected["cameraMatrixWorldInverse"]));

    // attach keeps the world pose under the new parent.
    auto otherRoot = makeNode(input["otherRoot"]);
    EXPECT_TRUE(otherRoot->attach(grandchild));
    EXPECT_EQ(grandchild->parent(), otherRoot.get());
    // child held grandchild, looker and camera in that order; after attach takes grandchild away,
    // two remain and insertion order is kept, with looker first.
    EXPECT_TRUE(child->children().size() == 2 && child->children()[0] == looker);
    EXPECT_TRUE(nearThree(grandchild->position(), expected["attachedPosition"]));
    EXPECT_TRUE(nearThree(grandchild->quaternion(), expected["attachedQuaternion"]));
    const Euler& a = grandchild->rotation();
    EXPECT_TRUE(nearThree(Vec3(a.x, a.y, a.z), expected["attachedRotation"]));
    EXPECT_TRUE(nearThree(grandchild->scale(), expected["attachedScale"]));
    EXPECT_TRUE(nearThree(grandchild->matrixWorld(), expected["attachedWorld"]));
}

TEST(Node, UpdateFlagsBehaveAsInThree) {
    const auto& steps = reference()["updateFlags"];
    auto parent = std::make_shared<Node>();
    auto child = std::make_shared<Node>();
    parent->add(child);
    // With auto update off, setPosition below changes the stored position but not the local matrix
    // the world pass uses.
    parent->setMatrixAutoUpdate(false);
    parent->setPosition(Vec3(5, 0, 0));
    child->setPosition(Vec3(1, 0, 0));
    parent->updateMatrixWorld();
    // The parent's position is ignored until its matrix is updated by hand.
    EXPECT_TRUE(nearThree(parent->matrixWorld(), steps[0]["parentWorld"]));
    EXPECT_TRUE(nearThree(child->matrixWorld(), steps[0]["childWorld"]));

    // Baking the local matrix by hand makes the parent's x of 5 count, so with default rotation
    // and scale the child's world x becomes 5 + 1 = 6.
    parent->updateMatrix();
    parent->updateMatrixWorld();
    EXPECT_TRUE(nearThree(parent->matrixWorld(), steps[1]["parentWorld"]));
    EXPECT_TRUE(nearThree(child->matrixWorld(), steps[1]["childWorld"]));

    // Without matrixWorldAutoUpdate the local matrix follows but the world matrix is left alone.
    child->setMatrixWorldAutoUpdate(false);
    child->setPosition(Vec3(2, 0, 0));
    // The forced pass still rebuilds the child's local matrix from x = 2, but its world matrix
    // keeps the step-1 value because world updates are off for it.
    parent->updateMatrixWorld(true);
    EXPECT_TRUE(nearThree(child->matrixWorld(), steps[2]["childWorld"]));
    EXPECT_TRUE(nearThree(child->matrix(), steps[2]["childMatrix"]));
}

TEST(Node, TransformOperationsMatchThree) {
    const auto& expected = reference()["operations"];
    Node node;
    node.setRotation(Euler{0.2, 0.4, 0.6, EulerOrder::YXZ});
    // Rotations do not commute, so each reference value depends on this exact sequence;
    // rotateOnAxis turns about the node's own axis, rotateOnWorldAxis about the parent-space axis.
    node.rotateOnAxis(Vec3(0, 1, 0), 0.3);
    node.rotateOnWorldAxis(Vec3(1, 0, 0), -0.7);
    node.rotateX(0.1);
    node.rotateZ(-0.2);
    // Translations move along the axis as turned by the current quaternion, so the position result
    // depends on all the rotations before it.
    node.translateOnAxis(Vec3(0, 0, 1), 3);
    node.translateX(-1);
    EXPECT_TRUE(nearThree(node.quaternion(), expected["afterRotations"]["quaternion"]));
    EXPECT_EQ(node.rotation().order, EulerOrder::YXZ); // the order survives quaternion changes
    const Euler& r = node.rotation();
    EXPECT_TRUE(nearThree(Vec3(r.x, r.y, r.z), expected["afterRotations"]["rotation"]));
    EXPECT_TRUE(nearThree(node.position(), expected["afterRotations"]["position"]));

    node.applyMatrix4(testing::mat4From(expected["applied"]));
    EXPECT_TRUE(nearThree(node.quaternion(), expected["afterApply"]["quaternion"]));
    EXPECT_TRUE(nearThree(node.position(), expected["afterApply"]["position"]));
    EXPECT_TRUE(nearThree(node.scale(), expected["afterApply"]["scale"]));
}

TEST(Node, AddRemoveAndOwnership) {
    LogCapture log;
    auto a = std::make_shared<Node>();
    auto b = std::make_shared<Node>();
    auto c = std::make_shared<Node>();
    EXPECT_TRUE(a->add(b));
    EXPECT_TRUE(b->add(c));

    // A node moves between parents; it is never in two child lists.
    EXPECT_TRUE(a->add(c));
    EXPECT_EQ(c->parent(), a.get());
    EXPECT_TRUE(b->children().empty());
    ASSERT_EQ(a->children().size(), 2u);

    // Cycles are refused: itself, or an ancestor under its descendant.
    EXPECT_FALSE(a->add(a));
    EXPECT_FALSE(c->add(a));
    EXPECT_FALSE(b->attach(a));
    // Each of the three refused calls logs exactly one error.
    EXPECT_EQ(log.countAt(LogLevel::Error), 3u);
    EXPECT_EQ(a->parent(), nullptr);

    EXPECT_FALSE(b->remove(c.get())); // not its child
    EXPECT_TRUE(a->remove(c.get()));
    EXPECT_EQ(c->parent(), nullptr);

    // Removing the last owner's reference destroys the child; a destroyed parent unlinks its children.
    std::weak_ptr<Node> weakB = b;
    // Only the test's reference is dropped; a's child list still holds b.
    b.reset();
    EXPECT_FALSE(weakB.expired()); // a still owns it
    // Clearing a drops the last owning reference, so b is destroyed.
    a->clear();
    EXPECT_TRUE(weakB.expired());
    {
        auto parent = std::make_shared<Node>();
        parent->add(c);
    }
    // The block's parent is destroyed at its closing brace, and it unlinks c, so c's parent
    // pointer is reset to null instead of left pointing at freed memory.
    EXPECT_EQ(c->parent(), nullptr);

    // Lookups and traversal order (pre-order, children in insertion order).
    auto root = std::make_shared<Node>();
    auto x = std::make_shared<Node>();
    auto y = std::make_shared<Node>();
    x->setName("x");
    y->setName("y");
    root->add(x);
    x->add(y);
    EXPECT_EQ(root->getObjectByName("y"), y.get());
    EXPECT_EQ(root->getObjectById(x->id()), x.get());
    EXPECT_EQ(root->getObjectByName("nope"), nullptr);
    std::vector<Node*> order;
    root->traverse([&](Node& n) { order.push_back(&n); });
    EXPECT_EQ(order, (std::vector<Node*>{root.get(), x.get(), y.get()}));
    x->setVisible(false);
    order.clear();
    // An invisible node hides its whole subtree: y is visible but is skipped because x is not.
    root->traverseVisible([&](Node& n) { order.push_back(&n); });
    EXPECT_EQ(order, (std::vector<Node*>{root.get()}));
    order.clear();
    // The walk starts at the parent, not the node itself, and goes nearest first.
    y->traverseAncestors([&](Node& n) { order.push_back(&n); });
    EXPECT_EQ(order, (std::vector<Node*>{x.get(), root.get()}));
    // Ids increase with creation order: x was made before y.
    EXPECT_LT(x->id(), y->id());
}

TEST(Layers, BitMaskSemantics) {
    Layers layers;
    EXPECT_EQ(layers.mask(), 1u);
    layers.enable(31);
    EXPECT_TRUE(layers.isEnabled(31));
    // Bit 31 plus the default bit 0 gives 0x80000000 + 1.
    EXPECT_EQ(layers.mask(), 0x80000001u);
    layers.disable(0);
    Layers camera;
    // test is true only when the masks share a bit; layers holds bit 31 alone and camera the
    // default bit 0.
    EXPECT_FALSE(layers.test(camera));
    camera.enableAll();
    EXPECT_TRUE(layers.test(camera));
    camera.disable(31); // the raycaster's "everything but helpers"
    EXPECT_FALSE(layers.test(camera));
    // set replaces the whole mask with one bit: 1 << 3 = 8.
    layers.set(3);
    EXPECT_EQ(layers.mask(), 8u);
    layers.toggle(3);
    EXPECT_EQ(layers.mask(), 0u);
    // 35 & 31 = 3, so the mask is again 1 << 3 = 8.
    layers.set(35); // JavaScript shifts wrap: layer 35 is layer 3
    EXPECT_EQ(layers.mask(), 8u);
}

} // namespace
} // namespace korvanix::render
