#pragma once
// three's OrthographicCamera: a box given by left, right, top, bottom and the near and far planes, with zoom and
// view offset.
// Setters change the values only; call updateProjectionMatrix() afterwards, as in three.

#include "engine/render/scene/Camera.h"

#include <optional>

namespace korvanix::render {

class OrthographicCamera : public Camera {
public:
    OrthographicCamera(double left = -1, double right = 1, double top = 1, double bottom = -1, double zNear = 0.1,
                       double zFar = 2000);

    bool isOrthographic() const override { return true; }

    double left() const { return mLeft; }
    void setLeft(double v) { mLeft = v; }
    double right() const { return mRight; }
    void setRight(double v) { mRight = v; }
    double top() const { return mTop; }
    void setTop(double v) { mTop = v; }
    double bottom() const { return mBottom; }
    void setBottom(double v) { mBottom = v; }
    double nearPlane() const { return mNear; }
    void setNearPlane(double value) { mNear = value; }
    double farPlane() const { return mFar; }
    void setFarPlane(double value) { mFar = value; }
    double zoom() const { return mZoom; }
    void setZoom(double zoom) { mZoom = zoom; }
    const std::optional<ViewOffset>& view() const { return mView; }

    void setViewOffset(double fullWidth, double fullHeight, double x, double y, double width, double height);
    void clearViewOffset();

    void updateProjectionMatrix() override;

private:
    double mLeft;
    double mRight;
    double mTop;
    double mBottom;
    double mNear;
    double mFar;
    double mZoom = 1;
    std::optional<ViewOffset> mView;
};

} // namespace korvanix::render
