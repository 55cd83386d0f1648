#pragma once
// The runtime form of Mesh items (`getType` "Mesh"): the item's model file loaded once into a node tree (on the
// decoders' worker pool), shown with an optional material override, summarised for the editor, and placed in
// scenes by mesh objects (SgMesh), each showing a clone of `mesh()`.
//
// Loading: the file's MIME type picks the loader (ModelLoaders.h). With a linked Material item ("Material") its
// material replaces every node's own; without one, mesh nodes lacking a material get a fallback standard
// material. Either way the shown tree is a clone of the loaded tree that remembers each node's own material, so
// replacing or removing the override restores them. Without any material the loaded tree itself is shown.
//
// Bad input (an unknown format, a malformed or truncated file) logs one error naming the item and settles it in
// state Error with no model; parts a model can do without (a KTX2 texture) are logged and the model loads.
//
// Main thread only.

#include "engine/content/Item.h"
#include "engine/models/ModelLoaders.h"
#include "engine/render/scene/Box3.h"
#include "engine/scene/ModelSource.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvanix::models {

class MeshItem : public Item, public scene::ModelSource {
public:
    MeshItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~MeshItem() override;

    std::string getType() const override { return mAsPoints ? "Points" : "Mesh"; }
    Promise<void> create(const Value& options) override;
    Promise<void> load(const Value& options) override;
    void destroy() override;
    void updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    bool isReadyForUse() const override { return mMesh && !mMesh->children().empty(); }
    Value getItemInfo() const override { return mMeshInfo; }
    // 4 bytes per element of the position, normal, color, uv and uv2 arrays of every geometry shown; 0 before
    // loading.
    double getGpuMemUsage(std::optional<size_t> level = {}) const override;
    std::vector<ItemChild> enumerateChildren() const override;

    // --- ModelSource ---
    std::shared_ptr<render::Node> modelObject() const override { return mMesh; }
    std::optional<render::Vec3> centerPivot() const override { return mCenterPivot; }
    std::vector<std::shared_ptr<render::AnimationClip>> animations() const override {
        return mLoadedContainer ? mLoadedContainer->animations : std::vector<std::shared_ptr<render::AnimationClip>>{};
    }

    // The root of the model as shown (`mesh`: a group holding the loaded tree, or a clone of it carrying the
    // material override), and the tree as loaded.
    const std::shared_ptr<render::Node>& mesh() const { return mMesh; }
    const std::shared_ptr<render::Node>& shownModel() const { return mShown; }
    const std::shared_ptr<render::Node>& loadedMesh() const { return mLoadedMesh; }
    // The whole loader result of a glTF file (null for other formats); skins and clips are built from it.
    const std::shared_ptr<gltf::GltfModel>& loadedContainer() const { return mLoadedContainer; }
    // The override's material: the linked Material item's, or the fallback; null without either.
    const std::shared_ptr<render::Material>& material() const { return mMaterial; }
    bool materialIsFallback() const { return mMaterialIsFallback; }
    const std::shared_ptr<Item>& materialItem() const { return mMaterialItem; }

    // The box of the shown tree in world space when it has children; otherwise from the property "boundingBox"
    // ("minX;minY;minZ;maxX;maxY;maxZ", transformed by the shown root's world matrix when there is one; a value
    // without six parts logs "Bounding box info broken: <value>"); nothing without either.
    std::optional<render::Box3> getBoundingBox();

    // Replaces the material override with a loaded Material item's, or with a new fallback when null; emits
    // "item:objectUpdated".
    void reloadMaterial(const std::shared_ptr<Item>& materialItem);
    // Emits "item:offsetPivot" with the vector (mesh objects in origin mode "Pivot" then keep the model in place).
    void offsetPivotPosition(const render::Vec3& offset);

    // The model summary (`meshInfo`) of a tree: meshes, materials and textures, each listed once.
    static Value summarize(render::Node& root, const std::string& mimeType);

protected:
    // The model shown as a point cloud (Points items).
    struct AsPoints {};
    MeshItem(AsPoints, PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode);

private:
    Promise<void> loadLinkedMaterial();
    void followMaterialItem(const std::shared_ptr<Item>& item);
    void releaseMaterial();
    std::shared_ptr<render::Material> materialOfItem(const std::shared_ptr<Item>& item) const;
    // Makes the shown tree from the loaded one with the current material (step 7 of loading).
    void showModel();
    void applyMaterial();
    void restoreMaterials();
    void fail(const std::string& reason);

    std::shared_ptr<render::Node> mMesh;       // the root made by create(); holds the shown tree
    std::shared_ptr<render::Node> mShown;      // the loaded tree, or its clone carrying the override
    std::shared_ptr<render::Node> mLoadedMesh;
    std::shared_ptr<gltf::GltfModel> mLoadedContainer;
    std::optional<render::Vec3> mCenterPivot;
    Value mMeshInfo;
    std::shared_ptr<render::Material> mMaterial;
    std::shared_ptr<Item> mMaterialItem;
    bool mMaterialIsFallback = false;
    // The material each node of the shown tree had before the override.
    std::map<render::Node*, std::shared_ptr<render::Material>> mOriginalMaterials;
    uint64_t mGeneration = 0;
    const bool mAsPoints = false;
};

// The runtime form of Points items (`getType` "Points"): the Mesh item's file shown as a point cloud. The shown
// tree is always a copy of the loaded one in which every mesh is a points node (geometry shared); a linked
// Material item's material goes on every point, and without one the points keep the model's materials.
// Replacing the material with none puts a points material on them (vertex colours, size attenuation, size 0.01).
class PointsItem : public MeshItem {
public:
    PointsItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {})
        : MeshItem(AsPoints{}, std::move(item), engine, lodMode) {}
};

} // namespace korvanix::models
