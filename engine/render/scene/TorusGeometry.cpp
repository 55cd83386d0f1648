/*
 * Generates a torus as rs+1 rings of ts+1 vertices. Index j steps around the tube (v over a full
 * turn) and i steps along the swept arc (u). The last ring and column repeat the first positions
 * so the uvs reach 1, which makes a row ts+1 wide. Each cell then yields two triangles.
 */
#include "engine/render/scene/TorusGeometry.h"

#include "engine/render/scene/PrimitiveGeometry.h"

#include <cmath>

namespace korvanix::render {

BufferGeometry TorusGeometry::create(double radius, double tube, double radialSegments, double tubularSegments,
                                     double arc) {
    // At least one segment each way, so the divisions by ts and rs below never divide by zero.
    const int rs = primitiveSegments(radialSegments, 1);
    const int ts = primitiveSegments(tubularSegments, 1);

    GeometryBuffers b;
    for (int j = 0; j <= rs; ++j) {
        for (int i = 0; i <= ts; ++i) {
            const double u = double(i) / ts * arc;
            const double v = double(j) / rs * std::numbers::pi * 2;
            const double x = (radius + tube * std::cos(v)) * std::cos(u);
            const double y = (radius + tube * std::cos(v)) * std::sin(u);
            const double z = tube * std::sin(v);
            b.vertex(x, y, z);
            // The normal points from the ring's centre line at angle u to the vertex.
            const double nx = x - radius * std::cos(u);
            const double ny = y - radius * std::sin(u);
            const double nz = z;
            const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
            // With tube 0 the offset has zero length, and the normal stays zero.
            const double scale = 1 / (length != 0 && !std::isnan(length) ? length : 1);
            b.normal(nx * scale, ny * scale, nz * scale);
            b.uv(double(i) / ts, double(j) / rs);
        }
    }
    for (int j = 1; j <= rs; ++j) {
        for (int i = 1; i <= ts; ++i) {
            // Row-major indexing: vertex (j, i) sits at (ts + 1) x j + i. Example: ts = 48 puts
            // vertex (1, 1) at index 50.
            const auto a = uint32_t((ts + 1) * j + i - 1);
            const auto bb = uint32_t((ts + 1) * (j - 1) + i - 1);
            const auto c = uint32_t((ts + 1) * (j - 1) + i);
            const auto d = uint32_t((ts + 1) * j + i);
            b.triangle(a, bb, d);
            b.triangle(bb, c, d);
        }
    }
    BufferGeometry geometry;
    b.moveInto(geometry);
    return geometry;
}

} // namespace korvanix::render
