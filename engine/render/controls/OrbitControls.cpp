/*
 * Turns input records for pointer, wheel, key and touch into pending camera moves, and orbits a
 * camera around `target`. Handlers add to a rotation delta (mSphericalDelta), a pan offset
 * (mPanOffset) and a dolly factor (mScale), then call applyUpdate(). applyUpdate() converts the
 * camera's offset from the target into spherical coordinates in a frame where the camera's up is
 * +Y. It adds and clamps the deltas, places and aims the camera, then decays or clears what
 * remains. The per-frame update() runs the same step for damping and auto-rotation and reports
 * whether anything moved since its previous call. Mouse buttons and touches are tracked
 * separately, so one ending does not end a gesture the other is driving.
 */
#include "engine/render/controls/OrbitControls.h"

#include "engine/core/Exceptions.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <stdexcept>
#include <utility>

namespace korvanix::render {

namespace {

constexpr double kTwoPi = 2 * 3.14159265358979323846;
// Change threshold in applyUpdate, used for squared distances and for 8 (1 - dot) of two
// quaternions, which is close to the squared rotation angle for small turns.
constexpr double kEps = 0.000001;

// Quaternion.setFromUnitVectors: the shortest rotation taking unit vector `from` to unit vector `to`.
Quat rotationBetween(const Vec3& from, const Vec3& to) {
    // Example: from (0, 0, 1) to (0, 1, 0) gives r = 1 and cross (-1, 0, 0), which normalises to a
    // 90-degree turn about -X; r is near 0 only for opposite vectors.
    double r = glm::dot(from, to) + 1;
    Quat q;
    if (r < 1e-8) {
        // Opposite vectors: turn half way round any axis orthogonal to `from`.
        r = 0;
        // Choosing by the larger of x and z keeps the axis, (-y, x, 0) or (0, -z, y), from being
        // the zero vector for a unit `from`.
        if (std::abs(from.x) > std::abs(from.z)) {
            q = Quat(r, -from.y, from.x, 0.0);
        } else {
            q = Quat(r, 0.0, -from.z, from.y);
        }
    } else {
        q = Quat(r, from.y * to.z - from.z * to.y, from.z * to.x - from.x * to.z, from.x * to.y - from.y * to.x);
    }
    return normalizedQuat(q);
}

double quatDot(const Quat& a, const Quat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

double distanceSquared(const Vec3& a, const Vec3& b) {
    const Vec3 d = a - b;
    return glm::dot(d, d);
}

// Vector3.clampLength, with the same operation order so results match to the bit.
Vec3 clampLength(const Vec3& v, double min, double max) {
    const double length = glm::length(v);
    // A zero vector is divided by 1 and stays zero, so clamping never gives it a direction, even
    // with a positive min.
    const Vec3 unit = v * (1 / (length != 0 ? length : 1));
    return unit * std::max(min, std::min(max, length));
}

Vec3 matrixColumn(const Mat4& m, int column) {
    // glm stores matrices column by column, so column c starts at element 4c; only the first three
    // numbers of that column are taken.
    const double* e = glm::value_ptr(m);
    return Vec3(e[column * 4], e[column * 4 + 1], e[column * 4 + 2]);
}

// A modifier flag from the record when it carries one, else the tracked keyboard state.
bool modifierHeld(const Value& record, bool tracked) {
    // When the record carries any of the three flags, the record alone decides; the tracked state
    // is only a fallback for records that carry none.
    if (record.has("ctrlKey") || record.has("shiftKey") || record.has("metaKey")) {
        return record.get("ctrlKey").truthy() || record.get("shiftKey").truthy() || record.get("metaKey").truthy();
    }
    return tracked;
}

// An integral field (button, mode, touch identifier); the fallback for missing, fractional or out-of-range
// values, which an int cannot hold.
int intField(const Value& record, std::string_view key, int fallback) {
    const double v = record.get(key).numberOr(double(fallback));
    // The negated range test also rejects NaN; 1.5 and 3e9 both give the fallback.
    if (!(v >= -2147483648.0 && v <= 2147483647.0) || v != std::floor(v)) return fallback;
    return int(v);
}

glm::dvec2 recordPosition(const Value& record) {
    return glm::dvec2(record.get("x").numberOr(0), record.get("y").numberOr(0));
}

} // namespace

OrbitControls::OrbitControls(std::shared_ptr<Camera> camera) : mCamera(std::move(camera)) {
    // Every method dereferences mCamera, so a null camera is rejected here.
    require(mCamera != nullptr, "OrbitControls: camera not set");
    mTarget0 = target;
    mPosition0 = mCamera->position();
    mZoom0 = zoom();
    // mQuat turns the camera's up into +Y, so the spherical angles are measured about that axis,
    // and mQuatInverse turns results back. Both are fixed here, so a later change of the camera's
    // up is not followed.
    mQuat = rotationBetween(mCamera->up(), Vec3(0.0, 1.0, 0.0));
    mQuatInverse = glm::conjugate(mQuat);
    mLastQuaternion = kIdentityQuat;
    applyUpdate(std::nullopt);
    // Construction aims the camera; that is the initial view, not a change made by the user.
    mChangedSincePoll = false;
}

void OrbitControls::setViewSize(double width, double height) {
    mViewWidth = width;
    mViewHeight = height;
}

double OrbitControls::getDistance() const {
    return glm::distance(mCamera->position(), target);
}

double OrbitControls::zoom() const {
    // Cameras other than perspective and orthographic report a zoom of 1.
    if (const auto* p = dynamic_cast<const PerspectiveCamera*>(mCamera.get())) return p->zoom();
    if (const auto* o = dynamic_cast<const OrthographicCamera*>(mCamera.get())) return o->zoom();
    return 1;
}

void OrbitControls::setZoom(double value) {
    if (auto* p = dynamic_cast<PerspectiveCamera*>(mCamera.get())) p->setZoom(value);
    if (auto* o = dynamic_cast<OrthographicCamera*>(mCamera.get())) o->setZoom(value);
}

void OrbitControls::saveState() {
    mTarget0 = target;
    mPosition0 = mCamera->position();
    mZoom0 = zoom();
}

void OrbitControls::reset() {
    target = mTarget0;
    mCamera->setPosition(mPosition0);
    setZoom(mZoom0);
    mCamera->updateProjectionMatrix();
    // Makes the next update() report a change even if applyUpdate finds the pose within the
    // thresholds.
    mChangedSincePoll = true;
    applyUpdate(std::nullopt);
    // Drops any drag in progress; tracked buttons and touches are kept.
    mState = State::None;
}

bool OrbitControls::update(std::optional<double> deltaTime) {
    const bool changed = applyUpdate(deltaTime);
    // Handlers call applyUpdate directly, which sets mChangedSincePoll, so this poll reports their
    // moves too; exchange clears the flag for the next poll.
    return std::exchange(mChangedSincePoll, false) || changed;
}

bool OrbitControls::applyUpdate(std::optional<double> deltaTime) {
    Camera& camera = *mCamera;
    const bool orthographic = dynamic_cast<OrthographicCamera*>(&camera) != nullptr;

    // The angles come from the camera's actual position, so moves made to it elsewhere are kept
    // rather than overwritten.
    mSpherical = Spherical::fromVector3(applyQuaternion(camera.position() - target, mQuat));

    if (autoRotate && mState == State::None) {
        // With deltaTime, speed 1 turns 2 pi / 60 per unit of deltaTime; without it, each call
        // turns one sixtieth of that.
        rotateLeft(deltaTime ? kTwoPi / 60 * autoRotateSpeed * *deltaTime : kTwoPi / 60 / 60 * autoRotateSpeed);
    }

    if (enableDamping) {
        // Damping applies only a fraction of the pending delta now, and the rest decays below: a
        // factor of 0.05 applies 0.05 of a 1 rad delta and keeps 0.95 rad.
        mSpherical.theta += mSphericalDelta.theta * dampingFactor;
        mSpherical.phi += mSphericalDelta.phi * dampingFactor;
    } else {
        mSpherical.theta += mSphericalDelta.theta;
        mSpherical.phi += mSphericalDelta.phi;
    }

    double min = minAzimuthAngle;
    double max = maxAzimuthAngle;
    if (std::isfinite(min) && std::isfinite(max)) {
        if (min < -kPi) min += kTwoPi; else if (min > kPi) min -= kTwoPi;
        if (max < -kPi) max += kTwoPi; else if (max > kPi) max -= kTwoPi;
        // Example of the wrapped case: limits of 2.967 and -2.967 (170 and -170 degrees) have a
        // midpoint of 0, so theta 0.5 goes to 2.967, -0.5 goes to -2.967, and 3.0 lies inside and
        // stays.
        if (min <= max) {
            mSpherical.theta = std::max(min, std::min(max, mSpherical.theta));
        } else {
            // The allowed interval wraps across +-pi: clamp to the nearer end.
            mSpherical.theta = mSpherical.theta > (min + max) / 2 ? std::max(min, mSpherical.theta)
                                                                   : std::min(max, mSpherical.theta);
        }
    }
    mSpherical.phi = std::max(minPolarAngle, std::min(maxPolarAngle, mSpherical.phi));
    mSpherical.makeSafe();

    if (enableDamping) {
        target += mPanOffset * dampingFactor;
    } else {
        target += mPanOffset;
    }
    // Keeps the target's distance from `cursor` within [minTargetRadius, maxTargetRadius]; a
    // target exactly on the cursor stays there, as clampLength gives it no direction.
    target = clampLength(target - cursor, minTargetRadius, maxTargetRadius) + cursor;

    bool zoomChanged = false;
    if (orthographic) {
        // Orthographic cameras keep their distance and zoom through the projection below, so
        // mScale is not applied to their radius.
        mSpherical.radius = clampDistance(mSpherical.radius);
    } else {
        const double previousRadius = mSpherical.radius;
        mSpherical.radius = clampDistance(mSpherical.radius * mScale);
        // A radius held at a distance limit does not count as a zoom change.
        zoomChanged = previousRadius != mSpherical.radius;
    }

    // Turns the offset back from the y-up frame into the camera's frame and places the camera that
    // far from the target.
    camera.setPosition(target + applyQuaternion(mSpherical.toVector3(), mQuatInverse));
    camera.lookAt(target);

    if (enableDamping) {
        mSphericalDelta.theta *= 1 - dampingFactor;
        mSphericalDelta.phi *= 1 - dampingFactor;
        mPanOffset *= 1 - dampingFactor;
    } else {
        // Without damping, everything pending is used up in this one step.
        mSphericalDelta = Spherical{0, 0, 0};
        mPanOffset = Vec3(0.0);
    }

    if (auto* ortho = dynamic_cast<OrthographicCamera*>(&camera)) {
        const double previousZoom = ortho->zoom();
        // Dollying in makes mScale less than 1, so zoom / mScale grows: a scale of 0.95 turns zoom
        // 2 into about 2.105, which is then clamped to [minZoom, maxZoom].
        ortho->setZoom(std::max(minZoom, std::min(maxZoom, ortho->zoom() / mScale)));
        if (previousZoom != ortho->zoom()) {
            ortho->updateProjectionMatrix();
            zoomChanged = true;
        }
    }
    // The dolly factor is used once per step; handlers multiply into it again afterwards.
    mScale = 1;

    // Keep the matrices current so that picking and panning right after see the camera where it now is.
    camera.updateMatrixWorld();

    // Records and reports a change only beyond kEps, so the tiny tail of a damped movement stops
    // counting as motion.
    if (zoomChanged || distanceSquared(mLastPosition, camera.position()) > kEps ||
        8 * (1 - quatDot(mLastQuaternion, camera.quaternion())) > kEps ||
        distanceSquared(mLastTargetPosition, target) > kEps) {
        mLastPosition = camera.position();
        mLastQuaternion = camera.quaternion();
        mLastTargetPosition = target;
        mChangedSincePoll = true;
        return true;
    }
    return false;
}

double OrbitControls::getZoomScale(double delta) const {
    // Only the size of the delta counts, and callers choose the direction: 100 or -100 with
    // zoomSpeed 1 gives 0.95.
    const double normalizedDelta = std::abs(delta * 0.01);
    return std::pow(0.95, zoomSpeed * normalizedDelta);
}

void OrbitControls::rotateLeft(double angle) {
    // Deltas add up until the next applyUpdate; a positive angle lowers theta.
    mSphericalDelta.theta -= angle;
}

void OrbitControls::rotateUp(double angle) {
    mSphericalDelta.phi -= angle;
}

void OrbitControls::panLeft(double distance, const Mat4& objectMatrix) {
    // Column 0 is the matrix's local x axis, so a positive distance moves the offset against that
    // axis.
    mPanOffset += matrixColumn(objectMatrix, 0) * -distance;
}

void OrbitControls::panUp(double distance, const Mat4& objectMatrix) {
    Vec3 v;
    if (screenSpacePanning) {
        v = matrixColumn(objectMatrix, 1);
    } else {
        // Up crossed with the local x axis lies in the horizontal plane, so this pans along the
        // camera's horizontal forward direction instead of the screen's vertical.
        v = glm::cross(mCamera->up(), matrixColumn(objectMatrix, 0));
    }
    mPanOffset += v * distance;
}

void OrbitControls::pan(double deltaX, double deltaY) {
    // Without a view size, pixel deltas cannot be turned into distances, so nothing pans.
    if (!hasViewSize()) return;
    const Mat4& matrix = mCamera->matrix();
    if (const auto* perspective = dynamic_cast<const PerspectiveCamera*>(mCamera.get())) {
        // The visible height at the target's distance spans the view's height in pixels.
        double targetDistance = glm::length(mCamera->position() - target);
        // This is half the visible height at the target. Example: fov 90 and distance 10 give 10,
        // so a 100-pixel drag in a 500-pixel-high view pans 2 * 100 * 10 / 500 = 4 units.
        targetDistance *= std::tan((perspective->fov() / 2) * kPi / 180.0);
        panLeft(2 * deltaX * targetDistance / mViewHeight, matrix);
        panUp(2 * deltaY * targetDistance / mViewHeight, matrix);
    } else if (const auto* ortho = dynamic_cast<const OrthographicCamera*>(mCamera.get())) {
        // The frustum's width and height divided by zoom give the world span of the view, and
        // dividing by the view size gives the span per pixel.
        panLeft(deltaX * (ortho->right() - ortho->left()) / ortho->zoom() / mViewWidth, matrix);
        panUp(deltaY * (ortho->top() - ortho->bottom()) / ortho->zoom() / mViewHeight, matrix);
    }
}

void OrbitControls::dollyOut(double dollyScale) {
    // Dividing by a scale below 1 raises mScale, so the radius grows and the camera moves away.
    mScale /= dollyScale;
}

void OrbitControls::dollyIn(double dollyScale) {
    mScale *= dollyScale;
}

double OrbitControls::clampDistance(double distance) const {
    return std::max(minDistance, std::min(maxDistance, distance));
}

// --- Input records ---

bool OrbitControls::handleInput(const Value& record) {
    // Returns whether the record was used; unknown types are ignored.
    const std::string type = record.get("type").stringOr("");
    if (type == "pointerdown") return onPointerDown(record);
    if (type == "pointermove") return onPointerMove(record);
    if (type == "pointerup") return onPointerUp(record);
    if (type == "pointerleave") return onPointerLeave();
    if (type == "wheel") return onWheel(record);
    if (type == "keydown") return onKeyDown(record);
    if (type == "keyup") {
        // A key release takes the modifier state from the record alone, so a release without flags
        // clears it.
        mModifierHeld = modifierHeld(record, false);
        if (record.get("key").stringOr("") == "Control") mControlActive = false;
        return false;
    }
    if (type == "touchstart" || type == "touchmove" || type == "touchend" || type == "touchcancel") {
        return onTouches(record);
    }
    return false;
}

bool OrbitControls::onPointerDown(const Value& record) {
    if (!enabled) return false;
    const int button = intField(record, "button", -1);
    if (std::find(mMouseButtons.begin(), mMouseButtons.end(), button) != mMouseButtons.end()) {
        // A press of a button we think is still down: its release was lost (it happened outside the view), so
        // this starts a new drag instead of being ignored as a repeat.
        mMouseButtons.clear();
        mState = State::None;
    }
    const bool first = mMouseButtons.empty();
    // The button is tracked even when its action is disabled below, so its release still matches.
    mMouseButtons.push_back(button);
    // Further buttons pressed during a drag do not change what the drag does.
    if (!first) return true;
    const glm::dvec2 at = recordPosition(record);
    const bool modifier = modifierHeld(record, mModifierHeld);

    enum class Action { Rotate, Dolly, Pan, None };
    // Buttons 0, 1 and 2 rotate, dolly and pan; a held modifier swaps rotate and pan, and other
    // buttons do nothing.
    Action action = button == 0 ? Action::Rotate : button == 1 ? Action::Dolly : button == 2 ? Action::Pan
                                                                                                  : Action::None;
    if (modifier && action == Action::Rotate) {
        action = Action::Pan;
    } else if (modifier && action == Action::Pan) {
        action = Action::Rotate;
    }
    switch (action) {
    case Action::Dolly:
        // A press for a disabled action is still consumed and leaves the state unchanged.
        if (!enableZoom) return true;
        mDollyStart = at;
        mState = State::Dolly;
        break;
    case Action::Rotate:
        if (!enableRotate) return true;
        mRotateStart = at;
        mState = State::Rotate;
        break;
    case Action::Pan:
        if (!enablePan) return true;
        mPanStart = at;
        mState = State::Pan;
        break;
    case Action::None:
        mState = State::None;
        break;
    }
    return true;
}

bool OrbitControls::onPointerMove(const Value& record) {
    // Moves without a pressed button are not consumed.
    if (!enabled || mMouseButtons.empty()) return false;
    mouseMove(recordPosition(record));
    return true;
}

void OrbitControls::mouseMove(const glm::dvec2& at) {
    switch (mState) {
    case State::Rotate: {
        if (!enableRotate || !hasViewSize()) return;
        mRotateEnd = at;
        // Example: with rotateSpeed 1, dragging across the full view height turns 2 pi.
        const glm::dvec2 delta = (mRotateEnd - mRotateStart) * rotateSpeed;
        // Both by the height, so a drag turns as much horizontally as vertically.
        rotateLeft(kTwoPi * delta.x / mViewHeight);
        rotateUp(kTwoPi * delta.y / mViewHeight);
        mRotateStart = mRotateEnd;
        applyUpdate(std::nullopt);
        break;
    }
    case State::Dolly: {
        if (!enableZoom) return;
        mDollyEnd = at;
        const double deltaY = mDollyEnd.y - mDollyStart.y;
        // Dragging down (positive y) dollies out and dragging up dollies in; no vertical movement
        // leaves the scale alone.
        if (deltaY > 0) {
            dollyOut(getZoomScale(deltaY));
        } else if (deltaY < 0) {
            dollyIn(getZoomScale(deltaY));
        }
        // The start moves to each end point, so every move adds only its own increment.
        mDollyStart = mDollyEnd;
        applyUpdate(std::nullopt);
        break;
    }
    case State::Pan: {
        if (!enablePan) return;
        mPanEnd = at;
        const glm::dvec2 delta = (mPanEnd - mPanStart) * panSpeed;
        pan(delta.x, delta.y);
        mPanStart = mPanEnd;
        applyUpdate(std::nullopt);
        break;
    }
    default:
        break;
    }
}

bool OrbitControls::onPointerUp(const Value& record) {
    // Releases are handled even while disabled, so a drag started before disabling can still end.
    const int button = intField(record, "button", -1);
    const auto it = std::find(mMouseButtons.begin(), mMouseButtons.end(), button);
    if (it == mMouseButtons.end()) return false;
    mMouseButtons.erase(it);
    if (mMouseButtons.empty() && mTouches.empty()) mState = State::None;
    return true;
}

bool OrbitControls::onPointerLeave() {
    // Moves and releases outside the view are never delivered, so a drag cannot go on out there; ending it here
    // keeps a release we will not see from leaving the drag stuck to the next moves inside.
    if (mMouseButtons.empty()) return false;
    mMouseButtons.clear();
    if (mTouches.empty()) mState = State::None;
    return true;
}

bool OrbitControls::onWheel(const Value& record) {
    // Wheel zoom is ignored while any drag is in progress.
    if (!enabled || !enableZoom || mState != State::None) return false;
    double deltaY = record.get("deltaY").numberOr(0);
    switch (intField(record, "deltaMode", 0)) {
    case 1: // lines
        // Line and page units become pixel-like units: 3 lines give 48, so the scale is 0.95^0.48
        // at zoomSpeed 1.
        deltaY *= 16;
        break;
    case 2: // pages
        deltaY *= 100;
        break;
    default:
        break;
    }
    // A trackpad pinch arrives as a wheel with Ctrl set while the key itself is not held: amplify it.
    if (record.get("ctrlKey").truthy() && !mControlActive) deltaY *= 10;
    if (deltaY < 0) {
        dollyIn(getZoomScale(deltaY));
    } else if (deltaY > 0) {
        dollyOut(getZoomScale(deltaY));
    }
    applyUpdate(std::nullopt);
    return true;
}

bool OrbitControls::onKeyDown(const Value& record) {
    // The modifier state stays current even while disabled, so it is correct once input is enabled
    // again.
    mModifierHeld = modifierHeld(record, false);
    if (record.get("key").stringOr("") == "Control") mControlActive = true;
    if (!enabled) return false;

    const std::string code = record.get("code").stringOr("");
    const bool rotate = mModifierHeld;
    // One press turns 2 pi * keyRotateSpeed / view height; without a view size the turn is 0.
    const double keyRotation = hasViewSize() ? kTwoPi * keyRotateSpeed / mViewHeight : 0;
    if (code == "ArrowUp") {
        if (rotate) {
            if (enableRotate) rotateUp(keyRotation);
        } else if (enablePan) {
            // Without a modifier, the arrows pan as a drag of keyPanSpeed pixels would.
            pan(0, keyPanSpeed);
        }
    } else if (code == "ArrowDown") {
        if (rotate) {
            if (enableRotate) rotateUp(-keyRotation);
        } else if (enablePan) {
            pan(0, -keyPanSpeed);
        }
    } else if (code == "ArrowLeft") {
        if (rotate) {
            if (enableRotate) rotateLeft(keyRotation);
        } else if (enablePan) {
            pan(keyPanSpeed, 0);
        }
    } else if (code == "ArrowRight") {
        if (rotate) {
            if (enableRotate) rotateLeft(-keyRotation);
        } else if (enablePan) {
            pan(-keyPanSpeed, 0);
        }
    } else {
        // Other keys are not consumed and cause no update.
        return false;
    }
    applyUpdate(std::nullopt);
    return true;
}

// --- Touches ---

bool OrbitControls::onTouches(const Value& record) {
    const std::string type = record.get("type").asString();
    const bool ending = type == "touchend" || type == "touchcancel";
    // Ends and cancels are handled even while disabled, so fingers are not left tracked.
    if (!enabled && !ending) return false;
    bool used = false;
    for (const Value& touch : record.get("changedTouches").isArray() ? record.get("changedTouches").asArray()
                                                                       : Array{}) {
        constexpr int kNoIdentifier = std::numeric_limits<int>::min();
        const int id = intField(touch, "identifier", kNoIdentifier);
        // Touches without a valid integral identifier are skipped; since the sentinel is INT_MIN,
        // an identifier of that value is skipped too.
        if (id == kNoIdentifier) continue;
        const PointerEvent event{id, touch.get("x").numberOr(0), touch.get("y").numberOr(0)};
        const bool tracked = std::find(mTouches.begin(), mTouches.end(), event.id) != mTouches.end();
        if (type == "touchstart") {
            // A repeated start for a tracked finger is ignored, and so are moves or ends of
            // untracked fingers.
            if (tracked) continue;
            // The finger is added first because touchStart() reads the count to choose the
            // gesture.
            mTouches.push_back(event.id);
            touchStart(event);
        } else if (type == "touchmove") {
            if (!tracked) continue;
            touchMove(event);
        } else {
            if (!tracked) continue;
            touchEnd(event.id);
        }
        used = true;
    }
    return used;
}

glm::dvec2 OrbitControls::secondPointerPosition(const PointerEvent& event) const {
    // Needs at least two tracked fingers; the other finger is whichever of the first two is not
    // this one.
    const int other = event.id == mTouches[0] ? mTouches[1] : mTouches[0];
    const auto it = mTouchPositions.find(other);
    // Falls back to this finger's own position when the other's is unknown, which gives a spread
    // of zero.
    return it != mTouchPositions.end() ? it->second : glm::dvec2(event.x, event.y);
}

glm::dvec2 OrbitControls::pointersCentre(const PointerEvent& event) const {
    if (mTouches.size() == 1) return glm::dvec2(event.x, event.y);
    const glm::dvec2 second = secondPointerPosition(event);
    return glm::dvec2(0.5 * (event.x + second.x), 0.5 * (event.y + second.y));
}

void OrbitControls::touchStartDolly(const PointerEvent& event) {
    const glm::dvec2 second = secondPointerPosition(event);
    const double dx = event.x - second.x;
    const double dy = event.y - second.y;
    // The finger spread is kept in y, the component the mouse dolly also uses.
    mDollyStart = glm::dvec2(0.0, std::sqrt(dx * dx + dy * dy));
}

void OrbitControls::touchStart(const PointerEvent& event) {
    mTouchPositions[event.id] = glm::dvec2(event.x, event.y);
    // One finger rotates, two dolly and pan, and three or more stop any gesture.
    switch (mTouches.size()) {
    case 1: // one finger rotates
        if (!enableRotate) return;
        mRotateStart = pointersCentre(event);
        mState = State::TouchRotate;
        break;
    case 2: // two fingers dolly and pan
        // When neither zoom nor pan is enabled, the previous state is kept.
        if (!enableZoom && !enablePan) return;
        if (enableZoom) touchStartDolly(event);
        if (enablePan) mPanStart = pointersCentre(event);
        mState = State::TouchDollyPan;
        break;
    default:
        mState = State::None;
        break;
    }
}

void OrbitControls::touchMoveRotate(const PointerEvent& event) {
    if (!hasViewSize()) return;
    mRotateEnd = pointersCentre(event);
    const glm::dvec2 delta = (mRotateEnd - mRotateStart) * rotateSpeed;
    rotateLeft(kTwoPi * delta.x / mViewHeight);
    rotateUp(kTwoPi * delta.y / mViewHeight);
    mRotateStart = mRotateEnd;
}

void OrbitControls::touchMovePan(const PointerEvent& event) {
    mPanEnd = pointersCentre(event);
    const glm::dvec2 delta = (mPanEnd - mPanStart) * panSpeed;
    pan(delta.x, delta.y);
    mPanStart = mPanEnd;
}

void OrbitControls::touchMoveDolly(const PointerEvent& event) {
    const glm::dvec2 second = secondPointerPosition(event);
    const double dx = event.x - second.x;
    const double dy = event.y - second.y;
    mDollyEnd = glm::dvec2(0.0, std::sqrt(dx * dx + dy * dy));
    // Fingers that started on the same spot give no ratio; skip that step rather than dolly to infinity.
    if (mDollyStart.y > 0 && mDollyEnd.y > 0) dollyOut(std::pow(mDollyEnd.y / mDollyStart.y, zoomSpeed));
    mDollyStart = mDollyEnd;
}

void OrbitControls::touchMove(const PointerEvent& event) {
    // The position is stored before the gesture reads it, so the midpoint and spread use this
    // finger's newest position.
    mTouchPositions[event.id] = glm::dvec2(event.x, event.y);
    switch (mState) {
    case State::TouchRotate:
        if (!enableRotate) return;
        touchMoveRotate(event);
        break;
    case State::TouchPan:
        if (!enablePan) return;
        touchMovePan(event);
        break;
    case State::TouchDollyPan:
        if (!enableZoom && !enablePan) return;
        if (enableZoom) touchMoveDolly(event);
        if (enablePan) touchMovePan(event);
        break;
    case State::TouchDollyRotate:
        if (!enableZoom && !enableRotate) return;
        if (enableZoom) touchMoveDolly(event);
        if (enableRotate) touchMoveRotate(event);
        break;
    default:
        // Any other state, including None with fingers down, is reset and the camera is left
        // alone.
        mState = State::None;
        return;
    }
    applyUpdate(std::nullopt);
}

void OrbitControls::touchEnd(int id) {
    mTouchPositions.erase(id);
    // The id is known to be tracked, since onTouches calls this only for tracked fingers.
    mTouches.erase(std::find(mTouches.begin(), mTouches.end(), id));
    if (mTouches.empty()) {
        if (mMouseButtons.empty()) mState = State::None;
    } else if (mTouches.size() == 1) {
        // The remaining finger continues as a one-finger gesture from where it is.
        const int remaining = mTouches[0];
        // A finger without a stored position restarts at the origin.
        const glm::dvec2 at = mTouchPositions.count(remaining) ? mTouchPositions[remaining] : glm::dvec2(0.0);
        // Restarting as a one-finger gesture sets a new rotation start, so the camera does not
        // jump from the old two-finger centre.
        touchStart(PointerEvent{remaining, at.x, at.y});
    }
}

} // namespace korvanix::render
