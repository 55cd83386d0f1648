#pragma once
// three's RingGeometry: a flat annulus (or a sector of one) in the xy plane facing +z, theta measured from +x
// towards +y in radians. uvs map the outer circle onto the unit square.

#include "engine/render/scene/BufferGeometry.h"

#include <numbers>

namespace korvanix::render {

class RingGeometry {
public:
    // At least 3 segments around and 1 across, as in three. Counts are also floored, which three does not do:
    // there a fractional count yields fractional vertex indices.
    static BufferGeometry create(double innerRadius = 0.5, double outerRadius = 1, double thetaSegments = 32,
                                 double phiSegments = 1, double thetaStart = 0,
                                 double thetaLength = 2 * std::numbers::pi);
};

} // namespace korvanix::render
