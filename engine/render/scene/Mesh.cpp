/*
 * Builds a mesh's morph weights and name lookup from its geometry, and computes a vertex position
 * with those weights blended in. The constructor runs updateMorphTargets so there is one zero
 * weight per target of the first morph attribute; getVertexPosition later reads whatever weights
 * have been set since.
 */
#include "engine/render/scene/Mesh.h"

namespace korvanix::render {

Mesh::Mesh(std::shared_ptr<BufferGeometry> geometry, std::shared_ptr<Material> material)
    : mGeometry(std::move(geometry)), mMaterial(std::move(material)) {
    updateMorphTargets();
}

void Mesh::updateMorphTargets() {
    // Both are cleared first, so a geometry without morph attributes leaves them empty and any
    // earlier weights are dropped.
    morphTargetInfluences.clear();
    morphTargetDictionary.clear();
    if (!mGeometry || mGeometry->morphAttributes().empty()) return;
    // The first morph attribute's targets name the influences (a target without a name is known by its index).
    const std::vector<BufferAttribute>& targets = mGeometry->morphAttributes().front().second;
    for (size_t i = 0; i < targets.size(); ++i) {
        morphTargetInfluences.push_back(0);
        const auto& names = mGeometry->morphTargetNames;
        // A target without a non-empty name is keyed by its index as text (target 2 becomes "2");
        // a repeated name keeps the later index.
        const std::string name = i < names.size() && !names[i].empty() ? names[i] : std::to_string(i);
        morphTargetDictionary[name] = int(i);
    }
}

Vec3 Mesh::getVertexPosition(size_t index) const {
    const BufferAttribute* position = mGeometry ? mGeometry->attribute("position") : nullptr;
    // Fewer than three components or an index past the count gives the origin instead of reading
    // out of range.
    if (position == nullptr || position->itemSize < 3 || index >= position->count()) return Vec3(0.0);
    const size_t offset = index * size_t(position->itemSize);
    Vec3 target(position->array[offset], position->array[offset + 1], position->array[offset + 2]);
    const std::vector<BufferAttribute>* morphs = mGeometry->morphAttribute("position");
    if (morphs != nullptr && !morphTargetInfluences.empty()) {
        Vec3 morph(0.0);
        const bool relative = mGeometry->morphTargetsRelative();
        // Targets without a matching weight, and weights without a matching target, are ignored.
        for (size_t i = 0; i < morphs->size() && i < morphTargetInfluences.size(); ++i) {
            const double influence = morphTargetInfluences[i];
            const BufferAttribute& attribute = (*morphs)[i];
            if (influence == 0 || attribute.itemSize < 3 || index >= attribute.count()) continue;
            const size_t o = index * size_t(attribute.itemSize);
            Vec3 value(attribute.array[o], attribute.array[o + 1], attribute.array[o + 2]);
            // Relative targets hold offsets; absolute ones hold positions, so their difference
            // from the unmorphed base is weighted: base (1,0,0), target (3,0,0), weight 0.5 adds
            // (1,0,0). Summing into morph and adding only after the loop keeps every target
            // compared with the same base.
            morph += (relative ? value : value - target) * influence;
        }
        target += morph;
    }
    return target;
}

} // namespace korvanix::render
