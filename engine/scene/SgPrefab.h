#pragma once
// "Prefab": shows a private copy of a Scene or Prefab item (field "Prefab") inside its container. The copy's 3D
// scene becomes this object's render object, and the copy's graph root is linked to this object as its parent, so
// parent chains and lookups pass through the placement. Each placement has its own objects.

#include "engine/scene/SgItem.h"

namespace korvanix::scene {

class PrefabItem;

class SgPrefab : public SgItem {
public:
    std::string getType() const override { return "Prefab"; }
    Promise<void> create() override;
    bool updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    void destroy(bool withChildren, bool recreating) override;
    // The hosted graph's root's children, then the prefab's own children.
    std::vector<std::shared_ptr<SgItem>> getChildren() const override;
    std::shared_ptr<SgItem> getHostedRoot() const override;
    std::shared_ptr<Item> getItem() const override;
    std::vector<ItemChild> enumerateItemChildren() const override;
    // The hosted graph's root (null until loaded).
    std::shared_ptr<SgItem> getRootNode() const { return getHostedRoot(); }

protected:
    friend class SgItem;
    using SgItem::SgItem;

private:
    Promise<void> build();
    void adoptLoadedScene();
    void releaseLoaded();

    std::shared_ptr<PrefabItem> mLoaded;
    ListenerHandle mObjectUpdated;
};

} // namespace korvanix::scene
