#pragma once
// Where the free camera goes to frame content: the formulas behind the engine's standard view.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <optional>

namespace korvanix {

struct CameraPlacement {
    glm::dvec3 position{0};
    glm::dvec3 target{0};
    glm::dquat rotation{1, 0, 0, 0};
};

// An axis-aligned box; `empty` when nothing was put in it.
struct BoundingBox {
    glm::dvec3 min{0};
    glm::dvec3 max{0};
    bool empty = true;

    glm::dvec3 center() const { return empty ? glm::dvec3(0) : (min + max) * 0.5; }
    glm::dvec3 size() const { return empty ? glm::dvec3(0) : max - min; }
};

// Longest side of the box, or 0 for an empty box.
double longestSide(const BoundingBox& box);

// 0.3 * scale * |L / sin(fov * pi / 360)|, where L is the box's longest side (1 when below 0.01) and fov the
// active camera's vertical field of view in degrees when it is a perspective camera, else 50.
double idealCameraDistance(const BoundingBox& box, double scale = 1, std::optional<double> perspectiveFovDeg = {});

// Looks at the box centre from (d, d, d) away with up (0, 1, 0). When an item's own box has zero size, the
// target is the item's world position instead (pass it as `itemPosition`).
CameraPlacement idealCameraPlacement(const BoundingBox& box, double distanceScale = 1,
                                     std::optional<double> perspectiveFovDeg = {},
                                     std::optional<glm::dvec3> itemPosition = {});

// The rotation of a camera at `eye` looking at `target` (the camera looks down its local -Z).
glm::dquat lookAtRotation(const glm::dvec3& eye, const glm::dvec3& target, const glm::dvec3& up = {0, 1, 0});

} // namespace korvanix
