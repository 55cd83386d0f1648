/*
 * Tests idealCameraDistance and idealCameraPlacement. The distance scales with the box's longest
 * side and the scale factor, and is divided by the sine of half the field of view. The placement
 * aims at the box centre from a position offset by that distance along x and z, with no roll. A
 * box with no extent makes the placement target the item position it is given.
 */
#include "engine/core/facade/CameraPlacement.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvanix;

namespace {
BoundingBox box(glm::dvec3 min, glm::dvec3 max) { return {min, max, false}; }
} // namespace

TEST(CameraPlacement, IdealDistanceFollowsTheFormula) {
    struct Case {
        const char* what;
        BoundingBox box;
        double scale;
        std::optional<double> fov;
        double expected;
    };
    // Half of the default 50 degree field is 25 degrees, so the expected distance is 0.3 times
    // longest side times scale over sin25; a 6-unit side gives 1.8 / sin25.
    const double sin25 = std::sin(50 * M_PI / 360); // default field of view of 50 degrees
    // An empty box and one whose sides are all as small as 0.005 both use a side of 1.
    const Case cases[] = {
        {"empty box uses side 1", BoundingBox{}, 1, {}, 0.3 / sin25},
        {"tiny box uses side 1", box({0, 0, 0}, {0.005, 0.001, 0}), 1, {}, 0.3 / sin25},
        {"longest side wins", box({-1, -2, -3}, {1, 2, 3}), 1, {}, 0.3 * 6 / sin25},
        {"scale multiplies", box({0, 0, 0}, {2, 1, 1}), 0.5, {}, 0.3 * 0.5 * 2 / sin25},
        {"perspective fov", box({0, 0, 0}, {4, 1, 1}), 1, 90.0, 0.3 * 4 / std::sin(M_PI / 4)},
    };
    for (const auto& c : cases) EXPECT_NEAR(idealCameraDistance(c.box, c.scale, c.fov), c.expected, 1e-9) << c.what;
}

TEST(CameraPlacement, LooksAtTheCentreFromTheDiagonal) {
    auto placement = idealCameraPlacement(box({0, 0, 0}, {2, 2, 2}), 1);
    const double d = idealCameraDistance(box({0, 0, 0}, {2, 2, 2}));
    EXPECT_EQ(placement.target, glm::dvec3(1, 1, 1));
    // For the 2-unit cube centred at (1,1,1), the camera sits d further along both x and z.
    EXPECT_NEAR(placement.position.x, 1 + d, 1e-12);
    EXPECT_NEAR(placement.position.z, 1 + d, 1e-12);
    // The camera's forward (-Z) must point from the position at the target.
    glm::dvec3 forward = placement.rotation * glm::dvec3(0, 0, -1);
    glm::dvec3 wanted = glm::normalize(placement.target - placement.position);
    EXPECT_NEAR(glm::dot(forward, wanted), 1, 1e-9);
    // And its up stays in the vertical plane through the view direction (no roll).
    glm::dvec3 right = placement.rotation * glm::dvec3(1, 0, 0);
    // A right vector with no vertical component means the camera is not rolled.
    EXPECT_NEAR(right.y, 0, 1e-9);
}

TEST(CameraPlacement, ZeroSizedItemBoxTargetsTheItemPosition) {
    BoundingBox point = box({3, 3, 3}, {3, 3, 3});
    // The box has no extent, so the target is the given item position rather than the box centre.
    auto placement = idealCameraPlacement(point, 1, {}, glm::dvec3(5, 6, 7));
    EXPECT_EQ(placement.target, glm::dvec3(5, 6, 7));
}
