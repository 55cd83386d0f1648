/*
 * Computes a default camera pose that frames a bounding box: a distance derived from the box's
 * longest side and the field of view, a position offset diagonally from the target, and a rotation
 * facing that target.
 */
#include "engine/core/facade/CameraPlacement.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace korvanix {

double longestSide(const BoundingBox& box) {
    glm::dvec3 size = box.size();
    return std::max({size.x, size.y, size.z});
}

double idealCameraDistance(const BoundingBox& box, double scale, std::optional<double> perspectiveFovDeg) {
    double side = longestSide(box);
    // Boxes smaller than 0.01 on every side are treated as size 1, so degenerate items still get a
    // usable distance.
    if (side < 0.01) side = 1;
    double fov = perspectiveFovDeg.value_or(50.0);
    // fov * pi / 360 is half the angle in radians; e.g. side 2, scale 1 and the default 50 degrees
    // give 0.3 * 2 / sin(25°) ≈ 1.42.
    return 0.3 * scale * std::abs(side / std::sin(fov * M_PI / 360.0));
}

glm::dquat lookAtRotation(const glm::dvec3& eye, const glm::dvec3& target, const glm::dvec3& up) {
    // Build the basis the way a camera's lookAt does: z points from the target to the eye.
    glm::dvec3 z = eye - target;
    if (glm::dot(z, z) == 0) z = {0, 0, 1};
    z = glm::normalize(z);
    glm::dvec3 x = glm::cross(up, z);
    if (glm::dot(x, x) == 0) {
        // Up and view direction are parallel: nudge z as three's Matrix4.lookAt does.
        if (std::abs(up.z) == 1) z.x += 0.0001;
        else z.z += 0.0001;
        z = glm::normalize(z);
        x = glm::cross(up, z);
    }
    x = glm::normalize(x);
    glm::dvec3 y = glm::cross(z, x);
    glm::dmat3 basis(x, y, z);
    return glm::normalize(glm::quat_cast(basis));
}

CameraPlacement idealCameraPlacement(const BoundingBox& box, double distanceScale,
                                     std::optional<double> perspectiveFovDeg,
                                     std::optional<glm::dvec3> itemPosition) {
    CameraPlacement placement;
    double distance = idealCameraDistance(box, distanceScale, perspectiveFovDeg);
    placement.target = box.center();
    // A zero-size box falls back to the item's own position as the target.
    if (itemPosition && longestSide(box) == 0) placement.target = *itemPosition;
    // The same offset on all three axes puts the camera on the diagonal, so its actual distance
    // from the target is distance times √3.
    placement.position = placement.target + glm::dvec3(distance);
    placement.rotation = lookAtRotation(placement.position, placement.target);
    return placement;
}

} // namespace korvanix
