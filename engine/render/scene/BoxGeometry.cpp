/*
 * Builds the box's vertex data one side at a time. A single Builder accumulates positions,
 * normals, uvs and indices across all six buildPlane calls, and adds one draw group per side to
 * the geometry it points at. create then moves the gathered buffers into that geometry's index and
 * attributes.
 */
#include "engine/render/scene/BoxGeometry.h"

#include "engine/render/scene/PrimitiveGeometry.h"


namespace korvanix::render {

namespace {

struct Builder {
    std::vector<uint32_t> indices;
    std::vector<float> vertices;
    std::vector<float> normals;
    std::vector<float> uvs;
    // numberOfVertices and groupStart carry over between buildPlane calls, so each side's indices
    // and group start past those of the sides built before it.
    uint32_t numberOfVertices = 0;
    int groupStart = 0;
    BufferGeometry* geometry = nullptr;

    // u, v, w: which vector component (0 x, 1 y, 2 z) the plane's x, y and depth go to.
    void buildPlane(int u, int v, int w, double udir, double vdir, double width, double height, double depth,
                    int gridX, int gridY, int materialIndex) {
        // The grid has gridX + 1 by gridY + 1 vertices. With width 1 and gridX 2, the vertex
        // columns sit at x = -0.5, 0 and 0.5.
        const double segmentWidth = width / gridX;
        const double segmentHeight = height / gridY;
        const double widthHalf = width / 2;
        const double heightHalf = height / 2;
        const double depthHalf = depth / 2;
        const int gridX1 = gridX + 1;
        const int gridY1 = gridY + 1;
        uint32_t vertexCounter = 0;
        int groupCount = 0;
        double vector[3] = {0, 0, 0};

        for (int iy = 0; iy < gridY1; ++iy) {
            const double y = iy * segmentHeight - heightHalf;
            for (int ix = 0; ix < gridX1; ++ix) {
                const double x = ix * segmentWidth - widthHalf;
                vector[u] = x * udir;
                vector[v] = y * vdir;
                // The side sits at half the signed depth, so a negative depth puts it on the
                // opposite face.
                vector[w] = depthHalf;
                vertices.insert(vertices.end(), {float(vector[0]), float(vector[1]), float(vector[2])});
                vector[u] = 0;
                vector[v] = 0;
                // The normal follows the sign of depth, pointing away from the centre toward the
                // face the side sits on.
                vector[w] = depth > 0 ? 1 : -1;
                normals.insert(normals.end(), {float(vector[0]), float(vector[1]), float(vector[2])});
                uvs.push_back(float(double(ix) / gridX));
                // v is flipped, running from 1 on the first row to 0 on the last.
                uvs.push_back(float(1 - (double(iy) / gridY)));
                ++vertexCounter;
            }
        }

        for (int iy = 0; iy < gridY; ++iy) {
            for (int ix = 0; ix < gridX; ++ix) {
                // a, b, c and d are a cell's corners in the row-major vertex grid, offset by the
                // vertices of earlier sides. For gridX 1 on the first side they are 0, 2, 3 and 1.
                const uint32_t a = numberOfVertices + uint32_t(ix + gridX1 * iy);
                const uint32_t b = numberOfVertices + uint32_t(ix + gridX1 * (iy + 1));
                const uint32_t c = numberOfVertices + uint32_t((ix + 1) + gridX1 * (iy + 1));
                const uint32_t d = numberOfVertices + uint32_t((ix + 1) + gridX1 * iy);
                // Each cell gives two triangles, or six indices. groupCount counts indices, so
                // groups are measured in index units.
                indices.insert(indices.end(), {a, b, d, b, c, d});
                groupCount += 6;
            }
        }

        geometry->addGroup(groupStart, groupCount, materialIndex);
        groupStart += groupCount;
        numberOfVertices += vertexCounter;
    }
};

} // namespace

BufferGeometry BoxGeometry::create(double width, double height, double depth, double widthSegments,
                                   double heightSegments, double depthSegments) {
    BufferGeometry geometry;
    const int ws = primitiveSegments(widthSegments, 1);
    const int hs = primitiveSegments(heightSegments, 1);
    const int ds = primitiveSegments(depthSegments, 1);
    Builder b;
    b.geometry = &geometry;
    constexpr int x = 0, y = 1, z = 2;
    // udir, vdir and the sign of the depth orient each side. The nx, ny and nz calls pass a
    // negated depth, which places the side on the negative face with its normal pointing outward.
    b.buildPlane(z, y, x, -1, -1, depth, height, width, ds, hs, 0);  // px
    b.buildPlane(z, y, x, 1, -1, depth, height, -width, ds, hs, 1);  // nx
    b.buildPlane(x, z, y, 1, 1, width, depth, height, ws, ds, 2);    // py
    b.buildPlane(x, z, y, 1, -1, width, depth, -height, ws, ds, 3);  // ny
    b.buildPlane(x, y, z, 1, -1, width, height, depth, ws, hs, 4);   // pz
    b.buildPlane(x, y, z, -1, -1, width, height, -depth, ws, hs, 5); // nz

    geometry.setIndex(std::move(b.indices));
    geometry.setAttribute("position", {std::move(b.vertices), 3});
    geometry.setAttribute("normal", {std::move(b.normals), 3});
    geometry.setAttribute("uv", {std::move(b.uvs), 2});
    return geometry;
}

} // namespace korvanix::render
