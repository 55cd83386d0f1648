/*
 * Turns a vertical field of view in degrees, zoom, aspect, near and far planes, an optional
 * sub-rectangle of a larger view and a horizontal film offset into a perspective frustum, and
 * derives focal length, film size and view bounds from the same fields. The plain setters only
 * store values. The constructor, setFocalLength, setViewOffset and clearViewOffset end by calling
 * updateProjectionMatrix, which passes the frustum to setProjection. getViewBounds reads the
 * inverse projection matrix, so it reflects the last update.
 */
#include "engine/render/scene/PerspectiveCamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvanix::render {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180;
constexpr double kRadToDeg = 180 / std::numbers::pi;

} // namespace

PerspectiveCamera::PerspectiveCamera(double fov, double aspect, double zNear, double zFar)
    : mFov(fov), mNear(zNear), mFar(zFar), mAspect(aspect) {
    updateProjectionMatrix();
}

void PerspectiveCamera::setFocalLength(double focalLength) {
    // Half the film height over the focal length is the tangent of half the vertical angle: film
    // height 35 and focal length 35 give 0.5, so the field of view is 2 * atan(0.5), about 53.13
    // degrees.
    const double vExtentSlope = 0.5 * getFilmHeight() / focalLength;
    mFov = kRadToDeg * 2 * std::atan(vExtentSlope);
    updateProjectionMatrix();
}

double PerspectiveCamera::getFocalLength() const {
    const double vExtentSlope = std::tan(kDegToRad * 0.5 * mFov);
    return 0.5 * getFilmHeight() / vExtentSlope;
}

double PerspectiveCamera::getEffectiveFOV() const {
    // Zoom divides the half-angle's tangent, not the angle: fov 90 with zoom 2 gives atan(1 / 2) *
    // 2, about 53.13 degrees.
    return kRadToDeg * 2 * std::atan(std::tan(kDegToRad * 0.5 * mFov) / mZoom);
}

double PerspectiveCamera::getFilmWidth() const {
    // The gauge spans the longer side: aspect 2 gives width 35 and height 17.5; aspect 0.5 gives
    // width 17.5 and height 35.
    return mFilmGauge * std::min(mAspect, 1.0);
}

double PerspectiveCamera::getFilmHeight() const {
    return mFilmGauge / std::max(mAspect, 1.0);
}

void PerspectiveCamera::getViewBounds(double distance, glm::dvec2& min, glm::dvec2& max) const {
    // Unprojects an NDC corner into camera space, then scales x and y so the point sits at z =
    // -distance in front of the camera.
    Vec3 v = render::applyMatrix4(Vec3(-1, -1, 0.5), projectionMatrixInverse());
    min = glm::dvec2(v.x, v.y) * (-distance / v.z);
    v = render::applyMatrix4(Vec3(1, 1, 0.5), projectionMatrixInverse());
    max = glm::dvec2(v.x, v.y) * (-distance / v.z);
}

glm::dvec2 PerspectiveCamera::getViewSize(double distance) const {
    glm::dvec2 min;
    glm::dvec2 max;
    getViewBounds(distance, min, max);
    return max - min;
}

void PerspectiveCamera::setViewOffset(double fullWidth, double fullHeight, double x, double y, double width,
                                      double height) {
    // The aspect comes from the full view so the sub-rectangle keeps the full view's proportions.
    mAspect = fullWidth / fullHeight;
    mView = ViewOffset{true, fullWidth, fullHeight, x, y, width, height};
    updateProjectionMatrix();
}

void PerspectiveCamera::clearViewOffset() {
    if (mView) mView->enabled = false;
    updateProjectionMatrix();
}

void PerspectiveCamera::updateProjectionMatrix() {
    const double zNear = mNear;
    // Near-plane half height: near 0.1, fov 90 and zoom 1 give top 0.1, height 0.2, and with
    // aspect 1.5 width 0.3 and left -0.15.
    double top = zNear * std::tan(kDegToRad * 0.5 * mFov) / mZoom;
    double height = 2 * top;
    double width = mAspect * height;
    double left = -0.5 * width;
    if (mView && mView->enabled) {
        const double fullWidth = mView->fullWidth;
        const double fullHeight = mView->fullHeight;
        // Offsets move the window by their fraction of the full view; y counts downward, so it
        // lowers top.
        left += mView->offsetX * width / fullWidth;
        top -= mView->offsetY * height / fullHeight;
        width *= mView->width / fullWidth;
        height *= mView->height / fullHeight;
    }
    const double skew = mFilmOffset;
    // The film offset shears the frustum sideways by near * offset / film width.
    if (skew != 0) left += zNear * skew / getFilmWidth();
    setProjection(makePerspective(left, left + width, top, top - height, zNear, mFar, reversedDepth()));
}

} // namespace korvanix::render
