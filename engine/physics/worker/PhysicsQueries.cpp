// Ray and convex-sweep queries. A query always gets a reply: a failing or unknown query answers "no hit".

#include "engine/core/Logger.h"
#include "engine/physics/worker/PhysicsWorldInternals.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

namespace korvanix::physics {

namespace {

// Builds the {x, y, z} script object used for `point` and `normal` in every hit, widening Bullet's
// scalars to double.
Value vecValue(const btVector3& v) {
    return Value::object({{"x", double(v.x())}, {"y", double(v.y())}, {"z", double(v.z())}});
}

// The owner block id of a rigid body or ghost object, else null.
Value ownerOf(const btCollisionObject* object) {
    if (!object) return nullptr;
    // The user pointer is read as a BodyRecord, so a null pointer or an empty `ownerId` gives a
    // null owner.
    const auto* record = static_cast<const BodyRecord*>(object->getUserPointer());
    if (!record || record->ownerId.empty()) return nullptr;
    // Only rigid bodies and ghost objects report an owner. Any other collision object answers null
    // even when it carries a record.
    if (!btRigidBody::upcast(object) && !btGhostObject::upcast(object)) return nullptr;
    return record->ownerId;
}

// Every hit has `hit` true. `object` may still be null, so a hit on an unowned body keeps its
// point and normal.
Value hitValue(const btCollisionObject* object, const btVector3& point, const btVector3& normal) {
    return Value::object({{"object", ownerOf(object)}, {"point", vecValue(point)}, {"normal", vecValue(normal)},
                          {"hit", true}});
}

// The no-hit reply holds only `hit: false`, with no object, point or normal keys.
Value noHit() { return Value::object({{"hit", false}}); }

} // namespace

// Answers one hit object for "Closest", a list for "AllHits", and no hit for any other type.
Value PhysicsWorld::raycastOne(const Vec3& start, const Vec3& end, const std::string& type, std::int32_t mask) {
    if (!finite(start) || !finite(end)) {
        logError("[PHYSICS] Raycast with a start or end that is not finite");
        // A bad endpoint answers in the same form a good query of that type would: an empty list
        // for "AllHits", no hit otherwise.
        return type == "AllHits" ? Value::array() : noHit();
    }
    btVector3 from = toBt(start);
    btVector3 to = toBt(end);
    if (type == "Closest") {
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        // The mask must be on the callback before `rayTest`, because Bullet filters candidates
        // with it during the test.
        callback.m_collisionFilterMask = mask;
        mWorld->rayTest(from, to, callback);
        if (!callback.hasHit()) return noHit();
        return hitValue(callback.m_collisionObject, callback.m_hitPointWorld, callback.m_hitNormalWorld);
    }
    if (type == "AllHits") {
        btCollisionWorld::AllHitsRayResultCallback callback(from, to);
        callback.m_collisionFilterMask = mask;
        mWorld->rayTest(from, to, callback);
        Value hits = Value::array();
        // The callback keeps parallel arrays, so index i pairs the object, point and normal of one
        // hit. This loop keeps the order Bullet collected them in.
        for (int i = 0; i < callback.m_collisionObjects.size(); ++i) {
            hits.push(hitValue(callback.m_collisionObjects[i], callback.m_hitPointWorld[i],
                               callback.m_hitNormalWorld[i]));
        }
        return hits;
    }
    // An unknown type answers a single no-hit object, even when it is one entry of a batch.
    logError("Raycast type unknown: {}", type);
    return noHit();
}

// Builds the reply, then sends exactly one RaycastResult tagged with the query's request id,
// whatever happened.
void PhysicsWorld::raycast(const msg::Raycast& query) {
    Value data;
    try {
        if (query.many) {
            data = Value::array();
            // Rays pair starts[i] with ends[i] up to the shorter list. For example, 3 starts and 2
            // ends give 2 results, and the third start is ignored.
            size_t n = std::min(query.starts.size(), query.ends.size());
            for (size_t i = 0; i < n; ++i) data.push(raycastOne(query.starts[i], query.ends[i], query.type, query.mask));
        } else if (!query.starts.empty() && !query.ends.empty()) {
            data = raycastOne(query.starts[0], query.ends[0], query.type, query.mask);
        } else {
            // A single query with either list empty answers no hit.
            data = noHit();
        }
    } catch (const std::exception& e) {
        logError("[PHYSICS]: exception while executing: {} {}", query.many ? "raycastMany" : "raycast", e.what());
        data = query.many ? Value::array() : noHit();
    }
    mOutput(msg::RaycastResult{query.requestId, std::move(data)});
}

Value PhysicsWorld::sweepOne(const Vec3& start, const Vec3& end, double radius, std::int32_t mask) {
    if (!finite(start) || !finite(end)) {
        logError("[PHYSICS] Convex sweep with a start or end that is not finite");
        return noHit();
    }
    // A fresh sphere is built on the stack for each sweep. The caller has already made the radius
    // positive and finite.
    btSphereShape sphere{btScalar(radius)};
    // Both transforms use the identity rotation, so the sphere only translates from start to end.
    btTransform from(btQuaternion::getIdentity(), toBt(start));
    btTransform to(btQuaternion::getIdentity(), toBt(end));
    btCollisionWorld::ClosestConvexResultCallback callback(from.getOrigin(), to.getOrigin());
    callback.m_collisionFilterMask = mask;
    mWorld->convexSweepTest(&sphere, from, to, callback);
    if (!callback.hasHit()) return noHit();
    return hitValue(callback.m_hitCollisionObject, callback.m_hitPointWorld, callback.m_hitNormalWorld);
}

void PhysicsWorld::convexSweepTest(const msg::ConvexSweepTest& query) {
    Value data;
    try {
        double radius = query.radius;
        // A non-finite or non-positive radius falls back to 1, so radius 0 or -2 sweeps a unit
        // sphere.
        if (!std::isfinite(radius) || radius <= 0.0) radius = 1.0;
        // A shape type other than "Sphere" answers a single no-hit object, even for a batch
        // request.
        if (query.shapeType != "Sphere") {
            logError("Convex sweep shape type unknown: {}", query.shapeType);
            data = noHit();
        } else if (query.many) {
            data = Value::array();
            size_t n = std::min(query.starts.size(), query.ends.size());
            for (size_t i = 0; i < n; ++i) data.push(sweepOne(query.starts[i], query.ends[i], radius, query.mask));
        } else if (!query.starts.empty() && !query.ends.empty()) {
            data = sweepOne(query.starts[0], query.ends[0], radius, query.mask);
        } else {
            data = noHit();
        }
    } catch (const std::exception& e) {
        logError("[PHYSICS]: exception while executing: {} {}", query.many ? "convexSweepTestMany" : "convexSweepTest",
                 e.what());
        data = query.many ? Value::array() : noHit();
    }
    // Exactly one result is sent per query, whether it succeeded, failed or threw.
    mOutput(msg::ConvexSweepTestResult{query.requestId, std::move(data)});
}

} // namespace korvanix::physics
