/*
 * Turns the box, zoom and optional view offset into the camera's projection, rebuilt at
 * construction and whenever the view offset is set or cleared.
 */
#include "engine/render/scene/OrthographicCamera.h"

namespace korvanix::render {

OrthographicCamera::OrthographicCamera(double left, double right, double top, double bottom, double zNear, double zFar)
    : mLeft(left), mRight(right), mTop(top), mBottom(bottom), mNear(zNear), mFar(zFar) {
    updateProjectionMatrix();
}

void OrthographicCamera::setViewOffset(double fullWidth, double fullHeight, double x, double y, double width,
                                       double height) {
    mView = ViewOffset{true, fullWidth, fullHeight, x, y, width, height};
    updateProjectionMatrix();
}

void OrthographicCamera::clearViewOffset() {
    if (mView) mView->enabled = false;
    updateProjectionMatrix();
}

void OrthographicCamera::updateProjectionMatrix() {
    // Zoom shrinks the box about its centre: left -1, right 1 and zoom 2 give dx 0.5, so the box
    // spans -0.5 to 0.5.
    const double dx = (mRight - mLeft) / (2 * mZoom);
    const double dy = (mTop - mBottom) / (2 * mZoom);
    const double cx = (mRight + mLeft) / 2;
    const double cy = (mTop + mBottom) / 2;
    double left = cx - dx;
    double right = cx + dx;
    double top = cy + dy;
    double bottom = cy - dy;
    if (mView && mView->enabled) {
        // World units per pixel of the full view; the sub-rectangle of width by height pixels at
        // offsetX, offsetY is cut from the zoomed box's left and top edges.
        const double scaleW = (mRight - mLeft) / mView->fullWidth / mZoom;
        const double scaleH = (mTop - mBottom) / mView->fullHeight / mZoom;
        left += scaleW * mView->offsetX;
        right = left + scaleW * mView->width;
        top -= scaleH * mView->offsetY;
        bottom = top - scaleH * mView->height;
    }
    setProjection(makeOrthographic(left, right, top, bottom, mNear, mFar, reversedDepth()));
}

} // namespace korvanix::render
