#pragma once
// The engine's physics service. It owns the physics thread (worker/PhysicsWorker.h), hands out the ids of
// bodies, constraints, vehicles and queries, turns render layers into collision bits, sends every command as a
// message, matches query replies to their requests and, once per rendered frame, applies the newest simulation
// result to the objects that own the bodies.
//
// Main thread only. Owners are registered with their bodies and must remove them before they die (the service
// keeps plain pointers to them). Results arrive through the thread's EventLoop (posted by the physics thread) or
// through pump(); they are applied only by processPhysicsUpdate(), so poses change between frames only.
//
// Every operation that talks to the worker throws InvalidStateException "Physics engine not ready" before init()
// has finished.

#include "engine/core/EventEmitter.h"
#include "engine/core/EventLoop.h"
#include "engine/core/Promise.h"
#include "engine/core/Value.h"
#include "engine/physics/CollisionMatrix.h"
#include "engine/physics/worker/PhysicsWorker.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvanix::physics {

enum class PhysicsDebugMode { Off = 0, Wireframe = 1, Slider = 2, Raycast = 3 };

// Parses "Off", "Wireframe", "Slider", "Raycast"; false for anything else.
bool parsePhysicsDebugMode(std::string_view text, PhysicsDebugMode& out);

// The object on the main thread that a body belongs to: a scene object's body (a physics sub-item).
class PhysicsBodyOwner {
public:
    virtual ~PhysicsBodyOwner() = default;
    // The owning scene object's block id, as reported in collisions and query hits.
    virtual std::string physicsOwnerId() const = 0;
    virtual void physicsUpdate(const RigidBodyUpdate& update) = 0;
    virtual void physicsUpdate(const SoftBodyUpdate& update) = 0;
    // The current world pose of what the body stands for (used by updateTransform without a transform).
    virtual void physicsWorldTransform(Vec3& position, Quat& rotation) const = 0;
};

class PhysicsVehicleOwner {
public:
    virtual ~PhysicsVehicleOwner() = default;
    virtual std::string physicsOwnerId() const = 0;
    virtual void vehicleUpdate(const VehicleUpdate& update) = 0;
};

class Physics : public EventEmitter {
public:
    static constexpr const char* kConstraintTypes[] = {"pointToPoint", "hinge", "slider", "coneTwist"};
    // Floats per debug line buffer.
    static constexpr std::size_t kDefaultBufferSize = 3'000'000;

    // `loop` must outlive the service. Manual ticking is for tests: the worker steps only on tick().
    explicit Physics(EventLoop& loop, PhysicsWorker::Ticking ticking = PhysicsWorker::Ticking::Timer);
    ~Physics() override;

    // Starts the physics thread; resolves when it reports ready, rejects with "Fatal error in physics worker!".
    Promise<void> init();
    bool ready() const { return mReady; }
    bool running() const { return mRunning; }

    // Run control.
    void start();
    void stop();  // drops the unapplied result; results still in flight are ignored
    void pause();
    void resume();
    void userPause();
    void userResume();
    void reset();
    void clear();
    void setGravity(const Vec3& gravity);
    // Runs physics for n more applied results, then stops.
    void setWaitFramesAndStop(int frames);
    // Resolves once the service is not running (checked every 20 ms).
    Promise<void> waitForStop();

    // Bodies: each add returns the new physics id. The record's id, group and mask are filled in here from
    // `layers` (render layer indices).
    PhysicsId addRigidBody(PhysicsBodyOwner& owner, BodyRecord record, const std::vector<int>& layers);
    PhysicsId addSoftBody(PhysicsBodyOwner& owner, BodyRecord record, const std::vector<int>& layers);
    PhysicsId addGhostObject(PhysicsBodyOwner& owner, BodyRecord record, const std::vector<int>& layers);
    // Unknown ids send nothing.
    void removeRigidBody(PhysicsId id);
    void removeSoftBody(PhysicsId id);
    void removeGhostObject(PhysicsId id);
    bool hasBody(PhysicsId id) const { return mBodies.count(id) != 0; }
    // The record last sent for a body, or null.
    const BodyRecord* bodyRecord(PhysicsId id) const;

    // Per body; an unknown id logs "[PHYSICS] Body to send message to not found!" and sends nothing.
    void resetBody(PhysicsId id);
    void setScalar(msg::BodyScalar which, PhysicsId id, double value);
    void setVector(msg::BodyVector which, PhysicsId id, const Vec3& value);
    void setFlag(msg::BodyFlag which, PhysicsId id, bool value);
    void applyForce(msg::ForceKind kind, PhysicsId id, const Vec3& vector, const Vec3& relPos = {});
    void clearForces(PhysicsId id);
    void setPosition(PhysicsId id, const Vec3& position);
    void setRotation(PhysicsId id, const Quat& rotation);
    // Sends the given world pose, or the owner's current one; unknown ids are ignored silently.
    void updateTransform(PhysicsId id, std::optional<std::pair<Vec3, Quat>> pose = std::nullopt);
    void disableDeactivation(PhysicsId id);

    // Vehicles: the record's id, group and mask are filled in from `layers`.
    PhysicsId addVehicle(PhysicsVehicleOwner& owner, VehicleRecord record, const std::vector<int>& layers);
    void removeVehicle(PhysicsId id);
    // An unknown id logs "[PHYSICS] Vehicle to send message to not found!".
    void controlVehicle(msg::VehicleControl which, PhysicsId id, std::vector<std::pair<int, double>> wheels);

    // Constraints: `type` must be one of kConstraintTypes, else InvalidArgumentException.
    PhysicsId addConstraint(const std::string& type, ConstraintRecord params);
    void removeConstraint(PhysicsId id);

    // Queries; the future is never rejected (a failed query answers "no hit"). `layerNames` filters the layers
    // hit (null: all).
    Promise<Value> raycast(const Vec3& start, const Vec3& end, const std::string& type, const Value& layerNames = Value());
    Promise<Value> raycastMany(std::vector<Vec3> starts, std::vector<Vec3> ends, const std::string& type,
                               const Value& layerNames = Value());
    Promise<Value> convexSweepTest(const Vec3& start, const Vec3& end, const Value& shape, const Value& layerNames = Value());
    Promise<Value> convexSweepTestMany(std::vector<Vec3> starts, std::vector<Vec3> ends, const Value& shape,
                                       const Value& layerNames = Value());
    std::size_t pendingQueries() const { return mQueries.size(); }

    // Layers and collision bits.
    void setLayerNames(std::vector<std::string> names) { mLayerNames = std::move(names); }
    // Sets the matrix and emits "collisionMatrixChanged" (physics objects re-add their bodies).
    void setCollisionMatrix(const Value& pairs);
    GroupMask getCollisionMaskAndGroupForLayer(const std::vector<int>& layers) const;
    std::int32_t getMaskFromLayerNames(const Value& names) const;

    std::optional<std::string> resolveOwnerId(PhysicsId id) const;

    // Applies the newest result: body and vehicle updates to their owners, then "physicsCollisions" with
    // {type: "physicsCollisions", data: [{object1, object2, contactPoints}]}. Called once per frame before the
    // scripts' update, not while the player is paused.
    void processPhysicsUpdate();
    // Takes what the worker has sent and handles it (replies, results, debug lines). Runs by itself from the
    // event loop; tests call it after ticking by hand.
    void pump();
    // The collisions of the last applied result with collisions: raw, and mapped to owner block ids.
    const std::vector<CollisionReport>& lastCollisions() const { return mLastCollisions; }
    const Value& lastCollidedObjects() const { return mLastCollidedObjects; }

    // Debug drawing. The draw hook receives the filled line vertices and colours (3 floats per vertex), or
    // empty lists to hide the lines.
    void setPhysicsDebugMode(PhysicsDebugMode mode);
    PhysicsDebugMode getDebugMode() const { return mDebugMode; }
    using DebugDraw = std::function<void(const std::vector<float>& vertices, const std::vector<float>& colors)>;
    void setDebugDraw(DebugDraw draw) { mDebugDraw = std::move(draw); }
    void renderDebugInfo();
    void clearDebugInfo();

    // Expires (or holds null) once the service is gone: lets owners that may outlive it check before use.
    std::weak_ptr<Physics*> lifetime() const { return mSelf; }
    // The physics thread, for tests and benchmarks that tick it by hand.
    PhysicsWorker* worker() { return mWorker.get(); }

private:
    struct BodyEntry {
        PhysicsBodyOwner* owner = nullptr;
        msg::BodyKind kind = msg::BodyKind::Rigid;
        BodyRecord record;
    };
    struct VehicleEntry {
        PhysicsVehicleOwner* owner = nullptr;
        VehicleRecord record;
    };
    struct Query {
        Deferred<Value> deferred;
        std::vector<Vec3> starts, ends;
        bool allHitsOrMany = false;
    };

    void requireReady() const;
    void send(msg::ToWorker message);
    PhysicsId addBody(msg::BodyKind kind, PhysicsBodyOwner& owner, BodyRecord record, const std::vector<int>& layers);
    void removeBody(msg::BodyKind kind, PhysicsId id);
    bool knownBody(PhysicsId id) const;
    void onData(StepResult&& result);
    void onQueryReply(PhysicsId requestId, Value data, bool ray);
    Value mapCollisions(const std::vector<CollisionReport>& collisions) const;
    Promise<Value> query(msg::ToWorker message, PhysicsId id, std::vector<Vec3> starts, std::vector<Vec3> ends,
                         bool allHitsOrMany);

    EventLoop& mLoop;
    PhysicsWorker::Ticking mTicking;
    std::unique_ptr<PhysicsWorker> mWorker;
    std::shared_ptr<Physics*> mSelf;  // cleared on destruction, so a late posted pump does nothing
    std::optional<Deferred<void>> mInit;
    std::optional<Promise<void>> mInitPromise;
    bool mReady = false;
    bool mRunning = false;
    bool mSoftBodyRequired = true;
    PhysicsId mNextId = 1;

    std::unordered_map<PhysicsId, BodyEntry> mBodies;
    std::unordered_map<PhysicsId, ConstraintRecord> mConstraints;
    std::unordered_map<PhysicsId, VehicleEntry> mVehicles;
    std::unordered_map<PhysicsId, Query> mQueries;

    CollisionMatrix mMatrix;
    std::vector<std::string> mLayerNames;

    std::optional<StepResult> mLastPhysicsData;
    std::vector<CollisionReport> mLastCollisions;
    Value mLastCollidedObjects = Value::array();
    int mFramesCalculated = 0;
    int mWaitForFramesAndStop = 0;

    PhysicsDebugMode mDebugMode = PhysicsDebugMode::Off;
    std::optional<msg::Debug> mDebugInfo;
    struct RayLine {
        Vec3 start, end;
        bool hit = false;
    };
    std::vector<RayLine> mRaycastDebugInfo;
    std::vector<float> mDebugVertices, mDebugColors;
    DebugDraw mDebugDraw;
};

} // namespace korvanix::physics
