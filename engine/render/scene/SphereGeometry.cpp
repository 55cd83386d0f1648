/*
 * Builds a sphere or sphere slice as a grid of hs+1 rows of ws+1 vertices, with positions, normals
 * and uvs written together per vertex. It then turns each grid cell into two triangles and drops
 * the degenerate one at a closed pole. Each row repeats its first vertex at the seam so the uvs
 * can run to 1. Example: ws = 3 and hs = 2 give 12 vertices and 6 cells; both pole rows lose one
 * triangle per cell, leaving 6 triangles.
 */
#include "engine/render/scene/SphereGeometry.h"

#include "engine/render/scene/PrimitiveGeometry.h"

#include <algorithm>
#include <cmath>

namespace korvanix::render {

BufferGeometry SphereGeometry::create(double radius, double widthSegments, double heightSegments, double phiStart,
                                      double phiLength, double thetaStart, double thetaLength) {
    const int ws = primitiveSegments(widthSegments, 3);
    const int hs = primitiveSegments(heightSegments, 2);
    // Clamping to pi makes the exact comparisons with pi below hold whenever the slice reaches or
    // passes the bottom pole.
    const double thetaEnd = std::min(thetaStart + thetaLength, std::numbers::pi);

    GeometryBuffers b;
    std::vector<std::vector<uint32_t>> grid;
    uint32_t index = 0;
    for (int iy = 0; iy <= hs; ++iy) {
        std::vector<uint32_t> row;
        const double v = double(iy) / hs;
        // The pole rows share one point; their uvs move half a segment so each pole triangle samples its middle.
        double uOffset = 0;
        if (iy == 0 && thetaStart == 0) {
            uOffset = 0.5 / ws;
        } else if (iy == hs && thetaEnd == std::numbers::pi) {
            uOffset = -0.5 / ws;
        }
        for (int ix = 0; ix <= ws; ++ix) {
            const double u = double(ix) / ws;
            const double x = -radius * std::cos(phiStart + u * phiLength) * std::sin(thetaStart + v * thetaLength);
            const double y = radius * std::cos(thetaStart + v * thetaLength);
            const double z = radius * std::sin(phiStart + u * phiLength) * std::sin(thetaStart + v * thetaLength);
            b.vertex(x, y, z);
            const double length = std::sqrt(x * x + y * y + z * z);
            // A zero-length vertex, as with radius 0, keeps a zero normal instead of dividing by
            // zero.
            const double scale = 1 / (length != 0 && !std::isnan(length) ? length : 1);
            b.normal(x * scale, y * scale, z * scale);
            // v is flipped so the top row gets uv.y = 1.
            b.uv(u + uOffset, 1 - v);
            row.push_back(index++);
        }
        grid.push_back(std::move(row));
    }

    for (int iy = 0; iy < hs; ++iy) {
        for (int ix = 0; ix < ws; ++ix) {
            const uint32_t a = grid[iy][ix + 1];
            const uint32_t bb = grid[iy][ix];
            const uint32_t c = grid[iy + 1][ix];
            const uint32_t d = grid[iy + 1][ix + 1];
            // At a closed top pole, a and bb are the same point, so this triangle would have no
            // area.
            if (iy != 0 || thetaStart > 0) b.triangle(a, bb, d);
            // At a closed bottom pole, c and d coincide, so the second triangle is dropped.
            if (iy != hs - 1 || thetaEnd < std::numbers::pi) b.triangle(bb, c, d);
        }
    }

    BufferGeometry geometry;
    b.moveInto(geometry);
    return geometry;
}

} // namespace korvanix::render
