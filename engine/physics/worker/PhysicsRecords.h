#pragma once
// Plain records that cross between the main thread and the physics thread: bodies, constraints, vehicles and
// what one simulation step reports. They are copied into the queues; the vertex and index arrays are shared
// read-only (neither side changes them after sending), so a large mesh is not copied per message.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix::physics {

// Physics, constraint, vehicle and request ids are made by the main-thread service; the worker never makes ids.
// 0 is never a valid id.
using PhysicsId = std::uint64_t;

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
    bool operator==(const Vec3&) const = default;
};

struct Quat {
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
    bool operator==(const Quat&) const = default;
};

using FloatArray = std::shared_ptr<const std::vector<float>>;
using IndexArray = std::shared_ptr<const std::vector<std::uint32_t>>;

// The collider of a body, in the body's own frame (scale is already baked into sizes and vertices).
// `type` is one of "box", "bbox", "sphere", "bsphere", "cylinder", "bcylinder", "cone", "capsule", "mesh",
// "customMesh", "convexHull", "customConvexHull"; which other members matter depends on it.
struct ColliderRecord {
    std::string type;
    Vec3 size;        // box
    Vec3 min, max;    // bbox
    Vec3 center;      // bsphere
    Vec3 baseCenter;  // bcylinder
    double radius = 0.0;
    double height = 0.0;  // cylinder, bcylinder, cone; capsule: total height
    FloatArray vertices;  // mesh: 9 floats per triangle; convex hull: 3 floats per point
};

// What "addRigidBody", "addGhostObject" and "addSoftBody" carry. Optional members are set on the body only when
// present, as a record without them leaves Bullet's defaults.
struct BodyRecord {
    PhysicsId id = 0;
    std::string ownerId;  // block id of the owning scene object; empty for none
    std::int32_t group = 0;
    std::int32_t mask = 0;
    ColliderRecord collider;
    Vec3 position;
    Quat rotation;
    Vec3 scale{1.0, 1.0, 1.0};

    double mass = 0.0;
    double margin = 0.0;
    bool isKinematic = false;
    std::optional<double> restitution, friction, rollingFriction, spinningFriction;
    std::optional<Vec3> linearFactor, linearVelocity, angularFactor, angularVelocity;
    std::optional<double> linearDamping, angularDamping;
    bool watchCollisions = false;
    bool reportContactPoints = false;
    bool filterPotentialCollisions = false;
    bool watchLinearVelocity = false;
    bool watchAngularVelocity = false;
    bool disableDeactivation = false;

    // Soft bodies: world-space merged vertices (3 floats each), triangles (3 indices each), and for every merged
    // vertex the flat indices (multiples of 3) into the original position array of length
    // `originalAttributeArrayLen` that it feeds.
    double pressure = 0.0;
    FloatArray softVertices;
    IndexArray indices;
    std::shared_ptr<const std::vector<std::vector<std::uint32_t>>> indexAssociation;
    std::size_t originalAttributeArrayLen = 0;
};

struct ConstraintRecord {
    PhysicsId id = 0;
    std::string jointType;  // "pointToPoint", "hinge", "slider", "coneTwist"
    PhysicsId body1 = 0, body2 = 0;
    bool disableCollisions = false;
    Vec3 pivot1, pivot2, axis1, axis2;
    bool useReferenceFrameA = false;
    Quat quat1, quat2;
    Vec3 trans1, trans2;
    bool useLinearReferenceFrameA = false;
};

struct WheelRecord {
    Vec3 pos;  // connection point in the chassis's frame
    bool isFront = false;
    double suspensionRestLength = 0.6;
    double suspensionStiffness = 20.0;
    double suspensionDamping = 2.3;
    double suspensionCompression = 4.4;
    double friction = 1000.0;
    double rollInfluence = 0.2;
    double radius = 0.1;
    double acceleration = 0.0;
    double brakes = 0.0;
    double steering = 0.0;
};

struct VehicleRecord {
    PhysicsId id = 0;
    std::string ownerId;
    std::int32_t group = 0;
    std::int32_t mask = 0;
    PhysicsId chassis = 0;
    std::vector<WheelRecord> wheels;
};

// One step's report for a rigid body (world pose from its motion state).
struct RigidBodyUpdate {
    PhysicsId id = 0;
    Vec3 position;
    Quat rotation;
    std::optional<Vec3> linearVelocity;
    std::optional<Vec3> angularVelocity;
};

struct SoftBodyUpdate {
    PhysicsId id = 0;
    std::vector<float> positions;  // as long as the body's original position array, world space
    std::vector<float> normals;
};

struct WheelPose {
    Vec3 position;
    Quat rotation;
};

struct VehicleUpdate {
    PhysicsId id = 0;
    double speed = 0.0;  // km/h
    std::vector<WheelPose> wheels;
    Vec3 position;
    Quat rotation;
};

struct ContactPoint {
    double distance = 0.0;
    Vec3 worldPos1, localPos1;
    Vec3 worldPos2, localPos2;
};

struct CollisionReport {
    int manifoldIndex = 0;
    PhysicsId id1 = 0, id2 = 0;
    Vec3 velocity1, velocity2;
    // With contact points reported, `points` lists them; otherwise `contactCount` is their number.
    bool reportsPoints = false;
    int contactCount = 0;
    std::vector<ContactPoint> points;
};

struct StepTiming {
    double time = 0.0;            // worker clock, seconds
    int steps = 0;                // fixed steps taken
    double timeCalculated = 0.0;  // steps / 60
    double timeLeft = 0.0;        // elapsed time not yet simulated
    double totalTime = 0.0;       // simulated seconds since "start"
    double alpha = 0.0;           // timeLeft * 60
};

struct StepResult {
    std::vector<RigidBodyUpdate> objects;
    std::vector<SoftBodyUpdate> softBodies;
    std::vector<VehicleUpdate> vehicles;
    std::vector<CollisionReport> collisions;
    StepTiming timing;
};

} // namespace korvanix::physics
