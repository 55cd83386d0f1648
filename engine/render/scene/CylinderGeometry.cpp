/*
 * Builds a cylinder's vertices, normals, uvs and triangles in a GeometryBuffers, side first and
 * then the caps. A single running vertex counter keeps triangle indices in step with the buffers.
 * A running index count marks where each draw group starts. create sets up the builder, runs the
 * parts in order and moves the buffers into the geometry.
 */
#include "engine/render/scene/CylinderGeometry.h"

#include "engine/render/scene/PrimitiveGeometry.h"

#include <cmath>

namespace korvanix::render {

namespace {

// Working state for one create call. index is the number of vertices emitted so far, which is the
// index of the next vertex. groupStart is the number of triangle indices emitted so far.
struct CylinderBuilder {
    double radiusTop, radiusBottom, height;
    int radialSegments, heightSegments;
    double thetaStart, thetaLength;
    double halfHeight;
    GeometryBuffers b;
    uint32_t index = 0;
    int groupStart = 0;
    BufferGeometry* geometry;

    void torso() {
        int groupCount = 0;
        // This is the radius change per unit of height, used as the y part of the side normals.
        // For example, radiusTop 0, radiusBottom 1 and height 1 give slope 1.
        const double slope = (radiusBottom - radiusTop) / height;
        std::vector<std::vector<uint32_t>> rows;
        // There are heightSegments+1 rows of radialSegments+1 vertices each. The last column
        // repeats the first angle when the sweep is a full turn, so the uv seam gets its own
        // vertices.
        for (int y = 0; y <= heightSegments; ++y) {
            std::vector<uint32_t> row;
            const double v = double(y) / heightSegments;
            const double radius = v * (radiusBottom - radiusTop) + radiusTop;
            for (int x = 0; x <= radialSegments; ++x) {
                const double u = double(x) / radialSegments;
                const double theta = u * thetaLength + thetaStart;
                const double sinTheta = std::sin(theta);
                const double cosTheta = std::cos(theta);
                // Row 0 sits at +halfHeight (the top) and the last row at -halfHeight. The uv v
                // runs the other way, 1 at the top.
                b.vertex(radius * sinTheta, -v * height + halfHeight, radius * cosTheta);
                const double length = std::sqrt(sinTheta * sinTheta + slope * slope + cosTheta * cosTheta);
                // The normal (sin, slope, cos) is normalised here. With slope 1 the length is
                // sqrt(2), giving (sin/1.41, 0.71, cos/1.41). A zero or NaN length falls back to a
                // scale of 1.
                const double scale = 1 / (length != 0 && !std::isnan(length) ? length : 1);
                b.normal(sinTheta * scale, slope * scale, cosTheta * scale);
                b.uv(u, 1 - v);
                row.push_back(index++);
            }
            rows.push_back(std::move(row));
        }
        // Each quad between two rows and two columns is split into two triangles. With
        // radialSegments 32 and heightSegments 1, this makes at most 64 triangles and 192 indices.
        for (int x = 0; x < radialSegments; ++x) {
            for (int y = 0; y < heightSegments; ++y) {
                const uint32_t a = rows[y][x];
                const uint32_t bb = rows[y + 1][x];
                const uint32_t c = rows[y + 1][x + 1];
                const uint32_t d = rows[y][x + 1];
                // A zero radius collapses the row to a point: its triangles would be degenerate.
                if (radiusTop > 0 || y != 0) {
                    b.triangle(a, bb, d);
                    groupCount += 3;
                }
                if (radiusBottom > 0 || y != heightSegments - 1) {
                    b.triangle(bb, c, d);
                    groupCount += 3;
                }
            }
        }
        // The side is always group 0 and starts at index 0, because torso runs first.
        geometry->addGroup(groupStart, groupCount, 0);
        groupStart += groupCount;
    }

    void cap(bool top) {
        // The centre vertices take indices centerIndexStart up to centerIndexEnd-1. The rim
        // vertices follow straight after them.
        const uint32_t centerIndexStart = index;
        int groupCount = 0;
        const double radius = top ? radiusTop : radiusBottom;
        const double sign = top ? 1 : -1;
        // One centre vertex per segment, so that each triangle has its own uv at the centre.
        for (int x = 1; x <= radialSegments; ++x) {
            b.vertex(0, halfHeight * sign, 0);
            b.normal(0, sign, 0);
            b.uv(0.5, 0.5);
            ++index;
        }
        const uint32_t centerIndexEnd = index;
        for (int x = 0; x <= radialSegments; ++x) {
            const double u = double(x) / radialSegments;
            const double theta = u * thetaLength + thetaStart;
            const double cosTheta = std::cos(theta);
            const double sinTheta = std::sin(theta);
            b.vertex(radius * sinTheta, halfHeight * sign, radius * cosTheta);
            b.normal(0, sign, 0);
            // The rim is mapped onto a disc of radius 0.5 around uv (0.5, 0.5). sign mirrors v on
            // the bottom cap.
            b.uv((cosTheta * 0.5) + 0.5, (sinTheta * 0.5 * sign) + 0.5);
            ++index;
        }
        for (int x = 0; x < radialSegments; ++x) {
            const uint32_t c = centerIndexStart + uint32_t(x);
            const uint32_t i = centerIndexEnd + uint32_t(x);
            if (top) {
                // The winding is reversed on the bottom cap so that it faces -y, the same way as
                // its normals.
                b.triangle(i, i + 1, c);
            } else {
                b.triangle(i + 1, i, c);
            }
            groupCount += 3;
        }
        geometry->addGroup(groupStart, groupCount, top ? 1 : 2);
        groupStart += groupCount;
    }
};

} // namespace

BufferGeometry CylinderGeometry::create(double radiusTop, double radiusBottom, double height, double radialSegments,
                                        double heightSegments, bool openEnded, double thetaStart, double thetaLength) {
    BufferGeometry geometry;
    // The aggregate order must match the field order. Segment counts pass through
    // primitiveSegments before use, so the builder's loops always run at least once.
    CylinderBuilder builder{radiusTop,
                            radiusBottom,
                            height,
                            primitiveSegments(radialSegments, 1),
                            primitiveSegments(heightSegments, 1),
                            thetaStart,
                            thetaLength,
                            height / 2,
                            {},
                            0,
                            0,
                            &geometry};
    // The order fixes the group numbers: side 0, top 1, bottom 2. A cap with zero radius is
    // skipped, because it would be a fan of degenerate triangles.
    builder.torso();
    if (!openEnded) {
        if (radiusTop > 0) builder.cap(true);
        if (radiusBottom > 0) builder.cap(false);
    }
    // Called last, after every part has written its vertices and indices.
    builder.b.moveInto(geometry);
    return geometry;
}

} // namespace korvanix::render
