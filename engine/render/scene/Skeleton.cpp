/*
 * Keeps the bone nodes, one inverse bind matrix per bone, and a float buffer of skinning matrices.
 * update() refills that buffer from the bones' current world matrices and, once
 * computeBoneTexture() has made the texture, copies it into the texture. The texture and the
 * buffer share one size: computeBoneTexture() pads the buffer to the texture's texel count, so
 * later updates copy the whole buffer in one block. pose() works the other way, rebuilding the
 * bones' transforms from the inverse bind matrices.
 */
#include "engine/render/scene/Skeleton.h"

#include "engine/core/Logger.h"
#include "engine/render/scene/Node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvanix::render {

Skeleton::Skeleton(std::vector<std::shared_ptr<Node>> bones, std::vector<Mat4> boneInverses)
    : mBones(std::move(bones)), mBoneInverses(std::move(boneInverses)) {
    // Sixteen zeros per bone until the first update() writes real matrices.
    mBoneMatrices.assign(mBones.size() * 16, 0.0f);
    if (mBoneInverses.empty()) {
        calculateInverses();
    } else if (mBoneInverses.size() != mBones.size()) {
        logWarn("THREE.Skeleton: Number of inverse bone matrices does not match amount of bones.");
        // Both branches leave exactly one inverse per bone, which pose() and update() rely on when
        // they index by bone.
        mBoneInverses.assign(mBones.size(), Mat4(1.0));
    }
}

void Skeleton::calculateInverses() {
    mBoneInverses.clear();
    // A null bone still gets an identity entry, so the indices stay aligned with mBones.
    for (const auto& bone : mBones) mBoneInverses.push_back(bone ? invertMatrix(bone->matrixWorld()) : Mat4(1.0));
}

void Skeleton::pose() {
    // Every bone's world matrix is set before any local matrix is derived. This lets the second
    // loop read each parent's bind-pose world matrix, whatever order the bones are listed in.
    for (size_t i = 0; i < mBones.size(); ++i)
        if (mBones[i]) mBones[i]->setMatrixWorld(invertMatrix(mBoneInverses[i]));
    for (const auto& bone : mBones) {
        if (!bone) continue;
        Node* parent = bone->parent();
        // A bone whose parent is missing or not a bone takes its world matrix as its local one,
        // ignoring the parent's transform.
        const Mat4 local = parent != nullptr && parent->isBone()
                               ? multiplyMatrices(invertMatrix(parent->matrixWorld()), bone->matrixWorld())
                               : bone->matrixWorld();
        bone->setMatrix(local);
        Vec3 position;
        Quat quaternion;
        Vec3 scale;
        decomposeMatrix(local, position, quaternion, scale);
        bone->setPosition(position);
        bone->setQuaternion(quaternion);
        bone->setScale(scale);
    }
}

void Skeleton::update() {
    for (size_t i = 0; i < mBones.size(); ++i) {
        // A null bone contributes its inverse bind matrix alone, as if its world matrix were the
        // identity.
        const Mat4 offset = mBones[i] ? multiplyMatrices(mBones[i]->matrixWorld(), mBoneInverses[i]) : mBoneInverses[i];
        float* out = mBoneMatrices.data() + i * 16;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) out[c * 4 + r] = float(offset[c][r]);
    }
    if (mBoneTexture) {
        // The byte count equals the texels' size because computeBoneTexture() resized
        // mBoneMatrices to match.
        std::memcpy(mBoneTexture->data.data(), mBoneMatrices.data(), mBoneMatrices.size() * sizeof(float));
        mBoneTexture->needsUpdate();
    }
}

void Skeleton::computeBoneTexture() {
    if (mBoneTexture) return;
    // Four texels per matrix, in a square whose side is a multiple of 4.
    double size = std::sqrt(double(mBones.size()) * 4);
    size = std::max(std::ceil(size / 4) * 4, 4.0);
    const int side = int(size);
    mBoneMatrices.resize(size_t(side) * size_t(side) * 4, 0.0f);
    std::vector<uint8_t> texels(mBoneMatrices.size() * sizeof(float));
    std::memcpy(texels.data(), mBoneMatrices.data(), texels.size());
    mBoneTexture = std::make_shared<DataTexture>(std::move(texels), side, side, TextureFormat::RGBA,
                                                 TextureDataType::Float);
    mBoneTexture->name = "boneTexture";
}

Node* Skeleton::getBoneByName(std::string_view name) const {
    for (const auto& bone : mBones)
        if (bone && bone->name() == name) return bone.get();
    return nullptr;
}

std::shared_ptr<Skeleton> Skeleton::clone() const {
    // The new skeleton shares the same bone nodes and copies the inverses, so it does not
    // recompute them. It starts without a bone texture.
    return std::make_shared<Skeleton>(mBones, mBoneInverses);
}

} // namespace korvanix::render
