/*
 * Moves a camera from the pose captured at construction to a goal pose. update() turns the clock
 * into a progress fraction and eases it; apply() then places the camera and, when both poses carry
 * a target, moves the orbit controls' target. The camera is read through a weak pointer at each
 * step, and the tween finishes once the goal is placed or the camera is gone.
 */
#include "engine/render/controls/CameraTween.h"

#include "engine/render/controls/OrbitControls.h"
#include "engine/render/scene/Camera.h"

#include <algorithm>
#include <cmath>

namespace korvanix::render {

namespace {

Vec3 lerp(const Vec3& from, const Vec3& to, double alpha) {
    return from + (to - from) * alpha;
}

} // namespace

CameraTween::CameraTween(const std::shared_ptr<Camera>& camera, const CameraPose& goal, double startMs,
                         double durationMs, OrbitControls* controls)
    : mCamera(camera), mControls(controls), mGoal(goal), mStartMs(startMs), mDurationMs(durationMs) {
    // Without a camera the start pose keeps its defaults; update() then finishes at once, because
    // the weak pointer is expired.
    if (camera) {
        mStart.position = camera->position();
        mStart.quaternion = camera->quaternion();
    }
    // Without controls the start has no target, so apply() never moves a target even if the goal
    // has one.
    if (mControls) mStart.target = mControls->target;
}

double CameraTween::easeInOutQuad(double t) {
    // Quadratic ease in, then out: 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives 0.875.
    return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t;
}

Quat CameraTween::slerp(const Quat& from, const Quat& to, double t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    double x = to.x, y = to.y, z = to.z, w = to.w;
    double dot = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
    // The negated goal is the same rotation; a negative dot means the negated sign lies on the
    // shorter arc.
    if (dot < 0) {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
        dot = -dot;
    }
    double s = 1 - t;
    // Nearly parallel rotations make sin(theta) tiny, and the weights would divide by almost zero,
    // so a normalised linear blend is used instead.
    if (dot < 0.9995) {
        const double theta = std::acos(dot);
        const double sine = std::sin(theta);
        s = std::sin(s * theta) / sine;
        t = std::sin(t * theta) / sine;
        return Quat(from.w * s + w * t, from.x * s + x * t, from.y * s + y * t, from.z * s + z * t);
    }
    return normalizedQuat(Quat(from.w * s + w * t, from.x * s + x * t, from.y * s + y * t, from.z * s + z * t));
}

bool CameraTween::update(double nowMs) {
    if (mFinished) return true;
    if (mCamera.expired()) {
        mFinished = true;
        return true;
    }
    // A zero or negative duration (or a NaN clock) jumps straight to the goal.
    const double t = mDurationMs > 0 ? (nowMs - mStartMs) / mDurationMs : 1;
    // The negated test also catches a NaN progress, so a bad clock ends the tween on the goal
    // instead of applying NaN.
    if (!(t < 1)) {
        apply(1);
        mFinished = true;
        return true;
    }
    // Before startMs the progress is negative and clamps to 0, which holds the start pose.
    apply(easeInOutQuad(std::max(0.0, t)));
    return false;
}

void CameraTween::apply(double eased) {
    const std::shared_ptr<Camera> camera = mCamera.lock();
    if (!camera) return;
    // The final step sets the goal exactly instead of interpolating, so rounding cannot leave the
    // camera beside it.
    if (eased >= 1) {
        camera->setPosition(mGoal.position);
        camera->setQuaternion(mGoal.quaternion);
    } else {
        camera->setPosition(lerp(mStart.position, mGoal.position, eased));
        camera->setQuaternion(slerp(mStart.quaternion, mGoal.quaternion, eased));
    }
    camera->updateMatrixWorld();
    if (mControls && mStart.target && mGoal.target) {
        mControls->target = eased >= 1 ? *mGoal.target : lerp(*mStart.target, *mGoal.target, eased);
    }
}

} // namespace korvanix::render
