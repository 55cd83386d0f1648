/*
 * Works out where the free camera sits to frame a box. The distance comes from the box's longest
 * side and the vertical field of view, the target is the box's centre, and the camera is placed an
 * equal distance along x, y and z from the target and turned to face it.
 */
#include "engine/render/controls/StandardView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvanix::render {

double idealCameraDistance(const Box3& box, double scale, double fovDegrees) {
    const Vec3 size = box.isEmpty() ? Vec3(0.0) : box.getSize();
    double longest = std::max({size.x, size.y, size.z});
    // The negated test also catches a NaN longest side. A zero-size box (empty, or a single point)
    // gets 1. For example, L = 2 with fov 50 gives sin(25°) ≈ 0.4226 and a distance of 0.3 * 2 /
    // 0.4226 ≈ 1.42.
    if (!(longest >= 0.01)) longest = 1;
    return 0.3 * scale * std::abs(longest / std::sin(fovDegrees * std::numbers::pi / 360));
}

IdealCameraSettings idealCameraSettings(const Box3& box, double distanceScale, double fovDegrees,
                                        const std::optional<Vec3>& itemWorldPosition) {
    IdealCameraSettings settings;
    settings.distance = idealCameraDistance(box, distanceScale, fovDegrees);
    const Vec3 size = box.isEmpty() ? Vec3(0.0) : box.getSize();
    const bool zeroSize = size.x == 0 && size.y == 0 && size.z == 0;
    settings.target = itemWorldPosition && zeroSize ? *itemWorldPosition : box.getCenter();
    // Vec3(distance) adds the distance on every axis, so the camera ends up distance * sqrt(3)
    // from the target, about 1.73 for a distance of 1.
    settings.position = settings.target + Vec3(settings.distance);
    // Cameras look down -z: the rotation turns -z from the position towards the target.
    settings.quaternion =
        quaternionFromRotationMatrix(lookAtRotation(settings.position, settings.target, Vec3(0.0, 1.0, 0.0)));
    return settings;
}

} // namespace korvanix::render
