/*
 * Box item: box geometry from the Size and Segments fields, each 1 per axis by default, and a box
 * collider of Size.
 */
#include "engine/scene/SgBox.h"

#include "engine/render/scene/BoxGeometry.h"

namespace korvanix::scene {

render::BufferGeometry SgBox::buildGeometry() const {
    const Vec3 size = readVector3(getFieldValue("Size"), Vec3(1.0));
    const Vec3 segments = readVector3(getFieldValue("Segments"), Vec3(1.0));
    return render::BoxGeometry::create(size.x, size.y, size.z, segments.x, segments.y, segments.z);
}

std::optional<physics::ColliderRecord> SgBox::selfCollider(const Vec3& scale) const {
    physics::ColliderRecord c;
    c.type = "box";
    // Size is multiplied by scale per axis, so Size 2 with scale 3 gives a collider edge of 6.
    const Vec3 size = readVector3(getFieldValue("Size"), Vec3(1.0)) * scale;
    c.size = {size.x, size.y, size.z};
    return c;
}

} // namespace korvanix::scene
