#pragma once
// A node drawn as triangles (three's Mesh): a shared geometry and either one material or one material per
// geometry group (multi-material). Nodes, geometries and materials may be shared between meshes. Main thread.

#include "engine/render/scene/BufferGeometry.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Node.h"

#include <memory>
#include <vector>

namespace korvanix::render {

class Mesh : public Node {
public:
    Mesh() = default;
    Mesh(std::shared_ptr<BufferGeometry> geometry, std::shared_ptr<Material> material)
        : mGeometry(std::move(geometry)), mMaterial(std::move(material)) {}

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

private:
    std::shared_ptr<BufferGeometry> mGeometry;
    std::shared_ptr<Material> mMaterial;
    std::vector<std::shared_ptr<Material>> mMaterials;
};

} // namespace korvanix::render
