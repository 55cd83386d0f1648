#pragma once
// Where the free camera goes to show content: far enough back along the (1, 1, 1) diagonal from the content's
// centre that its longest side fits a perspective view, looking at the centre with +y up. Used when the free
// camera is set up, re-centred and focused on an item. Pure functions.

#include "engine/render/scene/Box3.h"

#include <optional>

namespace korvanix::render {

struct IdealCameraSettings {
    double distance = 0;
    Vec3 target = Vec3(0.0);
    Vec3 position = Vec3(0.0);
    Quat quaternion = kIdentityQuat;
};

// 0.3 * scale * |L / sin(fov * pi / 360)| with L the box's longest side (1 when below 0.01, so empty and tiny
// content still gets a usable view) and fov the vertical field of view in degrees (50 when the active camera is
// not a perspective one).
double idealCameraDistance(const Box3& box, double scale = 1, double fovDegrees = 50);

// The target is the box's centre; for an item whose box has zero size, the item's world position when given.
IdealCameraSettings idealCameraSettings(const Box3& box, double distanceScale = 1, double fovDegrees = 50,
                                        const std::optional<Vec3>& itemWorldPosition = std::nullopt);

} // namespace korvanix::render
