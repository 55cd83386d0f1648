#pragma once
// The two message protocols of the physics thread: what the main thread sends (`ToWorker`) and what the worker
// sends back (`ToMain`). Each direction is one ordered queue; a message is handled only after every message sent
// before it. Query replies carry the request id of the query they answer.

#include "engine/core/Value.h"
#include "engine/physics/worker/PhysicsRecords.h"

#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvanix::physics::msg {

// ---- main thread -> worker ----

struct SetDebugMode { int mode = 0; };       // Bullet debug-draw bits: 1 wireframe, 2 bounding boxes
struct Reset { bool softBodiesRequired = true; };
struct Start {};
struct Stop {};
struct Pause {};
struct Resume {};
struct UserPause {};
struct UserResume {};
struct SetGravity { Vec3 gravity; };
struct Clear {};

enum class BodyKind { Rigid, Soft, Ghost };
struct AddBody { BodyKind kind = BodyKind::Rigid; BodyRecord record; };
struct RemoveBody { BodyKind kind = BodyKind::Rigid; PhysicsId id = 0; };

struct ResetBody { PhysicsId id = 0; };
struct SetTransform { PhysicsId id = 0; Vec3 position; Quat rotation; };
struct SetPosition { PhysicsId id = 0; Vec3 value; };
struct SetRotation { PhysicsId id = 0; Quat value; };

enum class BodyVector { LinearVelocity, AngularVelocity, LinearFactor, AngularFactor };
struct SetBodyVector { BodyVector which = BodyVector::LinearVelocity; PhysicsId id = 0; Vec3 vector; };

enum class BodyScalar { Friction, RollingFriction, SpinningFriction, Restitution, LinearDamping, AngularDamping };
struct SetBodyScalar { BodyScalar which = BodyScalar::Friction; PhysicsId id = 0; double value = 0.0; };

enum class BodyFlag { WatchCollisions, ReportContactPoints, FilterPotentialCollisions, WatchLinearVelocity, WatchAngularVelocity };
struct SetBodyFlag { BodyFlag which = BodyFlag::WatchCollisions; PhysicsId id = 0; bool value = false; };

enum class ForceKind { Force, Impulse, PushImpulse, CentralImpulse, CentralPushImpulse, Torque };
struct ApplyForce { ForceKind kind = ForceKind::Force; PhysicsId id = 0; Vec3 vector; Vec3 relPos; };
struct ClearForces { PhysicsId id = 0; };
struct DisableDeactivation { PhysicsId id = 0; };

struct AddConstraint { ConstraintRecord record; };
struct RemoveConstraint { PhysicsId id = 0; };

struct AddVehicle { VehicleRecord record; };
struct RemoveVehicle { PhysicsId id = 0; };
enum class VehicleControl { Steer, Brake, Accelerate };
struct ControlVehicle {
    VehicleControl which = VehicleControl::Steer;
    PhysicsId id = 0;
    std::vector<std::pair<int, double>> wheels;  // (wheel index, value)
};

// One query or a batch ("Many"): one ray or sweep per index pair of the two lists.
struct Raycast {
    PhysicsId requestId = 0;
    bool many = false;
    std::vector<Vec3> starts, ends;
    std::string type;  // "Closest" or "AllHits"
    std::int32_t mask = -1;
};
struct ConvexSweepTest {
    PhysicsId requestId = 0;
    bool many = false;
    std::vector<Vec3> starts, ends;
    std::string shapeType;  // only "Sphere"
    double radius = 1.0;
    std::int32_t mask = -1;
};

// A manual tick, for tests and benchmarks: handled in order with the other messages. `now` is the worker clock
// in seconds.
struct Tick { double now = 0.0; };

using ToWorker = std::variant<SetDebugMode, Reset, Start, Stop, Pause, Resume, UserPause, UserResume, SetGravity,
                              Clear, AddBody, RemoveBody, ResetBody, SetTransform, SetPosition, SetRotation,
                              SetBodyVector, SetBodyScalar, SetBodyFlag, ApplyForce, ClearForces,
                              DisableDeactivation, AddConstraint, RemoveConstraint, AddVehicle, RemoveVehicle,
                              ControlVehicle, Raycast, ConvexSweepTest, Tick>;

// The message's name as the protocol calls it ("addRigidBody", "setLinearVelocity", ...), for log lines.
std::string_view typeName(const ToWorker& message);

// ---- worker -> main thread ----

struct Ready {};
struct Fatal { std::string reason; };
struct Data { StepResult result; };
struct Debug { std::vector<float> vertices, colors; };
// `data` is the reply as scripts see it: {hit, object, point, normal}, a list of those, or a list of either.
struct RaycastResult { PhysicsId requestId = 0; Value data; };
struct ConvexSweepTestResult { PhysicsId requestId = 0; Value data; };

using ToMain = std::variant<Ready, Fatal, Data, Debug, RaycastResult, ConvexSweepTestResult>;

} // namespace korvanix::physics::msg
