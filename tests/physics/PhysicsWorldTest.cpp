// The physics thread's world driven through its message queue with manual ticks.

#include "engine/core/Logger.h"
#include "engine/physics/worker/PhysicsWorker.h"
#include "engine/physics/worker/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace korvanix;
using namespace korvanix::physics;

namespace {

// One 60 Hz step is added to the clock before each manual tick.
constexpr double kStep = 1.0 / 60.0;

// Only the type is set, which covers the sphere, mesh and unknown shapes in the tests.
ColliderRecord shape(std::string type) {
    ColliderRecord c;
    c.type = std::move(type);
    return c;
}

ColliderRecord box(double x, double y, double z) {
    ColliderRecord c;
    c.type = "box";
    c.size = {x, y, z};
    return c;
}

// With no owner given, the owner id becomes "owner<id>", so logs can still name the body. Group
// 0b10 with mask 0b11 puts the body on layer 0 and lets it collide with layer 0.
BodyRecord body(PhysicsId id, ColliderRecord collider, Vec3 position, double mass, std::string owner = {}) {
    BodyRecord r;
    r.id = id;
    r.ownerId = owner.empty() ? "owner" + std::to_string(id) : std::move(owner);
    r.group = 0b10;  // layer 0
    r.mask = 0b11;
    r.collider = std::move(collider);
    r.position = position;
    r.mass = mass;
    return r;
}

// A worker on its own thread, ticked by hand; collects what it sends back.
struct ManualWorker {
    PhysicsWorker worker{PhysicsWorker::Ticking::Manual};
    double now = 0.0;
    // Every message that is not Data goes here, in the order it arrived, including Ready, query
    // replies and Debug.
    std::vector<msg::ToMain> received;

    void add(BodyRecord r, msg::BodyKind kind = msg::BodyKind::Rigid) { worker.post(msg::AddBody{kind, std::move(r)}); }
    void post(msg::ToWorker m) { worker.post(std::move(m)); }
    // Ticks n times and returns the results of those ticks.
    std::vector<StepResult> tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            now += kStep;
            worker.tick(now);
        }
        // drain() also picks up messages from anything posted before, but it returns only the
        // results from ticks not yet drained.
        return drain();
    }
    std::vector<StepResult> drain() {
        // Waits until the worker has handled every post and tick so far, so nothing is left
        // half-sent.
        worker.waitIdle();
        std::vector<StepResult> results;
        for (auto& m : worker.takeMessages()) {
            if (auto* data = std::get_if<msg::Data>(&m)) {
                results.push_back(std::move(data->result));
            } else {
                received.push_back(std::move(m));
            }
        }
        return results;
    }
    // The reply to a query just posted.
    Value reply() {
        drain();
        // The search starts from the newest message, so the latest raycast or sweep reply wins
        // over older ones; if no reply has come, an undefined Value is returned.
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (auto* r = std::get_if<msg::RaycastResult>(&*it)) return r->data;
            if (auto* r = std::get_if<msg::ConvexSweepTestResult>(&*it)) return r->data;
        }
        return Value();
    }
};

// nullptr means the body is not in this step's results; the tests use it to show that static,
// kinematic, rejected and chassis bodies are not reported.
const RigidBodyUpdate* find(const StepResult& result, PhysicsId id) {
    for (const auto& o : result.objects) {
        if (o.id == id) return &o;
    }
    return nullptr;
}

} // namespace

TEST(PhysicsWorkerTest, StartsAndReportsReady) {
    ManualWorker w;
    // Ready comes without any post.
    w.drain();
    ASSERT_FALSE(w.received.empty());
    EXPECT_TRUE(std::holds_alternative<msg::Ready>(w.received.front()));
}

TEST(PhysicsWorkerTest, BoxDroppedOnGroundRestsAtTheHeightItsSizesGive) {
    ManualWorker w;
    w.post(msg::SetGravity{{0, -9.81, 0}});
    // The ground is 1 unit thick and centred at y = 0, so its top face is at y = 0.5; the box's
    // half height of 1 puts it at rest at y = 1.5.
    w.add(body(1, box(20, 1, 20), {0, 0, 0}, 0.0));   // top face at y = 0.5
    w.add(body(2, box(1, 2, 1), {0, 4, 0}, 1.0));     // half height 1
    w.post(msg::Start{});
    std::vector<StepResult> results = w.tick(240);
    ASSERT_EQ(results.size(), 240u);
    // The static ground never reports; the box falls, then rests on the ground's top face.
    EXPECT_EQ(find(results.back(), 1), nullptr);
    const RigidBodyUpdate* early = find(results[10], 2);
    ASSERT_NE(early, nullptr);
    EXPECT_LT(early->position.y, 4.0);
    const RigidBodyUpdate* last = find(results.back(), 2);
    ASSERT_NE(last, nullptr);
    EXPECT_NEAR(last->position.y, 1.5, 0.02);
    EXPECT_NEAR(last->position.x, 0.0, 1e-3);
    // totalTime is the sum of the steps, 240 / 60 = 4 s; one step per tick means no catch-up.
    EXPECT_NEAR(results.back().timing.totalTime, 240 * kStep, 1e-6);
    EXPECT_EQ(results.back().timing.steps, 1);
}

TEST(PhysicsWorkerTest, RunControlDecidesWhetherTicksStep) {
    // Each row: messages before one tick, and whether that tick produces a result.
    struct Row {
        const char* name;
        std::vector<msg::ToWorker> messages;
        bool steps;
    };
    std::vector<Row> rows;
    rows.push_back({"not started", {}, false});
    // A Pause before Start is ignored, so the later Start runs.
    rows.push_back({"pause before start is ignored", {msg::Pause{}, msg::Start{}}, true});
    rows.push_back({"system pause", {msg::Start{}, msg::Pause{}}, false});
    rows.push_back({"user pause", {msg::Start{}, msg::UserPause{}}, false});
    // Resume clears only the system pause; the user pause still holds.
    rows.push_back({"user pause, then resume only the system one", {msg::Start{}, msg::UserPause{}, msg::Resume{}}, false});
    rows.push_back({"user pause, user resume", {msg::Start{}, msg::UserPause{}, msg::UserResume{}}, true});
    rows.push_back({"start clears a pause", {msg::Start{}, msg::Pause{}, msg::Start{}}, true});
    rows.push_back({"stopped", {msg::Start{}, msg::Stop{}}, false});
    for (auto& row : rows) {
        ManualWorker w;
        for (auto& m : row.messages) w.post(std::move(m));
        EXPECT_EQ(w.tick(1).size(), row.steps ? 1u : 0u) << row.name;
    }
}

// The 30 paused ticks are not counted in the time: the tick after Resume makes one step, and
// totalTime is just the two stepped ticks, 2 / 60 s.
TEST(PhysicsWorkerTest, APauseCausesNoCatchUpStep) {
    ManualWorker w;
    w.add(body(1, box(1, 1, 1), {0, 0, 0}, 1.0));
    w.post(msg::Start{});
    w.tick(1);
    w.post(msg::Pause{});
    w.tick(30);
    w.post(msg::Resume{});
    std::vector<StepResult> results = w.tick(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].timing.steps, 1);
    EXPECT_NEAR(results[0].timing.totalTime, 2 * kStep, 1e-9);
}

// Body 1 is kinematic and body 2 is static (mass 0), so neither is listed. Bodies 3 and 4 fall. A
// velocity is reported only for a body that asks for it.
TEST(PhysicsWorkerTest, ResultsListOnlyMovingBodiesAndWatchedVelocities) {
    ManualWorker w;
    w.post(msg::SetGravity{{0, -9.81, 0}});
    BodyRecord kinematic = body(1, box(1, 1, 1), {5, 0, 0}, 1000.0);
    kinematic.isKinematic = true;
    w.add(kinematic);
    w.add(body(2, box(1, 1, 1), {-5, 0, 0}, 0.0));
    BodyRecord watched = body(3, box(1, 1, 1), {0, 10, 0}, 1.0);
    watched.watchLinearVelocity = true;
    w.add(watched);
    w.add(body(4, box(1, 1, 1), {0, 20, 0}, 1.0));
    w.post(msg::Start{});
    std::vector<StepResult> results = w.tick(10);
    const StepResult& r = results.back();
    EXPECT_EQ(find(r, 1), nullptr);
    EXPECT_EQ(find(r, 2), nullptr);
    ASSERT_NE(find(r, 3), nullptr);
    ASSERT_TRUE(find(r, 3)->linearVelocity.has_value());
    // After 10 steps under gravity the speed is about 9.81 × 10 / 60 ≈ 1.6, which is past -1.
    EXPECT_LT(find(r, 3)->linearVelocity->y, -1.0);
    EXPECT_FALSE(find(r, 3)->angularVelocity.has_value());
    ASSERT_NE(find(r, 4), nullptr);
    EXPECT_FALSE(find(r, 4)->linearVelocity.has_value());
}

TEST(PhysicsWorkerTest, GhostTriggerIsReportedFromOverlapWithContactsGoingFromZeroToMore) {
    ManualWorker w;
    ColliderRecord sphere;
    sphere.type = "sphere";
    sphere.radius = 1.0;
    BodyRecord ghost = body(1, sphere, {0, 0, 0}, 0.0, "trigger");
    // The ghost's mask has bit 1, so it meets the mover's layer 0, and the mover's mask has bit 3,
    // so it meets the ghost's layer 2.
    ghost.group = 0b1000;  // layer 2
    ghost.mask = 0b1011;   // layers 0 and 2
    w.add(ghost, msg::BodyKind::Ghost);
    BodyRecord mover = body(2, box(0.2, 0.2, 0.2), {5, 5, 0}, 1000.0, "mover");
    mover.group = 0b10;    // layer 0
    mover.mask = 0b1011;
    mover.isKinematic = true;
    mover.watchCollisions = true;
    mover.filterPotentialCollisions = true;
    w.add(mover);
    w.post(msg::Start{});

    // The pair may be listed with its ids in either order, and -1 means the pair is absent.
    auto pairCount = [](const StepResult& r) -> int {
        for (const auto& c : r.collisions) {
            if ((c.id1 == 1 && c.id2 == 2) || (c.id1 == 2 && c.id2 == 1)) return c.contactCount;
        }
        return -1;
    };
    // Far away: no pair.
    EXPECT_EQ(pairCount(w.tick(2).back()), -1);
    // Bounding boxes overlap, shapes apart: reported with no contacts, although the mover filters.
    w.post(msg::SetTransform{2, {0.9, 0.9, 0}, {}});
    EXPECT_EQ(pairCount(w.tick(2).back()), 0);
    // Inside: contacts; and the ghost pushes nothing.
    w.post(msg::SetTransform{2, {0.5, 0, 0}, {}});
    EXPECT_GT(pairCount(w.tick(2).back()), 0);
}

TEST(PhysicsWorkerTest, RestingContactOnAWatchedFloorIsReportedEveryStep) {
    ManualWorker w;
    w.post(msg::SetGravity{{0, -9.81, 0}});
    BodyRecord floor = body(1, box(20, 1, 20), {0, 0, 0}, 0.0);
    floor.watchCollisions = true;
    floor.reportContactPoints = true;
    w.add(floor);
    // The box starts resting on the floor, whose top face is at y = 0.5, so from step 60 on it is
    // in contact on every step.
    w.add(body(2, box(1, 1, 1), {0, 1.0, 0}, 1.0));
    w.post(msg::Start{});
    std::vector<StepResult> results = w.tick(120);
    for (size_t i = 60; i < results.size(); ++i) {
        ASSERT_EQ(results[i].collisions.size(), 1u) << "step " << i;
        const CollisionReport& c = results[i].collisions[0];
        EXPECT_TRUE(c.reportsPoints);
        ASSERT_FALSE(c.points.empty());
        // The first contact point lies on the floor's top face.
        EXPECT_NEAR(c.points[0].worldPos1.y, 0.5, 0.05);
    }
}

TEST(PhysicsWorkerTest, QueriesAnswerHitsMissesAndFilters) {
    ManualWorker w;
    BodyRecord a = body(1, box(2, 2, 2), {0, 0, 0}, 0.0, "near");
    a.group = 0b10;  // layer 0
    w.add(a);
    BodyRecord b = body(2, box(2, 2, 2), {0, 0, -10}, 0.0, "far");
    b.group = 0b100;  // layer 1
    w.add(b);
    // Every ray uses request id 7, and reply() takes the newest reply. With many set, a second ray
    // at x = 100 is added, and it misses both boxes.
    auto ray = [&](Vec3 from, Vec3 to, std::string type, std::int32_t mask = -1, bool many = false) {
        msg::Raycast q;
        q.requestId = 7;
        q.starts = {from};
        q.ends = {to};
        if (many) {
            q.starts.push_back({100, 0, 0});
            q.ends.push_back({100, 0, -100});
        }
        q.type = std::move(type);
        q.mask = mask;
        q.many = many;
        w.post(q);
        return w.reply();
    };
    Value closest = ray({0, 0, 10}, {0, 0, -20}, "Closest");
    EXPECT_EQ(closest["hit"], Value(true));
    EXPECT_EQ(closest["object"], Value("near"));
    // The near box spans z from -1 to 1, so a ray from z = 10 first meets it at z = 1, where the
    // normal faces +z.
    EXPECT_NEAR(closest["point"]["z"].asNumber(), 1.0, 1e-4);
    EXPECT_NEAR(closest["normal"]["z"].asNumber(), 1.0, 1e-4);
    // The mask of layer 1 only skips the near box.
    EXPECT_EQ(ray({0, 0, 10}, {0, 0, -20}, "Closest", 0b100)["object"], Value("far"));
    // AllHits gives one entry for each box on the line: near at z = 1, then far around z = -10.
    EXPECT_EQ(ray({0, 0, 10}, {0, 0, -20}, "AllHits").size(), 2u);
    EXPECT_EQ(ray({5, 0, 10}, {5, 0, -20}, "Closest"), Value::object({{"hit", false}}));
    EXPECT_EQ(ray({5, 0, 10}, {5, 0, -20}, "AllHits"), Value::array());
    // Each ray answers at its own index: the first hits the near box and the second misses.
    Value many = ray({0, 0, 10}, {0, 0, -20}, "Closest", -1, true);
    ASSERT_EQ(many.size(), 2u);
    EXPECT_EQ(many.at(0)["object"], Value("near"));
    EXPECT_EQ(many.at(1)["hit"], Value(false));
    {
        LogCapture log;
        EXPECT_EQ(ray({0, 0, 10}, {0, 0, -20}, "Sideways"), Value::object({{"hit", false}}));
        EXPECT_TRUE(log.contains("Raycast type unknown: Sideways"));
    }

    msg::ConvexSweepTest sweep;
    sweep.requestId = 8;
    sweep.starts = {{0, 5, 0}};
    sweep.ends = {{0, -5, 0}};
    sweep.shapeType = "Sphere";
    sweep.radius = 0.5;
    w.post(sweep);
    Value hit = w.reply();
    EXPECT_EQ(hit["object"], Value("near"));
    // The 0.5 sphere moving down from y = 5 first touches the box's top face at y = 1.
    EXPECT_NEAR(hit["point"]["y"].asNumber(), 1.0, 1e-3);
    {
        LogCapture log;
        sweep.shapeType = "Box";
        w.post(sweep);
        EXPECT_EQ(w.reply(), Value::object({{"hit", false}}));
        EXPECT_TRUE(log.contains("Convex sweep shape type unknown: Box"));
    }
}

// Each bad record is logged with its owner id, or with the message for its case, and then skipped.
// The world keeps stepping with body 1 listed, and no soft body appears.
TEST(PhysicsWorkerTest, BadRecordsAreLoggedNamingTheObjectAndSkippedWhileTheWorldSteps) {
    struct Row {
        const char* name;
        BodyRecord record;
        msg::BodyKind kind = msg::BodyKind::Rigid;
        const char* logged;
    };
    auto mesh = [](std::vector<float> v) {
        ColliderRecord c;
        c.type = "mesh";
        c.vertices = std::make_shared<const std::vector<float>>(std::move(v));
        return c;
    };
    std::vector<Row> rows;
    rows.push_back({"NaN position", body(10, box(1, 1, 1), {NAN, 0, 0}, 1.0, "nan-box"), {}, "nan-box"});
    rows.push_back({"infinite rotation", body(11, box(1, 1, 1), {0, 0, 0}, 1.0, "spun"), {}, "spun"});
    rows.back().record.rotation = {INFINITY, 0, 0, 1};
    rows.push_back({"negative mass", body(12, box(1, 1, 1), {0, 0, 0}, -2.0, "heavy"), {}, "heavy"});
    rows.push_back({"zero size", body(13, box(0, 1, 1), {0, 0, 0}, 1.0, "flat"), {}, "flat"});
    rows.push_back({"negative radius", body(14, shape("sphere"), {0, 0, 0}, 1.0, "ball"), {}, "ball"});
    rows.back().record.collider.radius = -1.0;
    // Ten floats do not make a whole number of points of three floats each.
    rows.push_back({"mesh of 10 floats", body(15, mesh(std::vector<float>(10, 0.f)), {0, 0, 0}, 0.0, "torn"), {}, "torn"});
    rows.push_back({"mesh with NaN", body(16, mesh({0, 0, 0, 1, 0, 0, 0, NAN, 0}), {0, 0, 0}, 0.0, "holey"), {}, "holey"});
    rows.push_back({"empty mesh", body(17, mesh({}), {0, 0, 0}, 0.0, "empty"), {},
                    "To add a mesh rigid body, vertices needs to be an array and have non-zero length"});
    rows.push_back({"unknown shape", body(18, shape("blob"), {0, 0, 0}, 1.0), {}, "[PHYSICS] Unknown shape: blob"});
    BodyRecord soft = body(19, shape("mesh"), {0, 0, 0}, 1.0, "jelly");
    soft.softVertices = std::make_shared<const std::vector<float>>(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
    // Index 7 points past the three vertices given.
    soft.indices = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0, 1, 7});
    soft.indexAssociation = std::make_shared<const std::vector<std::vector<std::uint32_t>>>(
        std::vector<std::vector<std::uint32_t>>{{0}, {3}, {6}});
    soft.originalAttributeArrayLen = 9;
    rows.push_back({"soft body index past the vertices", soft, msg::BodyKind::Soft, "jelly"});
    BodyRecord badGhost = body(20, box(1, 1, 1), {0, INFINITY, 0}, 0.0, "ghosty");
    rows.push_back({"ghost at infinity", badGhost, msg::BodyKind::Ghost, "ghosty"});

    ManualWorker w;
    w.post(msg::SetGravity{{0, -9.81, 0}});
    w.add(body(1, box(1, 1, 1), {0, 10, 0}, 1.0));
    w.post(msg::Start{});
    for (auto& row : rows) {
        LogCapture log;
        w.add(row.record, row.kind);
        std::vector<StepResult> results = w.tick(1);
        EXPECT_TRUE(log.contains(row.logged)) << row.name;
        ASSERT_EQ(results.size(), 1u) << row.name;
        EXPECT_EQ(find(results[0], row.record.id), nullptr) << row.name;
        EXPECT_NE(find(results[0], 1), nullptr) << row.name;
        // The rejected soft body must not appear among the results either.
        EXPECT_TRUE(results[0].softBodies.empty()) << row.name;
    }
}

TEST(PhysicsWorkerTest, ConstraintsLinkBodiesAndAMissingBodyIsLogged) {
    ManualWorker w;
    w.post(msg::SetGravity{{0, -9.81, 0}});
    w.add(body(1, box(1, 1, 1), {0, 10, 0}, 0.0));
    w.add(body(2, box(1, 1, 1), {0, 8, 0}, 1.0));
    ConstraintRecord c;
    c.id = 50;
    c.jointType = "pointToPoint";
    c.body1 = 1;
    c.body2 = 2;
    // The pivots meet: body 1 at y = 10 with pivot (0, -1, 0) and body 2 at y = 8 with pivot (0,
    // 1, 0) both give y = 9, so the link holds the box where it started.
    c.pivot1 = {0, -1, 0};
    c.pivot2 = {0, 1, 0};
    w.post(msg::AddConstraint{c});
    {
        LogCapture log;
        ConstraintRecord missing = c;
        missing.id = 51;
        missing.body2 = 99;
        w.post(msg::AddConstraint{missing});
        w.drain();
        // The log names both the constraint id and the missing body id.
        EXPECT_TRUE(log.contains("constraint 51: body 99"));
    }
    w.post(msg::Start{});
    std::vector<StepResult> results = w.tick(60);
    // Hanging from the static box: it does not fall.
    EXPECT_NEAR(find(results.back(), 2)->position.y, 8.0, 0.05);
    // Removing the anchor also removes the constraint (no dangling link); the box falls.
    w.post(msg::RemoveBody{msg::BodyKind::Rigid, 1});
    // Removing the same id again must not disturb the step that follows.
    w.post(msg::RemoveBody{msg::BodyKind::Rigid, 1});
    results = w.tick(30);
    // Half a second of free fall, 0.5 × 9.81 × 0.25 ≈ 1.2, takes the box from 8 to about 6.8.
    EXPECT_LT(find(results.back(), 2)->position.y, 7.0);
}

TEST(PhysicsWorkerTest, PerBodyCommandsChangeTheBody) {
    ManualWorker w;
    BodyRecord r = body(1, box(1, 1, 1), {0, 0, 0}, 2.0);
    r.watchLinearVelocity = true;
    r.watchAngularVelocity = true;
    r.disableDeactivation = true;
    w.add(r);
    w.post(msg::Start{});
    // An impulse of 4 on a mass of 2 gives a velocity of 2 along x.
    w.post(msg::ApplyForce{msg::ForceKind::CentralImpulse, 1, {4, 0, 0}, {}});
    std::vector<StepResult> results = w.tick(1);
    EXPECT_NEAR(find(results[0], 1)->linearVelocity->x, 2.0, 1e-4);  // impulse / mass
    w.post(msg::SetBodyVector{msg::BodyVector::AngularVelocity, 1, {0, 1, 0}});
    // With zero damping the angular velocity that was set is still 1 after the step.
    w.post(msg::SetBodyScalar{msg::BodyScalar::AngularDamping, 1, 0.0});
    results = w.tick(1);
    EXPECT_NEAR(find(results[0], 1)->angularVelocity->y, 1.0, 1e-4);
    // ResetBody zeroes both velocities, and the NaN force after it is ignored, so they stay zero
    // at the new position.
    w.post(msg::ResetBody{1});
    w.post(msg::SetPosition{1, {3, 4, 5}});
    w.post(msg::ApplyForce{msg::ForceKind::Force, 1, {NAN, 0, 0}, {}});  // ignored
    results = w.tick(1);
    const RigidBodyUpdate* u = find(results[0], 1);
    EXPECT_NEAR(u->position.x, 3.0, 1e-4);
    EXPECT_NEAR(u->position.z, 5.0, 1e-4);
    EXPECT_NEAR(u->linearVelocity->x, 0.0, 1e-6);
    EXPECT_NEAR(u->angularVelocity->y, 0.0, 1e-6);
}

TEST(PhysicsWorkerTest, ResetAndClearEmptyTheWorldAndKeepGravity) {
    ManualWorker w;
    w.post(msg::SetGravity{{0, 0, -5}});
    w.add(body(1, box(1, 1, 1), {0, 0, 0}, 1.0));
    // Reset{false} removes the body but keeps the gravity set before it.
    w.post(msg::Reset{false});
    w.post(msg::Start{});
    EXPECT_TRUE(w.tick(1)[0].objects.empty());
    w.add(body(2, box(1, 1, 1), {0, 0, 0}, 1.0));
    std::vector<StepResult> results = w.tick(30);
    // Thirty steps at -5 along z give a fall of about 0.5 × 5 × 0.25 = 0.625, and nothing pulls
    // along y.
    EXPECT_LT(find(results.back(), 2)->position.z, -0.5);  // the gravity set before the reset
    EXPECT_NEAR(find(results.back(), 2)->position.y, 0.0, 1e-6);
    {
        LogCapture log;
        BodyRecord s = body(3, shape("mesh"), {0, 0, 0}, 1.0);
        w.add(s, msg::BodyKind::Soft);
        w.drain();
        EXPECT_TRUE(log.contains("Cannot add soft body since we do not have a SoftRigidDynamicsWorld."));
    }
    w.post(msg::Clear{});
    EXPECT_TRUE(w.tick(1)[0].objects.empty());
}

TEST(PhysicsWorkerTest, SoftBodyReportsEveryOriginalVertex) {
    ManualWorker w;
    w.post(msg::SetGravity{{0, -9.81, 0}});
    w.add(body(1, box(20, 1, 20), {0, -2, 0}, 0.0));
    // A tetrahedron; the original array repeats vertex 0 at its end, so it has 5 points (15 floats).
    BodyRecord s = body(2, shape("mesh"), {0, 0, 0}, 1.0, "jelly");
    s.softVertices = std::make_shared<const std::vector<float>>(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    s.indices = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
    s.indexAssociation = std::make_shared<const std::vector<std::vector<std::uint32_t>>>(
        std::vector<std::vector<std::uint32_t>>{{0, 12}, {3}, {6}, {9}});
    s.originalAttributeArrayLen = 15;
    w.add(s, msg::BodyKind::Soft);
    w.post(msg::Start{});
    std::vector<StepResult> results = w.tick(20);
    ASSERT_EQ(results.back().softBodies.size(), 1u);
    const SoftBodyUpdate& u = results.back().softBodies[0];
    // Positions and normals are both given back at the original array's length, 15 floats.
    ASSERT_EQ(u.positions.size(), 15u);
    ASSERT_EQ(u.normals.size(), 15u);
    // Index 1 is the first point's y, and index 13 is the y of the copy at offset 12.
    EXPECT_LT(u.positions[1], 0.0f);            // fell
    EXPECT_FLOAT_EQ(u.positions[13], u.positions[1]);  // the repeated vertex follows its node
}

TEST(PhysicsWorkerTest, VehicleSettlesAcceleratesAndSteers) {
    ManualWorker w;
    w.post(msg::SetGravity{{0, -9.81, 0}});
    BodyRecord ground = body(1, box(400, 1, 400), {0, -0.5, 0}, 0.0);
    ground.mask = -1;
    ground.group = 0b10;
    w.add(ground);
    BodyRecord chassis = body(2, box(2, 0.5, 4), {0, 1.2, 0}, 800.0, "car");
    w.add(chassis);
    VehicleRecord v;
    v.id = 100;
    v.ownerId = "vehicle";
    v.group = 0b10;
    v.mask = 0b11;
    v.chassis = 2;
    // Wheels 0 and 1, at z = -1.5, are the front pair; x alternates between -1 and 1.
    for (int i = 0; i < 4; ++i) {
        WheelRecord wheel;
        wheel.pos = {i % 2 ? 1.0 : -1.0, 0.0, i < 2 ? -1.5 : 1.5};
        wheel.isFront = i < 2;
        wheel.radius = 0.4;
        wheel.suspensionStiffness = 40.0;
        v.wheels.push_back(wheel);
    }
    w.post(msg::AddVehicle{v});
    w.post(msg::Start{});
    std::vector<StepResult> results = w.tick(120);
    ASSERT_EQ(results.back().vehicles.size(), 1u);
    // The chassis now drives only through the vehicle: no plain body update for it.
    EXPECT_EQ(find(results.back(), 2), nullptr);
    const VehicleUpdate settled = results.back().vehicles[0];  // a copy: results is reused below
    EXPECT_EQ(settled.wheels.size(), 4u);
    EXPECT_NEAR(settled.speed, 0.0, 0.5);
    // The chassis settles on its suspension, below where it started at 1.2 and above the ground's
    // top at y = 0.
    EXPECT_GT(settled.position.y, 0.3);
    EXPECT_LT(settled.position.y, 1.2);

    // Engine force on the rear wheels (indices 2 and 3). Bullet's forward axis is +Z here.
    w.post(msg::ControlVehicle{msg::VehicleControl::Accelerate, 100, {{2, 2000.0}, {3, 2000.0}}});
    results = w.tick(120);
    const VehicleUpdate moving = results.back().vehicles[0];
    EXPECT_GT(std::abs(moving.speed), 5.0);
    EXPECT_GT(std::abs(moving.position.z - settled.position.z), 2.0);
    // Equal force on both rear wheels keeps the car straight, so x moves by less than 0.2.
    EXPECT_NEAR(moving.position.x, settled.position.x, 0.2);

    // Steering 0.3 on both front wheels turns the car while it is still moving, which moves it
    // along x.
    w.post(msg::ControlVehicle{msg::VehicleControl::Steer, 100, {{0, 0.3}, {1, 0.3}}});
    results = w.tick(120);
    EXPECT_GT(std::abs(results.back().vehicles[0].position.x - moving.position.x), 1.0);
    {
        LogCapture log;
        w.post(msg::ControlVehicle{msg::VehicleControl::Brake, 999, {{0, 1.0}}});
        w.drain();
        EXPECT_TRUE(log.contains("[PHYSICS] Vehicle unknown: 999"));
    }
    // Removing the vehicle frees its chassis: the chassis id is unknown to the world afterwards.
    w.post(msg::RemoveVehicle{100});
    results = w.tick(1);
    EXPECT_TRUE(results.back().vehicles.empty());
    EXPECT_EQ(find(results.back(), 2), nullptr);
}

TEST(PhysicsWorkerTest, DebugLinesAreSentWhileDrawing) {
    ManualWorker w;
    w.add(body(1, box(1, 1, 1), {0, 0, 0}, 1.0));
    // With debug mode 1 the step also sends a Debug message holding line vertices and matching
    // colours.
    w.post(msg::SetDebugMode{1});
    w.post(msg::Start{});
    w.tick(1);
    const msg::Debug* debug = nullptr;
    for (const auto& m : w.received) {
        if (auto* d = std::get_if<msg::Debug>(&m)) debug = d;
    }
    ASSERT_NE(debug, nullptr);
    // 12 edges × 2 points × 3 floats = 72 floats.
    EXPECT_GE(debug->vertices.size(), 12u * 6u);  // a box's 12 edges, two points each
    EXPECT_EQ(debug->vertices.size(), debug->colors.size());
}

TEST(PhysicsWorkerTest, TimerTicksWithoutBeingAsked) {
    // A timer-ticked worker steps without any tick() call.
    PhysicsWorker worker(PhysicsWorker::Ticking::Timer);
    worker.post(msg::Start{});
    bool gotData = false;
    // The loop polls for at most 200 × 5 ms, about one second, until a Data message arrives.
    for (int i = 0; i < 200 && !gotData; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto& m : worker.takeMessages()) gotData = gotData || std::holds_alternative<msg::Data>(m);
    }
    EXPECT_TRUE(gotData);
}
