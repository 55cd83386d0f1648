#pragma once
// Moves a camera smoothly to a goal pose: position along a straight line, orientation by spherical
// interpolation, both eased with "easeInOutQuad" over a duration (400 ms by default, the free camera's focus
// move). With orbit controls given, their target travels from where it is to the goal's target alongside, so
// the controls orbit the new point afterwards.
//
// Driven by update(nowMs) from the frame loop with the player's clock. The camera is held weakly: a tween whose
// camera is gone is finished. The controls, when given, must outlive the tween. Main thread.

#include "engine/render/scene/SceneMath.h"

#include <memory>
#include <optional>

namespace korvanix::render {

class Camera;
class OrbitControls;

struct CameraPose {
    Vec3 position = Vec3(0.0);
    Quat quaternion = kIdentityQuat;
    // Where orbit controls should look from then on; none leaves their target alone.
    std::optional<Vec3> target;
};

class CameraTween {
public:
    static constexpr double kDefaultDurationMs = 400;

    // Starts at startMs from the camera's current pose (and the controls' current target).
    CameraTween(const std::shared_ptr<Camera>& camera, const CameraPose& goal, double startMs,
                double durationMs = kDefaultDurationMs, OrbitControls* controls = nullptr);

    // Places the camera where it is at nowMs (before startMs: at the start). Returns true once the goal is
    // reached; the final call puts the camera exactly on the goal, and later calls change nothing.
    bool update(double nowMs);
    bool finished() const { return mFinished; }

    // t < 0.5 ? 2t^2 : -1 + (4 - 2t) t, for t in [0, 1].
    static double easeInOutQuad(double t);
    // Quaternion.slerp: along the shorter arc; nearly equal rotations are blended linearly and normalised.
    static Quat slerp(const Quat& from, const Quat& to, double t);

private:
    void apply(double eased);

    std::weak_ptr<Camera> mCamera;
    OrbitControls* mControls;
    CameraPose mStart;
    CameraPose mGoal;
    double mStartMs;
    double mDurationMs;
    bool mFinished = false;
};

} // namespace korvanix::render
