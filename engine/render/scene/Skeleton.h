#pragma once
// The bones a skinned mesh deforms with (three's Skeleton): the bone nodes, their inverse bind matrices, and the
// skinning matrices (bone world matrix x inverse bind matrix, 16 floats each) that the renderer reads from a
// float RGBA texture, four texels per bone, in a square whose side is a multiple of 4 (computeBoneTexture).
// A skeleton may be shared by several skinned meshes; the renderer updates it once per frame. Bones are held
// by the skeleton as well as by the node tree they live in; a missing bone (nullptr) counts as the identity.
// Main thread.

#include "engine/render/scene/SceneMath.h"
#include "engine/render/scene/Texture.h"

#include <memory>
#include <string_view>
#include <vector>

namespace korvanix::render {

class Node;

class Skeleton {
public:
    // Without inverse bind matrices they are computed from the bones' current world matrices; a count that does
    // not match the bones warns and uses identities, as three does.
    explicit Skeleton(std::vector<std::shared_ptr<Node>> bones, std::vector<Mat4> boneInverses = {});

    const std::vector<std::shared_ptr<Node>>& bones() const { return mBones; }
    const std::vector<Mat4>& boneInverses() const { return mBoneInverses; }

    // Inverse bind matrices from the bones' current world matrices.
    void calculateInverses();
    // Puts the bones back into the bind pose (their local transforms from the inverse bind matrices).
    void pose();
    // Skinning matrices from the bones' world matrices (update them first); marks the bone texture changed.
    void update();
    // Makes the bone texture (once; its size never shrinks), filled with the current matrices.
    void computeBoneTexture();
    const std::shared_ptr<DataTexture>& boneTexture() const { return mBoneTexture; }
    // 16 floats per bone, column-major; after computeBoneTexture() padded to the texture's size.
    const std::vector<float>& boneMatrices() const { return mBoneMatrices; }

    // The first bone of that name, or nullptr.
    Node* getBoneByName(std::string_view name) const;
    // The same bones and inverse bind matrices in a new skeleton (three's clone).
    std::shared_ptr<Skeleton> clone() const;

    // The renderer's frame count of the last update (three's skeleton.frame), -1 never.
    int frame = -1;

private:
    std::vector<std::shared_ptr<Node>> mBones;
    std::vector<Mat4> mBoneInverses;
    std::vector<float> mBoneMatrices;
    std::shared_ptr<DataTexture> mBoneTexture;
};

} // namespace korvanix::render
