#pragma once
// The bridge library "sgmesh" on the object of a mesh handle (SgMesh), each with {obj, name} (the clip's name):
//   playAnimation, stopAnimation, clampAnimation, unclampAnimation: the clip controls of MeshAnimations
//   setAnimationWeight, setAnimationTimeScale {..., target, duration, startValue}: at once or blended
//   setAnimationTime {..., time}: a fraction of the clip's length
//   getAnimationDuration, getAnimationWeight, getAnimationTimeScale: a number, nothing for an unknown clip
// Objects that are not mesh objects, and mesh objects without clips, answer nothing (controls on the latter warn
// "Could not find animation: <name>" like an unknown clip). Main thread only.

#include "engine/script/ScriptRuntime.h"

namespace korvanix::script {

void registerMeshLibrary(ScriptRuntime& runtime);

} // namespace korvanix::script
