#pragma once
// Double-precision vector, quaternion and matrix operations with three.js r182's formulas (Matrix4, Quaternion,
// Vector3), so that transforms computed here match three's to the last bits in the common cases. Storage is glm's:
// column-major matrices whose value_ptr() layout equals three's `elements`; quaternions are glm::dquat, whose
// constructor takes (w, x, y, z). Pure functions: safe from any thread.

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace korvanix::render {

using Vec3 = glm::dvec3;
using Vec4 = glm::dvec4;
using Quat = glm::dquat;
using Mat3 = glm::dmat3;
using Mat4 = glm::dmat4;

inline const Quat kIdentityQuat = Quat(1.0, 0.0, 0.0, 0.0);

Mat4 composeMatrix(const Vec3& position, const Quat& quaternion, const Vec3& scale);
// Splits an affine matrix; a singular one gives scale (1, 1, 1) and the identity rotation. A negative determinant
// is put into the x scale.
void decomposeMatrix(const Mat4& m, Vec3& position, Quat& quaternion, Vec3& scale);
double determinant(const Mat4& m);
// The inverse; the zero matrix for a singular one (three's convention).
Mat4 invertMatrix(const Mat4& m);
// a * b
Mat4 multiplyMatrices(const Mat4& a, const Mat4& b);
// The rotation that points -z (or +z for cameras and lights, which pass eye and target swapped) from eye to target.
Mat4 lookAtRotation(const Vec3& eye, const Vec3& target, const Vec3& up);
// The rotation part of a matrix, its axes normalised; the identity for a singular matrix.
Mat4 extractRotation(const Mat4& m);
Mat4 makePerspective(double left, double right, double top, double bottom, double zNear, double zFar,
                     bool reversedDepth = false);
Mat4 makeOrthographic(double left, double right, double top, double bottom, double zNear, double zFar,
                      bool reversedDepth = false);
double maxScaleOnAxis(const Mat4& m);
// The inverse transpose of the upper 3x3, for transforming normals.
Mat3 normalMatrix(const Mat4& m);

// A point through a matrix, with the perspective divide.
Vec3 applyMatrix4(const Vec3& v, const Mat4& m);
// A direction through the upper 3x3 of an affine matrix, normalised.
Vec3 transformDirection(const Vec3& v, const Mat4& m);
Vec3 applyQuaternion(const Vec3& v, const Quat& q);
// Vector3.normalize: a zero vector stays zero.
Vec3 normalized(const Vec3& v);
Vec3 matrixPosition(const Mat4& m);

Quat quaternionFromRotationMatrix(const Mat4& m);
Quat quaternionFromAxisAngle(const Vec3& axis, double angle);
// a * b (apply b, then a)
Quat multiplyQuaternions(const Quat& a, const Quat& b);
// Quaternion.normalize: a zero quaternion becomes the identity.
Quat normalizedQuat(const Quat& q);

} // namespace korvanix::render
