#pragma once
// three's PlaneGeometry: a width x height grid in the xy plane, centred on the origin, facing +z.

#include "engine/render/scene/BufferGeometry.h"

namespace korvanix::render {

class PlaneGeometry {
public:
    // Segment counts are floored and raised to at least 1; see PrimitiveGeometry.h for the upper bound.
    static BufferGeometry create(double width = 1, double height = 1, double widthSegments = 1,
                                 double heightSegments = 1);
};

} // namespace korvanix::render
