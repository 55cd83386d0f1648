/*
 * Intersects a raycaster's ray with a mesh's triangles and appends an Intersection for each
 * triangle hit within near..far. raycastMesh first rejects the mesh using its world bounding
 * sphere, then moves the ray into the mesh's local space and tests the local bounding box. It then
 * walks the draw range, per geometry group for multi-material meshes, through checkRange.
 * checkTriangle reads the three positions, posed through getVertexPosition when the mesh is
 * skinned or morphed, and intersects the ray with them, culling by material side. It then fills
 * the world point, distance, barycentric weights, interpolated uv, uv1 and normal, and the face.
 */
#include "engine/render/scene/MeshRaycast.h"

#include "engine/render/scene/SkinnedMesh.h"

#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/Raycaster.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace korvanix::render {

namespace {

// The attribute's first `components` values of vertex i; false when the vertex lies outside the attribute.
template <typename V>
bool readVertex(const BufferAttribute& attribute, uint32_t i, V& out) {
    const int components = V::length();
    if (attribute.itemSize < components) return false;
    const size_t base = size_t(i) * size_t(attribute.itemSize);
    // Both the vertex count and the raw array length are checked, so a short array makes the read
    // fail instead of going out of bounds.
    if (i >= attribute.count() || base + components > attribute.array.size()) return false;
    for (int k = 0; k < components; ++k) out[k] = attribute.array[base + k];
    return true;
}

// Triangle.getBarycoord; (0, 0, 0) for a degenerate triangle.
Vec3 barycoord(const Vec3& point, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 v0 = c - a;
    const Vec3 v1 = b - a;
    const Vec3 v2 = point - a;
    const double dot00 = glm::dot(v0, v0);
    const double dot01 = glm::dot(v0, v1);
    const double dot02 = glm::dot(v0, v2);
    const double dot11 = glm::dot(v1, v1);
    const double dot12 = glm::dot(v1, v2);
    // denom is the squared area of the parallelogram on the two edges, so it is zero exactly when
    // the triangle is collinear or collapsed.
    const double denom = dot00 * dot11 - dot01 * dot01;
    if (denom == 0) return Vec3(0.0);
    const double invDenom = 1 / denom;
    const double u = (dot11 * dot02 - dot01 * dot12) * invDenom;
    const double v = (dot00 * dot12 - dot01 * dot02) * invDenom;
    // u weights c and v weights b, so the result is ordered (a, b, c): for a point at b, u = 0 and
    // v = 1, giving (0, 1, 0).
    return Vec3(1 - u - v, v, u);
}

// Triangle.getNormal: the unit normal of the winding a, b, c; zero for a degenerate triangle.
Vec3 triangleNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
    Vec3 n = glm::cross(c - b, a - b);
    const double lengthSq = glm::dot(n, n);
    // Normalising only for a positive length avoids dividing by zero for a triangle with no area.
    if (lengthSq > 0) return n * (1 / std::sqrt(lengthSq));
    return Vec3(0.0);
}

template <typename V>
std::optional<V> interpolate(const BufferAttribute* attribute, uint32_t a, uint32_t b, uint32_t c,
                             const Vec3& bary) {
    // A missing attribute gives no value at all, e.g. hit.uv stays empty for a geometry without
    // uv, rather than zeros.
    if (!attribute) return std::nullopt;
    V va(0.0), vb(0.0), vc(0.0);
    // Missing components read as zero, as three's fromBufferAttribute does for short attributes.
    readVertex(*attribute, a, va);
    readVertex(*attribute, b, vb);
    readVertex(*attribute, c, vc);
    V result(0.0);
    result += va * bary.x;
    result += vb * bary.y;
    result += vc * bary.z;
    return result;
}

// Per-mesh state shared by every triangle test of one raycastMesh call; it holds references to
// that call's locals and must not outlive it.
struct MeshContext {
    const Mesh& mesh;
    const Raycaster& raycaster;
    const Ray& localRay;
    const BufferAttribute& position;
    const BufferAttribute* uv;
    const BufferAttribute* uv1;
    const BufferAttribute* normal;
    bool deformed; // skinned or morphed: vertices are read as drawn (Mesh::getVertexPosition)
};

// Undeformed meshes read the raw attribute; deformed ones still check the index against the
// position count before asking the mesh for the posed position.
bool readPosition(const MeshContext& m, uint32_t index, Vec3& out) {
    if (!m.deformed) return readVertex(m.position, index, out);
    if (index >= m.position.count()) return false;
    out = m.mesh.getVertexPosition(index);
    return true;
}

std::optional<Intersection> checkTriangle(const MeshContext& m, const Material& material, uint32_t a, uint32_t b,
                                          uint32_t c) {
    Vec3 pA, pB, pC;
    if (!readPosition(m, a, pA) || !readPosition(m, b, pB) || !readPosition(m, c, pC)) {
        return std::nullopt;
    }
    std::optional<Vec3> local;
    // Back-sided materials test the reversed winding with culling, so only faces seen from behind
    // are hit; double-sided materials pass false and are hit from either side.
    if (material.side == Side::Back) {
        local = m.localRay.intersectTriangle(pC, pB, pA, true);
    } else {
        local = m.localRay.intersectTriangle(pA, pB, pC, material.side == Side::Front);
    }
    if (!local) return std::nullopt;

    // The hit is found in local space, but distance and the near/far test use world space, so
    // scaling of the mesh does not distort them.
    const Vec3 world = applyMatrix4(*local, m.mesh.matrixWorld());
    const double distance = glm::distance(m.raycaster.ray.origin, world);
    if (distance < m.raycaster.nearDistance || distance > m.raycaster.farDistance) return std::nullopt;

    Intersection hit;
    hit.distance = distance;
    hit.point = world;
    // Weights come from the local hit and local vertex positions, in the order a, b, c that the
    // attribute reads below use.
    hit.barycoord = barycoord(*local, pA, pB, pC);
    hit.uv = interpolate<glm::dvec2>(m.uv, a, b, c, hit.barycoord);
    hit.uv1 = interpolate<glm::dvec2>(m.uv1, a, b, c, hit.barycoord);
    hit.normal = interpolate<Vec3>(m.normal, a, b, c, hit.barycoord);
    // The interpolated normal, still in local space, is flipped when it points along the ray, so
    // it always faces the ray's origin.
    if (hit.normal && glm::dot(*hit.normal, m.localRay.direction) > 0) *hit.normal *= -1.0;
    // The face normal is the unflipped geometric one; materialIndex 0 is replaced for group draws
    // in checkRange.
    hit.face = IntersectionFace{a, b, c, triangleNormal(pA, pB, pC), 0};
    // object is empty when the mesh is not owned by a shared_ptr, since weak_from_this then yields
    // an empty pointer.
    hit.object = std::const_pointer_cast<Node>(m.mesh.weak_from_this().lock());
    return hit;
}

// Triangles [start, end) of the index (or of the vertices, without one), three at a time.
void checkRange(const MeshContext& m, const Material& material, const std::vector<uint32_t>* index, int64_t start,
                int64_t end, std::optional<int> groupMaterialIndex, std::vector<Intersection>& intersects) {
    for (int64_t i = start; i < end; i += 3) {
        if (i < 0) continue; // a negative group start reads nothing in three either
        uint32_t a, b, c;
        if (index) {
            // A trailing partial triangle reads past the index in three and hits nothing.
            if (i + 2 >= int64_t(index->size())) break;
            a = (*index)[size_t(i)];
            b = (*index)[size_t(i + 1)];
            c = (*index)[size_t(i + 2)];
        } else {
            // Without an index, consecutive vertices form each triangle; vertices past the
            // attribute make readPosition fail and the triangle is skipped.
            a = uint32_t(i);
            b = uint32_t(i + 1);
            c = uint32_t(i + 2);
        }
        std::optional<Intersection> hit = checkTriangle(m, material, a, b, c);
        if (!hit) continue;
        // faceIndex counts triangles from the start of the index, not of the range: i = 9 gives
        // face 3.
        hit->faceIndex = int(i / 3);
        if (groupMaterialIndex) hit->face.materialIndex = *groupMaterialIndex;
        intersects.push_back(std::move(*hit));
    }
}

} // namespace

void raycastMesh(const Mesh& mesh, const Raycaster& raycaster, std::vector<Intersection>& intersects) {
    const BufferGeometry* geometry = mesh.geometry().get();
    // A mesh with no geometry, or with neither a single material nor per-group materials, cannot
    // be hit.
    if (!geometry || (!mesh.material() && !mesh.isMultiMaterial())) return;
    const BufferAttribute* position = geometry->attribute("position");
    if (!position || position->itemSize < 3) return;

    // Cheap rejection first: the world bounding sphere, and whether it starts within far - near of the ray's
    // near point.
    // A skinned mesh is tested against the bounds of its pose (three's SkinnedMesh.raycast).
    Sphere sphere = cullingSphere(const_cast<Mesh&>(mesh));
    // The sphere is computed in local space and moved to world space; the ray is moved to its near
    // point so that hits closer than near are not considered.
    sphere.applyMatrix4(mesh.matrixWorld());
    Ray nearRay = raycaster.ray;
    nearRay.recast(raycaster.nearDistance);
    // If the near point lies inside the sphere, the span test is skipped; otherwise the sphere's
    // entry point must be within far - near of it: near 1, far 10, entry 12 away is rejected.
    if (!sphere.containsPoint(nearRay.origin)) {
        const std::optional<Vec3> sphereHit = nearRay.intersectSphere(sphere);
        if (!sphereHit) return;
        const Vec3 d = *sphereHit - nearRay.origin;
        const double span = raycaster.farDistance - raycaster.nearDistance;
        if (glm::dot(d, d) > span * span) return;
    }

    Ray localRay = raycaster.ray;
    // In the mesh's own space, vertices can be read as stored instead of transforming each one
    // into world space.
    localRay.applyMatrix4(invertMatrix(mesh.matrixWorld()));
    // A skinned mesh without a pose box skips the box test rather than using the geometry's box.
    if (mesh.isSkinnedMesh()) {
        const auto& box = static_cast<const SkinnedMesh&>(mesh).boundingBox();
        if (box && !localRay.intersectsBox(*box)) return;
    } else if (!localRay.intersectsBox(geometry->boundingBox())) {
        return;
    }

    bool morphed = false;
    // The mesh counts as morphed only if some weight is non-zero; with all weights zero, the raw
    // positions are read.
    for (const double influence : mesh.morphTargetInfluences) morphed = morphed || influence != 0;
    const MeshContext m{mesh,
                        raycaster,
                        localRay,
                        *position,
                        geometry->attribute("uv"),
                        geometry->attribute("uv1"),
                        geometry->attribute("normal"),
                        mesh.isSkinnedMesh() || (morphed && geometry->morphAttribute("position") != nullptr)};
    const std::vector<uint32_t>* index = geometry->index() ? &*geometry->index() : nullptr;
    // count is in index entries when indexed, else in vertices, the same units the loop in
    // checkRange steps through.
    const int64_t count = index ? int64_t(index->size()) : int64_t(position->count());
    const int64_t drawStart = geometry->drawStart;
    const int64_t drawEnd = drawStart + int64_t(geometry->drawCount); // 64-bit: the default count is INT_MAX

    if (mesh.isMultiMaterial()) {
        const auto& materials = mesh.materials();
        for (const GeometryGroup& group : geometry->groups()) {
            // A group whose materialIndex has no entry, or whose entry is null, is skipped rather
            // than tested with another material.
            if (group.materialIndex < 0 || size_t(group.materialIndex) >= materials.size()) continue;
            const Material* material = materials[size_t(group.materialIndex)].get();
            if (!material) continue;
            const int64_t start = std::max<int64_t>(group.start, drawStart);
            // Each group is clipped to the draw range and to count: a group over 0..30 with draw
            // range 6..24 tests entries 6..24.
            const int64_t end = std::min(count, std::min(int64_t(group.start) + group.count, drawEnd));
            checkRange(m, *material, index, start, end, group.materialIndex, intersects);
        }
    } else {
        // Only this path clamps a negative draw start to 0; group starts rely on checkRange
        // skipping negative positions.
        const int64_t start = std::max<int64_t>(0, drawStart);
        const int64_t end = std::min(count, drawEnd);
        checkRange(m, *mesh.material(), index, start, end, std::nullopt, intersects);
    }
}

} // namespace korvanix::render
