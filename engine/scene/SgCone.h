#pragma once
// "Cone": a cone along y with its tip up (Radius at the base), optionally open-ended or a sector (degrees).

#include "engine/scene/SgProceduralGeometryItem.h"

namespace korvanix::scene {

class SgCone : public SgProceduralGeometryItem {
public:
    std::string getType() const override { return "Cone"; }

protected:
    friend class SgItem;
    using SgProceduralGeometryItem::SgProceduralGeometryItem;
    render::BufferGeometry buildGeometry() const override;

public:
    std::optional<physics::ColliderRecord> selfCollider(const Vec3& scale) const override;
};

} // namespace korvanix::scene
