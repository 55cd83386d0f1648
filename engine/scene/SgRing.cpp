/*
 * Builds the Ring kind's geometry from its fields, falling back to inner radius 0.5, outer radius
 * 1, 8 theta and 1 phi segments, and a full 360-degree sweep.
 */
#include "engine/scene/SgRing.h"

#include "engine/render/scene/RingGeometry.h"

namespace korvanix::scene {

render::BufferGeometry SgRing::buildGeometry() const {
    return render::RingGeometry::create(number("InnerRadius", 0.5), number("OuterRadius", 1),
                                        number("ThetaSegments", 8), number("PhiSegments", 1), angle("ThetaStart", 0),
                                        angle("ThetaLength", 360));
}

} // namespace korvanix::scene
