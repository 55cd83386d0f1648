#pragma once
// "Ring": a flat ring (or sector, degrees) between InnerRadius and OuterRadius in the xy plane.

#include "engine/scene/SgProceduralGeometryItem.h"

namespace korvanix::scene {

class SgRing : public SgProceduralGeometryItem {
public:
    std::string getType() const override { return "Ring"; }

protected:
    friend class SgItem;
    using SgProceduralGeometryItem::SgProceduralGeometryItem;
    render::BufferGeometry buildGeometry() const override;
};

} // namespace korvanix::scene
