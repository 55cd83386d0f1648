/*
 * Builds a scene from three tables supplied by RenderExtras: point lights with colour, intensity,
 * distance, decay and position; a list of material descriptions; and meshes that refer to a
 * material by index and carry a fixed transform. Every mesh shares one box geometry. Materials are
 * built into a vector first, so that the meshes' indices resolve against the same order the table
 * lists them in.
 */
#include "engine/render/scene/RoomEnvironment.h"

#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/shaders/RenderExtras.h"

#include <glm/gtc/type_ptr.hpp>

#include <vector>

namespace korvanix::render {

namespace {

// Table entries store colours and positions as plain arrays of three doubles; this converts them
// for the scene types.
Vec3 vec3Of(const std::array<double, 3>& a) {
    return Vec3(a[0], a[1], a[2]);
}

// Copies only the fields the chosen kind uses: Lambert ignores roughness and metalness, and Basic
// ignores everything but colour and side.
std::shared_ptr<Material> makeMaterial(const RoomMaterial& m) {
    switch (m.kind) {
    case RoomMaterialKind::Standard: {
        auto material = std::make_shared<MeshStandardMaterial>();
        material->color = vec3Of(m.color);
        material->emissive = vec3Of(m.emissive);
        material->emissiveIntensity = m.emissiveIntensity;
        material->roughness = m.roughness;
        material->metalness = m.metalness;
        material->side = m.side;
        return material;
    }
    case RoomMaterialKind::Lambert: {
        auto material = std::make_shared<MeshLambertMaterial>();
        material->color = vec3Of(m.color);
        material->emissive = vec3Of(m.emissive);
        material->emissiveIntensity = m.emissiveIntensity;
        material->side = m.side;
        return material;
    }
    case RoomMaterialKind::Basic: {
        auto material = std::make_shared<MeshBasicMaterial>();
        material->color = vec3Of(m.color);
        material->side = m.side;
        return material;
    }
    }
    // Reached only for a kind outside the three handled cases; the resulting null material is
    // still stored and can be given to a mesh.
    return nullptr;
}

} // namespace

std::shared_ptr<Scene> RoomEnvironment::create() {
    auto scene = std::make_shared<Scene>();
    scene->setName("RoomEnvironment");

    // One geometry object is shared by every mesh rather than copied per mesh.
    auto geometry = std::make_shared<BufferGeometry>(BoxGeometry::create());
    geometry->deleteAttribute("uv");

    for (const RoomLight& l : RenderExtras::roomLights()) {
        auto light = std::make_shared<PointLight>(vec3Of(l.color), l.intensity, l.distance, l.decay);
        light->setPosition(vec3Of(l.position));
        scene->add(light);
    }

    std::vector<std::shared_ptr<Material>> materials;
    // Position in this vector equals position in roomMaterials(), which is what RoomMesh::material
    // indexes.
    for (const RoomMaterial& m : RenderExtras::roomMaterials()) materials.push_back(makeMaterial(m));
    for (const RoomMesh& m : RenderExtras::roomMeshes()) {
        // at() throws std::out_of_range for a material index past the end of the list.
        auto mesh = std::make_shared<Mesh>(geometry, materials.at(m.material));
        Mat4 matrix;
        // value_ptr exposes column-major storage, so the table's numbers are read column by
        // column.
        std::copy(m.matrix.begin(), m.matrix.end(), glm::value_ptr(matrix));
        // Disabling automatic updates keeps the matrix set next from being rebuilt from position,
        // rotation and scale, and the world-matrix flag makes the new local matrix reach the world
        // matrix.
        mesh->setMatrixAutoUpdate(false);
        mesh->setMatrix(matrix);
        mesh->setMatrixWorldNeedsUpdate(true);
        scene->add(mesh);
    }
    return scene;
}

} // namespace korvanix::render
