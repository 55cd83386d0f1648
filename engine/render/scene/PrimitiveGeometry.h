#pragma once
// Shared by the procedural geometries (sphere, cylinder, cone, plane, ring, torus): the segment-count rule and
// the float buffers they fill. The geometries follow three.js r182's generators vertex for vertex; where three
// would divide by zero or allocate without bound for a count read from content, the count is clamped instead.

#include "engine/render/scene/BufferGeometry.h"

#include <cstdint>
#include <vector>

namespace korvanix::render {

// Segment counts beyond this are clamped: a package or a script could otherwise ask for billions of vertices.
// 2048 x 2048 segments are 4.2 million vertices, far more than any primitive needs.
inline constexpr int kMaxPrimitiveSegments = 2048;

// floor(value), then at least `minimum` (which three applies for some kinds, and which is 1 where three would
// produce NaN vertices from a zero count) and at most kMaxPrimitiveSegments. NaN gives `minimum`.
int primitiveSegments(double value, int minimum);

struct GeometryBuffers {
    std::vector<uint32_t> indices;
    std::vector<float> vertices;
    std::vector<float> normals;
    std::vector<float> uvs;

    void vertex(double x, double y, double z) { vertices.insert(vertices.end(), {float(x), float(y), float(z)}); }
    void normal(double x, double y, double z) { normals.insert(normals.end(), {float(x), float(y), float(z)}); }
    void uv(double u, double v) { uvs.insert(uvs.end(), {float(u), float(v)}); }
    void triangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }

    // Index, then "position", "normal" and "uv", in three's order.
    void moveInto(BufferGeometry& geometry);
};

} // namespace korvanix::render
