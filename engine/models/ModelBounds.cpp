/*
 * Computes the world-space box of all mesh geometry under a root, and smooth vertex normals for
 * one geometry from its triangles. worldBoxOf unions each mesh's local geometry box after moving
 * it by that node's world matrix. computeVertexNormals sums face normals into their vertices, then
 * normalises each sum.
 */
#include "engine/models/ModelBounds.h"

#include "engine/render/scene/Mesh.h"

#include <cmath>

namespace korvanix::models {

render::Box3 worldBoxOf(render::Node& root) {
    // Refreshes the world matrices of the root and all its descendants, so that matrixWorld is
    // current before any box is transformed.
    root.updateWorldMatrix(true, true);
    render::Box3 box;
    root.traverse([&](render::Node& node) {
        if (!node.isMesh()) return;
        const auto& geometry = static_cast<render::Mesh&>(node).geometry();
        // A mesh without geometry or positions, or with an empty local box, adds nothing, so a
        // root with no such mesh yields the default empty box.
        if (!geometry || !geometry->attribute("position")) return;
        render::Box3 local = geometry->boundingBox();
        if (local.isEmpty()) return;
        local.applyMatrix4(node.matrixWorld());
        box.unionWith(local);
    });
    return box;
}

void computeVertexNormals(render::BufferGeometry& geometry) {
    const render::BufferAttribute* position = geometry.attribute("position");
    if (!position || position->itemSize != 3) return;
    const std::vector<float>& p = position->array;
    const size_t vertices = position->count();
    std::vector<float> normals(vertices * 3, 0.0f);
    auto faceNormal = [&](size_t a, size_t b, size_t c) {
        const render::Vec3 va(p[a * 3], p[a * 3 + 1], p[a * 3 + 2]);
        const render::Vec3 vb(p[b * 3], p[b * 3 + 1], p[b * 3 + 2]);
        const render::Vec3 vc(p[c * 3], p[c * 3 + 1], p[c * 3 + 2]);
        // The cross product is left unnormalised, so its length is twice the triangle's area and
        // each face weighs into a shared vertex in proportion to its area.
        return glm::cross(vc - vb, va - vb);
    };
    auto add = [&](size_t v, const render::Vec3& n) {
        normals[v * 3] += float(n.x);
        normals[v * 3 + 1] += float(n.y);
        normals[v * 3 + 2] += float(n.z);
    };
    if (const auto& index = geometry.index()) {
        for (size_t i = 0; i + 2 < index->size(); i += 3) {
            const size_t a = (*index)[i], b = (*index)[i + 1], c = (*index)[i + 2];
            // A triangle that names a vertex past the position count is skipped.
            if (a >= vertices || b >= vertices || c >= vertices) continue;
            const render::Vec3 n = faceNormal(a, b, c);
            add(a, n), add(b, n), add(c, n);
        }
    } else {
        // Without an index, consecutive vertex triples form the triangles, and a trailing one or
        // two vertices get no face and keep a zero normal.
        for (size_t v = 0; v + 2 < vertices; v += 3) {
            const render::Vec3 n = faceNormal(v, v + 1, v + 2);
            add(v, n), add(v + 1, n), add(v + 2, n);
        }
    }
    for (size_t v = 0; v < vertices; ++v) {
        const double length = std::sqrt(double(normals[v * 3]) * normals[v * 3] +
                                        double(normals[v * 3 + 1]) * normals[v * 3 + 1] +
                                        double(normals[v * 3 + 2]) * normals[v * 3 + 2]);
        // A vertex in no triangle, or only in degenerate ones, keeps (0,0,0) and is never divided
        // by zero.
        if (length > 0) {
            for (int c = 0; c < 3; ++c) normals[v * 3 + size_t(c)] = float(normals[v * 3 + size_t(c)] / length);
        }
    }
    geometry.setAttribute("normal", render::BufferAttribute{std::move(normals), 3});
}

} // namespace korvanix::models
