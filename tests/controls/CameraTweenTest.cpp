// The free camera's focus move: eased position, slerped orientation and the orbit target travelling along.

#include "engine/render/controls/CameraTween.h"
#include "engine/render/controls/OrbitControls.h"
#include "engine/render/controls/StandardView.h"
#include "engine/render/scene/PerspectiveCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvanix::render {
namespace {

constexpr double kPi = std::numbers::pi;

void expectNear(const Vec3& actual, const Vec3& expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The angle of the rotation a quaternion describes about +y, in (-pi, pi].
double yawOf(const Quat& q) {
    const Vec3 forward = applyQuaternion(Vec3(0, 0, -1), q);
    return std::atan2(-forward.x, -forward.z);
}

TEST(CameraTween, EasesPositionOrientationAndTarget) {
    auto camera = std::make_shared<PerspectiveCamera>();
    camera->setPosition(Vec3(0, 0, 10));
    OrbitControls controls(camera); // looks at the origin: identity orientation
    const CameraPose goal{Vec3(4, 2, 2), quaternionFromAxisAngle(Vec3(0, 1, 0), kPi / 2), Vec3(2, 2, 0)};
    CameraTween tween(camera, goal, 1000, CameraTween::kDefaultDurationMs, &controls);

    struct Step {
        double nowMs;
        double eased; // easeInOutQuad of the elapsed fraction
        bool finished;
    };
    const Step steps[] = {
        {900, 0, false},      // before the start: still at the start
        {1100, 0.125, false}, // t = 0.25: 2 t^2
        {1200, 0.5, false},   // the midpoint
        {1300, 0.875, false}, // t = 0.75: -1 + (4 - 2t) t
        {1400, 1, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.nowMs);
        EXPECT_EQ(tween.update(s.nowMs), s.finished);
        expectNear(camera->position(), Vec3(0, 0, 10) + (Vec3(4, 2, 2) - Vec3(0, 0, 10)) * s.eased);
        expectNear(controls.target, Vec3(2, 2, 0) * s.eased);
        // A quarter turn about +y, slerped: the yaw grows in proportion to the eased fraction.
        EXPECT_NEAR(yawOf(camera->quaternion()), kPi / 2 * s.eased, 1e-12);
        EXPECT_NEAR(glm::length(glm::dvec4(camera->quaternion().x, camera->quaternion().y,
                                           camera->quaternion().z, camera->quaternion().w)),
                    1, 1e-12);
    }
    // Exactly on the goal, and later calls leave the camera to others.
    EXPECT_EQ(camera->position(), goal.position);
    EXPECT_EQ(camera->quaternion(), goal.quaternion);
    camera->setPosition(Vec3(7, 7, 7));
    EXPECT_TRUE(tween.update(5000));
    EXPECT_EQ(camera->position(), Vec3(7, 7, 7));
    EXPECT_TRUE(tween.finished());
}

TEST(CameraTween, EaseAndSlerpFormulas) {
    const std::pair<double, double> ease[] = {{0, 0}, {0.1, 0.02}, {0.5, 0.5}, {0.6, 0.68}, {0.9, 0.98}, {1, 1}};
    for (const auto& [t, expected] : ease) EXPECT_NEAR(CameraTween::easeInOutQuad(t), expected, 1e-15) << t;

    // Quaternions on opposite hemispheres (dot < 0) are the same rotations as their negations: the
    // interpolation takes the short way, 350 degrees apart meaning 10 degrees.
    const Quat a = quaternionFromAxisAngle(Vec3(0, 1, 0), 0);
    const Quat b = quaternionFromAxisAngle(Vec3(0, 1, 0), -350 * kPi / 180);
    EXPECT_LT(a.w * b.w + a.y * b.y, 0);
    EXPECT_NEAR(yawOf(CameraTween::slerp(a, b, 0.5)), 5 * kPi / 180, 1e-12);

    // Nearly equal rotations are blended and normalised rather than divided by a vanishing sine.
    const Quat c = quaternionFromAxisAngle(Vec3(1, 0, 0), 1e-9);
    const Quat mid = CameraTween::slerp(a, c, 0.5);
    EXPECT_TRUE(std::isfinite(mid.w));
    EXPECT_NEAR(mid.x, std::sin(0.25e-9), 1e-15);
}

TEST(CameraTween, DegenerateDurationsAndLostCameras) {
    auto camera = std::make_shared<PerspectiveCamera>();
    const CameraPose goal{Vec3(1, 2, 3), kIdentityQuat, std::nullopt};
    CameraTween instant(camera, goal, 0, 0);
    EXPECT_TRUE(instant.update(0));
    EXPECT_EQ(camera->position(), Vec3(1, 2, 3));

    CameraTween orphan(camera, CameraPose{Vec3(9, 9, 9), kIdentityQuat, std::nullopt}, 0);
    camera.reset();
    EXPECT_TRUE(orphan.update(200)); // nothing to move: done, no crash
}

TEST(StandardView, IdealDistanceAndPose) {
    Box3 box;
    box.expandByPoint(Vec3(-1, 0, -2));
    box.expandByPoint(Vec3(3, 1, 2));
    // Longest side 4; 0.3 * 4 / sin(25 deg) at fov 50.
    const double expected = 0.3 * 4 / std::sin(25 * kPi / 180);
    EXPECT_NEAR(idealCameraDistance(box), expected, 1e-12);
    EXPECT_NEAR(idealCameraDistance(box, 0.5, 60), 0.3 * 0.5 * 4 / std::sin(30 * kPi / 180), 1e-12);
    // Empty or tiny content counts as one unit long.
    EXPECT_NEAR(idealCameraDistance(Box3()), 0.3 / std::sin(25 * kPi / 180), 1e-12);

    const IdealCameraSettings settings = idealCameraSettings(box, 0.5);
    expectNear(settings.target, Vec3(1, 0.5, 0));
    expectNear(settings.position, Vec3(1, 0.5, 0) + Vec3(expected * 0.5));
    // The camera's -z axis points from the position at the target.
    expectNear(applyQuaternion(Vec3(0, 0, -1), settings.quaternion), normalized(Vec3(-1, -1, -1)));

    // An item without extent is looked at where it stands.
    const IdealCameraSettings point = idealCameraSettings(Box3(), 1, 50, Vec3(5, 0, 0));
    expectNear(point.target, Vec3(5, 0, 0));
}

} // namespace
} // namespace korvanix::render
