#pragma once
// Private to the physics thread's world: its table entries, record checks and Bullet conversions.

#include "engine/physics/worker/PhysicsWorld.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace korvanix::physics {

inline btVector3 toBt(const Vec3& v) { return btVector3(btScalar(v.x), btScalar(v.y), btScalar(v.z)); }
inline btQuaternion toBt(const Quat& q) { return btQuaternion(btScalar(q.x), btScalar(q.y), btScalar(q.z), btScalar(q.w)); }
inline Vec3 fromBt(const btVector3& v) { return {double(v.x()), double(v.y()), double(v.z())}; }
inline Quat fromBt(const btQuaternion& q) { return {double(q.x()), double(q.y()), double(q.z()), double(q.w())}; }

inline bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool finite(const Quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
// A rotation Bullet can use: finite and not of zero length (it is normalised on conversion).
bool usableRotation(const Quat& q);
btTransform makeTransform(const Vec3& position, const Quat& rotation);

// What the shape builder made: the shape, and the triangle mesh a mesh shape reads from (owned with it).
struct BuiltShape {
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleMesh> mesh;
};

// Builds the collider; on bad or unknown input returns no shape and sets `error` to the reason
// ("Unknown shape: <type>" for an unknown type).
BuiltShape buildShape(const ColliderRecord& collider, double mass, std::string& error);

// The reason a body record cannot be used (non-finite pose, negative mass, ...), or empty when it can.
std::string checkBodyRecord(const BodyRecord& record);

// How a body is named in log lines: its owner and physics id.
std::string describeBody(const BodyRecord& record);

struct PhysicsWorld::BodyEntry {
    enum class Type { Rigid, Soft, Ghost };
    Type type = Type::Rigid;
    // Heap-held so that its address (the body's user pointer) survives a vehicle taking the entry over.
    std::unique_ptr<BodyRecord> record;
    BuiltShape shape;
    std::unique_ptr<btMotionState> motionState;
    std::unique_ptr<btCollisionObject> body;  // btRigidBody, btGhostObject or btSoftBody
    std::vector<float> positions, normals;    // soft bodies: the arrays of the next update

    btRigidBody* rigid() const { return type == Type::Rigid ? static_cast<btRigidBody*>(body.get()) : nullptr; }
};

struct PhysicsWorld::ConstraintEntry {
    ConstraintRecord record;
    std::unique_ptr<btTypedConstraint> constraint;
};

// Casts the wheel rays with the vehicle's collision group and mask, never hitting the chassis itself.
class FilteredVehicleRaycaster : public btVehicleRaycaster {
public:
    FilteredVehicleRaycaster(btDynamicsWorld& world, const btCollisionObject* chassis, int group, int mask)
        : mWorld(world), mChassis(chassis), mGroup(group), mMask(mask) {}
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override;

private:
    btDynamicsWorld& mWorld;
    const btCollisionObject* mChassis;
    int mGroup;
    int mMask;
};

struct PhysicsWorld::VehicleEntry {
    VehicleRecord record;
    std::unique_ptr<BodyEntry> chassis;  // taken out of the body table: the vehicle owns and frees it
    std::unique_ptr<FilteredVehicleRaycaster> raycaster;
    std::unique_ptr<btRaycastVehicle> vehicle;
};

} // namespace korvanix::physics
