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
};

} // namespace korvanix::scene
