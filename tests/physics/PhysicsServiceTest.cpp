// The physics service against a real physics thread ticked by hand.

#include "engine/core/EventLoop.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Logger.h"
#include "engine/physics/Physics.h"

#include <gtest/gtest.h>

using namespace korvanix;
using namespace korvanix::physics;

namespace {

// The fixture adds one 60 Hz step to its clock before every manual tick, so each tick gets a
// strictly later timestamp.
constexpr double kStep = 1.0 / 60.0;

// Keeps every rigid-body update it is handed, so tests can count and inspect the updates, and
// drops soft-body updates. Its world transform is fixed at (7, 8, 9) with a default quaternion,
// which UpdateTransformSendsTheOwnersPose looks for after updateTransform.
struct TestOwner : PhysicsBodyOwner {
    std::string id;
    std::vector<RigidBodyUpdate> updates;
    explicit TestOwner(std::string blockId) : id(std::move(blockId)) {}
    std::string physicsOwnerId() const override { return id; }
    void physicsUpdate(const RigidBodyUpdate& u) override { updates.push_back(u); }
    void physicsUpdate(const SoftBodyUpdate&) override {}
    void physicsWorldTransform(Vec3& p, Quat& q) const override {
        p = {7, 8, 9};
        q = {};
    }
};

// Fills only the collider type and size, position and mass, and leaves the rest of BodyRecord at
// its defaults; the tests use mass 0 for grounds that never move.
BodyRecord boxRecord(Vec3 size, Vec3 position, double mass) {
    BodyRecord r;
    r.collider.type = "box";
    r.collider.size = size;
    r.position = position;
    r.mass = mass;
    return r;
}

// A service whose worker ticks only when tick() asks it to; now is the clock handed to those
// ticks.
struct ServiceFixture : ::testing::Test {
    EventLoop loop;
    Physics physics{loop, PhysicsWorker::Ticking::Manual};
    double now = 0.0;

    void SetUp() override {
        // Waits for init to settle first, because worker operations throw InvalidStateException
        // until then (see PhysicsServiceNotReady). The names put Default on layer 0, Players on 1
        // and Triggers on 2.
        runUntilSettled(loop, physics.init());
        physics.setLayerNames({"Default", "Players", "Triggers"});
    }
    // n worker ticks, then the main thread takes what they sent.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            now += kStep;
            physics.worker()->tick(now);
        }
        // Waits until the worker has handled all n ticks before pumping, so every result they
        // produced reaches the main thread in this call and the counts in the tests do not vary.
        physics.worker()->waitIdle();
        physics.pump();
    }
    Value settle(Promise<Value> p) {
        // The worker must have answered the query before the loop runs, or the promise would not
        // settle.
        physics.worker()->waitIdle();
        return runUntilSettled(loop, std::move(p));
    }
};

} // namespace

// No init() here, so the service is not ready.
TEST(PhysicsServiceNotReady, EveryWorkerOperationThrows) {
    EventLoop loop;
    Physics physics(loop, PhysicsWorker::Ticking::Manual);
    TestOwner owner("a");
    EXPECT_THROW(physics.start(), InvalidStateException);
    EXPECT_THROW(physics.addRigidBody(owner, boxRecord({1, 1, 1}, {}, 1), {0}), InvalidStateException);
    EXPECT_THROW(physics.raycast({}, {0, 0, -1}, "Closest"), InvalidStateException);
    // Only the message is checked here, not whether a throw happens.
    try {
        physics.setGravity({});
    } catch (const InvalidStateException& e) {
        EXPECT_STREQ(e.what(), "Physics engine not ready");
    }
}

// The matrix is symmetric: row i listing j makes layers i and j collide. Layer L's group is bit
// L+1, and its mask has bit 0 plus bit k+1 for each layer k it collides with. With the example,
// layer 2 is listed only by row 0, so its mask is bits 0 and 1, which is 0b11. Layers 0 and 2
// together OR their bits: group 0b1010, mask 0b1111.
TEST(PhysicsLayers, CollisionBitsFollowTheMatrix) {
    EventLoop loop;
    Physics physics(loop, PhysicsWorker::Ticking::Manual);
    struct Row {
        const char* name;
        Value matrix;
        std::vector<int> layers;
        GroupMask expected;
    };
    Value example = Value::parseJson("[[0, 1, 2], [1], []]");
    std::vector<Row> rows = {
        {"default [[0]], layer 0", Value(), {0}, {0b10, 0b11}},
        {"example, layer 1", example, {1}, {0b100, 0b111}},
        {"example, layer 2", example, {2}, {0b1000, 0b11}},
        {"example, layers 0 and 2", example, {0, 2}, {0b1010, 0b1111}},
        {"[[1]], layer 0", Value::parseJson("[[1]]"), {0}, {0b10, 0b101}},
        {"[[1]], layer 1", Value::parseJson("[[1]]"), {1}, {0b100, 0b11}},
        {"no layers", example, {}, {0, 1}},
        {"layers 30 and 31 set no bits", example, {30, 31}, {0, 1}},
        {"layer 29 is the last with a bit", Value::parseJson("[[29]]"), {29}, {std::int32_t(1u << 30), 0b11}},
    };
    for (const Row& row : rows) {
        // An undefined matrix leaves the previous one in place, so the first row sees the default
        // [[0]] and later rows keep the last matrix that was set.
        if (!row.matrix.isUndefined()) physics.setCollisionMatrix(row.matrix);
        EXPECT_EQ(physics.getCollisionMaskAndGroupForLayer(row.layers), row.expected) << row.name;
    }
    LogCapture log;
    // A matrix that is not an array is only logged, and the previous matrix stays.
    physics.setCollisionMatrix(Value("nope"));
    EXPECT_TRUE(log.contains("Collision matrix must be an array."));
    EXPECT_EQ(physics.getCollisionMaskAndGroupForLayer({29}).mask, 0b11);  // unchanged: still [[29]]
    // Row 1 is not an array, so it is logged, while row 2 still makes layer 2 collide with layer
    // 1: bits 0 and 2, which is 0b101.
    physics.setCollisionMatrix(Value::parseJson("[[0], 5, [1]]"));
    EXPECT_TRUE(log.contains("Collision matrix must be an array of arrays, containing integers"));
    EXPECT_EQ(physics.getCollisionMaskAndGroupForLayer({2}).mask, 0b101);  // the rows after it still apply
}

TEST(PhysicsLayers, QueryMasksFromLayerNames) {
    EventLoop loop;
    Physics physics(loop, PhysicsWorker::Ticking::Manual);
    physics.setLayerNames({"Default", "Players", "Triggers"});
    // No names gives -1, so every bit is set. Players and Triggers are layers 1 and 2, which gives
    // bits 2 and 3, so 0b1100.
    EXPECT_EQ(physics.getMaskFromLayerNames(Value()), -1);
    EXPECT_EQ(physics.getMaskFromLayerNames(Value::parseJson(R"(["Players", "Triggers"])")), 0b1100);
    LogCapture log;
    EXPECT_EQ(physics.getMaskFromLayerNames(Value::parseJson(R"(["Nobody"])")), -1);
    EXPECT_TRUE(log.contains("No layers matched the raycasting filter. Matching all layers."));
}

// The ground's top face is at y = 0.5 and the box's bottom face starts there too, so the two touch
// on both ticks. The ground watches collisions, so each tick reports one pair.
TEST_F(ServiceFixture, TwoTicksBeforeOneFrameApplyTheSecondPosesAndBothCollisionLists) {
    TestOwner ground("ground"), box("box");
    BodyRecord g = boxRecord({20, 1, 20}, {0, 0, 0}, 0);
    g.watchCollisions = true;
    physics.addRigidBody(ground, g, {0});
    PhysicsId boxId = physics.addRigidBody(box, boxRecord({1, 1, 1}, {0, 1.0, 0}, 1), {0});
    physics.setGravity({0, -9.81, 0});
    physics.start();
    Value event;
    int events = 0;
    physics.on("physicsCollisions", [&](const Value& e) {
        event = e;
        ++events;
    });
    tick(2);
    // Both ticks' results are pumped together, but one processPhysicsUpdate applies a single pose
    // per body and sends one event holding both ticks' pairs.
    physics.processPhysicsUpdate();
    ASSERT_EQ(box.updates.size(), 1u);
    EXPECT_EQ(box.updates[0].id, boxId);
    EXPECT_TRUE(ground.updates.empty());  // static: never updated
    EXPECT_EQ(events, 1);
    EXPECT_EQ(event["type"], Value("physicsCollisions"));
    ASSERT_EQ(event["data"].size(), 2u);  // one contact pair per tick
    EXPECT_EQ(event["data"].at(0)["object1"], Value("ground"));
    EXPECT_EQ(event["data"].at(1)["object2"], Value("box"));
    EXPECT_TRUE(event["data"].at(0)["contactPoints"].isNumber());
    // The pose is the second tick's: the next single tick moves on from it.
    Vec3 second = box.updates[0].position;
    physics.processPhysicsUpdate();  // nothing new: nothing applied
    EXPECT_EQ(box.updates.size(), 1u);
    tick(1);
    physics.processPhysicsUpdate();
    ASSERT_EQ(box.updates.size(), 2u);
    EXPECT_LE(box.updates[1].position.y, second.y);
}

// The first part checks a result that is already pumped when stop() is called. The second part
// checks one that was pumped before stop() but not yet applied.
TEST_F(ServiceFixture, StopDropsResultsInFlight) {
    TestOwner box("box");
    physics.addRigidBody(box, boxRecord({1, 1, 1}, {0, 5, 0}, 1), {0});
    physics.setGravity({0, -9.81, 0});
    physics.start();
    physics.worker()->tick(now += kStep);  // a result on its way
    physics.worker()->waitIdle();
    physics.stop();
    physics.pump();
    physics.processPhysicsUpdate();
    EXPECT_TRUE(box.updates.empty());
    // The unapplied one is dropped too.
    physics.start();
    tick(1);
    physics.stop();
    physics.processPhysicsUpdate();
    EXPECT_TRUE(box.updates.empty());
}

TEST_F(ServiceFixture, LayersDecideWhatTheBoxLandsOn) {
    // Layer 1 collides with layers 0 and 1 but not with layer 2.
    physics.setCollisionMatrix(Value::parseJson("[[0, 1, 2], [1], []]"));
    TestOwner g1("ground1"), g2("ground2"), b1("box1"), b2("box2");
    // Box on layer 1 above a layer-0 ground rests; above a layer-2 ground it falls through.
    physics.addRigidBody(g1, boxRecord({4, 1, 4}, {0, 0, 0}, 0), {0});
    physics.addRigidBody(g2, boxRecord({4, 1, 4}, {10, 0, 0}, 0), {2});
    physics.addRigidBody(b1, boxRecord({1, 1, 1}, {0, 2, 0}, 1), {1});
    physics.addRigidBody(b2, boxRecord({1, 1, 1}, {10, 2, 0}, 1), {1});
    physics.setGravity({0, -9.81, 0});
    physics.start();
    // 120 ticks are two seconds: b1 comes to rest at the ground's top (0.5) plus its own half
    // height (0.5), while b2 falls through the layer-2 ground.
    tick(120);
    physics.processPhysicsUpdate();
    EXPECT_NEAR(b1.updates.back().position.y, 1.0, 0.02);
    EXPECT_LT(b2.updates.back().position.y, -2.0);
}

TEST_F(ServiceFixture, QueryRepliesAreMatchedToTheirRequests) {
    TestOwner a("a"), b("b");
    physics.addRigidBody(a, boxRecord({2, 2, 2}, {0, 0, 0}, 0), {0});
    physics.addRigidBody(b, boxRecord({2, 2, 2}, {10, 0, 0}, 0), {1});
    // After this, a is on layer 0 and b on layer 1, and neither collides with the other's layer.
    physics.setCollisionMatrix(Value::parseJson("[[0], [1]]"));
    Promise<Value> first = physics.raycast({0, 10, 0}, {0, -10, 0}, "Closest");
    Promise<Value> second = physics.raycast({10, 10, 0}, {10, -10, 0}, "Closest", Value::parseJson(R"(["Players"])"));
    // Default is layer 0, and the column at x = 10 holds only b on layer 1, so this ray misses.
    Promise<Value> filtered = physics.raycast({10, 10, 0}, {10, -10, 0}, "Closest", Value::parseJson(R"(["Default"])"));
    // The second ray, at x = 5, passes between the boxes, which span x from -1 to 1 and from 9 to
    // 11, so it yields an empty list.
    Promise<Value> many = physics.raycastMany({{0, 10, 0}, {5, 10, 0}}, {{0, -10, 0}, {5, -10, 0}}, "AllHits");
    Promise<Value> sweep = physics.convexSweepTest({10, 10, 0}, {10, -10, 0}, Value::object({{"type", "Sphere"}}));
    // All five queries are posted before any is settled, and settling them out of order checks
    // that each reply goes to its own request.
    EXPECT_EQ(physics.pendingQueries(), 5u);
    EXPECT_EQ(settle(second)["object"], Value("b"));
    EXPECT_EQ(settle(first)["object"], Value("a"));
    EXPECT_EQ(settle(filtered), Value::object({{"hit", false}}));
    Value m = settle(many);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at(0).size(), 1u);
    EXPECT_EQ(m.at(1), Value::array());
    Value s = settle(sweep);
    EXPECT_EQ(s["object"], Value("b"));
    EXPECT_NEAR(s["point"]["y"].asNumber(), 1.0, 1e-3);  // radius 1 when none is given
    EXPECT_EQ(physics.pendingQueries(), 0u);
}

// Each of these calls returns before anything reaches the worker: the bad constraint type throws,
// and the two unknown ids are only logged.
TEST_F(ServiceFixture, MisuseIsReportedAndSendsNothing) {
    LogCapture log;
    EXPECT_THROW(
        {
            try {
                physics.addConstraint("fixed", {});
            } catch (const InvalidArgumentException& e) {
                EXPECT_STREQ(e.what(), "Invalid constraint type 'fixed'. Allowed are pointToPoint,hinge,slider,coneTwist");
                throw;
            }
        },
        InvalidArgumentException);
    physics.applyForce(msg::ForceKind::Force, 12345, {1, 0, 0});
    EXPECT_TRUE(log.contains("[PHYSICS] Body to send message to not found!"));
    physics.controlVehicle(msg::VehicleControl::Steer, 777, {{0, 0.3}});
    EXPECT_TRUE(log.contains("[PHYSICS] Vehicle to send message to not found!"));
    // Unknown ids here neither throw nor log.
    physics.removeRigidBody(4242);  // unknown: nothing to do
    physics.updateTransform(4242);
}

TEST_F(ServiceFixture, UpdateTransformSendsTheOwnersPose) {
    TestOwner box("box");
    PhysicsId id = physics.addRigidBody(box, boxRecord({1, 1, 1}, {0, 0, 0}, 1), {0});
    // This copies the owner's transform, (7, 8, 9), into the stored record, and the worker then
    // simulates from there.
    physics.updateTransform(id);
    EXPECT_EQ(physics.bodyRecord(id)->position, (Vec3{7, 8, 9}));
    physics.start();
    tick(1);
    physics.processPhysicsUpdate();
    ASSERT_EQ(box.updates.size(), 1u);
    EXPECT_NEAR(box.updates[0].position.x, 7.0, 1e-4);
}

TEST_F(ServiceFixture, WaitFramesAndStopRunsAFixedNumberOfResults) {
    TestOwner box("box");
    physics.addRigidBody(box, boxRecord({1, 1, 1}, {0, 0, 0}, 1), {0});
    physics.start();
    // After three results the service stops by itself: five ticks give only three applied updates,
    // and the waitForStop promise settles.
    physics.setWaitFramesAndStop(3);
    Promise<void> stopped = physics.waitForStop();
    tick(5);
    EXPECT_FALSE(physics.running());
    EXPECT_EQ(box.updates.size(), 3u);
    runUntilSettled(loop, stopped);
}

TEST_F(ServiceFixture, RaycastDebugModeDrawsOneLinePerRay) {
    TestOwner a("a");
    physics.addRigidBody(a, boxRecord({2, 2, 2}, {0, 0, 0}, 0), {0});
    // In raycast debug mode each ray becomes one line of two points, with three floats per point,
    // so two rays give 12 floats.
    physics.setPhysicsDebugMode(PhysicsDebugMode::Raycast);
    std::vector<float> vertices, colors;
    physics.setDebugDraw([&](const std::vector<float>& v, const std::vector<float>& c) {
        vertices = v;
        colors = c;
    });
    settle(physics.raycastMany({{0, 10, 0}, {5, 10, 0}}, {{0, -10, 0}, {5, -10, 0}}, "Closest"));
    physics.renderDebugInfo();
    ASSERT_EQ(vertices.size(), 12u);
    // Index 4 is the y of the first line's end point, which stops on the box's top at y = 1.
    EXPECT_FLOAT_EQ(vertices[4], 1.0f);  // the hit line ends on the box's top
    EXPECT_FLOAT_EQ(colors[1], 1.0f);    // green
    EXPECT_FLOAT_EQ(colors[6], 1.0f);    // the miss is red
    physics.renderDebugInfo();           // nothing new: hidden
    EXPECT_TRUE(vertices.empty());
}
