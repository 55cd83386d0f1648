#pragma once
// A mesh deformed by a skeleton (three's SkinnedMesh). Its geometry carries "skinIndex" and "skinWeight"
// (four bone indices and weights per vertex); a vertex is placed at
//   bindMatrixInverse x sum_i(weight_i x boneMatrix_i x bindMatrix x position)
// where boneMatrix_i is the skinning matrix of Skeleton. In the attached bind mode (the default) the inverse
// bind matrix follows the mesh's own world matrix, so moving the mesh and its bones together moves the skin;
// in the detached mode it stays the inverse of bindMatrix. Main thread.

#include "engine/render/scene/Box3.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/Skeleton.h"
#include "engine/render/scene/Sphere.h"

#include <memory>
#include <optional>

namespace korvanix::render {

// three's AttachedBindMode and DetachedBindMode.
enum class BindMode { Attached, Detached };

class SkinnedMesh : public Mesh {
public:
    using Mesh::Mesh;

    bool isSkinnedMesh() const override { return true; }

    BindMode bindMode = BindMode::Attached;
    const Mat4& bindMatrix() const { return mBindMatrix; }
    const Mat4& bindMatrixInverse() const { return mBindMatrixInverse; }
    const std::shared_ptr<Skeleton>& skeleton() const { return mSkeleton; }

    // Binds to a skeleton. Without a bind matrix the mesh's world matrix is updated and used, and the skeleton's
    // inverse bind matrices are recomputed from the bones' current pose (three's bind).
    void bind(std::shared_ptr<Skeleton> skeleton, const std::optional<Mat4>& bindMatrix = std::nullopt);
    // The skeleton back into its bind pose.
    void pose();
    // Scales every vertex's four weights to sum to 1; a vertex without weight gets (1, 0, 0, 0).
    void normalizeSkinWeights();

    // The bone-transformed position of a vertex in the mesh's local space (morph targets applied first).
    Vec3 getVertexPosition(size_t index) const override;
    // Applies the bone transform to a local position of vertex `index` (three's applyBoneTransform).
    Vec3 applyBoneTransform(size_t index, const Vec3& position) const;

    // Bounds of the posed vertices in local space, computed from the current pose on demand (three computes the
    // sphere once, on first culling, and keeps it until asked again).
    void computeBoundingBox();
    void computeBoundingSphere();
    const std::optional<Box3>& boundingBox() const { return mBoundingBox; }
    const std::optional<Sphere>& boundingSphere() const { return mBoundingSphere; }

    void updateMatrixWorld(bool force = false) override;

private:
    Mat4 mBindMatrix = Mat4(1.0);
    Mat4 mBindMatrixInverse = Mat4(1.0);
    std::shared_ptr<Skeleton> mSkeleton;
    std::optional<Box3> mBoundingBox;
    std::optional<Sphere> mBoundingSphere;
};

// The sphere a mesh is culled and depth-sorted by (three's Frustum.intersectsObject): a skinned mesh's own
// (computed from its pose on first use), else its geometry's. The mesh must have a geometry.
const Sphere& cullingSphere(Mesh& mesh);

} // namespace korvanix::render
