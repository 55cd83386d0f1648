/*
 * Converts between Euler angles, rotation matrices and quaternions for each of the six axis
 * orders, and maps orders to and from their names. Matrix to Euler reads the rotation entries and
 * takes asin of one entry for the middle axis. Near the lock it switches to a two-entry atan2.
 * Quaternion to Euler goes through a rotation matrix.
 */
#include "engine/render/scene/Euler.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

namespace korvanix::render {

namespace {

// Rounding can push a rotation entry slightly beyond ±1, where asin would return NaN. Clamping
// keeps the result at ±π/2 instead.
double clampUnit(double value) {
    return std::max(-1.0, std::min(1.0, value));
}

// three's threshold for "not at the gimbal lock".
constexpr double kGimbalLimit = 0.9999999;

} // namespace

std::string_view eulerOrderName(EulerOrder order) {
    switch (order) {
    case EulerOrder::XYZ: return "XYZ";
    case EulerOrder::YXZ: return "YXZ";
    case EulerOrder::ZXY: return "ZXY";
    case EulerOrder::ZYX: return "ZYX";
    case EulerOrder::YZX: return "YZX";
    case EulerOrder::XZY: return "XZY";
    }
    // This is reached only for a value outside the enumerators.
    return "XYZ";
}

// Names must match exactly, upper case included; "xyz" yields nullopt.
std::optional<EulerOrder> parseEulerOrder(std::string_view name) {
    for (EulerOrder order : {EulerOrder::XYZ, EulerOrder::YXZ, EulerOrder::ZXY, EulerOrder::ZYX, EulerOrder::YZX,
                             EulerOrder::XZY}) {
        if (eulerOrderName(order) == name) return order;
    }
    return std::nullopt;
}

Euler Euler::fromRotationMatrix(const Mat4& m, EulerOrder order) {
    // glm stores matrices column-major, so te[4] is row 1, column 2. mRC below means row R, column
    // C.
    const double* te = glm::value_ptr(m);
    const double m11 = te[0], m12 = te[4], m13 = te[8];
    const double m21 = te[1], m22 = te[5], m23 = te[9];
    const double m31 = te[2], m32 = te[6], m33 = te[10];
    Euler e;
    e.order = order;
    switch (order) {
    case EulerOrder::XYZ:
        // For XYZ, m13 is sin(y). When y = π/2, m13 = 1 and the else branch runs. There all
        // remaining rotation goes into x and z is fixed at 0.
        e.y = std::asin(clampUnit(m13));
        if (std::abs(m13) < kGimbalLimit) {
            e.x = std::atan2(-m23, m33);
            e.z = std::atan2(-m12, m11);
        } else {
            e.x = std::atan2(m32, m22);
            e.z = 0;
        }
        break;
    case EulerOrder::YXZ:
        // Each order reads sin of its middle angle from a different entry, with the sign that
        // entry carries. The lock test uses the same entry.
        e.x = std::asin(-clampUnit(m23));
        if (std::abs(m23) < kGimbalLimit) {
            e.y = std::atan2(m13, m33);
            e.z = std::atan2(m21, m22);
        } else {
            e.y = std::atan2(-m31, m11);
            e.z = 0;
        }
        break;
    case EulerOrder::ZXY:
        e.x = std::asin(clampUnit(m32));
        if (std::abs(m32) < kGimbalLimit) {
            e.y = std::atan2(-m31, m33);
            e.z = std::atan2(-m12, m22);
        } else {
            e.y = 0;
            e.z = std::atan2(m21, m11);
        }
        break;
    case EulerOrder::ZYX:
        e.y = std::asin(-clampUnit(m31));
        if (std::abs(m31) < kGimbalLimit) {
            e.x = std::atan2(m32, m33);
            e.z = std::atan2(m21, m11);
        } else {
            e.x = 0;
            e.z = std::atan2(-m12, m22);
        }
        break;
    case EulerOrder::YZX:
        e.z = std::asin(clampUnit(m21));
        if (std::abs(m21) < kGimbalLimit) {
            e.x = std::atan2(-m23, m22);
            e.y = std::atan2(-m31, m11);
        } else {
            e.x = 0;
            e.y = std::atan2(m13, m33);
        }
        break;
    case EulerOrder::XZY:
        e.z = std::asin(-clampUnit(m12));
        if (std::abs(m12) < kGimbalLimit) {
            e.x = std::atan2(m32, m22);
            e.y = std::atan2(m13, m11);
        } else {
            e.x = std::atan2(-m23, m33);
            e.y = 0;
        }
        break;
    }
    return e;
}

Euler Euler::fromQuaternion(const Quat& q, EulerOrder order) {
    // Zero translation and unit scale leave the upper 3x3 as a pure rotation, which
    // fromRotationMatrix requires.
    return fromRotationMatrix(composeMatrix(Vec3(0.0), q, Vec3(1.0)), order);
}

Quat Euler::toQuaternion() const {
    // These are half-angle cosines and sines. The six orders combine the same products and differ
    // only in the signs of the second terms. For example, x = π with y = z = 0 gives q = (1, 0, 0,
    // 0) in every order.
    const double c1 = std::cos(x / 2);
    const double c2 = std::cos(y / 2);
    const double c3 = std::cos(z / 2);
    const double s1 = std::sin(x / 2);
    const double s2 = std::sin(y / 2);
    const double s3 = std::sin(z / 2);
    Quat q = kIdentityQuat;
    switch (order) {
    case EulerOrder::XYZ:
        q.x = s1 * c2 * c3 + c1 * s2 * s3;
        q.y = c1 * s2 * c3 - s1 * c2 * s3;
        q.z = c1 * c2 * s3 + s1 * s2 * c3;
        q.w = c1 * c2 * c3 - s1 * s2 * s3;
        break;
    case EulerOrder::YXZ:
        q.x = s1 * c2 * c3 + c1 * s2 * s3;
        q.y = c1 * s2 * c3 - s1 * c2 * s3;
        q.z = c1 * c2 * s3 - s1 * s2 * c3;
        q.w = c1 * c2 * c3 + s1 * s2 * s3;
        break;
    case EulerOrder::ZXY:
        q.x = s1 * c2 * c3 - c1 * s2 * s3;
        q.y = c1 * s2 * c3 + s1 * c2 * s3;
        q.z = c1 * c2 * s3 + s1 * s2 * c3;
        q.w = c1 * c2 * c3 - s1 * s2 * s3;
        break;
    case EulerOrder::ZYX:
        q.x = s1 * c2 * c3 - c1 * s2 * s3;
        q.y = c1 * s2 * c3 + s1 * c2 * s3;
        q.z = c1 * c2 * s3 - s1 * s2 * c3;
        q.w = c1 * c2 * c3 + s1 * s2 * s3;
        break;
    case EulerOrder::YZX:
        q.x = s1 * c2 * c3 + c1 * s2 * s3;
        q.y = c1 * s2 * c3 + s1 * c2 * s3;
        q.z = c1 * c2 * s3 - s1 * s2 * c3;
        q.w = c1 * c2 * c3 - s1 * s2 * s3;
        break;
    case EulerOrder::XZY:
        q.x = s1 * c2 * c3 - c1 * s2 * s3;
        q.y = c1 * s2 * c3 - s1 * c2 * s3;
        q.z = c1 * c2 * s3 + s1 * s2 * c3;
        q.w = c1 * c2 * c3 + s1 * s2 * s3;
        break;
    }
    return q;
}

} // namespace korvanix::render
