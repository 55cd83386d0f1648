/*
 * Implements vector, quaternion and matrix operations by indexing glm's storage through value_ptr,
 * where element te[4 * c + r] is row r of column c. decomposeMatrix relies on determinant and
 * quaternionFromRotationMatrix, and lookAtRotation and transformDirection rely on normalized.
 * Singular or zero input gets a fixed result (identity, zero matrix or unit scale) instead of an
 * error. Matrix multiplication picks an SSE2 or a scalar path at compile time, both summing in the
 * same order.
 */
#include "engine/render/scene/SceneMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

namespace korvanix::render {

// Writes the rotation of q as three columns, multiplies column k by scale component k, and puts
// the position in column 3. q must be unit length for the columns to be pure rotation times scale.
// With the identity quaternion, scale (2, 3, 4) and position (5, 6, 7) the diagonal is 2, 3, 4, 1
// and te[12..14] are 5, 6, 7.
Mat4 composeMatrix(const Vec3& position, const Quat& q, const Vec3& scale) {
    Mat4 m(1.0);
    double* te = glm::value_ptr(m);
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    // Doubling each component once lets every product such as 2xy be computed with a single
    // multiplication.
    const double x2 = x + x, y2 = y + y, z2 = z + z;
    const double xx = x * x2, xy = x * y2, xz = x * z2;
    const double yy = y * y2, yz = y * z2, zz = z * z2;
    const double wx = w * x2, wy = w * y2, wz = w * z2;
    const double sx = scale.x, sy = scale.y, sz = scale.z;
    te[0] = (1 - (yy + zz)) * sx;
    te[1] = (xy + wz) * sx;
    te[2] = (xz - wy) * sx;
    te[3] = 0;
    te[4] = (xy - wz) * sy;
    te[5] = (1 - (xx + zz)) * sy;
    te[6] = (yz + wx) * sy;
    te[7] = 0;
    te[8] = (xz + wy) * sz;
    te[9] = (yz - wx) * sz;
    te[10] = (1 - (xx + yy)) * sz;
    te[11] = 0;
    te[12] = position.x;
    te[13] = position.y;
    te[14] = position.z;
    te[15] = 1;
    return m;
}

// n_rc is row r, column c. Expands along the first row, each 3x3 minor being expanded along row 4
// using 2x2 minors t of rows 2 and 3.
double determinant(const Mat4& m) {
    const double* te = glm::value_ptr(m);
    const double n11 = te[0], n12 = te[4], n13 = te[8], n14 = te[12];
    const double n21 = te[1], n22 = te[5], n23 = te[9], n24 = te[13];
    const double n31 = te[2], n32 = te[6], n33 = te[10], n34 = te[14];
    const double n41 = te[3], n42 = te[7], n43 = te[11], n44 = te[15];
    const double t11 = n23 * n34 - n24 * n33;
    const double t12 = n22 * n34 - n24 * n32;
    const double t13 = n22 * n33 - n23 * n32;
    const double t21 = n21 * n34 - n24 * n31;
    const double t22 = n21 * n33 - n23 * n31;
    const double t23 = n21 * n32 - n22 * n31;
    return n11 * (n42 * t11 - n43 * t12 + n44 * t13) - n12 * (n41 * t11 - n43 * t21 + n44 * t22) +
           n13 * (n41 * t12 - n42 * t21 + n44 * t23) - n14 * (n41 * t13 - n42 * t22 + n43 * t23);
}

void decomposeMatrix(const Mat4& m, Vec3& position, Quat& quaternion, Vec3& scale) {
    const double* te = glm::value_ptr(m);
    position = Vec3(te[12], te[13], te[14]);
    const double det = determinant(m);
    // The test is for exactly zero; a nearly singular matrix still takes the dividing path below.
    if (det == 0) {
        scale = Vec3(1.0);
        quaternion = kIdentityQuat;
        return;
    }
    // Each scale factor is the length of the corresponding basis column.
    double sx = glm::length(Vec3(te[0], te[1], te[2]));
    const double sy = glm::length(Vec3(te[4], te[5], te[6]));
    const double sz = glm::length(Vec3(te[8], te[9], te[10]));
    // A reflection on any axis is reported on x: a matrix that mirrors y, with columns (1, 0, 0),
    // (0, -1, 0), (0, 0, 1), yields scale (-1, 1, 1) and a rotation of 180 degrees about z.
    if (det < 0) sx = -sx;

    // Only the upper 3x3 is rescaled; the translation column stays and is not read by
    // quaternionFromRotationMatrix.
    Mat4 rotation = m;
    double* r = glm::value_ptr(rotation);
    const double invSX = 1 / sx, invSY = 1 / sy, invSZ = 1 / sz;
    r[0] *= invSX;
    r[1] *= invSX;
    r[2] *= invSX;
    r[4] *= invSY;
    r[5] *= invSY;
    r[6] *= invSY;
    r[8] *= invSZ;
    r[9] *= invSZ;
    r[10] *= invSZ;
    quaternion = quaternionFromRotationMatrix(rotation);
    scale = Vec3(sx, sy, sz);
}

// Inverts by cofactors: t11 to t14 are the cofactors of the first column, which give the
// determinant by expansion along that column and also form the first row of the inverse (o[0],
// o[4], o[8], o[12]).
Mat4 invertMatrix(const Mat4& matrix) {
    const double* te = glm::value_ptr(matrix);
    const double n11 = te[0], n21 = te[1], n31 = te[2], n41 = te[3];
    const double n12 = te[4], n22 = te[5], n32 = te[6], n42 = te[7];
    const double n13 = te[8], n23 = te[9], n33 = te[10], n43 = te[11];
    const double n14 = te[12], n24 = te[13], n34 = te[14], n44 = te[15];
    const double t11 = n23 * n34 * n42 - n24 * n33 * n42 + n24 * n32 * n43 - n22 * n34 * n43 - n23 * n32 * n44 +
                       n22 * n33 * n44;
    const double t12 = n14 * n33 * n42 - n13 * n34 * n42 - n14 * n32 * n43 + n12 * n34 * n43 + n13 * n32 * n44 -
                       n12 * n33 * n44;
    const double t13 = n13 * n24 * n42 - n14 * n23 * n42 + n14 * n22 * n43 - n12 * n24 * n43 - n13 * n22 * n44 +
                       n12 * n23 * n44;
    const double t14 = n14 * n23 * n32 - n13 * n24 * n32 - n14 * n22 * n33 + n12 * n24 * n33 + n13 * n22 * n34 -
                       n12 * n23 * n34;
    const double det = n11 * t11 + n21 * t12 + n31 * t13 + n41 * t14;
    Mat4 result(0.0);
    // An exactly singular matrix returns the all-zero matrix, so callers must detect it
    // themselves.
    if (det == 0) return result;
    const double detInv = 1 / det;
    double* o = glm::value_ptr(result);
    o[0] = t11 * detInv;
    o[1] = (n24 * n33 * n41 - n23 * n34 * n41 - n24 * n31 * n43 + n21 * n34 * n43 + n23 * n31 * n44 -
            n21 * n33 * n44) * detInv;
    o[2] = (n22 * n34 * n41 - n24 * n32 * n41 + n24 * n31 * n42 - n21 * n34 * n42 - n22 * n31 * n44 +
            n21 * n32 * n44) * detInv;
    o[3] = (n23 * n32 * n41 - n22 * n33 * n41 - n23 * n31 * n42 + n21 * n33 * n42 + n22 * n31 * n43 -
            n21 * n32 * n43) * detInv;
    o[4] = t12 * detInv;
    o[5] = (n13 * n34 * n41 - n14 * n33 * n41 + n14 * n31 * n43 - n11 * n34 * n43 - n13 * n31 * n44 +
            n11 * n33 * n44) * detInv;
    o[6] = (n14 * n32 * n41 - n12 * n34 * n41 - n14 * n31 * n42 + n11 * n34 * n42 + n12 * n31 * n44 -
            n11 * n32 * n44) * detInv;
    o[7] = (n12 * n33 * n41 - n13 * n32 * n41 + n13 * n31 * n42 - n11 * n33 * n42 - n12 * n31 * n43 +
            n11 * n32 * n43) * detInv;
    o[8] = t13 * detInv;
    o[9] = (n14 * n23 * n41 - n13 * n24 * n41 - n14 * n21 * n43 + n11 * n24 * n43 + n13 * n21 * n44 -
            n11 * n23 * n44) * detInv;
    o[10] = (n12 * n24 * n41 - n14 * n22 * n41 + n14 * n21 * n42 - n11 * n24 * n42 - n12 * n21 * n44 +
             n11 * n22 * n44) * detInv;
    o[11] = (n13 * n22 * n41 - n12 * n23 * n41 - n13 * n21 * n42 + n11 * n23 * n42 + n12 * n21 * n43 -
             n11 * n22 * n43) * detInv;
    o[12] = t14 * detInv;
    o[13] = (n13 * n24 * n31 - n14 * n23 * n31 + n14 * n21 * n33 - n11 * n24 * n33 - n13 * n21 * n34 +
             n11 * n23 * n34) * detInv;
    o[14] = (n14 * n22 * n31 - n12 * n24 * n31 - n14 * n21 * n32 + n11 * n24 * n32 + n12 * n21 * n34 -
             n11 * n22 * n34) * detInv;
    o[15] = (n12 * n23 * n31 - n13 * n22 * n31 + n13 * n21 * n32 - n11 * n23 * n32 - n12 * n21 * n33 +
             n11 * n22 * n33) * detInv;
    return result;
}

Mat4 multiplyMatrices(const Mat4& a, const Mat4& b) {
    // Column j of the product is a's columns weighted by b's column j, summed first to last: each element is
    // a_i1 * b_1j + a_i2 * b_2j + a_i3 * b_3j + a_i4 * b_4j in the order three evaluates it, so results match
    // its doubles bit for bit. Two rows per SSE2 register; the hot path of world and model-view matrices.
    const double* ae = glm::value_ptr(a);
    const double* be = glm::value_ptr(b);
    Mat4 result;
    double* te = glm::value_ptr(result);
#if defined(__SSE2__)
    // Each register holds two consecutive elements of a column of a: a0 and a1 are rows 0-1 and
    // 2-3 of column 0, a2 and a3 of column 1, and so on.
    const __m128d a0 = _mm_loadu_pd(ae), a1 = _mm_loadu_pd(ae + 2);
    const __m128d a2 = _mm_loadu_pd(ae + 4), a3 = _mm_loadu_pd(ae + 6);
    const __m128d a4 = _mm_loadu_pd(ae + 8), a5 = _mm_loadu_pd(ae + 10);
    const __m128d a6 = _mm_loadu_pd(ae + 12), a7 = _mm_loadu_pd(ae + 14);
    const auto column = [&](int j) {
        const double* w = be + 4 * j;
        // Each element of b's column j is broadcast to both lanes, so one multiply scales two rows
        // of a's column at once.
        const __m128d w0 = _mm_set1_pd(w[0]), w1 = _mm_set1_pd(w[1]), w2 = _mm_set1_pd(w[2]), w3 = _mm_set1_pd(w[3]);
        // The nesting fixes the sum order to column 0, then 1, 2, 3, the same order as the scalar
        // loop below.
        const __m128d top = _mm_add_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, w0), _mm_mul_pd(a2, w1)), _mm_mul_pd(a4, w2)), _mm_mul_pd(a6, w3));
        const __m128d bottom = _mm_add_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(a1, w0), _mm_mul_pd(a3, w1)), _mm_mul_pd(a5, w2)), _mm_mul_pd(a7, w3));
        _mm_storeu_pd(te + 4 * j, top);
        _mm_storeu_pd(te + 4 * j + 2, bottom);
    };
    column(0);
    column(1);
    column(2);
    column(3);
#else
    for (int j = 0; j < 4; ++j) {
        const double* column = be + 4 * j;
        for (int i = 0; i < 4; ++i)
            te[4 * j + i] = ae[i] * column[0] + ae[4 + i] * column[1] + ae[8 + i] * column[2] + ae[12 + i] * column[3];
    }
#endif
    return result;
}

Vec3 normalized(const Vec3& v) {
    double length = glm::length(v);
    // A zero vector is multiplied by 1 and stays zero; a vector with a NaN component keeps its
    // NaN.
    if (length == 0 || std::isnan(length)) length = 1; // three divides by `length || 1`
    return v * (1 / length);
}

// Builds an orthonormal basis with z from target to eye, x = up × z and y = z × x, stored as the
// first three columns; the translation column stays the identity's.
Mat4 lookAtRotation(const Vec3& eye, const Vec3& target, const Vec3& up) {
    Mat4 m(1.0);
    double* te = glm::value_ptr(m);
    Vec3 z = eye - target;
    // Only an all-zero difference reaches this, so z becomes (0, 0, 1).
    if (glm::dot(z, z) == 0) z.z = 1; // eye and target are in the same position
    z = normalized(z);
    Vec3 x = glm::cross(up, z);
    // For up (0, 1, 0) with the eye straight above the target, z is (0, 1, 0) and the cross
    // product is zero; since up.z is 0, z.z is nudged by 0.0001, which makes x non-zero after
    // renormalising.
    if (glm::dot(x, x) == 0) {
        // up and z are parallel
        if (std::abs(up.z) == 1) z.x += 0.0001;
        else z.z += 0.0001;
        z = normalized(z);
        x = glm::cross(up, z);
    }
    x = normalized(x);
    const Vec3 y = glm::cross(z, x);
    te[0] = x.x;
    te[4] = y.x;
    te[8] = z.x;
    te[1] = x.y;
    te[5] = y.y;
    te[9] = z.y;
    te[2] = x.z;
    te[6] = y.z;
    te[10] = z.z;
    return m;
}

// Divides each of the first three columns by its length and drops the translation. Unlike
// decomposeMatrix it does not move a reflection into one axis, so mirrored axes stay mirrored.
Mat4 extractRotation(const Mat4& m) {
    // The singular check comes before the divisions, since any zero-length column makes the
    // determinant zero.
    if (determinant(m) == 0) return Mat4(1.0);
    const double* me = glm::value_ptr(m);
    const double scaleX = 1 / glm::length(Vec3(me[0], me[1], me[2]));
    const double scaleY = 1 / glm::length(Vec3(me[4], me[5], me[6]));
    const double scaleZ = 1 / glm::length(Vec3(me[8], me[9], me[10]));
    Mat4 result(1.0);
    double* te = glm::value_ptr(result);
    te[0] = me[0] * scaleX;
    te[1] = me[1] * scaleX;
    te[2] = me[2] * scaleX;
    te[4] = me[4] * scaleY;
    te[5] = me[5] * scaleY;
    te[6] = me[6] * scaleY;
    te[8] = me[8] * scaleZ;
    te[9] = me[9] * scaleZ;
    te[10] = me[10] * scaleZ;
    return result;
}

// left, right, top and bottom are the frustum's extent on the near plane. te[11] = -1 makes clip w
// equal to -z, the distance in front of the camera.
Mat4 makePerspective(double left, double right, double top, double bottom, double zNear, double zFar,
                     bool reversedDepth) {
    const double x = 2 * zNear / (right - left);
    const double y = 2 * zNear / (top - bottom);
    const double a = (right + left) / (right - left);
    const double b = (top + bottom) / (top - bottom);
    double c;
    double d;
    // Reversed depth maps the near plane to 1 and the far plane to 0: at z = -zNear the clip z is
    // zNear and w is zNear; at z = -zFar the clip z is 0.
    if (reversedDepth) {
        c = zNear / (zFar - zNear);
        d = (zFar * zNear) / (zFar - zNear);
    } else {
        // Standard depth maps the near plane to -1 and the far plane to 1 after the divide.
        c = -(zFar + zNear) / (zFar - zNear);
        d = (-2 * zFar * zNear) / (zFar - zNear);
    }
    Mat4 m(0.0);
    double* te = glm::value_ptr(m);
    te[0] = x;
    te[5] = y;
    te[8] = a;
    te[9] = b;
    te[10] = c;
    te[14] = d;
    te[11] = -1;
    return m;
}

Mat4 makeOrthographic(double left, double right, double top, double bottom, double zNear, double zFar,
                      bool reversedDepth) {
    const double x = 2 / (right - left);
    const double y = 2 / (top - bottom);
    const double a = -(right + left) / (right - left);
    const double b = -(top + bottom) / (top - bottom);
    double c;
    double d;
    // Reversed depth again gives near 1 and far 0: at z = -zNear, (zFar - zNear) / (zFar - zNear)
    // = 1; at z = -zFar, 0.
    if (reversedDepth) {
        c = 1 / (zFar - zNear);
        d = zFar / (zFar - zNear);
    } else {
        // At z = -zNear this gives -1 and at z = -zFar it gives 1.
        c = -2 / (zFar - zNear);
        d = -(zFar + zNear) / (zFar - zNear);
    }
    Mat4 m(0.0);
    double* te = glm::value_ptr(m);
    te[0] = x;
    te[12] = a;
    te[5] = y;
    te[13] = b;
    te[10] = c;
    te[14] = d;
    te[15] = 1;
    return m;
}

// Compares squared column lengths and takes one square root at the end, returning the largest axis
// scale.
double maxScaleOnAxis(const Mat4& m) {
    const double* te = glm::value_ptr(m);
    const double scaleXSq = te[0] * te[0] + te[1] * te[1] + te[2] * te[2];
    const double scaleYSq = te[4] * te[4] + te[5] * te[5] + te[6] * te[6];
    const double scaleZSq = te[8] * te[8] + te[9] * te[9] + te[10] * te[10];
    return std::sqrt(std::max({scaleXSq, scaleYSq, scaleZSq}));
}

Mat3 normalMatrix(const Mat4& m) {
    // Matrix3.setFromMatrix4, invert, transpose.
    const double* me = glm::value_ptr(m);
    const double n11 = me[0], n21 = me[1], n31 = me[2];
    const double n12 = me[4], n22 = me[5], n32 = me[6];
    const double n13 = me[8], n23 = me[9], n33 = me[10];
    // Cofactors of the first column; together with te[0], te[3] and te[6] they form the first row
    // of the 3x3 inverse.
    const double t11 = n33 * n22 - n32 * n23;
    const double t12 = n32 * n13 - n33 * n12;
    const double t13 = n23 * n12 - n22 * n13;
    const double det = n11 * t11 + n21 * t12 + n31 * t13;
    Mat3 inverse(0.0);
    // A singular upper 3x3 leaves inverse at zero, so the result is the zero matrix.
    if (det != 0) {
        double* te = glm::value_ptr(inverse);
        const double detInv = 1 / det;
        te[0] = t11 * detInv;
        te[1] = (n31 * n23 - n33 * n21) * detInv;
        te[2] = (n32 * n21 - n31 * n22) * detInv;
        te[3] = t12 * detInv;
        te[4] = (n33 * n11 - n31 * n13) * detInv;
        te[5] = (n31 * n12 - n32 * n11) * detInv;
        te[6] = t13 * detInv;
        te[7] = (n21 * n13 - n23 * n11) * detInv;
        te[8] = (n22 * n11 - n21 * n12) * detInv;
    }
    return glm::transpose(inverse);
}

Vec3 applyMatrix4(const Vec3& v, const Mat4& m) {
    const double* e = glm::value_ptr(m);
    const double x = v.x, y = v.y, z = v.z;
    // Divides by the fourth row applied to (x, y, z, 1); that is 1 for an affine matrix and the
    // perspective w for a projection, and a zero denominator gives infinite components.
    const double w = 1 / (e[3] * x + e[7] * y + e[11] * z + e[15]);
    return Vec3((e[0] * x + e[4] * y + e[8] * z + e[12]) * w, (e[1] * x + e[5] * y + e[9] * z + e[13]) * w,
                (e[2] * x + e[6] * y + e[10] * z + e[14]) * w);
}

Vec3 transformDirection(const Vec3& v, const Mat4& m) {
    const double* e = glm::value_ptr(m);
    const double x = v.x, y = v.y, z = v.z;
    // The translation column is skipped, so only rotation and scale act before renormalising.
    return normalized(Vec3(e[0] * x + e[4] * y + e[8] * z, e[1] * x + e[5] * y + e[9] * z,
                           e[2] * x + e[6] * y + e[10] * z));
}

// Uses v' = v + w t + q × t with t = 2 (q × v); correct only for a unit quaternion.
Vec3 applyQuaternion(const Vec3& v, const Quat& q) {
    const double vx = v.x, vy = v.y, vz = v.z;
    const double qx = q.x, qy = q.y, qz = q.z, qw = q.w;
    const double tx = 2 * (qy * vz - qz * vy);
    const double ty = 2 * (qz * vx - qx * vz);
    const double tz = 2 * (qx * vy - qy * vx);
    return Vec3(vx + qw * tx + qy * tz - qz * ty, vy + qw * ty + qz * tx - qx * tz, vz + qw * tz + qx * ty - qy * tx);
}

Vec3 matrixPosition(const Mat4& m) {
    // glm's m[3] is column 3, the translation.
    return Vec3(m[3][0], m[3][1], m[3][2]);
}

// The upper 3x3 must be an unscaled rotation. The branch is chosen by the largest of the trace and
// the three diagonal entries, which keeps s away from zero. For the identity the trace is 3, so s
// = 0.5 / 2 = 0.25, w = 1 and x, y, z are 0.
Quat quaternionFromRotationMatrix(const Mat4& m) {
    const double* te = glm::value_ptr(m);
    const double m11 = te[0], m12 = te[4], m13 = te[8];
    const double m21 = te[1], m22 = te[5], m23 = te[9];
    const double m31 = te[2], m32 = te[6], m33 = te[10];
    const double trace = m11 + m22 + m33;
    Quat q = kIdentityQuat;
    if (trace > 0) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q.w = 0.25 / s;
        q.x = (m32 - m23) * s;
        q.y = (m13 - m31) * s;
        q.z = (m21 - m12) * s;
    } else if (m11 > m22 && m11 > m33) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m22 - m33);
        q.w = (m32 - m23) / s;
        q.x = 0.25 * s;
        q.y = (m12 + m21) / s;
        q.z = (m13 + m31) / s;
    } else if (m22 > m33) {
        const double s = 2.0 * std::sqrt(1.0 + m22 - m11 - m33);
        q.w = (m13 - m31) / s;
        q.x = (m12 + m21) / s;
        q.y = 0.25 * s;
        q.z = (m23 + m32) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m33 - m11 - m22);
        q.w = (m21 - m12) / s;
        q.x = (m13 + m31) / s;
        q.y = (m23 + m32) / s;
        q.z = 0.25 * s;
    }
    return q;
}

Quat quaternionFromAxisAngle(const Vec3& axis, double angle) {
    const double halfAngle = angle / 2;
    const double s = std::sin(halfAngle);
    // The axis must be unit length for the result to be a unit quaternion; glm's Quat constructor
    // takes w first.
    return Quat(std::cos(halfAngle), axis.x * s, axis.y * s, axis.z * s);
}

Quat multiplyQuaternions(const Quat& a, const Quat& b) {
    const double qax = a.x, qay = a.y, qaz = a.z, qaw = a.w;
    const double qbx = b.x, qby = b.y, qbz = b.z, qbw = b.w;
    // Hamilton product, with w passed first to the constructor.
    return Quat(qaw * qbw - qax * qbx - qay * qby - qaz * qbz, qax * qbw + qaw * qbx + qay * qbz - qaz * qby,
                qay * qbw + qaw * qby + qaz * qbx - qax * qbz, qaz * qbw + qaw * qbz + qax * qby - qay * qbx);
}

Quat normalizedQuat(const Quat& q) {
    double l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A zero quaternion is replaced by the identity before the reciprocal, avoiding a division by
    // zero.
    if (l == 0) return kIdentityQuat;
    l = 1 / l;
    return Quat(q.w * l, q.x * l, q.y * l, q.z * l);
}

} // namespace korvanix::render
