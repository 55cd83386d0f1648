/*
 * Binds a mesh to a skeleton and deforms vertex positions on the CPU with the same formula the
 * shader uses. bind() fixes the bind matrix, and updateMatrixWorld() keeps its inverse current
 * according to bindMode. applyBoneTransform() blends up to four bone matrices per vertex. The
 * bounding box and sphere are built from these posed positions. cullingSphere() computes the
 * sphere only when none is cached, so a caller must call computeBoundingSphere() again after the
 * pose changes.
 */
#include "engine/render/scene/SkinnedMesh.h"

#include <cmath>

namespace korvanix::render {

void SkinnedMesh::bind(std::shared_ptr<Skeleton> skeleton, const std::optional<Mat4>& bindMatrix) {
    mSkeleton = std::move(skeleton);
    Mat4 matrix;
    if (bindMatrix) {
        matrix = *bindMatrix;
    } else {
        // The world matrix is refreshed before it is read below. That call also overwrites
        // mBindMatrixInverse from the old bind matrix, which the assignment that follows replaces.
        updateMatrixWorld(true);
        if (mSkeleton) mSkeleton->calculateInverses();
        matrix = matrixWorld();
    }
    mBindMatrix = matrix;
    // The stored inverse stays paired with the new bind matrix until the next updateMatrixWorld().
    mBindMatrixInverse = invertMatrix(matrix);
}

void SkinnedMesh::pose() {
    if (mSkeleton) mSkeleton->pose();
}

void SkinnedMesh::normalizeSkinWeights() {
    const BufferAttribute* weights = geometry() ? geometry()->attribute("skinWeight") : nullptr;
    // Only four-weight attributes are handled; anything else is left unchanged.
    if (weights == nullptr || weights->itemSize != 4) return;
    BufferAttribute normalized = *weights;
    // A trailing group of fewer than four floats is skipped.
    for (size_t i = 0; i + 3 < normalized.array.size(); i += 4) {
        float* w = normalized.array.data() + i;
        const double manhattan = std::abs(double(w[0])) + std::abs(double(w[1])) + std::abs(double(w[2])) +
                                 std::abs(double(w[3]));
        // Example: weights (0.5, 0.5, 0.5, 0.5) sum to 2, so the scale is 0.5 and each becomes
        // 0.25. All zeros make the scale infinite, which the branch below catches.
        const double scale = 1.0 / manhattan;
        if (std::isinf(scale)) {
            w[0] = 1, w[1] = 0, w[2] = 0, w[3] = 0; // something reasonable for an unweighted vertex
        } else {
            for (int k = 0; k < 4; ++k) w[k] = float(double(w[k]) * scale);
        }
    }
    // Edits go into a copy that then replaces the attribute as a whole.
    geometry()->setAttribute("skinWeight", std::move(normalized));
}

Vec3 SkinnedMesh::applyBoneTransform(size_t index, const Vec3& position) const {
    const BufferGeometry* g = geometry().get();
    const BufferAttribute* skinIndex = g != nullptr ? g->attribute("skinIndex") : nullptr;
    const BufferAttribute* skinWeight = g != nullptr ? g->attribute("skinWeight") : nullptr;
    if (!mSkeleton || skinIndex == nullptr || skinWeight == nullptr || skinIndex->itemSize != 4 ||
        skinWeight->itemSize != 4 || index >= skinIndex->count() || index >= skinWeight->count())
        return position;
    // Brings the local position into bind space, where the skinning matrices apply.
    const Vec3 base = render::applyMatrix4(position, mBindMatrix);
    Vec3 target(0.0);
    const auto& bones = mSkeleton->bones();
    const auto& inverses = mSkeleton->boneInverses();
    for (size_t i = 0; i < 4; ++i) {
        const double weight = skinWeight->array[index * 4 + i];
        if (weight == 0) continue;
        const auto bone = size_t(skinIndex->array[index * 4 + i]);
        // An out-of-range bone index is skipped along with its weight, so the result then blends
        // less than the full weight.
        if (bone >= bones.size()) continue;
        const Mat4 world = bones[bone] ? bones[bone]->matrixWorld() : Mat4(1.0);
        target += render::applyMatrix4(base, multiplyMatrices(world, inverses[bone])) * weight;
    }
    // Returns the blended point from bind space to the mesh's local space.
    return render::applyMatrix4(target, mBindMatrixInverse);
}

Vec3 SkinnedMesh::getVertexPosition(size_t index) const {
    return applyBoneTransform(index, Mesh::getVertexPosition(index));
}

void SkinnedMesh::computeBoundingBox() {
    Box3 box;
    const BufferAttribute* position = geometry() ? geometry()->attribute("position") : nullptr;
    // Without a position attribute, the box stays as Box3 constructs it.
    for (size_t i = 0; position != nullptr && i < position->count(); ++i) box.expandByPoint(getVertexPosition(i));
    mBoundingBox = box;
}

void SkinnedMesh::computeBoundingSphere() {
    Sphere sphere;
    sphere.makeEmpty();
    const BufferAttribute* position = geometry() ? geometry()->attribute("position") : nullptr;
    // The sphere starts empty, so the first point becomes its centre with radius 0.
    for (size_t i = 0; position != nullptr && i < position->count(); ++i) sphere.expandByPoint(getVertexPosition(i));
    mBoundingSphere = sphere;
}

void SkinnedMesh::updateMatrixWorld(bool force) {
    Mesh::updateMatrixWorld(force);
    // Attached follows the mesh's current world matrix; Detached keeps the inverse of the bind
    // matrix.
    mBindMatrixInverse = bindMode == BindMode::Attached ? invertMatrix(matrixWorld()) : invertMatrix(mBindMatrix);
}

const Sphere& cullingSphere(Mesh& mesh) {
    if (mesh.isSkinnedMesh()) {
        auto& skinned = static_cast<SkinnedMesh&>(mesh);
        // An existing sphere is returned as is, even if the pose has changed since it was
        // computed.
        if (!skinned.boundingSphere()) skinned.computeBoundingSphere();
        return *skinned.boundingSphere();
    }
    return mesh.geometry()->boundingSphere();
}

} // namespace korvanix::render
