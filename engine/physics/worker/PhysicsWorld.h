#pragma once
// The Bullet world of the physics thread: it handles the main thread's messages (PhysicsMessages.h) and, on each
// tick, steps the world and reports poses, vehicles and contacts. Everything here runs on one thread (the
// worker's, or a test's); nothing is shared with another thread. Replies and results leave through the `Output`
// given at construction.
//
// Bad input never reaches Bullet: records are checked first (finite numbers, positive sizes, non-negative masses,
// array lengths and indices), and a rejected body, constraint or vehicle is logged naming it and skipped while
// the world keeps stepping. No exception leaves handle() or tick().

#include "engine/physics/worker/PhysicsMessages.h"

#include <btBulletDynamicsCommon.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class btSoftRigidDynamicsWorld;
class btGhostPairCallback;
class btSoftBodySolver;

namespace korvanix::physics {

class DebugLineCollector;

class PhysicsWorld {
public:
    using Output = std::function<void(msg::ToMain&&)>;

    // Builds a world that supports soft bodies when `softBodies` is true.
    explicit PhysicsWorld(Output output, bool softBodies = true);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Handles one message; a failing handler logs "[PHYSICS]: exception while executing: <type>" and returns.
    void handle(msg::ToWorker&& message);

    // One timer tick at worker clock `now` (seconds): when running and not paused, steps by the time since the
    // previous tick and posts the result (and the debug lines when drawing). The previous tick time is updated on
    // every tick, so a pause never causes a catch-up step.
    void tick(double now);

    // Steps by `elapsed` seconds (at most 10 fixed steps of 1/60 s) and builds the result record.
    StepResult simulate(double elapsed, double now);

    bool running() const { return mRunning; }
    bool softBodiesSupported() const { return mSoftWorld != nullptr; }
    std::size_t bodyCount() const { return mBodies.size(); }
    std::size_t constraintCount() const { return mConstraints.size(); }
    std::size_t vehicleCount() const { return mVehicles.size(); }
    // The Bullet world itself, for benchmarks that step it directly.
    btDiscreteDynamicsWorld& dynamicsWorld() { return *mWorld; }

    struct BodyEntry;
    struct VehicleEntry;
    struct ConstraintEntry;

private:
    void initPhysics(bool softBodies);
    void freePhysics();
    void removeEverything();

    void addRigidBody(BodyRecord&& record);
    void addGhostObject(BodyRecord&& record);
    void addSoftBody(BodyRecord&& record);
    void removeBody(PhysicsId id);
    void addConstraint(ConstraintRecord&& record);
    void removeConstraint(PhysicsId id);
    void addVehicle(VehicleRecord&& record);
    void removeVehicle(PhysicsId id);
    void controlVehicle(const msg::ControlVehicle& control);

    void raycast(const msg::Raycast& query);
    void convexSweepTest(const msg::ConvexSweepTest& query);
    Value raycastOne(const Vec3& start, const Vec3& end, const std::string& type, std::int32_t mask);
    Value sweepOne(const Vec3& start, const Vec3& end, double radius, std::int32_t mask);

    void detectCollisions(std::vector<CollisionReport>& out);
    void emitDebugLines();

    BodyEntry* findBody(PhysicsId id);
    btRigidBody* findRigid(PhysicsId id);

    void removeConstraintsOf(const btCollisionObject* body);

    struct Handler;
    friend struct Handler;

    Output mOutput;

    std::unique_ptr<btDefaultCollisionConfiguration> mConfiguration;
    std::unique_ptr<btCollisionDispatcher> mDispatcher;
    std::unique_ptr<btBroadphaseInterface> mBroadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> mSolver;
    std::unique_ptr<btSoftBodySolver> mSoftSolver;
    std::unique_ptr<btDiscreteDynamicsWorld> mWorld;
    btSoftRigidDynamicsWorld* mSoftWorld = nullptr;  // mWorld seen as soft-capable, or null
    std::unique_ptr<btGhostPairCallback> mGhostCallback;
    std::unique_ptr<DebugLineCollector> mDebugDrawer;

    std::unordered_map<PhysicsId, std::unique_ptr<BodyEntry>> mBodies;
    std::unordered_map<PhysicsId, std::unique_ptr<ConstraintEntry>> mConstraints;
    std::unordered_map<PhysicsId, std::unique_ptr<VehicleEntry>> mVehicles;

    bool mRunning = false;
    bool mPaused = false;
    bool mUserPaused = false;
    int mDebugMode = 0;
    double mLastTick = 0.0;
    long mFrames = 0;
    double mTotalTime = 0.0;
    std::optional<Vec3> mGravity;  // the last "setGravity"; Bullet's default until then
};

} // namespace korvanix::physics
