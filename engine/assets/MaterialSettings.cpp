/*
 * Turns Material item field values into properties of renderer materials through one static table
 * of named setters, each tagged with the workflows that use it. applyMaterialSetting looks a
 * setter up by name, checks workflowUsesField, then runs it. Setters reach class-specific members
 * through dynamic_cast, so a setter given a material of another class leaves it unchanged.
 * Enumerated fields go through lookup tables that log unknown values, except the depth mode, and
 * leave the property as it was. A second table lists the texture maps, and materialMapSlot finds
 * where each one is stored on a given material class.
 */
#include "engine/assets/MaterialSettings.h"

#include "engine/content/Item.h"
#include "engine/core/Logger.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/ShaderMaterial.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <utility>

namespace korvanix::assets {

using namespace render;

namespace {

// Workflow groups of the field table.
const std::vector<std::string_view> kAll = {"Physical", "Point", "Shader", "Basic", "Normal", "Toon", "Matcap",
                                            "Lambert", "Phong"};
// Workflow groups shared by the setting table and the map table. Setting records hold pointers to
// these vectors, so every group passed to add() must have static storage duration.
const std::vector<std::string_view> kDiffuse = {"Physical", "Point", "Toon", "Matcap", "Lambert", "Phong"};
const std::vector<std::string_view> kEmissive = {"Physical", "Toon", "Lambert", "Phong"};
const std::vector<std::string_view> kLightAo = {"Physical", "Basic", "Toon", "Lambert", "Phong"};
const std::vector<std::string_view> kNormal = {"Physical", "Normal", "Toon", "Matcap", "Lambert", "Phong"};
const std::vector<std::string_view> kFlat = {"Physical", "Normal", "Matcap", "Lambert", "Phong"};
const std::vector<std::string_view> kWire = {"Physical", "Shader", "Basic", "Normal", "Toon", "Lambert", "Phong"};
const std::vector<std::string_view> kReflect = {"Physical", "Basic", "Lambert", "Phong"};
const std::vector<std::string_view> kClassic = {"Basic", "Lambert", "Phong"};
const std::vector<std::string_view> kPhysical = {"Physical"};
const std::vector<std::string_view> kPhong = {"Phong"};
const std::vector<std::string_view> kPoint = {"Point"};
const std::vector<std::string_view> kBasic = {"Basic"};
const std::vector<std::string_view> kMapColour = {"Physical", "Point", "Basic", "Toon", "Matcap", "Lambert", "Phong"};
const std::vector<std::string_view> kToon = {"Toon"};
const std::vector<std::string_view> kMatcap = {"Matcap"};
// Render state every workflow has; for "Shader" materials too.
const std::vector<std::string_view> kRenderState = {"VertexColors", "Opacity",   "Transparent", "AlphaTest",
                                                    "DepthTest",    "DepthWrite", "Blending",    "Culling",
                                                    "BlendSrc",     "BlendDest", "BlendEquation", "DepthMode"};

// Linear search. The lists hold at most nine entries, so this stays cheap on every setting lookup.
bool contains(const std::vector<std::string_view>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Any non-number value, including a missing one, gives the fallback. A numeric string is not
// parsed.
double number(const Value& v, double fallback) { return v.isNumber() ? v.asNumber() : fallback; }

// A non-object gives the fallback on both axes. A missing or non-numeric component falls back on
// its own axis, so {x: 2} with fallback 1 becomes (2, 1).
glm::dvec2 vector2(const Value& v, double fallback) {
    if (!v.isObject()) return glm::dvec2(fallback);
    return {number(v.get("x"), fallback), number(v.get("y"), fallback)};
}

// Null when the material is not a T. Callers test the pointer and do nothing on a mismatch, which
// lets a setter be handed any material.
template <class T>
T* as(Material& material) {
    return dynamic_cast<T*>(&material);
}

// Basic, Lambert and Phong each hold the same ClassicEnvironment block of reflectivity,
// refraction, combine mode and specular map. Other classes give null, and their callers then skip
// the setting.
ClassicEnvironment* classicOf(Material& m) {
    if (auto* b = as<MeshBasicMaterial>(m)) return &b->classic;
    if (auto* l = as<MeshLambertMaterial>(m)) return &l->classic;
    if (auto* p = as<MeshPhongMaterial>(m)) return &p->classic;
    return nullptr;
}

// Normal-map settings live on lit, normal and matcap materials alike.
struct NormalSettings {
    // Each pointer points into the material returned by normalsOf. It stays null when the class
    // lacks the member and is valid only while that material lives.
    NormalMapType* type = nullptr;
    glm::dvec2* scale = nullptr;
    double* displacementScale = nullptr;
    double* displacementBias = nullptr;
    bool* flatShading = nullptr;
};

// Lit, normal and matcap materials store the normal and displacement members under the same names,
// so one record lets the setters treat them alike. Other classes give an all-null record.
NormalSettings normalsOf(Material& m) {
    if (auto* l = as<LitMaterial>(m)) {
        return {&l->normalMapType, &l->normalScale, &l->displacementScale, &l->displacementBias, &l->flatShading};
    }
    if (auto* n = as<MeshNormalMaterial>(m)) {
        return {&n->normalMapType, &n->normalScale, &n->displacementScale, &n->displacementBias, &n->flatShading};
    }
    if (auto* c = as<MeshMatcapMaterial>(m)) {
        return {&c->normalMapType, &c->normalScale, &c->displacementScale, &c->displacementBias, &c->flatShading};
    }
    return {};
}

// The classes are tried in this order and the first match decides. A null result means the
// material has no base colour, such as a normal material, and the colour setters then do nothing.
Vec3* baseColorOf(Material& m) {
    if (auto* mesh = as<MeshMaterial>(m)) return &mesh->color;
    if (auto* c = as<MeshMatcapMaterial>(m)) return &c->color;
    if (auto* p = as<PointsMaterial>(m)) return &p->color;
    return nullptr;
}

// Shared by the source and destination setters. The std::less<> comparator lets find() take the
// string without building a key.
const std::map<std::string, BlendFactor, std::less<>>& blendFactors() {
    static const std::map<std::string, BlendFactor, std::less<>> table = {
        {"Zero", BlendFactor::Zero},
        {"One", BlendFactor::One},
        {"Source color", BlendFactor::SrcColor},
        {"One minus source color", BlendFactor::OneMinusSrcColor},
        {"Source alpha", BlendFactor::SrcAlpha},
        {"One minus source alpha", BlendFactor::OneMinusSrcAlpha},
        {"Destination alpha", BlendFactor::DstAlpha},
        {"One minus destination alpha", BlendFactor::OneMinusDstAlpha},
        {"Destination color", BlendFactor::DstColor},
        {"One minus destination color", BlendFactor::OneMinusDstColor},
        {"Source alpha saturate", BlendFactor::SrcAlphaSaturate},
    };
    // Built once on first use and never changed afterwards.
    return table;
}

// The bool paired with each mode is written to premultipliedAlpha. Only "Subtractive" and
// "Multiply" turn it on, and selecting any other known mode turns it off again.
void setBlending(Material& m, const std::string& v) {
    static const std::map<std::string, std::pair<Blending, bool>, std::less<>> table = {
        {"None", {Blending::None, false}},          {"Normal", {Blending::Normal, false}},
        {"Additive", {Blending::Additive, false}},  {"Subtractive", {Blending::Subtractive, true}},
        {"Multiply", {Blending::Multiply, true}},   {"Custom", {Blending::Custom, false}},
    };
    auto it = table.find(v);
    if (it == table.end()) {
        // An unknown mode leaves both blending and premultipliedAlpha as they were.
        logError("Material.setBlending(): Unknown blend mode: {}", v);
        return;
    }
    m.blending = it->second.first;
    m.premultipliedAlpha = it->second.second;
}

void setBlendFactor(Material& m, const std::string& v, bool source) {
    auto it = blendFactors().find(v);
    // "Source alpha saturate" is valid only as a source factor. As a destination it is treated
    // like an unknown name, logged with the dest message, and blendDst stays unchanged.
    if (it == blendFactors().end() || (!source && it->second == BlendFactor::SrcAlphaSaturate)) {
        if (source) logError("Material.setBlendSource(): Unknown blend source: {}", v);
        else logError("Material.setBlendDest(): Unknown blend dest: {}", v);
        return;
    }
    (source ? m.blendSrc : m.blendDst) = it->second;
}

void setBlendEquation(Material& m, const std::string& v) {
    static const std::map<std::string, BlendEquation, std::less<>> table = {
        {"Add", BlendEquation::Add}, {"Subtract", BlendEquation::Subtract},
        {"Reverse subtract", BlendEquation::ReverseSubtract}, {"Min", BlendEquation::Min}, {"Max", BlendEquation::Max}};
    // An unknown equation is logged and leaves blendEquation unchanged.
    auto it = table.find(v);
    if (it == table.end()) {
        logError("Material.setBlendEquation(): Unknown blend equation: {}", v);
        return;
    }
    m.blendEquation = it->second;
}

void setDepthMode(Material& m, const std::string& v) {
    static const std::map<std::string, DepthFunc, std::less<>> table = {
        {"Never", DepthFunc::Never},          {"Always", DepthFunc::Always},   {"Less", DepthFunc::Less},
        {"Less/equal", DepthFunc::LessEqual}, {"Greater/equal", DepthFunc::GreaterEqual},
        {"Greater", DepthFunc::Greater},      {"Not equal", DepthFunc::NotEqual}};
    // Unlike the other enumerations, an unknown depth mode is ignored without a log message.
    auto it = table.find(v);
    if (it != table.end()) m.depthFunc = it->second;
}

void setCulling(Material& m, const std::string& v) {
    // The field names the faces culled; the material names the faces drawn.
    if (v == "Front") m.side = Side::Back;
    else if (v == "Back") m.side = Side::Front;
    else if (v == "Off") m.side = Side::Double;
    else logError("Material.setCulling(): Unknown cull mode: {}", v);
}

void setCombine(Material& m, const std::string& v) {
    // Materials without a ClassicEnvironment ignore the value silently and log nothing, even when
    // it is unknown.
    ClassicEnvironment* classic = classicOf(m);
    if (!classic) return;
    if (v == "Multiply") classic->combine = Combine::Multiply;
    else if (v == "Mix") classic->combine = Combine::Mix;
    else if (v == "Add") classic->combine = Combine::Add;
    else logError("Material.setCombineMode(): Unknown combine mode: {}", v);
}

void setNormalType(Material& m, const std::string& v) {
    // Only classes that normalsOf recognises take a normal type. Others return silently.
    NormalSettings n = normalsOf(m);
    if (!n.type) return;
    if (v == "TangentSpace") *n.type = NormalMapType::TangentSpace;
    else if (v == "ObjectSpace") *n.type = NormalMapType::ObjectSpace;
    else logError("Material.setNormalType(): Unknown normal type: {}", v);
}

using Setter = std::function<void(Material&, const Value&)>;

// One row of the table: the field name, the workflows that use it (a pointer into a static group)
// and the setter. The setter receives the raw field value and supplies its own default.
struct Setting {
    std::string name;
    const std::vector<std::string_view>* workflows;
    Setter apply;
};

const std::vector<Setting>& settings() {
    // Built by an immediately invoked lambda the first time settings() runs. Row order is the
    // order materialSettingFields reports.
    static const std::vector<Setting> table = [] {
        std::vector<Setting> t;
        auto add = [&t](std::string name, const std::vector<std::string_view>& workflows, Setter apply) {
            t.push_back({std::move(name), &workflows, std::move(apply)});
        };
        // Render state (every workflow).
        add("VertexColors", kAll, [](Material& m, const Value& v) { m.vertexColors = v.truthy(); });
        // Each setter supplies its own default, used when the value is missing or of the wrong
        // type. Here a non-number gives full opacity.
        add("Opacity", kAll, [](Material& m, const Value& v) { m.opacity = number(v, 1); });
        add("Transparent", kAll, [](Material& m, const Value& v) { m.transparent = v.truthy(); });
        add("AlphaTest", kAll, [](Material& m, const Value& v) { m.setAlphaTest(number(v, 0)); });
        add("DepthTest", kAll, [](Material& m, const Value& v) { m.depthTest = v.boolOr(true); });
        add("DepthWrite", kAll, [](Material& m, const Value& v) { m.depthWrite = v.boolOr(true); });
        add("Blending", kAll, [](Material& m, const Value& v) { setBlending(m, v.stringOr("Normal")); });
        add("Culling", kAll, [](Material& m, const Value& v) { setCulling(m, v.stringOr("Back")); });
        add("BlendSrc", kAll, [](Material& m, const Value& v) { setBlendFactor(m, v.stringOr("Source alpha"), true); });
        add("BlendDest", kAll,
            [](Material& m, const Value& v) { setBlendFactor(m, v.stringOr("One minus source alpha"), false); });
        add("BlendEquation", kAll, [](Material& m, const Value& v) { setBlendEquation(m, v.stringOr("Add")); });
        add("DepthMode", kAll, [](Material& m, const Value& v) { setDepthMode(m, v.stringOr("Less/equal")); });
        // Colours.
        add("DiffuseColor", kDiffuse, [](Material& m, const Value& v) {
            if (Vec3* c = baseColorOf(m)) *c = linearColorOf(v, Vec3(1.0));
        });
        // Writes the base colour, not an emissive colour. kBasic limits it to Basic materials,
        // which have no emissive term here.
        add("EmissionColor", kBasic, [](Material& m, const Value& v) {
            if (Vec3* c = baseColorOf(m)) *c = linearColorOf(v, Vec3(1.0));
        });
        add("EmissiveColor", kEmissive, [](Material& m, const Value& v) {
            // Falls back to black, so an unset emissive colour adds nothing.
            if (auto* l = as<LitMaterial>(m)) l->emissive = linearColorOf(v, Vec3(0.0));
        });
        add("EmissiveIntensity", kEmissive, [](Material& m, const Value& v) {
            if (auto* l = as<LitMaterial>(m)) l->emissiveIntensity = number(v, 1);
        });
        add("RoughnessIntensity", kPhysical, [](Material& m, const Value& v) {
            if (auto* s = as<MeshStandardMaterial>(m)) s->roughness = number(v, 1);
        });
        add("MetalnessIntensity", kPhysical, [](Material& m, const Value& v) {
            if (auto* s = as<MeshStandardMaterial>(m)) s->metalness = number(v, 1);
        });
        // Limited to kLightAo, but applied to any MeshMaterial that the workflow check lets
        // through.
        add("LightMapIntensity", kLightAo, [](Material& m, const Value& v) {
            if (auto* mesh = as<MeshMaterial>(m)) mesh->lightMapIntensity = number(v, 1);
        });
        add("AmbientOcclusionIntensity", kLightAo, [](Material& m, const Value& v) {
            if (auto* mesh = as<MeshMaterial>(m)) mesh->aoMapIntensity = number(v, 1);
        });
        add("NormalScale2d", kNormal, [](Material& m, const Value& v) {
            if (auto n = normalsOf(m); n.scale) *n.scale = vector2(v, 1);
        });
        add("NormalType", kNormal, [](Material& m, const Value& v) { setNormalType(m, v.stringOr("TangentSpace")); });
        add("DisplacementScale", kNormal, [](Material& m, const Value& v) {
            // The default displacement scale is 0.1, unlike the 1 used by most intensities.
            if (auto n = normalsOf(m); n.displacementScale) *n.displacementScale = number(v, 0.1);
        });
        add("DisplacementBias", kNormal, [](Material& m, const Value& v) {
            if (auto n = normalsOf(m); n.displacementBias) *n.displacementBias = number(v, 0);
        });
        add("EnvironmentIntensity", kPhysical, [](Material& m, const Value& v) {
            if (auto* s = as<MeshStandardMaterial>(m)) s->envMapIntensity = number(v, 1);
        });
        add("FlatShading", kFlat, [](Material& m, const Value& v) {
            if (auto n = normalsOf(m); n.flatShading) *n.flatShading = v.truthy();
        });
        add("Wireframe", kWire, [](Material& m, const Value& v) { m.wireframe = v.truthy(); });
        // For Basic, Lambert and Phong the value is stored as it is. For a physical material it is
        // clamped to 0..1 and turned into an index of refraction. Example: r = 0.5 gives k = 0.2
        // and ior = 1.2 / 0.8 = 1.5. r = 1 gives about 2.33, and r = 0 gives 1.
        add("Reflectivity", kReflect, [](Material& m, const Value& v) {
            const double r = number(v, 0.5);
            if (ClassicEnvironment* c = classicOf(m)) {
                c->reflectivity = r;
            } else if (auto* p = as<MeshPhysicalMaterial>(m)) {
                // three's MeshPhysicalMaterial.reflectivity is a view of the index of refraction.
                const double k = 0.4 * std::clamp(r, 0.0, 1.0);
                p->ior = (1 + k) / (1 - k);
            }
        });
        add("RefractionRatio", kClassic, [](Material& m, const Value& v) {
            if (ClassicEnvironment* c = classicOf(m)) c->refractionRatio = number(v, 0.98);
        });
        add("SurfaceEnvironmentCombination", kClassic,
            [](Material& m, const Value& v) { setCombine(m, v.stringOr("Multiply")); });
        // This also writes ior and comes after "Reflectivity" in the table. When fields are
        // applied in table order, this value replaces the one derived from reflectivity.
        add("IndexOfRefraction", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->ior = number(v, 1.5);
        });
        add("ClearcoatLevel", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->setClearcoat(number(v, 0));
        });
        add("ClearcoatRoughness", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->clearcoatRoughness = number(v, 0);
        });
        add("ClearcoatNormalScale2d", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->clearcoatNormalScale = vector2(v, 1);
        });
        add("Sheen", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->setSheen(number(v, 0));
        });
        add("SheenRoughness", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->sheenRoughness = number(v, 0);
        });
        add("SheenColor", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->sheenColor = linearColorOf(v, Vec3(1.0));
        });
        add("Transmission", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->setTransmission(number(v, 0));
        });
        add("Thickness", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->thickness = number(v, 0);
        });
        add("AttenuationColor", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->attenuationColor = linearColorOf(v, Vec3(1.0));
        });
        // The value is read before the cast so that a zero, which stands for no attenuation, can
        // be turned into infinity. Example: 0 gives +inf and 2.5 stays 2.5.
        add("AttenuationDistance", kPhysical, [](Material& m, const Value& v) {
            const double d = number(v, 0);
            if (auto* p = as<MeshPhysicalMaterial>(m))
                p->attenuationDistance = d == 0 ? std::numeric_limits<double>::infinity() : d;
        });
        add("SpecularIntensity", kPhysical, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->specularIntensity = number(v, 1);
        });
        // A function-local static, so the pointer stored by add() stays valid like the
        // namespace-scope groups.
        static const std::vector<std::string_view> kSpecular = {"Physical", "Phong"};
        // Physical materials receive specularColor and Phong receives specular. The physical cast
        // is tried first.
        add("SpecularColor", kSpecular, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhysicalMaterial>(m)) p->specularColor = linearColorOf(v, Vec3(1.0));
            else if (auto* ph = as<MeshPhongMaterial>(m)) ph->specular = linearColorOf(v, Vec3(1.0));
        });
        add("Shininess", kPhong, [](Material& m, const Value& v) {
            if (auto* p = as<MeshPhongMaterial>(m)) p->shininess = number(v, 30);
        });
        // The field is in thousandths. The default 1 gives a size of 0.001, and a field of 1000
        // gives 1.0.
        add("PointSize", kPoint, [](Material& m, const Value& v) {
            if (auto* p = as<PointsMaterial>(m)) p->size = number(v, 1) / 1000;
        });
        add("PointSizeAttenuation", kPoint, [](Material& m, const Value& v) {
            if (auto* p = as<PointsMaterial>(m)) p->sizeAttenuation = v.boolOr(true);
        });
        return t;
    }();
    return table;
}

// Linear scan over the table on every call. Unknown names give null, which makes both
// workflowUsesField and applyMaterialSetting return false.
const Setting* findSetting(std::string_view name) {
    for (const auto& s : settings()) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

} // namespace

// Copies kAll into owning strings once and keeps the same order.
const std::vector<std::string>& materialWorkflows() {
    static const std::vector<std::string> names(kAll.begin(), kAll.end());
    return names;
}

// Unknown names map to "Physical", matching what makeWorkflowMaterial builds for them.
std::string normalizedWorkflow(const std::string& workflow) {
    return contains(kAll, workflow) ? workflow : std::string("Physical");
}

std::shared_ptr<Material> makeWorkflowMaterial(const std::string& workflow) {
    if (workflow == "Physical") return std::make_shared<MeshPhysicalMaterial>();
    if (workflow == "Point") return std::make_shared<PointsMaterial>();
    if (workflow == "Shader") return std::make_shared<ShaderMaterial>();
    if (workflow == "Basic") return std::make_shared<MeshBasicMaterial>();
    if (workflow == "Normal") return std::make_shared<MeshNormalMaterial>();
    if (workflow == "Toon") return std::make_shared<MeshToonMaterial>();
    if (workflow == "Matcap") return std::make_shared<MeshMatcapMaterial>();
    if (workflow == "Lambert") return std::make_shared<MeshLambertMaterial>();
    if (workflow == "Phong") return std::make_shared<MeshPhongMaterial>();
    // Two messages are logged, and the result is still a usable physical material, never null.
    logError("Material type not supported: {}", workflow);
    logError("Defaulting to physical material.");
    return std::make_shared<MeshPhysicalMaterial>();
}

bool workflowUsesField(const std::string& workflow, std::string_view field) {
    // Fields missing from the table are rejected before any workflow check, even for "Shader".
    const Setting* s = findSetting(field);
    if (!s) return false;
    // "Shader" materials take only render state and wireframe, whatever the setting's own group
    // says.
    if (workflow == "Shader") return contains(kRenderState, field) || field == "Wireframe";
    return contains(*s->workflows, workflow);
}

const std::vector<std::string>& materialSettingFields() {
    // Built once from the setting table, so its order is the table's order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& s : settings()) out.push_back(s.name);
        return out;
    }();
    return names;
}

bool applyMaterialSetting(Material& material, const std::string& workflow, std::string_view field, const Value& value) {
    const Setting* s = findSetting(field);
    // Returns false without touching the material when the field is unknown or not used by the
    // workflow. Even on true, the setter may leave a mismatched material class unchanged.
    if (!s || !workflowUsesField(workflow, field)) return false;
    s->apply(material, value);
    return true;
}

Vec3 linearColorOf(const Value& colour, const Vec3& fallback) {
    // Item::toColorObjRgb does the conversion to linear values. An empty result gives the
    // fallback.
    auto linear = Item::toColorObjRgb(colour);
    if (!linear) return fallback;
    return Vec3(linear->r, linear->g, linear->b);
}

const std::vector<MaterialMap>& materialMaps() {
    // Row fields: link, property, sampling prefix, channel, channel display name and workflow
    // group. Each group vector is copied into the row.
    static const std::vector<MaterialMap> maps = {
        {"Albedo", "map", "Albedo", "albedo", "Albedo", kMapColour},
        {"Alpha", "alphaMap", "Alpha", "alpha", "Alpha", kMapColour},
        {"Normal", "normalMap", "Normal", "normal", "Normal", kNormal},
        {"Roughness", "roughnessMap", "Roughness", "roughness", "Roughness", kPhysical},
        {"Metalness", "metalnessMap", "Metalness", "metalness", "Metalness", kPhysical},
        {"AmbientOcclusion", "aoMap", "AmbientOcclusion", "ambientOcclusion", "Ambient Occlusion", kLightAo},
        {"Emissive", "emissiveMap", "Emissive", "emissive", "Emissive", kEmissive},
        {"Displacement", "displacementMap", "Displacement", "displacement", "Displacement", kNormal},
        {"LightMap", "lightMap", "LightMap", "lightMap", "LightMap", kLightAo},
        {"Environment", "envMap", "", "environment", "Environment", kReflect},
        {"Clearcoat", "clearcoatMap", "Clearcoat", "clearcoat", "Clearcoat", kPhysical},
        {"ClearcoatNormalMap", "clearcoatNormalMap", "ClearcoatNormal", "clearcoatNormal", "Clearcoat Normal", kPhysical},
        {"ClearcoatRoughnessMap", "clearcoatRoughnessMap", "ClearcoatRoughness", "clearcoatRoughness",
         "Clearcoat Roughness", kPhysical},
        {"SheenColorMap", "sheenColorMap", "SheenColor", "sheenColor", "Sheen Color", kPhysical},
        {"SheenRoughnessMap", "sheenRoughnessMap", "SheenRoughness", "sheenRoughness", "Sheen Roughness", kPhysical},
        {"TransmissionMap", "transmissionMap", "Transmission", "transmission", "Transmission", kPhysical},
        {"ThicknessMap", "thicknessMap", "Thickness", "thickness", "Thickness", kPhysical},
        {"SpecularIntensityMap", "specularIntensityMap", "SpecularIntensity", "specularIntensity",
         "Specular Intensity", kPhysical},
        {"SpecularColorMap", "specularColorMap", "SpecularColor", "specularColor", "Specular Color", kPhysical},
        {"SpecularMap", "specularMap", "Specular", "", "", kClassic},
        {"Gradient", "gradientMap", "Gradient", "gradient", "Gradient", kToon},
        {"Matcap", "matcap", "Matcap", "matcap", "Matcap", kMatcap},
    };
    return maps;
}

// Linear scan over the map table. Null when no map has this link name.
const MaterialMap* findMaterialMapByLink(std::string_view link) {
    for (const auto& m : materialMaps()) {
        if (m.link == link) return &m;
    }
    return nullptr;
}

const MaterialMap* findMaterialMapByChannel(std::string_view channel) {
    // "SpecularMap" has an empty channel, so without this check an empty name would return it.
    if (channel.empty()) return nullptr;
    for (const auto& m : materialMaps()) {
        if (m.channel == channel) return &m;
    }
    return nullptr;
}

// Checks only the map's own workflow list. Unlike workflowUsesField, "Shader" gets no special
// case.
bool workflowUsesMap(const MaterialMap& map, const std::string& workflow) { return contains(map.workflows, workflow); }

// Classes are tested in order, and a MeshMaterial never falls through to the later branches. A
// property the class does not have gives null.
TexturePtr* materialMapSlot(Material& m, std::string_view p) {
    if (auto* mesh = as<MeshMaterial>(m)) {
        if (p == "map") return &mesh->map;
        if (p == "alphaMap") return &mesh->alphaMap;
        if (p == "aoMap") return &mesh->aoMap;
        if (p == "lightMap") return &mesh->lightMap;
        if (p == "envMap") return &mesh->envMap;
        // Only classic materials carry specularMap, inside their ClassicEnvironment.
        if (ClassicEnvironment* c = classicOf(m); c && p == "specularMap") return &c->specularMap;
        if (auto* l = as<LitMaterial>(m)) {
            if (p == "normalMap") return &l->normalMap;
            if (p == "emissiveMap") return &l->emissiveMap;
            if (p == "displacementMap") return &l->displacementMap;
            // The gradient map exists only on toon materials, which are reached through the
            // LitMaterial branch.
            if (auto* t = as<MeshToonMaterial>(m); t && p == "gradientMap") return &t->gradientMap;
            if (auto* s = as<MeshStandardMaterial>(m)) {
                if (p == "roughnessMap") return &s->roughnessMap;
                if (p == "metalnessMap") return &s->metalnessMap;
                if (auto* x = as<MeshPhysicalMaterial>(m)) {
                    if (p == "clearcoatMap") return &x->clearcoatMap;
                    if (p == "clearcoatNormalMap") return &x->clearcoatNormalMap;
                    if (p == "clearcoatRoughnessMap") return &x->clearcoatRoughnessMap;
                    if (p == "sheenColorMap") return &x->sheenColorMap;
                    if (p == "sheenRoughnessMap") return &x->sheenRoughnessMap;
                    if (p == "transmissionMap") return &x->transmissionMap;
                    if (p == "thicknessMap") return &x->thicknessMap;
                    if (p == "specularIntensityMap") return &x->specularIntensityMap;
                    if (p == "specularColorMap") return &x->specularColorMap;
                }
            }
        }
        // No match among the mesh properties gives null, and the normal, matcap and points
        // branches are not tried.
        return nullptr;
    }
    if (auto* n = as<MeshNormalMaterial>(m)) {
        if (p == "normalMap") return &n->normalMap;
        if (p == "displacementMap") return &n->displacementMap;
        return nullptr;
    }
    if (auto* c = as<MeshMatcapMaterial>(m)) {
        if (p == "map") return &c->map;
        if (p == "alphaMap") return &c->alphaMap;
        if (p == "normalMap") return &c->normalMap;
        if (p == "displacementMap") return &c->displacementMap;
        if (p == "matcap") return &c->matcap;
        return nullptr;
    }
    // Points materials expose only the colour map and the alpha map. Any other property falls
    // through to the final null.
    if (auto* pt = as<PointsMaterial>(m)) {
        if (p == "map") return &pt->map;
        if (p == "alphaMap") return &pt->alphaMap;
    }
    return nullptr;
}

} // namespace korvanix::assets
