#pragma once
// The animations of a glTF model as clips, the way three.js r182's GLTFLoader makes them: one clip per animation
// (named after it, else "animation_<index>"), one track per channel whose node exists, named after the node
// ("<name>.<property>", the node's uuid when it has no name); translation, rotation and scale become position,
// quaternion and scale tracks, weights one morphTargetInfluences track per morphed mesh under the node; LINEAR
// and STEP samplers interpolate linearly and in steps, CUBICSPLINE as glTF's Hermite spline. Normalized integer
// outputs are read as their normalized values. Channels of KHR_animation_pointer and without a node are skipped.

#include "engine/models/gltf/GltfContext.h"
#include "engine/models/gltf/GltfNodes.h"
#include "engine/render/animation/AnimationClip.h"

#include <memory>
#include <vector>

namespace korvanix::models::gltf {

std::vector<std::shared_ptr<render::AnimationClip>> loadAnimations(GltfContext& context,
                                                                   const GltfNodeObjects& objects);

} // namespace korvanix::models::gltf
