#pragma once
// "Plane": a Width x Height plane in the xy plane facing +z.

#include "engine/scene/SgProceduralGeometryItem.h"

namespace korvanix::scene {

class SgPlane : public SgProceduralGeometryItem {
public:
    std::string getType() const override { return "Plane"; }

protected:
    friend class SgItem;
    using SgProceduralGeometryItem::SgProceduralGeometryItem;
    render::BufferGeometry buildGeometry() const override;
};

} // namespace korvanix::scene
