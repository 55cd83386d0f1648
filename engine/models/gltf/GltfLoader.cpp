/*
 * Reads the container into a GltfDocument, warns about required extensions outside the known list,
 * then builds every scene through one GltfNodeBuilder, so nodes and meshes are shared across
 * scenes. Skins are bound and animation clips read only after all scenes exist, because both work
 * on the builder's node objects. Errors and warnings gathered in the context during all steps are
 * moved into the returned model, which also keeps the document alive.
 */
#include "engine/models/gltf/GltfLoader.h"

#include "engine/models/gltf/GltfAnimations.h"
#include "engine/models/gltf/GltfContext.h"
#include "engine/models/gltf/GltfSkins.h"

#include <array>

namespace korvanix::models::gltf {

namespace {

// Extensions this loader reads (or, for cameras' and lights' files, knowingly leaves aside).
constexpr std::array<std::string_view, 24> kKnownExtensions = {
    "KHR_binary_glTF", "KHR_draco_mesh_compression", "KHR_materials_clearcoat", "KHR_materials_dispersion",
    "KHR_materials_ior", "KHR_materials_sheen", "KHR_materials_specular", "KHR_materials_transmission",
    "KHR_materials_iridescence", "KHR_materials_anisotropy", "KHR_materials_unlit", "KHR_materials_volume",
    "KHR_texture_basisu", "KHR_texture_transform", "KHR_mesh_quantization", "KHR_materials_emissive_strength",
    "EXT_materials_bump", "EXT_texture_webp", "EXT_texture_avif", "EXT_meshopt_compression",
    "EXT_mesh_gpu_instancing", "KHR_lights_punctual", "KHR_materials_variants", "KHR_animation_pointer"};

} // namespace

GltfModel loadGltf(const Blob& file, const GltfLoadOptions& options) {
    auto document = std::make_shared<GltfDocument>(GltfDocument::read(file, options.resolver));
    GltfContext context(*document);
    const Value& required = document->json().get("extensionsRequired");
    if (required.isArray()) {
        for (const Value& name : required.asArray()) {
            if (!name.isString()) continue;
            bool known = false;
            for (std::string_view k : kKnownExtensions) known = known || k == name.asString();
            // A required extension missing from the list only adds a warning; loading goes on.
            if (!known) context.warnOnce("Unknown extension \"" + name.asString() + "\".");
        }
    }
    GltfNodeBuilder builder(context);
    GltfModel model;
    for (size_t i = 0; i < document->count("scenes"); ++i) model.scenes.push_back(builder.loadScene(i));
    // A missing or non-index "scene" counts as 0. An index past the loaded scenes, including any
    // index in a file with no scenes, gets an empty group as the default scene.
    const size_t sceneIndex = asIndex(document->json().get("scene")).value_or(0);
    if (sceneIndex < model.scenes.size()) {
        model.scene = model.scenes[sceneIndex];
    } else {
        model.scene = std::make_shared<render::Group>();
    }
    bindSkins(context, builder.objects());
    model.animations = loadAnimations(context, builder.objects());
    model.objects = builder.objects();
    model.errors = std::move(context.errors);
    model.warnings = std::move(context.warnings);
    model.document = std::move(document);
    return model;
}

} // namespace korvanix::models::gltf
