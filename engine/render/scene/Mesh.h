#pragma once
// A node drawn as triangles (three's Mesh): a shared geometry and either one material or one material per
// geometry group (multi-material). Nodes, geometries and materials may be shared between meshes. Main thread.

#include "engine/render/scene/BufferGeometry.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Node.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvanix::render {

class Mesh : public Node {
public:
    Mesh() = default;
    // Sets up the morph target influences from the geometry (updateMorphTargets), as three's constructor does.
    Mesh(std::shared_ptr<BufferGeometry> geometry, std::shared_ptr<Material> material);

    bool isMesh() const override { return true; }

    const std::shared_ptr<BufferGeometry>& geometry() const { return mGeometry; }
    void setGeometry(std::shared_ptr<BufferGeometry> geometry) { mGeometry = std::move(geometry); }

    // The single material; nullptr with materials().
    const std::shared_ptr<Material>& material() const { return mMaterial; }
    void setMaterial(std::shared_ptr<Material> material) {
        mMaterial = std::move(material);
        mMaterials.clear();
    }
    // One material per geometry group (by the group's materialIndex): each group is drawn with its material.
    const std::vector<std::shared_ptr<Material>>& materials() const { return mMaterials; }
    void setMaterials(std::vector<std::shared_ptr<Material>> materials) {
        mMaterials = std::move(materials);
        mMaterial.reset();
    }
    bool isMultiMaterial() const { return !mMaterials.empty(); }

    // Materials that replace the renderer's own when this mesh is drawn into a shadow map (directional and spot
    // lights use the depth one, point lights the distance one); none: the renderer's.
    std::shared_ptr<Material> customDepthMaterial;
    std::shared_ptr<Material> customDistanceMaterial;

    // Morph target weights, one per target of the geometry's first morph attribute, and target name -> index
    // (a target without a name is known by its index as text). Animation tracks and the renderer read them.
    std::vector<double> morphTargetInfluences;
    std::unordered_map<std::string, int> morphTargetDictionary;
    // Rebuilds both from the geometry, all influences 0 (three's updateMorphTargets).
    void updateMorphTargets();

    // The vertex's position with the morph targets applied (three's getVertexPosition); skinned meshes add the
    // bone transform. (0, 0, 0) for an index out of range.
    virtual Vec3 getVertexPosition(size_t index) const;

private:
    std::shared_ptr<BufferGeometry> mGeometry;
    std::shared_ptr<Material> mMaterial;
    std::vector<std::shared_ptr<Material>> mMaterials;
};

} // namespace korvanix::render
