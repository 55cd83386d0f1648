#pragma once
// three's SphereGeometry: a sphere (or a slice of one) centred on the origin. phi runs around the y axis from
// -x towards +z, theta down from the +y pole; angles in radians. Poles get one triangle per segment and shifted
// uvs, as in three.

#include "engine/render/scene/BufferGeometry.h"

#include <numbers>

namespace korvanix::render {

class SphereGeometry {
public:
    // Segment counts are floored and raised to three's minimums (3 around, 2 down); see PrimitiveGeometry.h for
    // the upper bound.
    static BufferGeometry create(double radius = 1, double widthSegments = 32, double heightSegments = 16,
                                 double phiStart = 0, double phiLength = 2 * std::numbers::pi, double thetaStart = 0,
                                 double thetaLength = std::numbers::pi);
};

} // namespace korvanix::render
