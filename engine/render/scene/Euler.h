#pragma once
// Euler angles in radians with three.js's conventions: intrinsic rotations applied in the named order (XYZ by
// default: the matrix is Rx * Ry * Rz), the conversions to and from quaternions and rotation matrices of three's
// Euler and Quaternion classes, including its gimbal-lock branches.

#include "engine/render/scene/SceneMath.h"

#include <optional>
#include <string_view>

namespace korvanix::render {

enum class EulerOrder { XYZ, YXZ, ZXY, ZYX, YZX, XZY };

std::string_view eulerOrderName(EulerOrder order);
std::optional<EulerOrder> parseEulerOrder(std::string_view name);

struct Euler {
    double x = 0;
    double y = 0;
    double z = 0;
    EulerOrder order = EulerOrder::XYZ;

    // From the upper 3x3 of a matrix, which must be a pure rotation.
    static Euler fromRotationMatrix(const Mat4& m, EulerOrder order = EulerOrder::XYZ);
    static Euler fromQuaternion(const Quat& q, EulerOrder order = EulerOrder::XYZ);
    Quat toQuaternion() const;

    bool operator==(const Euler&) const = default;
};

} // namespace korvanix::render
