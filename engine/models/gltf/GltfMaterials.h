#pragma once
// glTF materials as render-scene materials, as three.js r182's GLTFLoader makes them: the metallic-roughness
// model as a standard material, a physical material when the material carries any of KHR_materials_clearcoat,
// _dispersion, _iridescence, _sheen, _transmission, _volume, _ior, _specular, _anisotropy or EXT_materials_bump,
// a basic material for KHR_materials_unlit, KHR_materials_emissive_strength, alpha modes, double-sidedness and
// the default material of primitives without one.
//
// As in three, the material a mesh draws with depends on its geometry too (`MaterialVariant`): vertex colours
// when it has colours, flat shading without normals, and a flipped normal-map y without tangents. Each material
// index and variant is made once per model and shared.

#include "engine/models/gltf/GltfContext.h"

#include <memory>
#include <optional>

namespace korvanix::models::gltf {

struct MaterialVariant {
    bool vertexColors = false;
    bool flatShading = false;
    bool derivativeTangents = false;

    // The variant a geometry asks for (three's assignFinalMaterial).
    static MaterialVariant forGeometry(const render::BufferGeometry& geometry);
};

// The material of a glTF material index (nothing: the default material) in a variant.
std::shared_ptr<render::Material> loadMaterial(GltfContext& context, std::optional<size_t> materialIndex,
                                               const MaterialVariant& variant);

} // namespace korvanix::models::gltf
