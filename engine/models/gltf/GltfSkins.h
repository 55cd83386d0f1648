#pragma once
// Skins of a glTF model, the way three.js r182's GLTFLoader makes them: joint nodes become bones, meshes that a
// skinned node uses become skinned meshes (their weights normalised), each skin one skeleton of its joints and
// inverse bind matrices (identities when the skin has none) shared by every node that uses it, bound with an
// identity bind matrix so that the attached bind mode follows the mesh's world matrix.
//
// A skin whose joints would not fit a bone texture (kMaxJoints) or whose inverse bind matrices are fewer than
// its joints throws GltfError; a joint that no scene reaches is left out with a warning, as three leaves out a
// joint it cannot find.

#include "engine/models/gltf/GltfContext.h"

#include <vector>

namespace korvanix::models::gltf {

struct GltfNodeObjects;

// Largest joint count of one skin: four texels per joint in a float texture of at most 4096 x 4096.
inline constexpr size_t kMaxJoints = 4096 * 4096 / 4;

// Which nodes are joints and which meshes are skinned (three's _markDefs), by index.
struct GltfSkinMarks {
    std::vector<bool> boneNodes;
    std::vector<bool> skinnedMeshes;
};
GltfSkinMarks markSkins(const GltfDocument& doc);

// Makes the skeletons and binds the skinned meshes of the nodes that have a skin.
void bindSkins(GltfContext& context, const GltfNodeObjects& objects);

} // namespace korvanix::models::gltf
