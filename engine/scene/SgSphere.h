#pragma once
// "Sphere": a sphere, or a slice of one (PhiStart and PhiLength around, ThetaStart and ThetaLength down, in
// degrees).

#include "engine/scene/SgProceduralGeometryItem.h"

namespace korvanix::scene {

class SgSphere : public SgProceduralGeometryItem {
public:
    std::string getType() const override { return "Sphere"; }

protected:
    friend class SgItem;
    using SgProceduralGeometryItem::SgProceduralGeometryItem;
    render::BufferGeometry buildGeometry() const override;

public:
    std::optional<physics::ColliderRecord> selfCollider(const Vec3& scale) const override;
};

} // namespace korvanix::scene
