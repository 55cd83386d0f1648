/*
 * Reads glTF morph targets into a geometry's morph attributes, and sets a mesh's initial weights
 * and target names. updateMorphTargets expects a mesh whose geometry already has morph attributes.
 * It first lets the mesh size its influences from them, then applies the glTF mesh's weights and
 * names on top.
 */
#include "engine/models/gltf/GltfMorphTargets.h"

#include "engine/models/gltf/GltfAccessors.h"

#include <fmt/format.h>

namespace korvanix::models::gltf {

void addMorphTargets(GltfContext& context, const Value& primitive, render::BufferGeometry& geometry) {
    const Value& targets = primitive.get("targets");
    if (!targets.isArray() || targets.size() == 0) return;
    const render::BufferAttribute* position = geometry.attribute("position");
    // With no position attribute the vertex count is 0, so the item-count check below accepts any
    // target.
    const size_t vertices = position != nullptr ? position->count() : 0;
    struct Semantic {
        const char* gltf;
        const char* three;
    };
    const Semantic semantics[] = {{"POSITION", "position"}, {"NORMAL", "normal"}, {"COLOR_0", "color"}};
    for (const Semantic& semantic : semantics) {
        bool any = false;
        for (const Value& target : targets.asArray()) any = any || !target.get(semantic.gltf).isUndefined();
        if (!any) continue;
        std::vector<render::BufferAttribute> attributes;
        for (size_t i = 0; i < targets.size(); ++i) {
            const Value& accessor = targets.at(i).get(semantic.gltf);
            if (accessor.isUndefined()) {
                const render::BufferAttribute* base = geometry.attribute(semantic.three);
                // A target without this semantic gets a copy of the base attribute, or an empty
                // three-wide attribute when the geometry lacks that attribute too. With targets
                // [{POSITION}, {NORMAL}], the position list is [target 0 accessor, base position]
                // and the normal list is [base normal, target 1 accessor].
                attributes.push_back(base != nullptr ? *base : render::BufferAttribute{{}, 3, false});
                continue;
            }
            AccessorValues values = readAccessor(context, accessor);
            if (values.count < vertices)
                throw GltfError(fmt::format("morph target {} of a primitive has {} {} values for {} vertices", i,
                                            values.count, semantic.gltf, vertices));
            attributes.push_back({std::move(values.array), values.itemSize, values.normalized});
        }
        geometry.setMorphAttribute(semantic.three, std::move(attributes));
    }
    geometry.setMorphTargetsRelative(true);
}

void updateMorphTargets(GltfContext& context, render::Mesh& mesh, const Value& meshDef) {
    mesh.updateMorphTargets();
    const Value& weights = meshDef.get("weights");
    if (weights.isArray()) {
        // Copies only as many weights as both lists hold; a non-number weight becomes 0.
        for (size_t i = 0; i < weights.size() && i < mesh.morphTargetInfluences.size(); ++i)
            mesh.morphTargetInfluences[i] = weights.at(i).numberOr(0);
    }
    const Value& names = meshDef.get("extras").get("targetNames");
    if (names.isArray()) {
        if (names.size() == mesh.morphTargetInfluences.size()) {
            mesh.morphTargetDictionary.clear();
            for (size_t i = 0; i < names.size(); ++i)
                mesh.morphTargetDictionary[names.at(i).isString() ? names.at(i).asString() : names.at(i).toJson()] = int(i);
        } else {
            context.warnOnce("THREE.GLTFLoader: Invalid extras.targetNames length. Ignoring names.");
        }
    }
}

} // namespace korvanix::models::gltf
