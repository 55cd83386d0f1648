#pragma once
// The render object of a procedural geometry object: a node that draws one geometry with one material. Until the
// scene's objects can link Material items, the material is the engine's default surface: white, double-sided,
// shadows from back faces, the renderer's UV test texture as colour map, vertex colours when the geometry has them.

#include "engine/render/RenderConstants.h"
#include "engine/render/scene/Box3.h"
#include "engine/render/scene/BufferGeometry.h"
#include "engine/render/scene/Node.h"

#include <memory>

namespace korvanix::scene {

struct DefaultSurface {
    render::Vec3 color = render::Vec3(1.0);
    render::Side side = render::Side::Double;
    render::Side shadowSide = render::Side::Back;
    bool uvTestMap = true;
    bool vertexColors = false;
    bool operator==(const DefaultSurface&) const = default;
};

class PrimitiveMesh : public render::Node {
public:
    explicit PrimitiveMesh(std::shared_ptr<render::BufferGeometry> geometry, DefaultSurface surface = {})
        : mGeometry(std::move(geometry)), mSurface(surface) {}

    const std::shared_ptr<render::BufferGeometry>& geometry() const { return mGeometry; }
    const DefaultSurface& surface() const { return mSurface; }

    // The geometry's bounds through the current world matrix.
    render::Box3 worldBoundingBox() const {
        render::Box3 box = mGeometry ? mGeometry->boundingBox() : render::Box3();
        box.applyMatrix4(matrixWorld());
        return box;
    }

private:
    std::shared_ptr<render::BufferGeometry> mGeometry;
    DefaultSurface mSurface;
};

} // namespace korvanix::scene
