// Physics-enabled primitive objects: their bodies come from their fields, simulation results move them, and
// moving them moves their bodies.

#include "engine/physics/Physics.h"
#include "engine/scene/SgProceduralGeometryItem.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace korvanix::scene {
namespace {

using korvanix::testing::modelRecord;
using testing::TreeWriter;

// Builds small scenes with TreeWriter and loads them through SceneFixture on a PhysicsScene whose
// physics worker only advances when frames() ticks it. Tests then assert on the bodies each item
// holds and on the positions the simulation writes back into the items. A frame is one 1/60 s
// tick, then a wait for the worker, then pump() and processPhysicsUpdate(), which carry that
// tick's results to the items. Tests that expect motion call physics.start() before frames().
// record() reads a body's stored record straight from the service, so colliders, masses and
// positions can be checked without stepping.
Value vec(double x, double y, double z) { return Value::object({{"x", x}, {"y", y}, {"z", z}}); }

// Starts from testing::position(x, y, 0) and adds a uniform scale, so transform(0, 4, 2) puts an
// item at y 4 with every axis scaled by 2.
Value transform(double x, double y, double scale) {
    Value t = testing::position(x, y, 0);
    t["scale"] = vec(scale, scale, scale);
    return t;
}

// A scene on a physics service whose thread is ticked by hand, one tick per frame.
struct PhysicsScene {
    testing::SceneFixture fixture;
    // Declared after fixture because it is built from fixture.engine.loop, and members are
    // initialised in declaration order.
    physics::Physics physics{fixture.engine.loop, physics::PhysicsWorker::Ticking::Manual};
    // Simulated clock in seconds, advanced by 1/60 before each tick and passed to it.
    double now = 0.0;

    // Installs the service on the engine before running its init. Items are loaded later, by each
    // test, after this constructor has finished.
    explicit PhysicsScene(std::vector<Value> records) : fixture(std::move(records)) {
        fixture.engine.services.physics.service = &physics;
        fixture.engine.run(physics.init());
        physics.setGravity({0, -9.81, 0});
    }
    // The body runs before any member is destroyed, and physics is destroyed before fixture, so
    // the engine stops pointing at the service before it goes away.
    ~PhysicsScene() { fixture.engine.services.physics.service = nullptr; }

    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            // The clock advances before the tick, so the first tick is at 1/60 s and 60 frames
            // take now to 1.0.
            physics.worker()->tick(now += 1.0 / 60.0);
            // Waiting for the worker before pumping means pump() and processPhysicsUpdate() apply
            // this tick's results and not an earlier one's.
            physics.worker()->waitIdle();
            physics.pump();
            physics.processPhysicsUpdate();
        }
    }
    // Expects exactly one body on the item. With none it returns a shared default record instead
    // of following a null pointer, so the test fails on the EXPECT rather than crashing.
    const physics::BodyRecord& record(SgProceduralGeometryItem& item) {
        const auto ids = item.physicsBodies().ids();
        EXPECT_EQ(ids.size(), 1u) << item.getName();
        static const physics::BodyRecord none;
        const physics::BodyRecord* r = ids.empty() ? nullptr : physics.bodyRecord(ids.front());
        return r ? *r : none;
    }
};

// Returns null both when no item has the name and when the item is not an
// SgProceduralGeometryItem; the tests' ASSERT_TRUE catches either case.
std::shared_ptr<SgProceduralGeometryItem> find(const std::shared_ptr<PrefabItem>& item, const std::string& name) {
    return std::dynamic_pointer_cast<SgProceduralGeometryItem>(item->getSceneGraph()->findItemByName(name));
}

TEST(SgPhysicsObjects, AScaledBoxFallsOntoAStaticBoxAndRestsWhereItsScaledSizeSays) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Box", "eb0000000001",
               {{"Name", "Ground"}, {"Size", vec(20, 1, 20)}, {"PhysicsEnabled", true}, {"Mass", 0},
                {"Transform", transform(0, 0, 1)}, {"Active", true}, {"Layers", Value::array({0})}})
        .block("[1]", "Box", "eb0000000002",
               {{"Name", "Crate"}, {"Size", vec(2, 1, 1)}, {"PhysicsEnabled", true}, {"Mass", 1},
                {"Transform", transform(0, 4, 2)}, {"Layers", Value::array({0})}})
        .block("[2]", "Sphere", "eb0000000003",
               {{"Name", "Decor"}, {"Radius", 1}, {"PhysicsEnabled", false}, {"Transform", transform(0, 10, 1)}});
    // Ground has Mass 0 and is expected to stay at y 0, Crate has Mass 1 and starts at y 4 with
    // scale 2, and Decor has physics switched off.
    PhysicsScene s({modelRecord("s1", "Level", "Scene", scene)});
    auto item = s.fixture.load("s1");
    auto crate = find(item, "Crate");
    auto ground = find(item, "Ground");
    auto decor = find(item, "Decor");
    ASSERT_TRUE(crate && ground && decor);
    EXPECT_EQ(crate->physicsBodies().count(), 1u);
    EXPECT_EQ(ground->physicsBodies().count(), 1u);
    EXPECT_EQ(decor->physicsBodies().count(), 0u); // PhysicsEnabled is off

    s.physics.start();
    // 180 frames are three simulated seconds, the time the crate gets to fall from y 4 and settle.
    s.frames(180);
    // Size (2, 1, 1) at scale 2 is a (4, 2, 2) box: it rests with its centre 1 above the ground's top (0.5).
    EXPECT_NEAR(crate->getTransform().position.y, 1.5, 0.03);
    EXPECT_NEAR(crate->getTransform().scale.x, 2.0, 1e-9); // the Transform keeps its scale
    // The simulated position also reaches the Transform field, not just the node's transform.
    EXPECT_NEAR(readTransform(crate->getFieldValue("Transform")).position.y, 1.5, 0.03);
    EXPECT_NEAR(ground->getTransform().position.y, 0.0, 1e-9);

    // Moving the object moves its body: lifted, it falls again from there.
    crate->setFieldValue("Transform", transform(0, 6, 2));
    // A single frame after the lift the crate is still above 5.5, so the body was moved to y 6 and
    // did not fall from its old rest position.
    s.frames(1);
    EXPECT_GT(crate->getTransform().position.y, 5.5);
    s.frames(180);
    EXPECT_NEAR(crate->getTransform().position.y, 1.5, 0.03);

    // Switched off, the body leaves the world; deactivating the ground drops the crate through.
    crate->setFieldValue("PhysicsEnabled", false);
    EXPECT_EQ(crate->physicsBodies().count(), 0u);
    crate->setFieldValue("PhysicsEnabled", true);
    EXPECT_EQ(crate->physicsBodies().count(), 1u);
    // With the ground's body gone, the crate, which has a fresh body after being re-enabled, falls
    // below y 0 within one simulated second.
    ground->setFieldValue("Active", false);
    EXPECT_EQ(ground->physicsBodies().count(), 0u);
    s.frames(60);
    EXPECT_LT(crate->getTransform().position.y, 0.0);
    ground->setFieldValue("Active", true);
    EXPECT_EQ(ground->physicsBodies().count(), 1u);
}

TEST(SgPhysicsObjects, DeactivatingAParentRemovesTheBodiesBelowAndActivatingRestoresThem) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Group", "eb0000000021", {{"Name", "Holder"}, {"Active", true}})
        .block("[0][0]", "Sphere", "eb0000000022",
               {{"Name", "Ball"}, {"Radius", 0.5}, {"PhysicsEnabled", true}, {"Transform", transform(0, 0, 1)}});
    PhysicsScene s({modelRecord("s5", "Level", "Scene", scene)});
    auto item = s.fixture.load("s5");
    auto ball = find(item, "Ball");
    auto holder = item->getSceneGraph()->findItemByName("Holder");
    ASSERT_TRUE(ball && holder);
    EXPECT_EQ(ball->physicsBodies().count(), 1u);
    // The ball's own Active field is untouched, yet its body goes with its parent's.
    holder->setFieldValue("Active", false);
    EXPECT_EQ(ball->physicsBodies().count(), 0u);
    holder->setFieldValue("Active", true);
    EXPECT_EQ(ball->physicsBodies().count(), 1u);

    // A moved parent takes its child's body along.
    holder->setFieldValue("Transform", transform(3, 2, 1));
    // Body positions are world positions: the ball at local origin under a holder at (3, 2) is at
    // (3, 2), with no frame stepped.
    EXPECT_NEAR(s.record(*ball).position.x, 3.0, 1e-9);
    EXPECT_NEAR(s.record(*ball).position.y, 2.0, 1e-9);
}

TEST(SgPhysicsObjects, CollidersFollowTheKindsSizesTheScaleAndTheColliderType) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Box", "eb0000000031",
               {{"Name", "Box"}, {"Size", vec(2, 1, 1)}, {"PhysicsEnabled", true}, {"Transform", transform(0, 0, 2)}})
        .block("[1]", "Sphere", "eb0000000032",
               {{"Name", "Sphere"}, {"Radius", 0.5}, {"WidthSegments", 8}, {"HeightSegments", 6},
                {"PhiLength", 360}, {"ThetaLength", 180}, {"PhysicsEnabled", true}, {"Transform", transform(4, 0, 3)}})
        .block("[2]", "Cylinder", "eb0000000033",
               {{"Name", "Capsule"}, {"RadiusTop", 0.3}, {"RadiusBottom", 0.3}, {"Height", 1.8},
                {"RadialSegments", 32}, {"PhysicsEnabled", true}, {"ColliderType", "Capsule"},
                {"Transform", transform(8, 0, 1)}})
        .block("[3]", "Box", "eb0000000034",
               {{"Name", "Bounds"}, {"Size", vec(1, 2, 3)}, {"PhysicsEnabled", true}, {"ColliderType", "Bounding Box"},
                {"Transform", transform(12, 0, 1)}})
        .block("[4]", "Cone", "eb0000000035",
               {{"Name", "Cone"}, {"Radius", 1}, {"Height", 2}, {"PhysicsEnabled", true},
                {"Transform", transform(16, 0, 0.5)}})
        .block("[5]", "Plane", "eb0000000036",
               {{"Name", "Plane"}, {"Width", 2}, {"Height", 2}, {"PhysicsEnabled", true}, {"Mass", 0},
                {"Transform", transform(20, 0, 1)}});
    PhysicsScene s({modelRecord("s3", "Level", "Scene", scene)});
    auto item = s.fixture.load("s3");
    auto box = find(item, "Box");
    ASSERT_TRUE(box);

    // Size (2, 1, 1) times scale 2 gives full extents (4, 2, 2).
    const auto& boxCollider = s.record(*box).collider;
    EXPECT_EQ(boxCollider.type, "box");
    EXPECT_EQ(boxCollider.size, (physics::Vec3{4, 2, 2}));
    const auto& sphere = s.record(*find(item, "Sphere")).collider;
    EXPECT_EQ(sphere.type, "sphere");
    // Radius 0.5 at scale 3 gives 1.5.
    EXPECT_DOUBLE_EQ(sphere.radius, 1.5);
    const auto& capsule = s.record(*find(item, "Capsule")).collider;
    EXPECT_EQ(capsule.type, "capsule");
    EXPECT_NEAR(capsule.radius, 0.3, 1e-6);
    EXPECT_NEAR(capsule.height, 1.8, 1e-6);
    const auto& bounds = s.record(*find(item, "Bounds")).collider;
    // Size (1, 2, 3) at scale 1 gives a box spanning -0.5 to 0.5 in x and -1.5 to 1.5 in z,
    // centred on the object and not on its x of 12.
    EXPECT_EQ(bounds.type, "bbox");
    EXPECT_NEAR(bounds.min.z, -1.5, 1e-6); // in the object's own frame, not at x 12
    EXPECT_NEAR(bounds.max.x, 0.5, 1e-6);
    const auto& cone = s.record(*find(item, "Cone")).collider;
    EXPECT_EQ(cone.type, "cone");
    // Radius 1 and Height 2 at scale 0.5 give 0.5 and 1.0.
    EXPECT_DOUBLE_EQ(cone.height, 1.0);
    EXPECT_DOUBLE_EQ(cone.radius, 0.5);
    const auto& plane = s.record(*find(item, "Plane")).collider;
    // The plane becomes a triangle mesh: 2 triangles times 3 corners times 3 coordinates is 18
    // values.
    EXPECT_EQ(plane.type, "mesh");
    ASSERT_TRUE(plane.vertices);
    EXPECT_EQ(plane.vertices->size(), 2u * 9u); // two triangles

    // A scale change of 0.005 only moves the body; one of 0.5 rebuilds it at the new size.
    const auto firstId = box->physicsBodies().ids().front();
    // From scale 2 to 2.005 the id is kept and only the position moves, to y 1.
    box->setFieldValue("Transform", transform(0, 1, 2.005));
    EXPECT_EQ(box->physicsBodies().ids().front(), firstId);
    EXPECT_NEAR(s.record(*box).position.y, 1.0, 1e-9);
    // At scale 2.5, size (2, 1, 1) becomes (5, 2.5, 2.5) and the body gets a new id.
    box->setFieldValue("Transform", transform(0, 1, 2.5));
    EXPECT_NE(box->physicsBodies().ids().front(), firstId);
    EXPECT_EQ(s.record(*box).collider.size, (physics::Vec3{5, 2.5, 2.5}));

    // Forwarded fields change the live body; a readd field makes a new one.
    const auto beforeMass = box->physicsBodies().ids().front();
    // Friction keeps the id; Mass gives a new body that carries the new mass.
    box->setFieldValue("Friction", 0.7);
    EXPECT_EQ(box->physicsBodies().ids().front(), beforeMass);
    box->setFieldValue("Mass", 3);
    EXPECT_NE(box->physicsBodies().ids().front(), beforeMass);
    EXPECT_DOUBLE_EQ(s.record(*box).mass, 3.0);
}

TEST(SgPhysicsObjects, AGhostTriggerReportsAKinematicVisitorWithContactsGoingFromZeroToMore) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Sphere", "eb0000000011",
               {{"Name", "Trigger"}, {"Radius", 1}, {"WidthSegments", 16}, {"HeightSegments", 12},
                {"PhiLength", 360}, {"ThetaLength", 180}, {"PhysicsEnabled", true}, {"BodyType", "Ghost object"},
                {"Transform", transform(0, 0, 1)}, {"Layers", Value::array({2})}})
        .block("[1]", "Box", "eb0000000012",
               {{"Name", "Visitor"}, {"Size", vec(0.2, 0.2, 0.2)}, {"PhysicsEnabled", true}, {"Mass", 1000},
                {"IsKinematic", true}, {"WatchCollisions", true}, {"Transform", transform(5, 5, 1)},
                {"Layers", Value::array({0})}});
    PhysicsScene s({modelRecord("s2", "Level", "Scene", scene)});
    // Pairs layer 0 with layer 2, the visitor's and the trigger's layers.
    s.physics.setCollisionMatrix(Value::parseJson("[[0, 2]]"));
    auto item = s.fixture.load("s2");
    auto visitor = find(item, "Visitor");
    ASSERT_TRUE(visitor);
    std::vector<Value> events;
    s.physics.on("physicsCollisions", [&](const Value& e) { events.push_back(e); });
    s.physics.start();

    // Runs two frames and searches the last event for the trigger–visitor pair. It returns -1 when
    // there is no event or no such pair, and -2 when the pair has no contactPoints, so -1, 0 and a
    // positive count tell apart no overlap, box overlap only, and shape contact.
    auto contacts = [&]() -> double {
        events.clear();
        s.frames(2);
        if (events.empty()) return -1;
        for (const Value& pair : events.back()["data"].asArray()) {
            // A set makes the match independent of which object the event lists first.
            std::set<std::string> ids{pair["object1"].stringOr(""), pair["object2"].stringOr("")};
            if (ids == std::set<std::string>{"eb0000000011", "eb0000000012"}) return pair["contactPoints"].numberOr(-2);
        }
        return -1;
    };
    EXPECT_EQ(contacts(), -1); // far apart
    // The visitor is moved by its Transform; bounding boxes overlap while the shapes are apart.
    visitor->setFieldValue("Transform", transform(0.9, 0.9, 1));
    EXPECT_EQ(contacts(), 0);
    // At (0.5, 0) the 0.2-wide box lies wholly inside the radius-1 sphere.
    visitor->setFieldValue("Transform", transform(0.5, 0, 1));
    EXPECT_GT(contacts(), 0);
    // The trigger pushes nothing, and a kinematic body stays where its object put it.
    EXPECT_NEAR(visitor->getTransform().position.x, 0.5, 1e-9);
}

TEST(SgPhysicsObjects, BadFieldsAreLoggedNamingTheObjectAndTheOthersKeepFalling) {
    Object scene;
    TreeWriter(scene)
        .block("[0]", "Box", "eb0000000041",
               {{"Name", "Negative"}, {"PhysicsEnabled", true}, {"Mass", -1}, {"Transform", transform(0, 0, 1)}})
        .block("[1]", "Box", "eb0000000042",
               {{"Name", "Flat"}, {"Size", vec(0, 1, 1)}, {"PhysicsEnabled", true}, {"Transform", transform(3, 0, 1)}})
        .block("[2]", "Box", "eb0000000043",
               {{"Name", "Odd"}, {"PhysicsEnabled", true}, {"BodyType", "Cloud"}, {"Transform", transform(6, 0, 1)}})
        .block("[3]", "Box", "eb0000000044",
               {{"Name", "Faller"}, {"PhysicsEnabled", true}, {"Transform", transform(9, 0, 1)}});
    PhysicsScene s({modelRecord("s4", "Level", "Scene", scene)});
    auto item = s.fixture.load("s4");
    s.physics.start();
    s.frames(30);
    // Mass -1 and Size x 0 are each reported with the object's id, so the log names the object at
    // fault.
    EXPECT_TRUE(s.fixture.log.contains("eb0000000041")) << "the negative mass names its object";
    EXPECT_TRUE(s.fixture.log.contains("eb0000000042")) << "the zero size names its object";
    EXPECT_TRUE(s.fixture.log.contains("Unknown body type: Cloud"));
    // An unknown BodyType leaves the object with no body at all.
    EXPECT_EQ(find(item, "Odd")->physicsBodies().count(), 0u);
    // Faller starts at y 0; after 30 frames, half a simulated second, it must be below -0.5.
    EXPECT_LT(find(item, "Faller")->getTransform().position.y, -0.5);
    // The object with negative mass has not moved from y 0.
    EXPECT_NEAR(find(item, "Negative")->getTransform().position.y, 0.0, 1e-9);
}

} // namespace
} // namespace korvanix::scene
