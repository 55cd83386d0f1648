#pragma once
// How a Material item's fields become properties of the renderer's materials: the nine workflows and their
// materials, which workflow uses which field, the conversions of each field (colours from sRGB 0..255 to linear,
// "PointSize" in thousandths, an "AttenuationDistance" of 0 meaning infinite, ...), the render-state tables
// (blending, blend factors and equation, depth function, culling) and the 22 texture maps with their
// sampling-field prefixes. GL-free; any thread, though materials belong to the main thread.

#include "engine/core/Value.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Materials.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix::assets {

// "Physical", "Point", "Shader", "Basic", "Normal", "Toon", "Matcap", "Lambert", "Phong".
const std::vector<std::string>& materialWorkflows();

// The renderer material of a workflow (a default shader material for "Shader"); any other value logs
// "Material type not supported: <v>" and "Defaulting to physical material." and gives a physical material.
std::shared_ptr<render::Material> makeWorkflowMaterial(const std::string& workflow);
// The workflow a material was made for ("Physical" for unknown types).
std::string normalizedWorkflow(const std::string& workflow);

// Whether `workflow` uses the setting `field` (the render state every workflow has included).
bool workflowUsesField(const std::string& workflow, std::string_view field);
// Every setting field in the order they are applied.
const std::vector<std::string>& materialSettingFields();

// Applies one setting field to a material of `workflow` when the workflow uses it; returns whether it did.
// Unknown enumeration values keep the setting and log the material's message for it (see the .cpp).
bool applyMaterialSetting(render::Material& material, const std::string& workflow, std::string_view field,
                          const Value& value);

// A colour record (0..255 sRGB) as linear RGB; `fallback` when unset.
render::Vec3 linearColorOf(const Value& colour, const render::Vec3& fallback);

struct MaterialMap {
    std::string_view link;          // the link field ("Albedo")
    std::string_view property;      // three's material property ("map")
    std::string_view prefix;        // the sampling fields' prefix; empty: clamp to edge on both axes
    std::string_view channel;       // the inspection channel name ("albedo"); empty when it has none
    std::string_view channelName;   // its display name ("Albedo")
    std::vector<std::string_view> workflows;
};

// The 22 maps in the order of the content type.
const std::vector<MaterialMap>& materialMaps();
const MaterialMap* findMaterialMapByLink(std::string_view link);
const MaterialMap* findMaterialMapByChannel(std::string_view channel);
bool workflowUsesMap(const MaterialMap& map, const std::string& workflow);

// The texture slot of `property` on the material, or null when its class has no such map.
render::TexturePtr* materialMapSlot(render::Material& material, std::string_view property);

} // namespace korvanix::assets
