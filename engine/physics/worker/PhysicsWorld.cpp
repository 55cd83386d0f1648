/*
 * Wraps a Bullet dynamics world that changes only through messages. handle() visits each ToWorker
 * alternative with Handler, which edits bodies, constraints, vehicles or run state, and tick()
 * steps the world and sends a Data result through mOutput. Bodies live in mBodies keyed by
 * PhysicsId. Each BodyEntry owns the Bullet object, its shape, its motion state and a heap copy of
 * the BodyRecord, whose address is the object's user pointer so that collision manifolds map back
 * to ids and flags. A Reset runs removeEverything, freePhysics and initPhysics in turn, keeping
 * the remembered gravity, debug mode and drawer.
 */
#include "engine/physics/worker/PhysicsWorld.h"

#include "engine/core/Logger.h"
#include "engine/physics/worker/DebugLineCollector.h"
#include "engine/physics/worker/PhysicsWorldInternals.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletSoftBody/btDefaultSoftBodySolver.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <exception>

namespace korvanix::physics {

namespace {
constexpr int kDisableDeactivation = 4;
// Bullet advances in fixed 1/60 s steps, and each tick runs at most kMaxSubSteps of them.
constexpr double kFixedStep = 1.0 / 60.0;
constexpr int kMaxSubSteps = 10;
} // namespace

PhysicsWorld::PhysicsWorld(Output output, bool softBodies) : mOutput(std::move(output)) {
    // initPhysics reads mDebugMode and mGravity, so those members are already initialized when it
    // runs.
    initPhysics(softBodies);
}

PhysicsWorld::~PhysicsWorld() {
    // Bodies and constraints are removed while mWorld still exists, because removal calls into it.
    removeEverything();
    freePhysics();
}

void PhysicsWorld::initPhysics(bool softBodies) {
    if (softBodies) {
        mConfiguration = std::make_unique<btSoftBodyRigidBodyCollisionConfiguration>();
    } else {
        mConfiguration = std::make_unique<btDefaultCollisionConfiguration>();
    }
    // Each Bullet part takes raw pointers to the ones built before it, so the owning members must
    // outlive mWorld; freePhysics releases them in reverse.
    mDispatcher = std::make_unique<btCollisionDispatcher>(mConfiguration.get());
    mBroadphase = std::make_unique<btDbvtBroadphase>();
    mSolver = std::make_unique<btSequentialImpulseConstraintSolver>();
    // Moving triangle meshes (GImpact shapes) collide only with this algorithm registered.
    btGImpactCollisionAlgorithm::registerAlgorithm(mDispatcher.get());
    if (softBodies) {
        mSoftSolver = std::make_unique<btDefaultSoftBodySolver>();
        auto world = std::make_unique<btSoftRigidDynamicsWorld>(mDispatcher.get(), mBroadphase.get(), mSolver.get(),
                                                                mConfiguration.get(), mSoftSolver.get());
        // mSoftWorld is a non-owning view of the object mWorld owns. It is null in rigid-only
        // mode, and every soft-body path checks it.
        mSoftWorld = world.get();
        btSoftBodyWorldInfo& info = world->getWorldInfo();
        // The soft world info needs the same broadphase and dispatcher, and its sparse SDF is
        // initialized before any soft body is added.
        info.m_broadphase = mBroadphase.get();
        info.m_dispatcher = mDispatcher.get();
        info.m_sparsesdf.Initialize();
        mWorld = std::move(world);
        logDebug("[PHYSICS] Soft rigid dynamics world created.");
    } else {
        mSoftWorld = nullptr;
        mWorld = std::make_unique<btDiscreteDynamicsWorld>(mDispatcher.get(), mBroadphase.get(), mSolver.get(),
                                                           mConfiguration.get());
        logDebug("[PHYSICS] Discrete dynamics world created.");
    }
    // Ghost objects track their overlapping pairs through this callback.
    mGhostCallback = std::make_unique<btGhostPairCallback>();
    mBroadphase->getOverlappingPairCache()->setInternalGhostPairCallback(mGhostCallback.get());
    // The drawer is created only once, so it survives Reset. Debug mode and gravity (set only
    // after a SetGravity) are reapplied from remembered fields.
    if (!mDebugDrawer) mDebugDrawer = std::make_unique<DebugLineCollector>();
    mDebugDrawer->setDebugMode(mDebugMode);
    mWorld->setDebugDrawer(mDebugDrawer.get());
    if (mGravity) {
        mWorld->setGravity(toBt(*mGravity));
        if (mSoftWorld) mSoftWorld->getWorldInfo().m_gravity = toBt(*mGravity);
    }
}

void PhysicsWorld::freePhysics() {
    // The callback is detached from the pair cache so the cache holds no pointer to it once
    // mGhostCallback is freed, before the broadphase itself goes.
    if (mBroadphase) mBroadphase->getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
    // The world goes before the parts it was built on.
    mWorld.reset();
    mSoftWorld = nullptr;
    mGhostCallback.reset();
    mSoftSolver.reset();
    mSolver.reset();
    mBroadphase.reset();
    mDispatcher.reset();
    mConfiguration.reset();
    logDebug("[PHYSICS] Physics freed");
}

namespace {
// Removes the object in the way its type was added, then frees the body before the motion state
// and shape it points at. The entry stays in its map; the caller erases it.
void destroyBodyEntry(btDiscreteDynamicsWorld& world, btSoftRigidDynamicsWorld* softWorld,
                      PhysicsWorld::BodyEntry& entry) {
    switch (entry.type) {
    case PhysicsWorld::BodyEntry::Type::Rigid:
        world.removeRigidBody(entry.rigid());
        break;
    case PhysicsWorld::BodyEntry::Type::Soft:
        if (softWorld) softWorld->removeSoftBody(static_cast<btSoftBody*>(entry.body.get()));
        break;
    case PhysicsWorld::BodyEntry::Type::Ghost:
        world.removeCollisionObject(entry.body.get());
        break;
    }
    entry.body.reset();
    entry.motionState.reset();
    entry.shape.shape.reset();
    entry.shape.mesh.reset();
}
} // namespace

void PhysicsWorld::removeEverything() {
    // Constraints go first because they reference rigid bodies freed just below.
    for (auto& [id, entry] : mConstraints) mWorld->removeConstraint(entry->constraint.get());
    mConstraints.clear();
    for (auto& [id, entry] : mBodies) destroyBodyEntry(*mWorld, mSoftWorld, *entry);
    mBodies.clear();
    for (auto& [id, entry] : mVehicles) {
        // The vehicle action is removed and freed before its chassis body, which it drives.
        mWorld->removeAction(entry->vehicle.get());
        entry->vehicle.reset();
        destroyBodyEntry(*mWorld, mSoftWorld, *entry->chassis);
    }
    mVehicles.clear();
}

PhysicsWorld::BodyEntry* PhysicsWorld::findBody(PhysicsId id) {
    auto it = mBodies.find(id);
    // Returns null for an unknown id; callers treat that as "ignore the message".
    return it == mBodies.end() ? nullptr : it->second.get();
}

btRigidBody* PhysicsWorld::findRigid(PhysicsId id) {
    BodyEntry* entry = findBody(id);
    return entry ? entry->rigid() : nullptr;
}

// ---- bodies ----

void PhysicsWorld::addRigidBody(BodyRecord&& record) {
    // checkBodyRecord gives an empty string for a usable record. On failure nothing changes, and
    // an existing body with this id stays.
    if (std::string reason = checkBodyRecord(record); !reason.empty()) {
        logError("[PHYSICS] Skipped {}: {}", describeBody(record), reason);
        return;
    }
    std::string error;
    BuiltShape shape = buildShape(record.collider, record.mass, error);
    if (!shape.shape) {
        // The rfind at position 0 is a prefix test: an unknown-shape error is logged as is, and
        // any other error is logged with the body's description.
        if (error.rfind("Unknown shape: ", 0) == 0) {
            logError("[PHYSICS] {}", error);
        } else {
            logError("[PHYSICS] Skipped {}: {}", describeBody(record), error);
        }
        return;
    }
    // The old body with this id is replaced only after the new shape was built, so a failed add
    // keeps it. removeBody also drops its constraints.
    if (mBodies.count(record.id)) removeBody(record.id);

    auto entry = std::make_unique<BodyEntry>();
    entry->type = BodyEntry::Type::Rigid;
    entry->motionState = std::make_unique<btDefaultMotionState>(makeTransform(record.position, record.rotation));
    btVector3 inertia(0, 0, 0);
    const auto mass = btScalar(record.mass);
    // A mass of 0 leaves the inertia at zero, which Bullet treats as a static body. The inertia
    // must be known before the construction info is made.
    if (record.mass != 0.0) shape.shape->calculateLocalInertia(mass, inertia);
    // A margin of 0 keeps the shape's own default margin.
    if (record.margin != 0.0) shape.shape->setMargin(btScalar(record.margin));
    btRigidBody::btRigidBodyConstructionInfo info(mass, entry->motionState.get(), shape.shape.get(), inertia);
    auto body = std::make_unique<btRigidBody>(info);
    if (record.isKinematic) body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (record.restitution) body->setRestitution(btScalar(*record.restitution));
    if (record.friction) body->setFriction(btScalar(*record.friction));
    if (record.rollingFriction) body->setRollingFriction(btScalar(*record.rollingFriction));
    if (record.spinningFriction) body->setSpinningFriction(btScalar(*record.spinningFriction));
    if (record.linearFactor) body->setLinearFactor(toBt(*record.linearFactor));
    if (record.linearVelocity) body->setLinearVelocity(toBt(*record.linearVelocity));
    if (record.angularFactor) body->setAngularFactor(toBt(*record.angularFactor));
    if (record.angularVelocity) body->setAngularVelocity(toBt(*record.angularVelocity));
    // setDamping sets both values at once, so a record giving only one of them leaves damping
    // unchanged.
    if (record.linearDamping && record.angularDamping) {
        body->setDamping(btScalar(*record.linearDamping), btScalar(*record.angularDamping));
    }
    // Kinematic bodies are kept awake so that moves made through their motion state are always
    // picked up.
    if (record.disableDeactivation || record.isKinematic) body->setActivationState(kDisableDeactivation);

    entry->shape = std::move(shape);
    // The record lives on the heap so its address, used as the user pointer, stays valid while the
    // entry sits in the map. From here on record is moved from, and only entry->record is read.
    entry->record = std::make_unique<BodyRecord>(std::move(record));
    body->setUserPointer(entry->record.get());
    mWorld->addRigidBody(body.get(), entry->record->group, entry->record->mask);
    entry->body = std::move(body);
    PhysicsId id = entry->record->id;
    mBodies.emplace(id, std::move(entry));
}

void PhysicsWorld::addGhostObject(BodyRecord&& record) {
    if (std::string reason = checkBodyRecord(record); !reason.empty()) {
        logError("[PHYSICS] Skipped {}: {}", describeBody(record), reason);
        return;
    }
    std::string error;
    // Ghosts get a mass of 0 from buildShape, since they have no inertia.
    BuiltShape shape = buildShape(record.collider, 0.0, error);
    if (!shape.shape) {
        logError("[PHYSICS] {}", error.rfind("Unknown shape: ", 0) == 0 ? error : "Skipped " + describeBody(record) + ": " + error);
        return;
    }
    if (mBodies.count(record.id)) removeBody(record.id);
    auto entry = std::make_unique<BodyEntry>();
    entry->type = BodyEntry::Type::Ghost;
    // Its overlaps are tracked by the ghost pair callback installed in initPhysics.
    auto ghost = std::make_unique<btGhostObject>();
    ghost->setCollisionShape(shape.shape.get());
    ghost->setWorldTransform(makeTransform(record.position, record.rotation));
    // Detected, but it never pushes nor is pushed: a trigger volume.
    ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    entry->shape = std::move(shape);
    entry->record = std::make_unique<BodyRecord>(std::move(record));
    ghost->setUserPointer(entry->record.get());
    mWorld->addCollisionObject(ghost.get(), entry->record->group, entry->record->mask);
    entry->body = std::move(ghost);
    PhysicsId id = entry->record->id;
    mBodies.emplace(id, std::move(entry));
}

void PhysicsWorld::addSoftBody(BodyRecord&& record) {
    if (!mSoftWorld) {
        logError("Cannot add soft body since we do not have a SoftRigidDynamicsWorld.");
        return;
    }
    if (std::string reason = checkBodyRecord(record); !reason.empty()) {
        logError("[PHYSICS] Skipped {}: {}", describeBody(record), reason);
        return;
    }
    // Every array is checked before Bullet reads it: vertex count, finite values, triangle indices in range,
    // and association indices that leave room for x, y and z in the original array.
    const auto& vertices = record.softVertices;
    const auto& indices = record.indices;
    const auto& association = record.indexAssociation;
    std::string reason;
    // For example, 12 floats give 4 vertices, so the index association must hold exactly 4 lists
    // and the indices must be a multiple of 3.
    if (!vertices || vertices->empty() || vertices->size() % 3 != 0) {
        reason = "its vertices are not a non-empty array of 3 floats per point";
    } else if (!indices || indices->empty() || indices->size() % 3 != 0) {
        reason = "its indices are not a non-empty array of 3 per triangle";
    } else if (!association || association->size() != vertices->size() / 3) {
        reason = "its index association does not list every vertex";
    } else {
        size_t vertexCount = vertices->size() / 3;
        for (float f : *vertices) {
            if (!std::isfinite(f)) reason = "a vertex is not finite";
        }
        for (std::uint32_t i : *indices) {
            if (i >= vertexCount) reason = "a triangle index is past the vertices";
        }
        for (const auto& list : *association) {
            for (std::uint32_t i : list) {
                // With an original length of 12, only 0, 3, 6 and 9 pass. The size_t cast keeps i
                // + 3 from wrapping for values near the 32-bit maximum.
                if (i % 3 != 0 || size_t(i) + 3 > record.originalAttributeArrayLen) {
                    reason = "an associated index is past the original position array";
                }
            }
        }
    }
    if (!reason.empty()) {
        logError("[PHYSICS] Skipped {}: {}", describeBody(record), reason);
        return;
    }
    if (mBodies.count(record.id)) removeBody(record.id);

    // Bullet takes int triangle indices, so the uint32 indices are copied.
    std::vector<int> triangles(indices->begin(), indices->end());
    btSoftBody* raw = btSoftBodyHelpers::CreateFromTriMesh(mSoftWorld->getWorldInfo(), vertices->data(),
                                                           triangles.data(), int(triangles.size() / 3), true);
    // The raw body is owned at once, so an exception before it is stored in the entry still frees
    // it.
    std::unique_ptr<btSoftBody> body(raw);
    btSoftBody::Config& cfg = body->m_cfg;
    // The solver settings and material stiffness are fixed here; only pressure, mass, margin and
    // deactivation come from the record.
    cfg.viterations = 40;
    cfg.piterations = 40;
    cfg.collisions = 0x11;
    cfg.kDF = 0.1f;
    cfg.kDP = 0.01f;
    // A pressure of 0 leaves Bullet's default.
    if (record.pressure != 0.0) cfg.kPR = btScalar(record.pressure);
    body->m_materials[0]->m_kLST = 0.9f;
    body->m_materials[0]->m_kAST = 0.9f;
    if (record.mass != 0.0) body->setTotalMass(btScalar(record.mass), false);
    if (record.margin != 0.0) body->getCollisionShape()->setMargin(btScalar(record.margin));
    if (record.disableDeactivation) body->setActivationState(kDisableDeactivation);

    auto entry = std::make_unique<BodyEntry>();
    entry->type = BodyEntry::Type::Soft;
    // Both buffers match the original attribute array and are filled each step in simulate through
    // the index association; slots that no node lists stay 0.
    entry->positions.assign(record.originalAttributeArrayLen, 0.0f);
    entry->normals.assign(record.originalAttributeArrayLen, 0.0f);
    entry->record = std::make_unique<BodyRecord>(std::move(record));
    body->setUserPointer(entry->record.get());
    mSoftWorld->addSoftBody(body.get(), entry->record->group, entry->record->mask);
    entry->body = std::move(body);
    PhysicsId id = entry->record->id;
    mBodies.emplace(id, std::move(entry));
}

void PhysicsWorld::removeConstraintsOf(const btCollisionObject* body) {
    // A constraint must never outlive a body it links: Bullet would read freed memory on the next step.
    for (auto it = mConstraints.begin(); it != mConstraints.end();) {
        btTypedConstraint* c = it->second->constraint.get();
        // Only rigid bodies can be constraint ends, so the address of the removed body is compared
        // with both ends.
        if (&c->getRigidBodyA() == body || &c->getRigidBodyB() == body) {
            mWorld->removeConstraint(c);
            it = mConstraints.erase(it);
        } else {
            ++it;
        }
    }
}

void PhysicsWorld::removeBody(PhysicsId id) {
    auto it = mBodies.find(id);
    if (it == mBodies.end()) return;
    // The entry is moved out and erased before it is torn down, so the map never holds a
    // half-destroyed entry.
    std::unique_ptr<BodyEntry> entry = std::move(it->second);
    mBodies.erase(it);
    if (entry->type == BodyEntry::Type::Rigid) removeConstraintsOf(entry->body.get());
    destroyBodyEntry(*mWorld, mSoftWorld, *entry);
}

// ---- messages ----

struct PhysicsWorld::Handler {
    // std::visit needs an overload for every ToWorker alternative, so a new message type does not
    // compile until it is handled here.
    PhysicsWorld& w;

    void operator()(msg::SetDebugMode& m) {
        // The mode is stored so that initPhysics reapplies it after a Reset.
        w.mDebugMode = m.mode;
        w.mDebugDrawer->setDebugMode(m.mode);
    }
    void operator()(msg::Reset& m) {
        // After a Reset the world is stopped and empty, so a Start is needed before ticks step
        // again.
        w.mRunning = false;
        w.removeEverything();
        w.freePhysics();
        w.initPhysics(m.softBodiesRequired);
    }
    void operator()(msg::Start&) {
        w.mRunning = true;
        w.mPaused = w.mUserPaused = false;
        // Start zeroes the frame and simulated-time counters reported in StepTiming.
        w.mFrames = 0;
        w.mTotalTime = 0.0;
    }
    void operator()(msg::Stop&) {
        w.mRunning = false;
        w.mPaused = w.mUserPaused = false;
    }
    // Pause and UserPause are separate flags, so a Resume does not undo a UserPause. All four
    // messages are ignored while not running.
    void operator()(msg::Pause&) { if (w.mRunning) w.mPaused = true; }
    void operator()(msg::Resume&) { if (w.mRunning) w.mPaused = false; }
    void operator()(msg::UserPause&) { if (w.mRunning) w.mUserPaused = true; }
    void operator()(msg::UserResume&) { if (w.mRunning) w.mUserPaused = false; }
    void operator()(msg::SetGravity& m) {
        // A non-finite gravity is rejected before it is stored, so the world keeps its previous
        // gravity.
        if (!finite(m.gravity)) {
            logError("[PHYSICS] Ignored a gravity that is not finite");
            return;
        }
        w.mGravity = m.gravity;
        w.mWorld->setGravity(toBt(m.gravity));
        if (w.mSoftWorld) w.mSoftWorld->getWorldInfo().m_gravity = toBt(m.gravity);
    }
    // Clear keeps the Bullet world, gravity and running state, unlike Reset.
    void operator()(msg::Clear&) { w.removeEverything(); }
    void operator()(msg::AddBody& m) {
        switch (m.kind) {
        case msg::BodyKind::Rigid: w.addRigidBody(std::move(m.record)); break;
        case msg::BodyKind::Ghost: w.addGhostObject(std::move(m.record)); break;
        case msg::BodyKind::Soft: w.addSoftBody(std::move(m.record)); break;
        }
    }
    void operator()(msg::RemoveBody& m) { w.removeBody(m.id); }
    void operator()(msg::ResetBody& m) {
        BodyEntry* entry = w.findBody(m.id);
        if (!entry) return;
        if (btRigidBody* rb = entry->rigid()) {
            rb->setLinearVelocity(btVector3(0, 0, 0));
            rb->setAngularVelocity(btVector3(0, 0, 0));
            rb->clearForces();
        }
        // activate(true) wakes the body even if it was asleep, and this applies to every body
        // type, not only rigid ones.
        entry->body->activate(true);
    }
    void operator()(msg::SetTransform& m) {
        BodyEntry* entry = w.findBody(m.id);
        if (!entry) return;
        if (!finite(m.position) || !usableRotation(m.rotation)) {
            logError("[PHYSICS] Ignored a transform that is not finite for {}", describeBody(*entry->record));
            return;
        }
        setWorldTransform(*entry, makeTransform(m.position, m.rotation));
    }
    void operator()(msg::SetPosition& m) {
        BodyEntry* entry = w.findBody(m.id);
        if (!entry) return;
        if (!finite(m.value)) {
            logError("[PHYSICS] Ignored a position that is not finite for {}", describeBody(*entry->record));
            return;
        }
        // SetPosition keeps the current rotation, and SetRotation keeps the origin and normalizes
        // the quaternion first.
        btTransform t = entry->body->getWorldTransform();
        t.setOrigin(toBt(m.value));
        setWorldTransform(*entry, t);
    }
    void operator()(msg::SetRotation& m) {
        BodyEntry* entry = w.findBody(m.id);
        if (!entry) return;
        if (!usableRotation(m.value)) {
            logError("[PHYSICS] Ignored a rotation that is not finite for {}", describeBody(*entry->record));
            return;
        }
        btTransform t = entry->body->getWorldTransform();
        btQuaternion q = toBt(m.value);
        q.normalize();
        t.setRotation(q);
        setWorldTransform(*entry, t);
    }
    static void setWorldTransform(BodyEntry& entry, const btTransform& t) {
        entry.body->setWorldTransform(t);
        // Kinematic bodies read their motion state each step, so they move smoothly to it.
        if (entry.motionState) entry.motionState->setWorldTransform(t);
        if (btRigidBody* rb = entry.rigid()) {
            // The interpolation transform is overwritten too, so the rendered pose does not blend
            // from the old place.
            rb->setInterpolationWorldTransform(t);
            // A body put somewhere new must not stay asleep there (a resting box lifted into the air falls again).
            rb->activate(true);
        }
    }
    void operator()(msg::SetBodyVector& m) {
        btRigidBody* rb = w.findRigid(m.id);
        // Unknown, non-rigid and non-finite inputs are dropped here without a log, unlike the
        // transform messages.
        if (!rb || !finite(m.vector)) return;
        btVector3 v = toBt(m.vector);
        switch (m.which) {
        case msg::BodyVector::LinearVelocity: rb->setLinearVelocity(v); break;
        case msg::BodyVector::AngularVelocity: rb->setAngularVelocity(v); break;
        case msg::BodyVector::LinearFactor: rb->setLinearFactor(v); break;
        case msg::BodyVector::AngularFactor: rb->setAngularFactor(v); break;
        }
    }
    void operator()(msg::SetBodyScalar& m) {
        BodyEntry* entry = w.findBody(m.id);
        if (!entry || !std::isfinite(m.value)) return;
        auto value = btScalar(m.value);
        btCollisionObject* body = entry->body.get();
        btRigidBody* rb = entry->rigid();
        switch (m.which) {
        case msg::BodyScalar::Friction: body->setFriction(value); break;
        case msg::BodyScalar::RollingFriction: body->setRollingFriction(value); break;
        case msg::BodyScalar::SpinningFriction: body->setSpinningFriction(value); break;
        case msg::BodyScalar::Restitution: body->setRestitution(value); break;
        // setDamping sets both values, so the one not being changed is read back to keep it.
        case msg::BodyScalar::LinearDamping: if (rb) rb->setDamping(value, rb->getAngularDamping()); break;
        case msg::BodyScalar::AngularDamping: if (rb) rb->setDamping(rb->getLinearDamping(), value); break;
        }
    }
    void operator()(msg::SetBodyFlag& m) {
        BodyEntry* entry = w.findBody(m.id);
        if (!entry) return;
        // Only the record changes; simulate and detectCollisions read these flags on the next
        // tick.
        BodyRecord& r = *entry->record;
        switch (m.which) {
        case msg::BodyFlag::WatchCollisions: r.watchCollisions = m.value; break;
        case msg::BodyFlag::ReportContactPoints: r.reportContactPoints = m.value; break;
        case msg::BodyFlag::FilterPotentialCollisions: r.filterPotentialCollisions = m.value; break;
        case msg::BodyFlag::WatchLinearVelocity: r.watchLinearVelocity = m.value; break;
        case msg::BodyFlag::WatchAngularVelocity: r.watchAngularVelocity = m.value; break;
        }
    }
    void operator()(msg::ApplyForce& m) {
        btRigidBody* rb = w.findRigid(m.id);
        if (!rb) return;
        if (!finite(m.vector) || !finite(m.relPos)) {
            logError("[PHYSICS] Ignored a force that is not finite for body {}", m.id);
            return;
        }
        btVector3 v = toBt(m.vector);
        btVector3 rel = toBt(m.relPos);
        switch (m.kind) {
        case msg::ForceKind::Force: rb->applyForce(v, rel); break;
        case msg::ForceKind::Impulse: rb->applyImpulse(v, rel); break;
        case msg::ForceKind::PushImpulse: rb->applyPushImpulse(v, rel); break;
        case msg::ForceKind::CentralImpulse: rb->applyCentralImpulse(v); break;
        case msg::ForceKind::CentralPushImpulse: rb->applyCentralPushImpulse(v); break;
        case msg::ForceKind::Torque: rb->applyTorque(v); break;
        }
        // A sleeping body would not feel the force; Bullet does not wake it by itself.
        rb->activate();
    }
    void operator()(msg::ClearForces& m) {
        if (btRigidBody* rb = w.findRigid(m.id)) rb->clearForces();
    }
    void operator()(msg::DisableDeactivation& m) {
        // This applies to any body type, ghosts and soft bodies included.
        if (BodyEntry* entry = w.findBody(m.id)) entry->body->setActivationState(kDisableDeactivation);
    }
    void operator()(msg::AddConstraint& m) { w.addConstraint(std::move(m.record)); }
    void operator()(msg::RemoveConstraint& m) { w.removeConstraint(m.id); }
    void operator()(msg::AddVehicle& m) { w.addVehicle(std::move(m.record)); }
    void operator()(msg::RemoveVehicle& m) { w.removeVehicle(m.id); }
    void operator()(msg::ControlVehicle& m) { w.controlVehicle(m); }
    void operator()(msg::Raycast& m) { w.raycast(m); }
    void operator()(msg::ConvexSweepTest& m) { w.convexSweepTest(m); }
    void operator()(msg::Tick& m) { w.tick(m.now); }
};

void PhysicsWorld::handle(msg::ToWorker&& message) {
    try {
        // The alternative is visited by reference, so handlers may move its record out.
        std::visit(Handler{*this}, message);
    } catch (const std::exception& e) {
        logError("[PHYSICS]: exception while executing: {} {}", msg::typeName(message), e.what());
    } catch (...) {
        logError("[PHYSICS]: exception while executing: {} unknown error", msg::typeName(message));
    }
}

// ---- stepping ----

void PhysicsWorld::tick(double now) {
    // mLastTick advances even while paused, so after a 5 s pause with ticks every 1/60 s the first
    // resumed step covers 1/60 s, not 5 s.
    double elapsed = now - mLastTick;
    mLastTick = now;
    if (!mRunning || mPaused || mUserPaused) return;
    try {
        StepResult result = simulate(elapsed, now);
        mOutput(msg::Data{std::move(result)});
        if (mDebugMode != 0) emitDebugLines();
    } catch (const std::exception& e) {
        logError("[PHYSICS]: exception while executing: tick {}", e.what());
    }
}

StepResult PhysicsWorld::simulate(double elapsed, double now) {
    StepResult result;
    // A non-finite or negative elapsed time becomes 0, which steps nothing.
    if (!std::isfinite(elapsed) || elapsed < 0.0) elapsed = 0.0;
    int steps = mWorld->stepSimulation(btScalar(elapsed), kMaxSubSteps, btScalar(kFixedStep));
    ++mFrames;
    StepTiming& t = result.timing;
    t.steps = steps;
    // With no time carried over from earlier ticks, an elapsed of 0.04 gives 2 steps, so
    // timeCalculated is 0.0333, timeLeft about 0.0067 and alpha about 0.4. An elapsed of 0.5 is
    // clamped to 10 steps, giving timeCalculated 0.1667, timeLeft 0.333 and alpha 20.
    t.timeCalculated = steps / 60.0;
    t.timeLeft = elapsed - t.timeCalculated;
    t.alpha = t.timeLeft * 60.0;
    mTotalTime += t.timeCalculated;
    t.totalTime = mTotalTime;
    t.time = now;

    result.objects.reserve(mBodies.size());
    for (auto& [id, entryPtr] : mBodies) {
        BodyEntry& entry = *entryPtr;
        const BodyRecord& record = *entry.record;
        // Kinematic bodies, static rigid bodies with a mass of 0 and ghosts produce no update.
        if (record.isKinematic) continue;
        if (entry.type == BodyEntry::Type::Rigid) {
            if (record.mass == 0.0) continue;
            btRigidBody* rb = entry.rigid();
            btTransform transform;
            // The pose is read from the motion state, the same source used for vehicle chassis
            // below.
            entry.motionState->getWorldTransform(transform);
            RigidBodyUpdate& update = result.objects.emplace_back();
            update.id = id;
            update.position = fromBt(transform.getOrigin());
            update.rotation = fromBt(transform.getRotation());
            if (record.watchLinearVelocity) update.linearVelocity = fromBt(rb->getLinearVelocity());
            if (record.watchAngularVelocity) update.angularVelocity = fromBt(rb->getAngularVelocity());
        } else if (entry.type == BodyEntry::Type::Soft) {
            auto* soft = static_cast<btSoftBody*>(entry.body.get());
            const auto& association = *record.indexAssociation;
            // The loop stops at whichever is shorter, the node list or the association lists.
            int nodes = std::min(soft->m_nodes.size(), int(association.size()));
            for (int j = 0; j < nodes; ++j) {
                const btSoftBody::Node& node = soft->m_nodes[j];
                for (std::uint32_t index : association[size_t(j)]) {
                    entry.positions[index] = node.m_x.x();
                    entry.positions[index + 1] = node.m_x.y();
                    entry.positions[index + 2] = node.m_x.z();
                    entry.normals[index] = node.m_n.x();
                    entry.normals[index + 1] = node.m_n.y();
                    entry.normals[index + 2] = node.m_n.z();
                }
            }
            // The entry's buffers persist between ticks, so a slot keeps its last written value
            // until a node writes it again.
            result.softBodies.push_back(SoftBodyUpdate{id, entry.positions, entry.normals});
        }
    }

    result.vehicles.reserve(mVehicles.size());
    for (auto& [id, vehicle] : mVehicles) {
        VehicleUpdate& update = result.vehicles.emplace_back();
        update.id = id;
        update.speed = vehicle->vehicle->getCurrentSpeedKmHour();
        for (int i = 0; i < vehicle->vehicle->getNumWheels(); ++i) {
            // The transforms Bullet computed during the step, so they stay in step with the chassis.
            const btTransform& wt = vehicle->vehicle->getWheelInfo(i).m_worldTransform;
            update.wheels.push_back(WheelPose{fromBt(wt.getOrigin()), fromBt(wt.getRotation())});
        }
        btTransform chassis;
        vehicle->chassis->motionState->getWorldTransform(chassis);
        update.position = fromBt(chassis.getOrigin());
        update.rotation = fromBt(chassis.getRotation());
    }

    try {
        // Collision errors are caught separately, so the body and vehicle updates are still
        // returned.
        detectCollisions(result.collisions);
    } catch (const std::exception& e) {
        logError("[PHYSICS] Error processing collisions: {}", e.what());
    }
    return result;
}

void PhysicsWorld::detectCollisions(std::vector<CollisionReport>& out) {
    // The loop goes over every manifold the dispatcher holds, including those whose objects
    // overlap with no contact points.
    int manifolds = mDispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* manifold = mDispatcher->getManifoldByIndexInternal(i);
        const btCollisionObject* a = manifold->getBody0();
        const btCollisionObject* b = manifold->getBody1();
        const auto* ra = static_cast<const BodyRecord*>(a->getUserPointer());
        const auto* rb = static_cast<const BodyRecord*>(b->getUserPointer());
        // Objects without a user pointer have no record and are skipped.
        if (!ra || !rb) continue;
        // A pair is reported if either side watches collisions, and points are added if either
        // side asks for them. A zero-contact manifold is dropped only when both sides filter, so
        // if A filters and B does not, it is still reported.
        if (!ra->watchCollisions && !rb->watchCollisions) continue;
        bool report = ra->reportContactPoints || rb->reportContactPoints;
        bool filter = ra->filterPotentialCollisions && rb->filterPotentialCollisions;
        int n = manifold->getNumContacts();
        if (filter && n == 0) continue;
        CollisionReport& c = out.emplace_back();
        // This index is the manifold's position in the dispatcher list for this step only.
        c.manifoldIndex = i;
        c.id1 = ra->id;
        c.id2 = rb->id;
        if (const btRigidBody* body = btRigidBody::upcast(a)) c.velocity1 = fromBt(body->getLinearVelocity());
        if (const btRigidBody* body = btRigidBody::upcast(b)) c.velocity2 = fromBt(body->getLinearVelocity());
        c.reportsPoints = report;
        c.contactCount = n;
        if (report) {
            c.points.reserve(size_t(n));
            for (int p = 0; p < n; ++p) {
                const btManifoldPoint& pt = manifold->getContactPoint(p);
                c.points.push_back(ContactPoint{pt.getDistance(), fromBt(pt.getPositionWorldOnA()),
                                                fromBt(pt.m_localPointA), fromBt(pt.getPositionWorldOnB()),
                                                fromBt(pt.m_localPointB)});
            }
        }
    }
}

void PhysicsWorld::emitDebugLines() {
    // The drawer is cleared so that each Debug message holds only this tick's lines, drawn
    // according to mDebugMode.
    mDebugDrawer->clear();
    mWorld->debugDrawWorld();
    mOutput(msg::Debug{mDebugDrawer->vertices(), mDebugDrawer->colors()});
}

} // namespace korvanix::physics
