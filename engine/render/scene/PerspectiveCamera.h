#pragma once
// three's PerspectiveCamera: vertical field of view in degrees, zoom, view offset and film gauge / offset. Setters
// change the values only; call updateProjectionMatrix() afterwards, as in three.

#include "engine/render/scene/Camera.h"

#include <optional>

namespace korvanix::render {

class PerspectiveCamera : public Camera {
public:
    PerspectiveCamera(double fov = 50, double aspect = 1, double zNear = 0.1, double zFar = 2000);

    bool isOrthographic() const override { return false; }

    double fov() const { return mFov; }
    void setFov(double degrees) { mFov = degrees; }
    double aspect() const { return mAspect; }
    void setAspect(double aspect) { mAspect = aspect; }
    double nearPlane() const { return mNear; }
    void setNearPlane(double value) { mNear = value; }
    double farPlane() const { return mFar; }
    void setFarPlane(double value) { mFar = value; }
    double zoom() const { return mZoom; }
    void setZoom(double zoom) { mZoom = zoom; }
    double focus() const { return mFocus; }
    void setFocus(double focus) { mFocus = focus; }
    // Film size in millimetres (35 by default) and its horizontal offset.
    double filmGauge() const { return mFilmGauge; }
    void setFilmGauge(double gauge) { mFilmGauge = gauge; }
    double filmOffset() const { return mFilmOffset; }
    void setFilmOffset(double offset) { mFilmOffset = offset; }
    const std::optional<ViewOffset>& view() const { return mView; }

    // Sets the field of view from a focal length in millimetres (relative to the film gauge) and updates.
    void setFocalLength(double focalLength);
    double getFocalLength() const;
    // The field of view in degrees once zoom is applied.
    double getEffectiveFOV() const;
    double getFilmWidth() const;
    double getFilmHeight() const;
    // The view rectangle at a distance in front of the camera, as min and max corners.
    void getViewBounds(double distance, glm::dvec2& min, glm::dvec2& max) const;
    glm::dvec2 getViewSize(double distance) const;

    // Renders the part (x, y, width, height) of a fullWidth x fullHeight view; sets the aspect and updates.
    void setViewOffset(double fullWidth, double fullHeight, double x, double y, double width, double height);
    void clearViewOffset();

    void updateProjectionMatrix() override;

private:
    double mFov;
    double mZoom = 1;
    double mNear;
    double mFar;
    double mFocus = 10;
    double mAspect;
    std::optional<ViewOffset> mView;
    double mFilmGauge = 35;
    double mFilmOffset = 0;
};

} // namespace korvanix::render
