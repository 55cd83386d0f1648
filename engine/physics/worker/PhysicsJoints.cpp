// Constraints and raycast vehicles in the physics thread's world.

#include "engine/core/Logger.h"
#include "engine/physics/worker/PhysicsWorldInternals.h"

namespace korvanix::physics {

namespace {
// Bullet's DISABLE_DEACTIVATION activation state: the body is never put to sleep.
constexpr int kDisableDeactivation = 4;

// Used for hinge, slider and coneTwist records. Every pivot, axis and frame position must be
// finite and both frame rotations must pass usableRotation.
bool finiteConstraint(const ConstraintRecord& r) {
    return finite(r.pivot1) && finite(r.pivot2) && finite(r.axis1) && finite(r.axis2) && finite(r.trans1) &&
           finite(r.trans2) && usableRotation(r.quat1) && usableRotation(r.quat2);
}
} // namespace

// Both ends must be rigid bodies already in this world. Every check and the construction finish
// before anything changes, so a rejected record leaves any existing constraint with the same id in
// place. If both bodies are missing, the log names body1.
void PhysicsWorld::addConstraint(ConstraintRecord&& record) {
    btRigidBody* a = findRigid(record.body1);
    btRigidBody* b = findRigid(record.body2);
    if (!a || !b) {
        logError("[PHYSICS] Skipped constraint {}: body {} is not a rigid body in the world", record.id,
                 a ? record.body2 : record.body1);
        return;
    }
    // A point-to-point joint needs only its pivots, so it skips the full check here and gets the
    // narrower one below.
    if (record.jointType != "pointToPoint" && !finiteConstraint(record)) {
        logError("[PHYSICS] Skipped constraint {}: a pivot, axis or frame is not finite", record.id);
        return;
    }
    if (record.jointType == "pointToPoint" && !(finite(record.pivot1) && finite(record.pivot2))) {
        logError("[PHYSICS] Skipped constraint {}: a pivot is not finite", record.id);
        return;
    }
    std::unique_ptr<btTypedConstraint> constraint;
    if (record.jointType == "pointToPoint") {
        constraint = std::make_unique<btPoint2PointConstraint>(*a, *b, toBt(record.pivot1), toBt(record.pivot2));
    } else if (record.jointType == "hinge") {
        constraint = std::make_unique<btHingeConstraint>(*a, *b, toBt(record.pivot1), toBt(record.pivot2),
                                                         toBt(record.axis1), toBt(record.axis2),
                                                         record.useReferenceFrameA);
    } else if (record.jointType == "slider") {
        constraint = std::make_unique<btSliderConstraint>(*a, *b, makeTransform(record.trans1, record.quat1),
                                                          makeTransform(record.trans2, record.quat2),
                                                          record.useLinearReferenceFrameA);
    } else if (record.jointType == "coneTwist") {
        constraint = std::make_unique<btConeTwistConstraint>(*a, *b, makeTransform(record.trans1, record.quat1),
                                                             makeTransform(record.trans2, record.quat2));
    } else {
        logError("[PHYSICS] Skipped constraint {}: unknown joint type '{}'", record.id, record.jointType);
        return;
    }
    // emplace does not overwrite an existing key. Without this removal the new entry would be
    // thrown away, freeing a constraint the world still holds, and the old one would stay in the
    // world.
    if (mConstraints.count(record.id)) removeConstraint(record.id);
    // The flag is Bullet's disableCollisionsBetweenLinkedBodies. When true, the two joined bodies
    // stop colliding with each other.
    mWorld->addConstraint(constraint.get(), record.disableCollisions);
    // The entry owns the constraint, but the world keeps only a raw pointer. The constraint must
    // leave the world before its entry is erased, as removeConstraint does.
    auto entry = std::make_unique<ConstraintEntry>();
    entry->constraint = std::move(constraint);
    // Copied first because the record is moved into the entry on the next line.
    PhysicsId id = record.id;
    entry->record = std::move(record);
    mConstraints.emplace(id, std::move(entry));
}

// Unknown ids do nothing. Removal from the world comes before the erase because erasing frees the
// constraint.
void PhysicsWorld::removeConstraint(PhysicsId id) {
    auto it = mConstraints.find(id);
    if (it == mConstraints.end()) return;
    mWorld->removeConstraint(it->second->constraint.get());
    mConstraints.erase(it);
}

// Casts one wheel's suspension ray. It finds the closest hit that passes the group and mask
// filter, skipping the chassis. Bullet treats the returned body as the ground under the wheel.
// Null means the wheel is in the air.
void* FilteredVehicleRaycaster::castRay(const btVector3& from, const btVector3& to,
                                        btVehicleRaycasterResult& result) {
    struct Callback : btCollisionWorld::ClosestRayResultCallback {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        const btCollisionObject* skip = nullptr;
        // Compared by object pointer, so the wheel rays never stop on the vehicle's own chassis.
        // Everything else goes through the base group and mask test.
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            if (static_cast<const btCollisionObject*>(proxy->m_clientObject) == skip) return false;
            return ClosestRayResultCallback::needsCollision(proxy);
        }
    };
    Callback callback(from, to);
    callback.skip = mChassis;
    callback.m_collisionFilterGroup = mGroup;
    callback.m_collisionFilterMask = mMask;
    mWorld.rayTest(from, to, callback);
    if (!callback.hasHit()) return nullptr;
    const btRigidBody* body = btRigidBody::upcast(callback.m_collisionObject);
    // Ghost objects and bodies without contact response, such as triggers, do not count as ground
    // even when the ray hits them.
    if (!body || !body->hasContactResponse()) return nullptr;
    result.m_hitPointInWorld = callback.m_hitPointWorld;
    result.m_hitNormalInWorld = callback.m_hitNormalWorld;
    // Bullet's wheel code expects a unit normal. The callback's normal is normalized here as well.
    result.m_hitNormalInWorld.normalize();
    result.m_distFraction = callback.m_closestHitFraction;
    return const_cast<btRigidBody*>(body);
}

// The chassis must be a rigid body already added under record.chassis. It is moved out of mBodies
// into the vehicle, so body commands for that id no longer find it until the vehicle is removed.
void PhysicsWorld::addVehicle(VehicleRecord&& record) {
    auto it = mBodies.find(record.chassis);
    if (it == mBodies.end() || !it->second->rigid()) {
        logError("[PHYSICS]: exception while executing: addVehicle Chassis for vehicle not found: {}", record.chassis);
        return;
    }
    // Every wheel is checked before any state changes, so one bad wheel rejects the whole vehicle.
    // For example, a radius of 0 or a NaN friction leaves the body and any existing vehicle
    // untouched.
    for (const WheelRecord& wheel : record.wheels) {
        bool ok = finite(wheel.pos) && std::isfinite(wheel.radius) && wheel.radius > 0.0 &&
                  std::isfinite(wheel.suspensionRestLength) && std::isfinite(wheel.suspensionStiffness) &&
                  std::isfinite(wheel.suspensionDamping) && std::isfinite(wheel.suspensionCompression) &&
                  std::isfinite(wheel.friction) && std::isfinite(wheel.rollInfluence) &&
                  std::isfinite(wheel.acceleration) && std::isfinite(wheel.brakes) && std::isfinite(wheel.steering);
        if (!ok) {
            logError("[PHYSICS] Skipped vehicle {} of object '{}': a wheel has a position or setting that is not "
                     "finite, or a radius that is not positive", record.id, record.ownerId);
            return;
        }
    }
    // Re-adding an id replaces the old vehicle. That removal also takes the old chassis out of the
    // world.
    if (mVehicles.count(record.id)) removeVehicle(record.id);

    auto entry = std::make_unique<VehicleEntry>();
    entry->chassis = std::move(it->second);
    mBodies.erase(it);
    btRigidBody* chassis = entry->chassis->rigid();
    // The wheel rays use the vehicle's group and its mask without bit 0, so they hit only bodies whose group is
    // in that mask.
    entry->raycaster = std::make_unique<FilteredVehicleRaycaster>(*mWorld, chassis, record.group, record.mask & ~1);
    // Default tuning for addWheel. The per-wheel suspension, damping, friction and roll values are
    // written into each wheel's info right after it is added.
    btRaycastVehicle::btVehicleTuning tuning;
    entry->vehicle = std::make_unique<btRaycastVehicle>(tuning, chassis, entry->raycaster.get());
    btRaycastVehicle& vehicle = *entry->vehicle;
    // Right axis x, up axis y, forward axis z. This matches the fixed down direction and axle
    // passed to addWheel below.
    vehicle.setCoordinateSystem(0, 1, 2);
    for (const WheelRecord& wheel : record.wheels) {
        // The suspension points down (0,-1,0) and the axle runs along -x. Wheels get indices in
        // record order, and controlVehicle uses those indices.
        btWheelInfo& info = vehicle.addWheel(toBt(wheel.pos), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                                             btScalar(wheel.suspensionRestLength), btScalar(wheel.radius), tuning,
                                             wheel.isFront);
        info.m_suspensionStiffness = btScalar(wheel.suspensionStiffness);
        info.m_wheelsDampingRelaxation = btScalar(wheel.suspensionDamping);
        info.m_wheelsDampingCompression = btScalar(wheel.suspensionCompression);
        info.m_frictionSlip = btScalar(wheel.friction);
        info.m_rollInfluence = btScalar(wheel.rollInfluence);
    }
    // Registered as an action so the world updates the vehicle on each step.
    mWorld->addAction(&vehicle);
    // One wheel is added per record entry, so i always indexes record.wheels. The initial
    // steering, brake and engine force come from the record.
    for (int i = 0; i < vehicle.getNumWheels(); ++i) {
        const WheelRecord& wheel = record.wheels[size_t(i)];
        vehicle.setSteeringValue(btScalar(wheel.steering), i);
        vehicle.setBrake(btScalar(wheel.brakes), i);
        vehicle.applyEngineForce(btScalar(wheel.acceleration), i);
    }
    // A sleeping chassis would ignore the engine: a vehicle never sleeps.
    chassis->setActivationState(kDisableDeactivation);
    // Taken before record is moved into the entry.
    PhysicsId id = record.id;
    entry->record = std::move(record);
    mVehicles.emplace(id, std::move(entry));
}

void PhysicsWorld::removeVehicle(PhysicsId id) {
    auto it = mVehicles.find(id);
    if (it == mVehicles.end()) return;
    // The map entry is erased first, and the local pointer keeps the parts alive while they are
    // torn down.
    std::unique_ptr<VehicleEntry> entry = std::move(it->second);
    mVehicles.erase(it);
    // The action leaves the world before the vehicle is freed. The vehicle is freed before its
    // raycaster because the vehicle holds a raw pointer to it.
    mWorld->removeAction(entry->vehicle.get());
    entry->vehicle.reset();
    entry->raycaster.reset();
    // The vehicle owns its chassis body and frees it; the main thread adds the chassis again as a plain body.
    removeConstraintsOf(entry->chassis->body.get());
    mWorld->removeRigidBody(entry->chassis->rigid());
    entry->chassis.reset();
}

// Each (wheel, value) pair is applied on its own. With four wheels, pairs {(4, 1.0), (0, 0.5)}
// skip wheel 4 with a log and still set wheel 0.
void PhysicsWorld::controlVehicle(const msg::ControlVehicle& control) {
    auto it = mVehicles.find(control.id);
    if (it == mVehicles.end()) {
        logError("[PHYSICS] Vehicle unknown: {}", control.id);
        return;
    }
    btRaycastVehicle& vehicle = *it->second->vehicle;
    for (const auto& [index, value] : control.wheels) {
        if (index < 0 || index >= vehicle.getNumWheels() || !std::isfinite(value)) {
            logError("[PHYSICS] Ignored wheel {} of vehicle {}: no such wheel or a value that is not finite", index,
                     control.id);
            continue;
        }
        switch (control.which) {
        case msg::VehicleControl::Steer: vehicle.setSteeringValue(btScalar(value), index); break;
        case msg::VehicleControl::Brake: vehicle.setBrake(btScalar(value), index); break;
        // The engine force stays on the wheel until another Accelerate or a new vehicle replaces
        // it.
        case msg::VehicleControl::Accelerate: vehicle.applyEngineForce(btScalar(value), index); break;
        }
    }
}

// Gives each message alternative its command name. std::visit requires an overload for every
// alternative, so a new message type without a name here does not compile.
std::string_view msg::typeName(const ToWorker& message) {
    struct Namer {
        std::string_view operator()(const SetDebugMode&) const { return "setDebugMode"; }
        std::string_view operator()(const Reset&) const { return "reset"; }
        std::string_view operator()(const Start&) const { return "start"; }
        std::string_view operator()(const Stop&) const { return "stop"; }
        std::string_view operator()(const Pause&) const { return "pause"; }
        std::string_view operator()(const Resume&) const { return "resume"; }
        std::string_view operator()(const UserPause&) const { return "userPause"; }
        std::string_view operator()(const UserResume&) const { return "userResume"; }
        std::string_view operator()(const SetGravity&) const { return "setGravity"; }
        std::string_view operator()(const Clear&) const { return "clear"; }
        std::string_view operator()(const AddBody& m) const {
            // Any kind other than Rigid or Soft is named as a ghost object.
            return m.kind == BodyKind::Rigid ? "addRigidBody" : m.kind == BodyKind::Soft ? "addSoftBody" : "addGhostObject";
        }
        std::string_view operator()(const RemoveBody& m) const {
            return m.kind == BodyKind::Rigid ? "removeRigidBody" : m.kind == BodyKind::Soft ? "removeSoftBody" : "removeGhostObject";
        }
        std::string_view operator()(const ResetBody&) const { return "resetBody"; }
        std::string_view operator()(const SetTransform&) const { return "setTransform"; }
        std::string_view operator()(const SetPosition&) const { return "setPosition"; }
        std::string_view operator()(const SetRotation&) const { return "setRotation"; }
        std::string_view operator()(const SetBodyVector& m) const {
            // Indexed by the enum's integer value, so the array order must follow the enum order.
            // For example, a which of 1 gives "setAngularVelocity".
            static constexpr std::string_view names[] = {"setLinearVelocity", "setAngularVelocity", "setLinearFactor", "setAngularFactor"};
            return names[int(m.which)];
        }
        std::string_view operator()(const SetBodyScalar& m) const {
            static constexpr std::string_view names[] = {"setFriction", "setRollingFriction", "setSpinningFriction",
                                                         "setRestitution", "setLinearDamping", "setAngularDamping"};
            return names[int(m.which)];
        }
        std::string_view operator()(const SetBodyFlag& m) const {
            static constexpr std::string_view names[] = {"watchCollisions", "reportContactPoints", "filterPotentialCollisions",
                                                         "watchLinearVelocity", "watchAngularVelocity"};
            return names[int(m.which)];
        }
        std::string_view operator()(const ApplyForce& m) const {
            static constexpr std::string_view names[] = {"applyForce", "applyImpulse", "applyPushImpulse",
                                                         "applyCentralImpulse", "applyCentralPushImpulse", "applyTorque"};
            return names[int(m.kind)];
        }
        std::string_view operator()(const ClearForces&) const { return "clearForces"; }
        std::string_view operator()(const DisableDeactivation&) const { return "disableDeactivation"; }
        std::string_view operator()(const AddConstraint&) const { return "addConstraint"; }
        std::string_view operator()(const RemoveConstraint&) const { return "removeConstraint"; }
        std::string_view operator()(const AddVehicle&) const { return "addVehicle"; }
        std::string_view operator()(const RemoveVehicle&) const { return "removeVehicle"; }
        std::string_view operator()(const ControlVehicle& m) const {
            static constexpr std::string_view names[] = {"steerVehicle", "brakeVehicle", "accelerateVehicle"};
            return names[int(m.which)];
        }
        std::string_view operator()(const Raycast& m) const { return m.many ? "raycastMany" : "raycast"; }
        std::string_view operator()(const ConvexSweepTest& m) const {
            return m.many ? "convexSweepTestMany" : "convexSweepTest";
        }
        std::string_view operator()(const Tick&) const { return "tick"; }
    };
    return std::visit(Namer{}, message);
}

} // namespace korvanix::physics
