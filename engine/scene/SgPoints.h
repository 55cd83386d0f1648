#pragma once
// "Points": the model of a Mesh item shown as a point cloud. The linked item is loaded as a Points item (the
// same file, every mesh a points node) and the object shows its own copy of that tree as its render object,
// sharing geometry and materials with the item; the copy is made again whenever the item announces a new model
// or material. Transform, Layers, CastShadow and ReceiveShadow apply as for every object. Main thread only.

#include "engine/scene/SgItem.h"

#include <memory>

namespace korvanix::scene {

class SgPoints : public SgItem {
public:
    std::string getType() const override { return "Points"; }
    Promise<void> create() override;
    bool updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    void destroy(bool withChildren, bool recreating) override;
    std::shared_ptr<Item> getItem() const override { return mPointsItem; }
    std::vector<ItemChild> enumerateItemChildren() const override;
    render::Box3 ownBoundingBox() const override;

    // The object's copy of the item's point cloud (null before the model has loaded).
    const std::shared_ptr<render::Node>& points() const { return mPoints; }

protected:
    friend class SgItem;
    using SgItem::SgItem;

private:
    Promise<void> build();
    void release();
    // Takes the old copy out and shows a new one of the item's current model.
    void rebuild();

    std::shared_ptr<Item> mPointsItem;
    std::shared_ptr<render::Node> mPoints;
};

} // namespace korvanix::scene
