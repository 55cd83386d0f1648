#pragma once
// The bodies of a physics-enabled scene object: reads the block's "Physics" fields, builds one body record per
// collider, registers the bodies with the physics service, and keeps them and the object in step both ways.
// Moving the object moves its bodies; simulation results write the object's Transform field, and a pose that came
// from the simulation is never sent back. Main thread only; the object owns this and outlives it.

#include "engine/physics/Physics.h"
#include "engine/scene/SceneValues.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix::scene {

class SgItem;

class SgPhysicsBodies {
public:
    // What the object's geometry offers the collider kinds.
    struct ColliderSources {
        // The kind's own collider at a Transform scale, or nothing when it has none.
        std::function<std::optional<physics::ColliderRecord>(const Vec3& scale)> self;
        // A "mesh" collider of the geometry's triangles at a Transform scale (also the convex hull's points).
        std::function<std::optional<physics::ColliderRecord>(const Vec3& scale)> triangles;
        // The geometry's vertices in the object's own frame, unscaled (for the bounding kinds).
        std::function<std::vector<Vec3>()> localVertices;
    };
    SgPhysicsBodies(SgItem& owner, ColliderSources sources);
    ~SgPhysicsBodies();
    SgPhysicsBodies(const SgPhysicsBodies&) = delete;
    SgPhysicsBodies& operator=(const SgPhysicsBodies&) = delete;

    // Adds or removes the bodies as PhysicsEnabled, the object's and its ancestors' activity and the service's
    // readiness say.
    void update();
    void add();
    void remove();
    void readd();
    bool added() const { return !mBodies.empty(); }
    std::size_t count() const { return mBodies.size(); }
    // The physics ids of the bodies, in order.
    std::vector<physics::PhysicsId> ids() const;

    // The object moved (its Transform or an ancestor's): each body is sent the object's world pose, unless the
    // move is the simulation's own result being applied.
    void moved();
    // The Transform field changed from `oldTransform`: a scale change above 0.01 on an axis rebuilds the bodies.
    void transformChanged(const TransformRecord& oldTransform, const TransformRecord& newTransform);
    // A field of the block changed; true when it was a physics field.
    bool fieldChanged(const std::string& field);
    void play();
    void stop();

    // Motion, sent to every body.
    void applyForce(physics::msg::ForceKind kind, const physics::Vec3& vector, const physics::Vec3& relPos = {});
    void setVector(physics::msg::BodyVector which, const physics::Vec3& value);
    void clearForces();
    void resetBody();
    // With exactly one body its last reported velocity, else zero.
    physics::Vec3 getLinearVelocity() const;
    physics::Vec3 getAngularVelocity() const;

    class Body;

private:
    physics::Physics* service() const;
    // The collider ColliderType asks for; nothing when none can be made (logged).
    std::optional<physics::ColliderRecord> buildCollider(const TransformRecord& transform) const;
    std::optional<physics::BodyRecord> buildRecord(const std::string& bodyType) const;

    SgItem& mOwner;
    ColliderSources mSources;
    std::vector<std::unique_ptr<Body>> mBodies;
    std::string mBodyType;
};

} // namespace korvanix::scene
