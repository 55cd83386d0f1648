/*
 * Cone item: geometry from the Radius, Height, segment, open-end and sector fields, and a cone
 * collider whose height scales with scale.y and radius with scale.x.
 */
#include "engine/scene/SgCone.h"

#include "engine/render/scene/CylinderGeometry.h"

namespace korvanix::scene {

render::BufferGeometry SgCone::buildGeometry() const {
    return render::ConeGeometry::create(number("Radius", 1), number("Height", 1), number("RadialSegments", 8),
                                        number("HeightSegments", 1), getFieldValue("OpenEnded", Value(false)).truthy(),
                                        angle("ThetaStart", 0), angle("ThetaLength", 360));
}

std::optional<physics::ColliderRecord> SgCone::selfCollider(const Vec3& scale) const {
    physics::ColliderRecord c;
    c.type = "cone";
    // scale.z does not enter the collider.
    c.height = number("Height", 1) * scale.y;
    c.radius = number("Radius", 1) * scale.x;
    return c;
}

} // namespace korvanix::scene
