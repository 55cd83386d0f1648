#pragma once
// The root of every scene graph ("Scene"): its container is the item's 3D scene itself, and it is never built from
// the block-type table.

#include "engine/scene/SgItem.h"

namespace korvanix::scene {

class SgRoot : public SgItem {
public:
    std::string getType() const override { return "Scene"; }
    Promise<void> create() override { return Promise<void>::resolved(); }
    // True, except in the editor with a project as the active item: then the project's scene entry decides (Load
    // and Active both true; true when the project has no entry for this scene).
    bool isActive() const override;
    std::vector<ItemChild> enumerateItemChildren() const override;

protected:
    friend class SgItem;
    explicit SgRoot(const SgItemInit& init);
};

} // namespace korvanix::scene
