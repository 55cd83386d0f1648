#pragma once
// The base of objects whose mesh is generated from their own fields (box, sphere, cone, cylinder, plane, ring,
// torus). Creation builds the geometry from the kind's fields, scales its uvs by UVScale (and copies them as the
// second uv set), and puts the mesh in the container with the object's shadow flags and layers. "Material" links a
// Material item (loaded under the object's reference, its material followed when it is rebuilt); without one the
// mesh draws with the default material: a white physical material, double-sided, casting shadows from back faces,
// with the renderer's UV test texture as colour map. A change of
// any other own field rebuilds the geometry while auto-recreation is on.

#include "engine/render/scene/BufferGeometry.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/scene/SgItem.h"
#include "engine/scene/SgPhysicsBodies.h"

namespace korvanix::scene {

class SgProceduralGeometryItem : public SgItem {
public:
    Promise<void> create() override;
    bool updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    render::Box3 ownBoundingBox() const override;
    std::vector<ItemChild> enumerateItemChildren() const override;
    // Physics: every procedural kind can have bodies (the "Physics" fields); its own collider is the kind's shape.
    bool isPhysicsItem() const override { return true; }
    void updatePhysics() override { physicsBodies().update(); }
    void readdToPhysics() override { physicsBodies().readd(); }
    SgPhysicsBodies& physicsBodies();
    void play() override;
    void stop() override;
    void destroy(bool withChildren, bool recreating) override;
    void onSceneActivated() override;
    void onSceneDeactivated() override;
    void updateTransformChangesOnDescendants() override;
    // The collider of this kind at a Transform scale: a triangle mesh of the geometry unless the kind has a
    // primitive shape.
    virtual std::optional<physics::ColliderRecord> selfCollider(const Vec3& scale) const;
    // The geometry's triangles (9 floats each) at a Transform scale, as a "mesh" collider; nothing without any.
    std::optional<physics::ColliderRecord> triangleCollider(const Vec3& scale) const;
    // Rebuilds the mesh from the current fields; warns "Trying to update geometry on a destroyed object!" after
    // destruction.
    void updateGeometry();
    std::shared_ptr<render::Mesh> mesh() const { return std::dynamic_pointer_cast<render::Mesh>(mObject); }
    // The material the mesh draws with.
    const std::shared_ptr<render::Material>& material() const { return mMaterial; }

    // Number field with a fallback; angles converted from degrees.
    double number(const std::string& name, double fallback) const;
    double angle(const std::string& name, double fallbackDegrees) const;

protected:
    using SgItem::SgItem;
    // The kind's geometry from its fields, as three's geometry of the same name.
    virtual render::BufferGeometry buildGeometry() const = 0;

private:
    Promise<void> build();
    // The default material, then the linked Material item's material once it has loaded.
    void updateMaterial();
    Promise<void> loadMaterial();
    void applyLinkedMaterial();
    std::shared_ptr<render::Material> mMaterial;
    std::unique_ptr<SgPhysicsBodies> mPhysicsBodies;
};

} // namespace korvanix::scene
