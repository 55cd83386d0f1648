/*
 * Cylinder item: geometry from its radius, height, segment, open-end and sector fields, and a
 * cylinder collider scaled by scale.y for height and scale.x for radius.
 */
#include "engine/scene/SgCylinder.h"

#include "engine/render/scene/CylinderGeometry.h"

namespace korvanix::scene {

render::BufferGeometry SgCylinder::buildGeometry() const {
    return render::CylinderGeometry::create(number("RadiusTop", 1), number("RadiusBottom", 1), number("Height", 1),
                                            number("RadialSegments", 8), number("HeightSegments", 1),
                                            getFieldValue("OpenEnded", Value(false)).truthy(), angle("ThetaStart", 0),
                                            angle("ThetaLength", 360));
}

std::optional<physics::ColliderRecord> SgCylinder::selfCollider(const Vec3& scale) const {
    physics::ColliderRecord c;
    c.type = "cylinder";
    c.height = number("Height", 1) * scale.y;
    // The collider radius comes from RadiusTop alone; RadiusBottom does not enter it.
    c.radius = number("RadiusTop", 1) * scale.x;
    return c;
}

} // namespace korvanix::scene
