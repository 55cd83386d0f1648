#pragma once
// "Torus": a torus in the xy plane: Radius to the tube's middle, Tube thickness, swept over Arc degrees.

#include "engine/scene/SgProceduralGeometryItem.h"

namespace korvanix::scene {

class SgTorus : public SgProceduralGeometryItem {
public:
    std::string getType() const override { return "Torus"; }

protected:
    friend class SgItem;
    using SgProceduralGeometryItem::SgProceduralGeometryItem;
    render::BufferGeometry buildGeometry() const override;
};

} // namespace korvanix::scene
