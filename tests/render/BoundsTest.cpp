/*
 * Checks Box3 and Sphere against the "bounds" entry of three's scene reference. The first test
 * builds both shapes from one flat position list, moves them by a reference matrix, derives the
 * box's own sphere and unions two spheres, comparing each result with nearValues. The second test
 * pins the empty-state rules: transforms, centres, conversions and unions on empty shapes, and
 * what an empty position list yields.
 */
#include "engine/render/scene/Box3.h"
#include "engine/render/scene/Sphere.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvanix::render {
namespace {

using testing::mat4From;
using testing::nearValues;

TEST(Bounds, GeometryBoundsAndTransformsMatchThree) {
    const nlohmann::ordered_json reference = testing::loadReference("scene_reference.json");
    const auto& b = reference["bounds"];
    std::vector<float> positions;
    for (const auto& v : b["positions"]) positions.push_back(v.get<float>());

    // The positions are flat x, y, z triples, narrowed to float like a position attribute's
    // storage.
    const Box3 box = Box3::fromPositions(positions);
    const double boxValues[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    EXPECT_TRUE(nearValues(boxValues, b["box"], 6));

    const Sphere sphere = Sphere::fromPositions(positions);
    const double sphereValues[4] = {sphere.center.x, sphere.center.y, sphere.center.z, sphere.radius};
    EXPECT_TRUE(nearValues(sphereValues, b["sphere"], 4));

    const Mat4 m = mat4From(b["matrix"]);
    Box3 movedBox = box;
    movedBox.applyMatrix4(m);
    const double movedBoxValues[6] = {movedBox.min.x, movedBox.min.y, movedBox.min.z,
                                      movedBox.max.x, movedBox.max.y, movedBox.max.z};
    EXPECT_TRUE(nearValues(movedBoxValues, b["transformedBox"], 6));

    Sphere movedSphere = sphere;
    movedSphere.applyMatrix4(m);
    const double movedSphereValues[4] = {movedSphere.center.x, movedSphere.center.y, movedSphere.center.z,
                                         movedSphere.radius};
    EXPECT_TRUE(nearValues(movedSphereValues, b["transformedSphere"], 4));

    // The sphere around the box is centred on the box, and its radius reaches the corners.
    const Sphere boxSphere = box.getBoundingSphere();
    const double boxSphereValues[4] = {boxSphere.center.x, boxSphere.center.y, boxSphere.center.z, boxSphere.radius};
    EXPECT_TRUE(nearValues(boxSphereValues, b["boxSphere"], 4));
    // Three's sphere is tighter than the box's own sphere.
    EXPECT_LT(sphere.radius, boxSphere.radius);

    // The two spheres are disjoint: the centres are sqrt(10), about 3.16, apart, which is more
    // than the radii's sum of 1.5.
    Sphere a;
    a.radius = 1;
    Sphere other;
    other.center = Vec3(3, 1, 0);
    other.radius = 0.5;
    a.unionWith(other);
    const double unionValues[4] = {a.center.x, a.center.y, a.center.z, a.radius};
    EXPECT_TRUE(nearValues(unionValues, b["union"], 4));
}

TEST(Bounds, EmptyBoundsStayEmpty) {
    Box3 box;
    EXPECT_TRUE(box.isEmpty());
    // Scaling by 2 must leave an empty box empty rather than turning its inverted limits into a
    // real extent.
    box.applyMatrix4(glm::dmat4(2.0));
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(box.getCenter(), Vec3(0.0));
    EXPECT_TRUE(box.getBoundingSphere().isEmpty());
    EXPECT_TRUE(Sphere().getBoundingBox().isEmpty());

    // An empty sphere takes the other one whole in a union; a point makes a zero-radius sphere.
    Sphere sphere;
    // Expanding an empty sphere by one point puts the centre on that point with radius 0.
    sphere.expandByPoint(Vec3(1, 2, 3));
    EXPECT_EQ(sphere.center, Vec3(1, 2, 3));
    EXPECT_EQ(sphere.radius, 0.0);
    Sphere empty;
    empty.unionWith(sphere);
    EXPECT_EQ(empty, sphere);

    // No positions: three's sphere for an empty attribute, radius 0 at the origin.
    const Sphere none = Sphere::fromPositions({});
    EXPECT_EQ(none.radius, 0.0);
    EXPECT_TRUE(Box3::fromPositions({}).isEmpty());
}

} // namespace
} // namespace korvanix::render
