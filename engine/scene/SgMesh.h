#pragma once
// "Mesh": places the model of a Mesh item in the scene. Each object shows its own clone of the item's shown
// tree (sharing geometry and materials with the item) inside a chain of nodes:
//
//   container (the block's Transform) -> transformable ("Transformable: <item>", the item's DefaultTransform;
//   the object's render object) -> pivot ("Pivot: <item>", at the origin offset) -> clone ("Cloned: <item>")
//
// The origin offset follows OriginMode: "Pivot" the item's Pivot field, "Center" the item's centre offset (the
// model's bounding-box centre lands on the object's origin), "Custom" the object's CustomPivot. The clone is
// rebuilt when the item's model or material changes and when OriginMode or CustomPivot change; DefaultTransform
// and Pivot changes of the item are applied in place. CastShadow, ReceiveShadow and Layers apply to the clone as
// to every object's render object.
//
// Animation clips (one mixer per object) are set up after each rebuild in setUpAnimations(). Main thread only.

#include "engine/scene/MeshAnimations.h"
#include "engine/scene/ModelSource.h"
#include "engine/scene/SgItem.h"

#include <memory>
#include <optional>

namespace korvanix::scene {

class SgMesh : public SgItem {
public:
    std::string getType() const override { return "Mesh"; }
    Promise<void> create() override;
    bool updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    void destroy(bool withChildren, bool recreating) override;
    std::shared_ptr<Item> getItem() const override { return mMeshItem; }
    std::vector<ItemChild> enumerateItemChildren() const override;
    render::Box3 ownBoundingBox() const override;
    bool isAnimated() const override { return mAnimations && mAnimations->isAnimated(); }
    // Advances the object's mixer and blends by the player's frame time in seconds (nothing when <= 0).
    void animate(double seconds) override;
    // Rewinds every clip to its first frame as the player stops.
    void stop() override;
    // The animation controls (null before the first model with a main loop to time blends by).
    MeshAnimations* animations() const { return mAnimations.get(); }

    // The clone of the item's model (null before the model has loaded).
    const std::shared_ptr<render::Node>& clonedMesh() const { return mClonedMesh; }
    const std::shared_ptr<render::Node>& getTransformable() const { return mTransformable; }
    const std::shared_ptr<render::Node>& pivotNode() const { return mPivot; }
    // The offset the current OriginMode uses; nothing when it has none (warns "Unknown origin mode: <mode>").
    std::optional<render::Vec3> getPivot() const;
    // Writes the mesh item's Pivot field in "Pivot" mode, CustomPivot in "Custom" mode, nothing in "Center" mode.
    void setPivotPosition(const render::Vec3& position);
    Vec3 getTransformableWorldPosition() const;

protected:
    friend class SgItem;
    using SgItem::SgItem;

private:
    Promise<void> build();
    void releaseMeshItem();
    // Takes the old node chain out and builds it again from the item's current model.
    void rebuildClone();
    void applyPivot();
    void applyDefaultTransform();
    // The item's model moved its pivot by `offset`: move the object so the model stays where it was.
    void offsetPivot(const render::Vec3& offset);
    // Mixer and actions for the item's clips after each rebuild (none yet: the place where clips are bound).
    void setUpAnimations();

    std::shared_ptr<Item> mMeshItem;
    std::shared_ptr<render::Node> mTransformable;
    std::shared_ptr<render::Node> mPivot;
    std::shared_ptr<render::Node> mClonedMesh;
    std::string mItemFieldListener;
    std::unique_ptr<MeshAnimations> mAnimations;
    bool mWritingAnimations = false; // the Animations field is being rewritten from the actions
};

} // namespace korvanix::scene
