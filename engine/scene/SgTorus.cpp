/*
 * Builds the Torus kind's geometry, with fallbacks of radius 1, tube 0.4, 8 radial and 16 tubular
 * segments, over a 360-degree arc.
 */
#include "engine/scene/SgTorus.h"

#include "engine/render/scene/TorusGeometry.h"

namespace korvanix::scene {

render::BufferGeometry SgTorus::buildGeometry() const {
    return render::TorusGeometry::create(number("Radius", 1), number("Tube", 0.4), number("RadialSegments", 8),
                                         number("TubularSegments", 16), angle("Arc", 360));
}

} // namespace korvanix::scene
