#pragma once
// Orbit controls for the free camera, behaving as three r182's OrbitControls: the camera circles a target,
// keeping its up direction; it rotates with the left button or one finger, dollies with the wheel, the middle
// button or a two-finger pinch, and pans with the right button (left with Ctrl / Shift / Meta held), two fingers
// or the arrow keys (Ctrl / Shift / Meta + arrows rotate). Screen-space panning, no zoom-to-cursor.
//
// Input comes as the player's input records (Value objects: "pointerdown" / "pointermove" / "pointerup" with x,
// y and button 0 left, 1 middle, 2 right; "wheel" with deltaY and deltaMode; "touchstart" / "touchmove" /
// "touchend" / "touchcancel" with changedTouches {identifier, x, y}; "keydown" / "keyup" with code, key and the
// modifier flags; "pointerleave" ends a mouse drag, since neither moves nor the release outside the view
// arrive). The view's size in pixels scales drags the way the page element's client size does in three;
// until it is set (both sides positive), drags, pans and key moves are ignored.
//
// Nothing is emitted: update() reports whether the camera or target moved since the previous update() call,
// including moves made while handling input, so the renderer can draw only when something changed. The camera's
// world matrix is kept current. Main thread.

#include "engine/core/Value.h"
#include "engine/render/controls/Spherical.h"
#include "engine/render/scene/Camera.h"

#include <glm/vec2.hpp>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvanix::render {

class OrbitControls {
public:
    // Takes the camera's current up direction as the orbit's axis, and saves the initial state for reset().
    explicit OrbitControls(std::shared_ptr<Camera> camera);

    const std::shared_ptr<Camera>& camera() const { return mCamera; }

    // While false, input is ignored (a release still ends a drag); update() still applies damping.
    bool enabled = true;
    // The point the camera orbits and looks at.
    Vec3 target = Vec3(0.0);
    // The target is kept within [minTargetRadius, maxTargetRadius] of this point.
    Vec3 cursor = Vec3(0.0);

    double minDistance = 0;
    double maxDistance = std::numeric_limits<double>::infinity();
    // Orthographic cameras zoom instead of moving.
    double minZoom = 0;
    double maxZoom = std::numeric_limits<double>::infinity();
    double minTargetRadius = 0;
    double maxTargetRadius = std::numeric_limits<double>::infinity();
    // Polar angle from the up axis, radians, within [0, pi].
    double minPolarAngle = 0;
    double maxPolarAngle = kPi;
    // Azimuth limits, radians; both finite to take effect, with intervals across +-pi allowed.
    double minAzimuthAngle = -std::numeric_limits<double>::infinity();
    double maxAzimuthAngle = std::numeric_limits<double>::infinity();

    // Damping spreads each move over the following updates, each taking dampingFactor of what is left; update()
    // must then be called every frame.
    bool enableDamping = false;
    double dampingFactor = 0.05;

    bool enableZoom = true;
    double zoomSpeed = 1;
    bool enableRotate = true;
    double rotateSpeed = 1;
    double keyRotateSpeed = 1;
    bool enablePan = true;
    double panSpeed = 1;
    // Pans in the view plane (true) or in the plane orthogonal to the up axis.
    bool screenSpacePanning = true;
    // Pixels moved per arrow key press.
    double keyPanSpeed = 7;
    // Rotates around the target by itself while no drag is under way; 2 means one turn in 30 s at 60 updates/s.
    bool autoRotate = false;
    double autoRotateSpeed = 2;

    // The view's client size in pixels.
    void setViewSize(double width, double height);

    // Handles one input record; returns whether the controls used it.
    bool handleInput(const Value& record);

    // Applies pending rotation, dolly and pan and aims the camera at the target. deltaTime in seconds paces the
    // auto rotation (without it, one step of a 60 Hz frame). Returns whether anything changed since the previous
    // call.
    bool update(std::optional<double> deltaTime = std::nullopt);

    // Remembers target, position and zoom for reset().
    void saveState();
    void reset();

    double getPolarAngle() const { return mSpherical.phi; }
    double getAzimuthalAngle() const { return mSpherical.theta; }
    double getDistance() const;

private:
    static constexpr double kPi = 3.14159265358979323846;

    enum class State { None, Rotate, Dolly, Pan, TouchRotate, TouchPan, TouchDollyPan, TouchDollyRotate };

    struct PointerEvent {
        int id = 0;
        double x = 0;
        double y = 0;
    };

    bool applyUpdate(std::optional<double> deltaTime);
    double zoom() const;
    void setZoom(double zoom);

    double getZoomScale(double delta) const;
    void rotateLeft(double angle);
    void rotateUp(double angle);
    void panLeft(double distance, const Mat4& objectMatrix);
    void panUp(double distance, const Mat4& objectMatrix);
    void pan(double deltaX, double deltaY);
    void dollyOut(double dollyScale);
    void dollyIn(double dollyScale);
    double clampDistance(double distance) const;
    bool hasViewSize() const { return mViewWidth > 0 && mViewHeight > 0; }

    bool onPointerDown(const Value& record);
    bool onPointerMove(const Value& record);
    bool onPointerUp(const Value& record);
    bool onPointerLeave();
    bool onWheel(const Value& record);
    bool onKeyDown(const Value& record);
    bool onTouches(const Value& record);

    void mouseMove(const glm::dvec2& at);
    void touchStart(const PointerEvent& event);
    void touchMove(const PointerEvent& event);
    void touchEnd(int id);
    glm::dvec2 secondPointerPosition(const PointerEvent& event) const;
    glm::dvec2 pointersCentre(const PointerEvent& event) const;
    void touchStartDolly(const PointerEvent& event);
    void touchMoveRotate(const PointerEvent& event);
    void touchMovePan(const PointerEvent& event);
    void touchMoveDolly(const PointerEvent& event);

    std::shared_ptr<Camera> mCamera;
    double mViewWidth = 0;
    double mViewHeight = 0;

    State mState = State::None;
    Vec3 mTarget0;
    Vec3 mPosition0;
    double mZoom0 = 1;

    Quat mQuat;        // up axis -> +y
    Quat mQuatInverse; // +y -> up axis
    Spherical mSpherical;
    Spherical mSphericalDelta{0, 0, 0};
    double mScale = 1;
    Vec3 mPanOffset = Vec3(0.0);

    glm::dvec2 mRotateStart{0.0}, mRotateEnd{0.0};
    glm::dvec2 mPanStart{0.0}, mPanEnd{0.0};
    glm::dvec2 mDollyStart{0.0}, mDollyEnd{0.0};

    Vec3 mLastPosition = Vec3(0.0);
    Quat mLastQuaternion = Quat(0.0, 0.0, 0.0, 0.0);
    Vec3 mLastTargetPosition = Vec3(0.0);
    bool mChangedSincePoll = false;

    // Mouse buttons held, and touches in the order they began with their last positions.
    std::vector<int> mMouseButtons;
    std::vector<int> mTouches;
    std::map<int, glm::dvec2> mTouchPositions;
    // Modifier keys as the last key record reported them (pointer records carry none).
    bool mModifierHeld = false;
    bool mControlActive = false;
};

} // namespace korvanix::render
