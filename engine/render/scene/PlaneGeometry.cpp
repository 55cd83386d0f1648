/*
 * Builds an indexed flat grid of (gridX + 1) x (gridY + 1) vertices, row by row from the top edge
 * down and left to right. Each vertex gets normal +z and a uv running from (0, 1) at the top left
 * to (1, 0) at the bottom right. Each cell then becomes two triangles wound counterclockwise seen
 * from +z.
 */
#include "engine/render/scene/PlaneGeometry.h"

#include "engine/render/scene/PrimitiveGeometry.h"

namespace korvanix::render {

BufferGeometry PlaneGeometry::create(double width, double height, double widthSegments, double heightSegments) {
    const double widthHalf = width / 2;
    const double heightHalf = height / 2;
    // Counts of at least 1 keep segmentWidth and segmentHeight from dividing by zero.
    const int gridX = primitiveSegments(widthSegments, 1);
    const int gridY = primitiveSegments(heightSegments, 1);
    const int gridX1 = gridX + 1;
    const int gridY1 = gridY + 1;
    const double segmentWidth = width / gridX;
    const double segmentHeight = height / gridY;

    GeometryBuffers b;
    for (int iy = 0; iy < gridY1; ++iy) {
        const double y = iy * segmentHeight - heightHalf;
        for (int ix = 0; ix < gridX1; ++ix) {
            const double x = ix * segmentWidth - widthHalf;
            // y is negated, so row iy = 0, at y = -heightHalf, is stored at +heightHalf and is the
            // top row, matching v = 1.
            b.vertex(x, -y, 0);
            b.normal(0, 0, 1);
            b.uv(double(ix) / gridX, 1 - (double(iy) / gridY));
        }
    }
    for (int iy = 0; iy < gridY; ++iy) {
        for (int ix = 0; ix < gridX; ++ix) {
            // a is the cell's top-left corner, bb the one below it, c bottom-right and d
            // top-right; with one segment the triangles are (0, 2, 1) and (2, 3, 1).
            const auto a = uint32_t(ix + gridX1 * iy);
            const auto bb = uint32_t(ix + gridX1 * (iy + 1));
            const auto c = uint32_t((ix + 1) + gridX1 * (iy + 1));
            const auto d = uint32_t((ix + 1) + gridX1 * iy);
            b.triangle(a, bb, d);
            b.triangle(bb, c, d);
        }
    }
    BufferGeometry geometry;
    b.moveInto(geometry);
    return geometry;
}

} // namespace korvanix::render
