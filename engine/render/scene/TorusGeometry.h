#pragma once
// three's TorusGeometry: a torus around the z axis in the xy plane; `radius` from the centre to the middle of
// the tube, `tube` the tube's radius, `arc` the swept angle in radians.

#include "engine/render/scene/BufferGeometry.h"

#include <numbers>

namespace korvanix::render {

class TorusGeometry {
public:
    // Segment counts are floored and raised to at least 1 (three would make NaN vertices from 0); see
    // PrimitiveGeometry.h for the upper bound.
    static BufferGeometry create(double radius = 1, double tube = 0.4, double radialSegments = 12,
                                 double tubularSegments = 48, double arc = 2 * std::numbers::pi);
};

} // namespace korvanix::render
