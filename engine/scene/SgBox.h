#pragma once
// "Box": a box of Size (x, y, z) with Segments (x, y, z) per side.

#include "engine/scene/SgProceduralGeometryItem.h"

namespace korvanix::scene {

class SgBox : public SgProceduralGeometryItem {
public:
    std::string getType() const override { return "Box"; }

protected:
    friend class SgItem;
    using SgProceduralGeometryItem::SgProceduralGeometryItem;
    render::BufferGeometry buildGeometry() const override;

public:
    std::optional<physics::ColliderRecord> selfCollider(const Vec3& scale) const override;
};

} // namespace korvanix::scene
