/*
 * Clamps procedural segment counts and moves filled buffers into a geometry.
 */
#include "engine/render/scene/PrimitiveGeometry.h"

#include <algorithm>
#include <cmath>

namespace korvanix::render {

int primitiveSegments(double value, int minimum) {
    // Needed because clamp passes NaN through and converting NaN to int is undefined.
    if (std::isnan(value)) return minimum;
    // Clamping before the int conversion keeps infinities in range: 3.7 gives 3, -5 with minimum 1
    // gives 1, 1e12 gives 2048.
    const double floored = std::floor(std::clamp(value, double(minimum), double(kMaxPrimitiveSegments)));
    return std::max(minimum, int(floored));
}

void GeometryBuffers::moveInto(BufferGeometry& geometry) {
    geometry.setIndex(std::move(indices));
    geometry.setAttribute("position", {std::move(vertices), 3});
    geometry.setAttribute("normal", {std::move(normals), 3});
    geometry.setAttribute("uv", {std::move(uvs), 2});
}

} // namespace korvanix::render
