#pragma once
// The bridge library "physics" (`RtPhysics`): the physics service's queries and the scripts' pause.
//   raycast {start, end, type, filterLayers}, convexSweepTest {start, end, shape, filterLayers}: asynchronous;
//   raycastMany {type, filterLayers}, convexSweepTestMany {shape, filterLayers} with the start and end points in
//   two float buffers (x, y, z per point): asynchronous, one result per pair.
//   Every hit's `object` (the id of the scene object owning the body) becomes that object's handle (nothing when
//   the object is gone). Without a ready physics service the queries answer "no hit" ({hit = false}, or an empty
//   list per ray for "AllHits").
//   pause {}, resume {}: the scripts' own pause of the simulation (apart from the player's pause).
// Main thread only.

#include "engine/script/ScriptRuntime.h"

#include <functional>
#include <memory>
#include <string>

namespace korvanix::physics {
class Physics;
}
namespace korvanix::scene {
class SceneServices;
}

namespace korvanix::script {

// The physics service while it exists, else null.
using PhysicsGetter = std::function<physics::Physics*()>;

void registerPhysicsLibrary(ScriptRuntime& runtime, PhysicsGetter physics, scene::SceneServices& scenes);

} // namespace korvanix::script
