#include "engine/scene/SgSphere.h"

#include "engine/render/scene/SphereGeometry.h"

namespace korvanix::scene {

render::BufferGeometry SgSphere::buildGeometry() const {
    // A block without these fields has 0 for each, as the fields are read without defaults.
    return render::SphereGeometry::create(number("Radius", 0), number("WidthSegments", 0),
                                          number("HeightSegments", 0), angle("PhiStart", 0), angle("PhiLength", 0),
                                          angle("ThetaStart", 0), angle("ThetaLength", 0));
}

std::optional<physics::ColliderRecord> SgSphere::selfCollider(const Vec3& scale) const {
    physics::ColliderRecord c;
    c.type = "sphere";
    c.radius = number("Radius", 0) * scale.x;
    return c;
}

} // namespace korvanix::scene
