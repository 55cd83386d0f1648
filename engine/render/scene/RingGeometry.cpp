/*
 * Lays out a grid of (phi segments + 1) rings of (theta segments + 1) vertices each, ring j
 * sitting at innerRadius plus j radius steps, then joins each pair of neighbouring rings with two
 * triangles per segment. The first and last vertex of a ring are separate vertices even when the
 * sector closes into a full circle.
 */
#include "engine/render/scene/RingGeometry.h"

#include "engine/render/scene/PrimitiveGeometry.h"

#include <cmath>

namespace korvanix::render {

BufferGeometry RingGeometry::create(double innerRadius, double outerRadius, double thetaSegments, double phiSegments,
                                    double thetaStart, double thetaLength) {
    const int ts = primitiveSegments(thetaSegments, 3);
    const int ps = primitiveSegments(phiSegments, 1);

    GeometryBuffers b;
    // Accumulated, not multiplied, as three does, so that the rings land on the same floats.
    double radius = innerRadius;
    // With the defaults 0.5, 1 and one segment across, the step is 0.5, giving rings at radius 0.5
    // and 1.
    const double radiusStep = (outerRadius - innerRadius) / ps;
    for (int j = 0; j <= ps; ++j) {
        for (int i = 0; i <= ts; ++i) {
            const double segment = thetaStart + double(i) / ts * thetaLength;
            const double x = radius * std::cos(segment);
            const double y = radius * std::sin(segment);
            b.vertex(x, y, 0);
            b.normal(0, 0, 1);
            // x / outerRadius lies in [-1, 1] and is mapped to [0, 1]; an inner-ring vertex at
            // (0.5, 0) with outer radius 1 gets u = 0.75.
            b.uv((x / outerRadius + 1) / 2, (y / outerRadius + 1) / 2);
        }
        radius += radiusStep;
    }
    for (int j = 0; j < ps; ++j) {
        // Index of the first vertex of ring j; the next ring's first vertex is level + ts + 1.
        const int level = j * (ts + 1);
        for (int i = 0; i < ts; ++i) {
            const auto segment = uint32_t(i + level);
            const uint32_t a = segment;
            // With ts = 3, ring 0 holds indices 0 to 3 and ring 1 holds 4 to 7; cell i = 0 gives a
            // = 0, bb = 4, c = 5, d = 1, so the triangles are (0, 4, 1) and (4, 5, 1).
            const uint32_t bb = segment + uint32_t(ts) + 1;
            const uint32_t c = segment + uint32_t(ts) + 2;
            const uint32_t d = segment + 1;
            b.triangle(a, bb, d);
            b.triangle(bb, c, d);
        }
    }
    BufferGeometry geometry;
    b.moveInto(geometry);
    return geometry;
}

} // namespace korvanix::render
