#pragma once
// three's BoxGeometry: a box centred on the origin, each side a grid of segments with outward normals, uvs
// and one draw group per side (+x, -x, +y, -y, +z, -z: material indices 0 to 5).

#include "engine/render/scene/BufferGeometry.h"

namespace korvanix::render {

class BoxGeometry {
public:
    // Segment counts are floored, as three does, then kept from 1 to kMaxPrimitiveSegments (three would fill a
    // side with NaN vertices for 0, which breaks bounds and culling).
    static BufferGeometry create(double width = 1, double height = 1, double depth = 1, double widthSegments = 1,
                                 double heightSegments = 1, double depthSegments = 1);
};

} // namespace korvanix::render
