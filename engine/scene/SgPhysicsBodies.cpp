/*
 * Gives one scene item a body in the physics service and keeps it in step with the item's fields
 * and Transform. update() adds or removes the body by PhysicsEnabled, ancestor activity, disposal
 * and service readiness. add() turns the fields into a BodyRecord through buildRecord and
 * buildCollider and wraps it in a Body that registers with the service. The Body writes simulation
 * poses back into the Transform and raises mApplying meanwhile, so transformChanged and moved do
 * not send that pose back. fieldChanged re-adds the body for structural fields and sends live
 * messages for the rest.
 */
#include "engine/scene/SgPhysicsBodies.h"

#include "engine/core/Logger.h"
#include "engine/render/scene/SceneMath.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgItem.h"

#include <cmath>

namespace korvanix::scene {

namespace {

// The quaternion goes out in x, y, z, w order.
physics::Vec3 toPhysics(const Vec3& v) { return {v.x, v.y, v.z}; }
physics::Quat toPhysics(const Quat& q) { return {q.x, q.y, q.z, q.w}; }

// A missing or unreadable field gives the fallback vector.
physics::Vec3 vectorField(const SgItem& item, const std::string& name, const Vec3& fallback) {
    return toPhysics(readVector3(item.getFieldValue(name), fallback));
}

double numberField(const SgItem& item, const std::string& name, double fallback) {
    return item.getFieldValue(name, Value(fallback)).numberOr(fallback);
}

// Only a real boolean counts. A number or string in the field gives the fallback.
bool flagField(const SgItem& item, const std::string& name, bool fallback) {
    const Value v = item.getFieldValue(name, Value(fallback));
    return v.isBool() ? v.asBool() : fallback;
}

} // namespace

// Owns one registered body: the record it was built from, its service id and type, and the
// velocities last reported by the simulation.
class SgPhysicsBodies::Body : public physics::PhysicsBodyOwner {
public:
    // Keeps only a weak handle on the service's lifetime, so the body can tell whether the service
    // still exists when it is removed.
    Body(SgItem& owner, physics::Physics& service) : mOwner(owner), mLife(service.lifetime()) {}
    // Destroying a Body removes it from the physics service, which is how SgPhysicsBodies::remove
    // works.
    ~Body() override { removeFromPhysics(); }

    void addToPhysics(const std::string& bodyType, physics::BodyRecord record) {
        // The record and type are stored even when the service is gone, so later pose updates and
        // removal know what kind of body this was.
        mRecord = record;
        mType = bodyType;
        const std::vector<int> layers = mOwner.getLayerIndices();
        physics::Physics* service = this->service();
        if (!service) return;
        // A ghost object and a rigid body use different service calls. Any type other than "Ghost
        // object" is added as a rigid body.
        if (bodyType == "Ghost object") mId = service->addGhostObject(*this, std::move(record), layers);
        else mId = service->addRigidBody(*this, std::move(record), layers);
    }
    void removeFromPhysics() {
        physics::Physics* service = this->service();
        if (!mId || !service) return;
        try {
            if (mType == "Ghost object") service->removeGhostObject(mId);
            else service->removeRigidBody(mId);
        } catch (const std::exception& e) {
            // A failed removal is logged. The id is still cleared below, so the body counts as
            // removed either way.
            logError("[PHYSICS] Cannot remove the body of {}: {}", mOwner.getDisplayName(), e.what());
        }
        mId = 0;
        // Reported velocities are zeroed, so a removed body reports no motion.
        mLinearVelocity = mAngularVelocity = {};
    }
    physics::PhysicsId id() const { return mId; }
    const physics::BodyRecord& record() const { return mRecord; }
    bool applying() const { return mApplying; }

    // Sends the object's world pose and keeps it as the pose a later re-add starts from; nothing while this body's
    // own simulation result is being written (that pose is never sent back).
    void updatePhysicsTransform() {
        if (!mId || mApplying) return;
        physics::Vec3 p;
        physics::Quat q;
        physicsWorldTransform(p, q);
        mRecord.position = p;
        mRecord.rotation = q;
        if (physics::Physics* service = this->service()) service->updateTransform(mId, std::make_pair(p, q));
    }

    std::string physicsOwnerId() const override { return mOwner.getId(); }
    void physicsWorldTransform(physics::Vec3& p, physics::Quat& q) const override {
        p = toPhysics(mOwner.getWorldPosition());
        q = toPhysics(mOwner.getWorldQuaternion());
    }
    void physicsUpdate(const physics::RigidBodyUpdate& update) override {
        // Velocities are stored only when the update carries them. Otherwise the last reported
        // values stay.
        if (update.linearVelocity) mLinearVelocity = *update.linearVelocity;
        if (update.angularVelocity) mAngularVelocity = *update.angularVelocity;
        // The body's pose in the parent's frame; the Transform keeps its scale.
        const Vec3 position(update.position.x, update.position.y, update.position.z);
        // This Quat is built w first, the reverse of the x, y, z, w order toPhysics writes.
        const Quat rotation(update.rotation.w, update.rotation.x, update.rotation.y, update.rotation.z);
        // Composes the simulated world pose at unit scale and moves it into the parent's frame,
        // because the Transform field is local.
        const Mat4 local = mOwner.getInverseParentWorldMatrix() * render::composeMatrix(position, rotation, Vec3(1.0));
        TransformRecord t = decomposeTransform(local);
        // The simulation never changes scale, so the Transform keeps its own.
        t.scale = mOwner.getTransform().scale;
        mRecord.position = update.position;
        mRecord.rotation = update.rotation;
        mApplying = true;
        // Clears mApplying on any exit from setFieldValue, including an exception.
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{mApplying};
        mOwner.setFieldValue("Transform", transformToValue(t));
    }
    // Soft-body updates are ignored.
    void physicsUpdate(const physics::SoftBodyUpdate&) override {}

    physics::Vec3 mLinearVelocity, mAngularVelocity;

private:
    // The service may go first (its owner's teardown order): then there is nothing left to remove.
    physics::Physics* service() const {
        auto alive = mLife.lock();
        // The handle holds a pointer to the service. Once the service's lifetime ends, the lock
        // fails and null is returned.
        return alive ? *alive : nullptr;
    }

    SgItem& mOwner;
    std::weak_ptr<physics::Physics*> mLife;
    physics::PhysicsId mId = 0;
    physics::BodyRecord mRecord;
    std::string mType;
    bool mApplying = false;
};

SgPhysicsBodies::SgPhysicsBodies(SgItem& owner, ColliderSources sources) : mOwner(owner), mSources(std::move(sources)) {}

SgPhysicsBodies::~SgPhysicsBodies() { remove(); }

// A service that exists but is not ready counts as absent for every operation.
physics::Physics* SgPhysicsBodies::service() const {
    physics::Physics* service = mOwner.services().physics.service;
    return service && service->ready() ? service : nullptr;
}

void SgPhysicsBodies::update() {
    // All four conditions must hold. Losing any of them later removes the body at the next update.
    const bool wanted = flagField(mOwner, "PhysicsEnabled", false) && mOwner.allAncestorsAreActive() &&
                        !mOwner.isDisposed() && service();
    if (wanted && !added()) add();
    else if (!wanted && added()) remove();
}

std::optional<physics::ColliderRecord> SgPhysicsBodies::buildCollider(const TransformRecord& transform) const {
    const std::string colliderType = mOwner.getFieldValue("ColliderType", Value("Self")).stringOr("Self");
    // "Self" builds the collider from the owner's own shape at the Transform's scale. The default
    // is also "Self".
    if (colliderType == "Self") return mSources.self(transform.scale);
    if (colliderType == "Convex Hull") {
        auto hull = mSources.triangles(transform.scale);
        // The triangle collider is relabelled as a convex hull. A missing triangle source passes
        // nullopt through, so no body is made.
        if (hull) hull->type = "convexHull";
        return hull;
    }
    if (colliderType == "Custom Mesh") {
        // Logged once per object id. The object gets no body.
        mOwner.services().logOnce("collider:Custom Mesh:" + mOwner.getId(),
                                  "Custom mesh colliders need a Mesh item, which this build cannot load: " +
                                      mOwner.getDisplayName() + " gets no body");
        return std::nullopt;
    }
    const bool bounding = colliderType == "Bounding Box" || colliderType == "Bounding Sphere" ||
                          colliderType == "Bounding Cylinder" || colliderType == "Capsule";
    if (!bounding) {
        logError("Unknown collider type: {}", colliderType);
        return std::nullopt;
    }

    // The bounding kinds measure the object's vertices in the world.
    const Mat4 world = mOwner.getWorldMatrix();
    const Mat4 toLocal = render::invertMatrix(world);
    std::vector<Vec3> points = mSources.localVertices();
    for (auto& p : points) p = Vec3(world * glm::dvec4(p, 1.0));
    auto local = [&](const Vec3& p) { return toPhysics(Vec3(toLocal * glm::dvec4(p, 1.0))); };
    // With no vertices, lo and hi stay at zero, so every measured size below is zero.
    Vec3 lo(0.0), hi(0.0);
    if (!points.empty()) {
        lo = hi = points.front();
        for (const auto& p : points) lo = glm::min(lo, p), hi = glm::max(hi, p);
    }
    physics::ColliderRecord c;
    if (colliderType == "Bounding Box") {
        if (points.empty()) logWarn("Trying to create a bounding box for physics collider from empty object!");
        c.type = "bbox";
        c.min = points.empty() ? physics::Vec3{} : local(lo);
        c.max = points.empty() ? physics::Vec3{} : local(hi);
        return c;
    }
    if (colliderType == "Bounding Sphere") {
        if (points.empty()) logWarn("Trying to create a bounding sphere for physics collider from empty object!");
        c.type = "bsphere";
        const Vec3 centre = (lo + hi) * 0.5;
        // The radius is the farthest vertex from the box centre. Points (0,0,0) and (2,0,0) give
        // centre (1,0,0) and radius 1.
        for (const auto& p : points) c.radius = std::max(c.radius, glm::length(p - centre));
        c.center = points.empty() ? physics::Vec3{} : local(centre);
        return c;
    }
    // A cylinder standing on the bottom of the world box, and the capsule derived from it.
    const Vec3 base((lo.x + hi.x) * 0.5, lo.y, (lo.z + hi.z) * 0.5);
    double radius = 0.0;
    for (const auto& p : points) radius = std::max(radius, std::hypot(p.x - base.x, p.z - base.z));
    const double height = hi.y - lo.y;
    if (colliderType == "Bounding Cylinder") {
        if (points.empty()) logWarn("Trying to create a bounding cylinder for physics collider from empty object!");
        c.type = "bcylinder";
        c.baseCenter = points.empty() ? physics::Vec3{} : local(base);
        c.radius = radius;
        c.height = height;
        return c;
    }
    // Any bounding kind not handled above is the capsule.
    c.type = "capsule";
    std::string sizeMode = mOwner.getFieldValue("CapsuleSize", Value("Derive from mesh")).stringOr("Derive from mesh");
    if (sizeMode != "Derive from mesh" && sizeMode != "Manual") {
        logWarn("Unknown capsule size mode: {}. Defaulting to 'Derive from mesh'", sizeMode);
        sizeMode = "Derive from mesh";
    }
    if (sizeMode == "Manual") {
        // "Manual" sizes default to 1 when the fields are missing.
        c.radius = numberField(mOwner, "CapsuleRadius", 1.0);
        c.height = numberField(mOwner, "CapsuleHeight", 1.0);
    } else {
        if (points.empty()) logWarn("Trying to derive a capsule radius/height for physics collider from empty object!");
        c.radius = radius;
        c.height = height;
    }
    return c;
}

std::optional<physics::BodyRecord> SgPhysicsBodies::buildRecord(const std::string& bodyType) const {
    // The scale comes from the local Transform, while position and rotation come from the world
    // pose below.
    const TransformRecord transform = mOwner.getTransform();
    std::optional<physics::ColliderRecord> collider = buildCollider(transform);
    if (!collider) return std::nullopt;
    physics::BodyRecord r;
    r.collider = std::move(*collider);
    r.position = toPhysics(mOwner.getWorldPosition());
    r.rotation = toPhysics(mOwner.getWorldQuaternion());
    r.scale = toPhysics(transform.scale);
    // A ghost object gets only collider, pose and scale. The mass and dynamics fields apply to
    // rigid bodies.
    if (bodyType == "Ghost object") return r;
    r.mass = numberField(mOwner, "Mass", 1.0);
    r.margin = numberField(mOwner, "Margin", 0.04);
    r.isKinematic = flagField(mOwner, "IsKinematic", false);
    r.restitution = numberField(mOwner, "Restitution", 0.1);
    r.friction = numberField(mOwner, "Friction", 0.1);
    r.rollingFriction = numberField(mOwner, "RollingFriction", 0.1);
    r.spinningFriction = numberField(mOwner, "SpinningFriction", 0.1);
    r.linearFactor = vectorField(mOwner, "LinearFactor", Vec3(1.0));
    r.linearVelocity = vectorField(mOwner, "LinearVelocity", Vec3(0.0));
    r.angularFactor = vectorField(mOwner, "AngularFactor", Vec3(1.0));
    r.angularVelocity = vectorField(mOwner, "AngularVelocity", Vec3(0.0));
    r.linearDamping = numberField(mOwner, "LinearDamping", 0.0);
    r.angularDamping = numberField(mOwner, "AngularDamping", 0.0);
    r.watchCollisions = flagField(mOwner, "WatchCollisions", false);
    r.reportContactPoints = flagField(mOwner, "ReportContactPoints", false);
    r.filterPotentialCollisions = flagField(mOwner, "FilterPotentialCollisions", true);
    r.watchLinearVelocity = flagField(mOwner, "WatchLinearVelocity", false);
    r.watchAngularVelocity = flagField(mOwner, "WatchAngularVelocity", false);
    r.disableDeactivation = flagField(mOwner, "DisableDeactivation", false);
    return r;
}

void SgPhysicsBodies::add() {
    physics::Physics* physics = service();
    if (!physics || added()) return;
    // Defaults to "Rigid body" when the field is missing. A non-string value becomes empty and is
    // logged as unknown.
    const std::string bodyType = mOwner.getFieldValue("BodyType", Value("Rigid body")).stringOr("");
    if (bodyType != "Rigid body" && bodyType != "Ghost object") {
        if (bodyType == "Soft body") {
            // Logged once per object type. Soft bodies get no body.
            mOwner.services().logOnce("soft:" + mOwner.getType(), "Soft bodies are not built for " + mOwner.getType() + " objects yet");
        } else {
            logError("Unknown body type: {}", bodyType);
        }
        return;
    }
    std::optional<physics::BodyRecord> record = buildRecord(bodyType);
    // No collider means no body, and added() stays false.
    if (!record) return;
    mBodyType = bodyType;
    auto body = std::make_unique<Body>(mOwner, *physics);
    body->addToPhysics(bodyType, std::move(*record));
    // Each successful add pushes exactly one body.
    mBodies.push_back(std::move(body));
}

void SgPhysicsBodies::remove() {
    // Destroying the Body objects removes them from the service.
    mBodies.clear();
    mBodyType.clear();
}

// Rebuilds from the current fields. An object without a body stays without one.
void SgPhysicsBodies::readd() {
    if (!added()) return;
    remove();
    add();
}

void SgPhysicsBodies::transformChanged(const TransformRecord& oldTransform, const TransformRecord& newTransform) {
    if (!added()) return;
    for (const auto& body : mBodies) {
        // A Transform write from the simulation's own result is skipped.
        if (body->applying()) return;  // the simulation's own pose: never sent back
    }
    const Vec3 d = glm::abs(newTransform.scale - oldTransform.scale);
    // Only a scale change above 0.01 on some axis rebuilds the body, since the collider was sized
    // from it. 1.0 to 1.005 keeps the body, while 1.0 to 1.02 re-adds it. Moves and turns go
    // through moved().
    if (d.x > 0.01 || d.y > 0.01 || d.z > 0.01) readd();
}

void SgPhysicsBodies::moved() {
    // Each body sends the owner's current world pose. A body that is writing its own simulated
    // pose skips this.
    for (const auto& body : mBodies) body->updatePhysicsTransform();
}

// Returns true when the field is fully handled here and false when the base item should handle it.
bool SgPhysicsBodies::fieldChanged(const std::string& field) {
    static const char* const readdFields[] = {"Layers", "ColliderType", "Mass", "IsKinematic", "DisableDeactivation",
                                              "Margin", "BodyType"};
    if (field == "PhysicsEnabled") {
        update();
        return true;
    }
    for (const char* f : readdFields) {
        if (field == f) {
            readd();
            // "Layers" returns false so the base item also updates the render layers.
            return field != "Layers";  // the base handles the render layers too
        }
    }
    physics::Physics* physics = service();
    auto forEach = [&](auto fn) {
        // Without a ready service these messages are dropped. The fields are still read again at
        // the next add.
        if (!physics) return;
        for (const auto& body : mBodies) fn(body->id());
    };
    using namespace physics::msg;
    static const std::pair<const char*, BodyScalar> scalars[] = {
        {"Restitution", BodyScalar::Restitution}, {"Friction", BodyScalar::Friction},
        {"RollingFriction", BodyScalar::RollingFriction}, {"SpinningFriction", BodyScalar::SpinningFriction},
        {"LinearDamping", BodyScalar::LinearDamping}, {"AngularDamping", BodyScalar::AngularDamping}};
    for (const auto& entry : scalars) {
        const char* name = entry.first;
        const auto which = entry.second;
        if (field == name) {
            // The value is read from the owner's field at the time of the edit, not taken from the
            // event.
            double value = numberField(mOwner, name, 0.0);
            forEach([&](physics::PhysicsId id) { physics->setScalar(which, id, value); });
            return true;
        }
    }
    static const std::pair<const char*, BodyVector> vectors[] = {
        {"LinearFactor", BodyVector::LinearFactor}, {"LinearVelocity", BodyVector::LinearVelocity},
        {"AngularFactor", BodyVector::AngularFactor}, {"AngularVelocity", BodyVector::AngularVelocity}};
    for (const auto& entry : vectors) {
        const char* name = entry.first;
        const auto which = entry.second;
        if (field == name) {
            physics::Vec3 value = vectorField(mOwner, name, Vec3(0.0));
            forEach([&](physics::PhysicsId id) { physics->setVector(which, id, value); });
            return true;
        }
    }
    static const std::pair<const char*, BodyFlag> flags[] = {
        {"WatchCollisions", BodyFlag::WatchCollisions}, {"ReportContactPoints", BodyFlag::ReportContactPoints},
        {"FilterPotentialCollisions", BodyFlag::FilterPotentialCollisions},
        {"WatchLinearVelocity", BodyFlag::WatchLinearVelocity}, {"WatchAngularVelocity", BodyFlag::WatchAngularVelocity}};
    for (const auto& entry : flags) {
        const char* name = entry.first;
        const auto which = entry.second;
        if (field == name) {
            bool value = flagField(mOwner, name, false);
            forEach([&](physics::PhysicsId id) { physics->setFlag(which, id, value); });
            return true;
        }
    }
    // These fields are claimed without a message. The capsule fields take effect at the next
    // re-add, when buildCollider reads them again.
    static const char* const laterFields[] = {"SeparateSubobjects", "Pressure", "Damping", "CapsuleSize",
                                              "CapsuleHeight", "CapsuleRadius", "ColliderMesh",
                                              "ColliderMeshCollectionEntry"};
    for (const char* f : laterFields) {
        if (field == f) return true;
    }
    return false;
}

void SgPhysicsBodies::play() {
    // The body is added if needed, then reset in the service for the start of play.
    update();
    resetBody();
}

void SgPhysicsBodies::stop() {
    // Bodies start again from their records; the player's rollback of the Transform then puts them back.
    if (added()) readd();
    else update();
}

void SgPhysicsBodies::applyForce(physics::msg::ForceKind kind, const physics::Vec3& vector, const physics::Vec3& relPos) {
    physics::Physics* physics = service();
    if (!physics) return;
    // Each body receives the same force.
    for (const auto& body : mBodies) physics->applyForce(kind, body->id(), vector, relPos);
}

void SgPhysicsBodies::setVector(physics::msg::BodyVector which, const physics::Vec3& value) {
    physics::Physics* physics = service();
    if (!physics) return;
    for (const auto& body : mBodies) physics->setVector(which, body->id(), value);
}

void SgPhysicsBodies::clearForces() {
    physics::Physics* physics = service();
    if (!physics) return;
    for (const auto& body : mBodies) physics->clearForces(body->id());
}

void SgPhysicsBodies::resetBody() {
    physics::Physics* physics = service();
    if (!physics) return;
    for (const auto& body : mBodies) physics->resetBody(body->id());
}

std::vector<physics::PhysicsId> SgPhysicsBodies::ids() const {
    std::vector<physics::PhysicsId> list;
    for (const auto& body : mBodies) list.push_back(body->id());
    return list;
}

physics::Vec3 SgPhysicsBodies::getLinearVelocity() const {
    // A velocity is reported only when exactly one body exists. Otherwise zero is returned.
    return mBodies.size() == 1 ? mBodies[0]->mLinearVelocity : physics::Vec3{};
}

physics::Vec3 SgPhysicsBodies::getAngularVelocity() const {
    return mBodies.size() == 1 ? mBodies[0]->mAngularVelocity : physics::Vec3{};
}

} // namespace korvanix::scene
