#pragma once
// three's CylinderGeometry: a (possibly tapered) cylinder along y, centred on the origin, with theta measured
// around y from +z towards +x; angles in radians. Draw groups: 0 the side, then the top cap (1) and the bottom
// cap (2) when present. A cap is left out when its radius is 0 or the cylinder is open-ended.

#include "engine/render/scene/BufferGeometry.h"

#include <numbers>

namespace korvanix::render {

class CylinderGeometry {
public:
    // Segment counts are floored and raised to at least 1 (three would fill rows with NaN); see
    // PrimitiveGeometry.h for the upper bound.
    static BufferGeometry create(double radiusTop = 1, double radiusBottom = 1, double height = 1,
                                 double radialSegments = 32, double heightSegments = 1, bool openEnded = false,
                                 double thetaStart = 0, double thetaLength = 2 * std::numbers::pi);
};

// three's ConeGeometry: a cylinder whose top radius is 0.
class ConeGeometry {
public:
    static BufferGeometry create(double radius = 1, double height = 1, double radialSegments = 32,
                                 double heightSegments = 1, bool openEnded = false, double thetaStart = 0,
                                 double thetaLength = 2 * std::numbers::pi) {
        return CylinderGeometry::create(0, radius, height, radialSegments, heightSegments, openEnded, thetaStart,
                                        thetaLength);
    }
};

} // namespace korvanix::render
