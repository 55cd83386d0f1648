#pragma once
// "Cylinder": a cylinder along y with RadiusTop and RadiusBottom, optionally open-ended or a sector
// (degrees).

#include "engine/scene/SgProceduralGeometryItem.h"

namespace korvanix::scene {

class SgCylinder : public SgProceduralGeometryItem {
public:
    std::string getType() const override { return "Cylinder"; }

protected:
    friend class SgItem;
    using SgProceduralGeometryItem::SgProceduralGeometryItem;
    render::BufferGeometry buildGeometry() const override;

public:
    std::optional<physics::ColliderRecord> selfCollider(const Vec3& scale) const override;
};

} // namespace korvanix::scene
