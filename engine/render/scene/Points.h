#pragma once
// A node drawn as one point per vertex (three's Points): the geometry's vertices (or its index) as GL points,
// sized by a points material (pixels, scaled with distance when it says so). Shares geometry and material like
// a mesh; wireframes and face culling do not apply. Main thread.

#include "engine/render/scene/Mesh.h"

namespace korvanix::render {

class Points : public Mesh {
public:
    using Mesh::Mesh;
    bool isPoints() const override { return true; }
};

} // namespace korvanix::render
