/*
 * Runtime material item: builds a renderer material for the workflow named by "MaterialType",
 * applies the setting fields to it, loads the linked map images and places their textures in the
 * material's slots. For the Shader workflow it also loads the vertex and pixel shader items,
 * parses their uniforms into custom fields and pushes field values into the uniforms every frame.
 * create() loads the shader items and then builds the material; load() then applies the settings
 * and waits for the maps. mGeneration is bumped by create() and destroy() so that late uniform
 * image loads are dropped. Listeners on map and shader items are registered under owner keys so
 * that destroy() can remove them, and mInactiveMaps holds the textures of channels that are
 * switched off.
 */
#include "engine/assets/MaterialItem.h"

#include "engine/assets/ImageItem.h"
#include "engine/content/Field.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/core/PromiseCombinators.h"
#include "engine/loading/ItemTypeRegistry.h"
#include "engine/render/scene/ShaderMaterial.h"

#include <random>

namespace korvanix::assets {

// Used by rebuildShaderCode when no vertex shader item is linked or the linked item offers no
// ShaderCodeSource; it only passes the uv attribute on as vUv.
const char* const MaterialItem::kDefaultVertexShader =
    "varying vec2 vUv;\n"
    "void main() {\n"
    "    vUv = uv;\n"
    "    gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);\n"
    "}\n";

// Fallback fragment shader: red stays 1 while green and blue follow the UV, so a Shader material
// without a pixel shader item still draws a visible gradient.
const char* const MaterialItem::kDefaultPixelShader =
    "varying vec2 vUv;\n"
    "void main() {\n"
    "    gl_FragColor = vec4(1.0, vUv.x, vUv.y, 1.0);\n"
    "}\n";

namespace {

// Colour components are 0-255 and alpha is always 255, the form the colour field defaults below
// use.
Value colour(int r, int g, int b) { return Value::object({{"r", r}, {"g", g}, {"b", b}, {"a", 255}}); }

// A comment line with a random number, so that every rebuild of a shader compiles anew.
std::string uniqueSuffix() {
    // Seeded once per process and static, so successive calls keep drawing new numbers from the
    // same sequence.
    static std::mt19937 generator{std::random_device{}()};
    // std::to_string prints six decimals, e.g. "\n//0.412345\n". The suffix changes on every
    // rebuild, so the shader text differs even when the code item is unchanged.
    return "\n//" + std::to_string(std::uniform_real_distribution<double>(0, 1)(generator)) + "\n";
}

// Converts a field value to the renderer type named by uniform.type, with missing or non-numeric
// components read as 0. For example, vec3 with {"x": 1, "y": "a"} gives (1, 0, 0).
render::UniformValue toUniformValue(const ShaderUniform& uniform, const Value& value) {
    const std::string& t = uniform.type;
    // Array uniforms get no value at all.
    if (uniform.arraySize) return std::monostate{};
    auto num = [](const Value& v, double fallback) { return v.isNumber() ? v.asNumber() : fallback; };
    if (t == "float" || t == "int") return num(value, 0);
    if (t == "bool") return value.truthy();
    if (t == "vec2") return glm::dvec2(num(value.get("x"), 0), num(value.get("y"), 0));
    if (t == "vec3") return render::Vec3(num(value.get("x"), 0), num(value.get("y"), 0), num(value.get("z"), 0));
    if (t == "vec4")
        return render::Vec4(num(value.get("x"), 0), num(value.get("y"), 0), num(value.get("z"), 0), num(value.get("w"), 0));
    // Matrices are always identity whatever the value. Samplers start with a null texture that
    // beforeRender fills from the uniform images.
    if (t == "mat3") return render::Mat3(1.0);
    if (t == "mat4") return render::Mat4(1.0);
    if (t == "sampler2D") return std::shared_ptr<render::Texture>();
    return std::monostate{};
}

// The link on the item's field named usage wins; getLinkItem(usage) is the fallback when there is
// no such field or it has no link.
PreparedItemPtr linkedItem(const Item& item, std::string_view usage) {
    if (auto field = item.getField(usage); field && field->linkItem()) return field->linkItem();
    return item.getLinkItem(usage);
}

} // namespace

MaterialItem::MaterialItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : ImageOwningItem(std::move(item), engine, lodMode) {}

MaterialItem::~MaterialItem() = default;

// Colours default to white except emissive, which is black. Each map's link field defaults to
// null, and each map with a prefix gets mapping setup defaults under that prefix.
void MaterialItem::setFieldInstanceDefaults() {
    setFieldValueDefault("DiffuseColor", colour(255, 255, 255));
    setFieldValueDefault("EmissionColor", colour(255, 255, 255));
    setFieldValueDefault("EmissiveColor", colour(0, 0, 0));
    setFieldValueDefault("SheenColor", colour(255, 255, 255));
    setFieldValueDefault("AttenuationColor", colour(255, 255, 255));
    setFieldValueDefault("SpecularColor", colour(255, 255, 255));
    // The gradient of toon shading is looked up, not blended: nearest filtering by default.
    setFieldValueDefault("GradientMagFilter", Value("Nearest"));
    setFieldValueDefault("GradientMinFilter", Value("Nearest"));
    for (const auto& map : materialMaps()) {
        setFieldValueDefault(std::string(map.link), Value(nullptr));
        if (!map.prefix.empty()) setMappingSetupDefaults(std::string(map.prefix));
    }
}

// Serves as the owner key for on/offByOwner, so each map's listener can be removed alone. Example:
// the entry at index 2 of materialMaps() gives this + 2 bytes.
const void* MaterialItem::mapOwner(const MaterialMap& map) const {
    // One owner identity per (material, map): the material's address offset by the map's index.
    return reinterpret_cast<const char*>(this) + (&map - materialMaps().data());
}

// Shader items load first because buildMaterial reads their code for the Shader workflow. The
// generation bump makes uniform image loads started earlier discard their result.
Promise<void> MaterialItem::create(const Value&) {
    // Keeps the item alive across the suspension at co_await.
    auto self = shared_from_this();
    ++mGeneration;
    if (mMaterial) disposeMaterial();
    auto shaders = loadShaderItems();
    co_await shaders;
    buildMaterial();
    setState(ItemState::Created);
    loadingManagerProgress(LoadingState::CREATED);
}

// Replaces any existing material. mWorkflow is normalized from "MaterialType" (default "Physical")
// and decides which maps and settings apply. The new material is registered through the
// addMaterial hook and announced with objectUpdated.
void MaterialItem::buildMaterial() {
    if (mMaterial) disposeMaterial();
    const std::string type = getFieldValue("MaterialType").stringOr("Physical");
    mWorkflow = normalizedWorkflow(type);
    mMaterial = makeWorkflowMaterial(type);
    mMaterial->name = getName();
    if (mWorkflow == "Shader") rebuildShaderCode();
    if (mHooks.addMaterial) mHooks.addMaterial(mMaterial);
    objectUpdated();
}

// Textures parked for switched-off channels are dropped too. Without a material, only those are
// cleared.
void MaterialItem::disposeMaterial() {
    for (auto& [channel, texture] : mInactiveMaps) texture.reset();
    mInactiveMaps.clear();
    if (mMaterial && mHooks.removeMaterial) mHooks.removeMaterial(mMaterial);
    mMaterial.reset();
}

// Expects create() to have built the material. Settings are applied before the maps load, and
// Finished and DONE are reported once every map load has settled, whether it failed or not.
Promise<void> MaterialItem::load(const Value&) {
    auto self = shared_from_this();
    loadingManagerProgress(LoadingState::LOADING);
    applySettings();
    auto maps = loadMaps();
    co_await maps;
    setState(ItemState::Finished);
    loadingManagerProgress(LoadingState::DONE);
}

// Before buildMaterial there is nothing to apply to.
void MaterialItem::applySettings() {
    if (!mMaterial) return;
    for (const auto& field : materialSettingFields()) {
        applyMaterialSetting(*mMaterial, mWorkflow, field, getFieldValue(field));
    }
    mMaterial->needsUpdate();
}

// Loads the maps the current workflow uses plus the image of each custom Link field. Gradient and
// Matcap loads are started but not waited for, so load() may finish before they arrive. Because
// whenAllSettled is used, one failed load neither rejects the result nor stops the others.
Promise<void> MaterialItem::loadMaps() {
    auto self = shared_from_this();
    std::vector<Promise<void>> waited;
    for (const auto& map : materialMaps()) {
        if (!workflowUsesMap(map, mWorkflow)) continue;
        Promise<void> loading = loadMap(map);
        if (map.link != "Gradient" && map.link != "Matcap") waited.push_back(std::move(loading));
    }
    // Custom Link fields are the sampler2D uniforms that syncCustomFields creates. Such a field is
    // also loaded when it has no link item but a truthy value.
    for (const auto& field : item()->customFieldInstances) {
        if (field->type() == "Link" && (field->linkItem() || field->value().truthy())) {
            waited.push_back(loadUniformImage(field->name()));
        }
    }
    auto all = whenAllSettled(std::move(waited));
    co_await all;
}

// Errors from setMapItem are logged and swallowed, so this promise resolves anyway. The setter
// holds only a weak reference and does nothing once the material is gone or destroyed. The last
// argument is true only for the Albedo map.
Promise<void> MaterialItem::loadMap(const MaterialMap& map) {
    auto self = std::static_pointer_cast<MaterialItem>(shared_from_this());
    std::weak_ptr<MaterialItem> weak = self;
    PreparedItemPtr linked = linkedItem(*this, map.link);
    try {
        MapSetter setter = [weak, &map](const std::shared_ptr<Item>& runtime) {
            if (auto alive = weak.lock(); alive && alive->state() != ItemState::Destroyed) alive->installMap(map, runtime);
        };
        auto loading = setMapItem(linked, std::move(setter), Value(), map.link == "Albedo");
        co_await loading;
    } catch (const std::exception& e) {
        logError("Error loading the {} map of material {}: {}", map.link, getId(), e.what());
    }
}

// Moves the objectUpdated listener from the previous map item to the new one. Maps without a
// prefix are forced to clamp to edge; maps with a prefix leave wrap empty for their mapping setup
// to decide. The texture is copied into the slot last.
void MaterialItem::installMap(const MaterialMap& map, const std::shared_ptr<Item>& runtime) {
    const std::string property(map.property);
    if (auto previous = mapItem(property); previous && previous != runtime) {
        previous->offByOwner(events::ItemObjectUpdated, mapOwner(map));
    }
    std::optional<TextureWrap> wrap;
    if (map.prefix.empty()) wrap = TextureWrap::ClampToEdge;
    setMap(runtime, property, wrap, std::string(map.prefix));
    if (runtime) {
        // Removing first keeps at most one listener per map item and map when the same item is
        // installed again.
        runtime->offByOwner(events::ItemObjectUpdated, mapOwner(map));
        std::weak_ptr<Item> weak = weak_from_this();
        runtime->on(
            events::ItemObjectUpdated,
            [weak, &map] {
                if (auto self = std::static_pointer_cast<MaterialItem>(weak.lock())) {
                    self->refreshMapTexture(map);
                    self->objectUpdated();
                }
            },
            mapOwner(map));
    }
    refreshMapTexture(map);
}

// Sampling is copied onto the render texture even when the workflow ignores the map. A
// switched-off channel stores the fresh texture in mInactiveMaps, so switching it back on restores
// the latest one. needsUpdate is raised only when the slot actually changes.
void MaterialItem::refreshMapTexture(const MaterialMap& map) {
    if (!mMaterial) return;
    const std::string property(map.property);
    std::shared_ptr<ItemTexture> shared = mapTexture(property);
    render::TexturePtr texture = renderTextureOf(shared.get());
    if (texture && shared) {
        applySampling(shared->sampling, *texture);
        shared->needsUpdate = false;
    }
    if (!workflowUsesMap(map, mWorkflow)) return;
    if (!map.channel.empty() && mInactiveMaps.count(std::string(map.channel))) {
        mInactiveMaps[std::string(map.channel)] = texture;
        return;
    }
    render::TexturePtr* slot = materialMapSlot(*mMaterial, property);
    if (!slot || *slot == texture) return;
    *slot = texture;
    mMaterial->needsUpdate();
}

// --- custom shaders ----------------------------------------------------------------------------------------

Promise<void> MaterialItem::loadShaderItems() {
    auto self = shared_from_this();
    ItemLoadingService* lm = engine() ? engine()->loadingService() : nullptr;
    // Each call unloads whatever the slot held and then loads the linked item under its registered
    // loading name. Without a link, loading service or registered type, the slot stays empty and
    // the default shader code is used. The listener uses this as owner so that destroy() can
    // remove it.
    auto loadOne = [this, lm](std::string usage, std::shared_ptr<Item>* slot) -> Promise<void> {
        auto keep = shared_from_this();
        if (*slot && lm) lm->unload(getId(), *slot);
        slot->reset();
        PreparedItemPtr linked = linkedItem(*this, usage);
        if (!linked || !lm) co_return;
        if (!ItemTypeRegistry::instance().find(ItemTypeRegistry::loadingName(linked->type))) co_return;
        try {
            auto loading = lm->loadAs(getId(), linked, {ItemTypeRegistry::loadingName(linked->type)}, Value::object());
            *slot = co_await loading;
        } catch (const std::exception& e) {
            logError("Error loading the {} of material {}: {}", usage, getId(), e.what());
            co_return;
        }
        // A change in the shader item triggers a rebuild only while the workflow is still Shader.
        if (*slot) {
            std::weak_ptr<Item> weak = weak_from_this();
            (*slot)->on(
                events::ItemObjectUpdated,
                [weak] {
                    auto material = std::static_pointer_cast<MaterialItem>(weak.lock());
                    if (!material || material->mWorkflow != "Shader") return;
                    material->rebuildShaderCode();
                    material->objectUpdated();
                },
                this);
        }
    };
    // Both loads run at once. loadOne catches its own load errors, and whenAllSettled waits for
    // both loads.
    auto vertex = loadOne("VertexShader", &mVertexShader);
    auto pixel = loadOne("PixelShader", &mPixelShader);
    auto both = whenAllSettled(std::vector<Promise<void>>{vertex, pixel});
    co_await both;
}

// Order matters: the code is read, uniforms are parsed from both sources, the internal uniforms
// are added, the custom fields are synced, and only then are the material's shaders and uniforms
// replaced. A non-shader material stops after syncing the fields.
void MaterialItem::rebuildShaderCode() {
    auto codeOf = [](const std::shared_ptr<Item>& item, const char* fallback) {
        if (auto* source = dynamic_cast<ShaderCodeSource*>(item.get())) return source->shaderCode();
        return std::string(fallback);
    };
    mPixelShaderCode = codeOf(mPixelShader, kDefaultPixelShader) + uniqueSuffix();
    mVertexShaderCode = codeOf(mVertexShader, kDefaultVertexShader) + uniqueSuffix();
    mUniforms = parseShaderUniforms({mVertexShaderCode, mPixelShaderCode});
    logInfo("Found uniforms: {}", mUniforms.size());
    // iTime (float) and iResolution (vec2) are always present and marked internal. If the code
    // already declares them, the parsed entry is flagged rather than duplicated. Internal uniforms
    // keep their own value and get no custom field.
    for (const char* internal : {"iTime", "iResolution"}) {
        auto it = std::find_if(mUniforms.begin(), mUniforms.end(), [&](const ShaderUniform& u) { return u.name == internal; });
        if (it == mUniforms.end()) {
            mUniforms.push_back({internal, std::string(internal) == "iTime" ? "float" : "vec2",
                                 defaultUniformValue(std::string(internal) == "iTime" ? "float" : "vec2"), true, {}});
        } else {
            it->internal = true;
        }
    }
    syncCustomFields();
    auto* shader = dynamic_cast<render::ShaderMaterial*>(mMaterial.get());
    if (!shader) return;
    shader->vertexShader = mVertexShaderCode;
    shader->fragmentShader = mPixelShaderCode;
    // The uniform map is rebuilt from scratch, so uniforms removed from the code disappear. Each
    // uniform takes its custom field value, or the parsed default when that value is nullish.
    shader->uniforms.clear();
    for (const auto& uniform : mUniforms) {
        const Value value = uniform.internal ? uniform.value : getCustomFieldValue(uniform.name);
        shader->uniforms[uniform.name] = toUniformValue(uniform, value.isNullish() ? uniform.value : value);
    }
    shader->uniformsNeedUpdate = true;
    shader->needsUpdate();
}

// Adds a custom field only for non-internal uniforms that lack one. sampler2D uniforms become Link
// fields typed "image" with a null value. Other uniforms become Attribute fields with their type
// and default, mirrored into userAttributes under "_" + name. Fields of uniforms no longer in the
// code are left in place.
void MaterialItem::syncCustomFields() {
    for (const auto& uniform : mUniforms) {
        if (uniform.internal || getCustomField(uniform.name)) continue;
        const bool sampler = uniform.type == "sampler2D";
        auto field = std::make_shared<CustomField>(uniform.name, sampler ? "Link" : "Attribute",
                                                   sampler ? Value() : uniform.value);
        field->applyDeclaredType(sampler ? "image" : uniform.type);
        field->attach(item());
        item()->customFieldInstances.pushSilently(field);
        if (!sampler) item()->userAttributes.set("_" + uniform.name, uniform.value);
    }
}

// Works only on Shader materials with an existing field. The field and its "_" user attribute are
// written together, as customFieldEvent also does.
void MaterialItem::setUniform(const std::string& name, const Value& value) {
    if (mWorkflow != "Shader") {
        logError("Cannot set uniforms on this material, as it is not a custom shader material.");
        return;
    }
    auto field = getCustomField(name);
    if (!field) {
        logError("Uniform unknown: {}", name);
        return;
    }
    field->setValue(value);
    item()->userAttributes.set("_" + name, value);
}

Value MaterialItem::getUniform(const std::string& name) const {
    if (mWorkflow != "Shader") {
        logError("Cannot get uniforms on this material, as it is not a custom shader material.");
        return Value(nullptr);
    }
    auto field = getCustomField(name);
    if (!field) {
        logError("Uniform unknown: {}", name);
        return Value(nullptr);
    }
    return field->value();
}

std::shared_ptr<Item> MaterialItem::uniformImage(const std::string& name) const {
    auto it = mUniformImages.find(name);
    return it == mUniformImages.end() ? nullptr : it->second;
}

// Unloads any earlier image under this name first. If create() or destroy() ran while the load was
// pending, or the item was destroyed, the loaded image is unloaded instead of stored. The image is
// loaded as an Image or Composition rendering to a texture.
Promise<void> MaterialItem::loadUniformImage(std::string name) {
    auto self = shared_from_this();
    ItemLoadingService* lm = engine() ? engine()->loadingService() : nullptr;
    if (auto it = mUniformImages.find(name); it != mUniformImages.end()) {
        if (lm && it->second) lm->unload(getId(), it->second);
        mUniformImages.erase(it);
    }
    auto field = getCustomField(name);
    PreparedItemPtr linked = field ? field->linkItem() : nullptr;
    if (!linked || !lm) co_return;
    const uint64_t generation = mGeneration;
    try {
        auto loading = lm->loadAs(getId(), linked, {"Image", "Composition"}, Value::object({{"renderToTexture", true}}));
        std::shared_ptr<Item> image = co_await loading;
        if (generation != mGeneration || state() == ItemState::Destroyed) {
            if (image) lm->unload(getId(), image);
            co_return;
        }
        mUniformImages[name] = image;
    } catch (const std::exception& e) {
        logError("Error loading the image of uniform {} of material {}: {}", name, getId(), e.what());
    }
}

// Called from destroy(); each stored image is handed back to the loading service.
void MaterialItem::releaseUniformImages() {
    ItemLoadingService* lm = engine() ? engine()->loadingService() : nullptr;
    for (auto& [name, image] : mUniformImages) {
        if (lm && image) lm->unload(getId(), image);
    }
    mUniformImages.clear();
}

// Runs every frame and copies custom field values into uniforms that already exist. Numbers fall
// back to 0, and vectors change only when the value is an object. Samplers take the render texture
// of the uniform image, or null without one, while bool and matrix uniforms keep their values.
void MaterialItem::beforeRender() {
    auto* shader = dynamic_cast<render::ShaderMaterial*>(mMaterial.get());
    if (!shader) return;
    for (const auto& uniform : mUniforms) {
        if (uniform.internal) continue;
        auto it = shader->uniforms.find(uniform.name);
        if (it == shader->uniforms.end()) continue;
        const Value value = getCustomFieldValue(uniform.name);
        const std::string& t = uniform.type;
        if (t == "float" || t == "int") {
            it->second = value.isNumber() ? value.asNumber() : 0.0;
        } else if ((t == "vec2" || t == "vec3" || t == "vec4") && value.isObject()) {
            it->second = toUniformValue(uniform, value);
        } else if (t == "sampler2D") {
            it->second = renderTextureOf(uniformImage(uniform.name));
        }
        // Uploaded again on the next draw even when nothing else about the material changed.
        shader->uniformsNeedUpdate = true;
    }
}

// --- changes -----------------------------------------------------------------------------------------------

void MaterialItem::objectUpdated() {
    // Synchronous emit: listeners, such as a material that uses this one, run before this returns.
    emitSync(events::ItemObjectUpdated, EventArgs{std::any(shared_from_this())});
}

void MaterialItem::updateEvent(const std::string& field, const Value& value, const std::string& type,
                               const Value& oldValue) {
    // The base class handles image-owning fields first. Before buildMaterial nothing more happens,
    // so changes made before create() finishes reach the material only through the later build.
    ImageOwningItem::updateEvent(field, value, type, oldValue);
    if (!mMaterial) return;
    // A workflow change rebuilds the material, reapplies the settings and reloads the maps.
    // Finished is set after the maps settle without blocking this call.
    if (field == "MaterialType") {
        buildMaterial();
        applySettings();
        auto maps = loadMaps();
        maps.then([weak = weak_from_this()](const Settled<void>&) {
            // Skipped when the item was destroyed while the maps loaded.
            if (auto self = weak.lock(); self && self->state() != ItemState::Destroyed) self->setState(ItemState::Finished);
        });
    } else if (applyMaterialSetting(*mMaterial, mWorkflow, field, value)) {
        // One property changed.
    } else if (const MaterialMap* map = findMaterialMapByLink(field)) {
        if (workflowUsesMap(*map, mWorkflow)) {
            auto loading = loadMap(*map);
            loading.then([id = getId(), link = std::string(field)](const Settled<void>& result) {
                if (result.isRejected()) logError("Error setting the {} map of material {}", link, id);
            });
        }
    } else if (field == "VertexShader" || field == "PixelShader") {
        auto loading = loadShaderItems();
        loading.then([weak = weak_from_this()](const Settled<void>&) {
            auto self = std::static_pointer_cast<MaterialItem>(weak.lock());
            if (!self || self->mWorkflow != "Shader") return;
            self->rebuildShaderCode();
            self->objectUpdated();
        });
    } else {
        // Sampling fields are handled by the mapping setups: copy their result to the renderer's textures.
        for (const auto& map : materialMaps()) {
            // rfind(prefix, 0) == 0 is a starts-with test, because only position 0 is tried.
            if (!map.prefix.empty() && field.rfind(map.prefix, 0) == 0) refreshMapTexture(map);
        }
    }
    // Every branch ends here, so even a field this item ignores flags the material and notifies
    // listeners.
    mMaterial->needsUpdate();
    objectUpdated();
}

// Adding or deleting a field is only logged. A changed Link field reloads its uniform image, and
// any other value is mirrored into its "_" user attribute; beforeRender copies it into the shader
// on the next frame.
void MaterialItem::customFieldEvent(const std::string& field, FieldAction action, const Value& value,
                                    const std::string& type, const Value& oldValue) {
    if (action == FieldAction::Add) {
        logInfo("Custom field added");
        return;
    }
    if (action == FieldAction::Delete) {
        logInfo("Custom field deleted");
        return;
    }
    auto custom = getCustomField(field);
    if (!custom) return;
    if (custom->type() == "Link") {
        auto loading = loadUniformImage(field);
        // Empty continuation, because loadUniformImage logs its own errors.
        loading.then([](const Settled<void>&) {});
    } else {
        item()->userAttributes.set("_" + field, value);
    }
}

void MaterialItem::setWireframe(bool on) {
    if (!mMaterial) return;
    mMaterial->wireframe = on;
    mMaterial->needsUpdate();
}

// Phong and physical materials use different fallbacks when linearColorOf cannot read the value.
// Other material types only get needsUpdate.
void MaterialItem::setSpecularColor(const Value& value) {
    if (!mMaterial) return;
    if (auto* phong = dynamic_cast<render::MeshPhongMaterial*>(mMaterial.get())) {
        phong->specular = linearColorOf(value, render::Vec3(0.005605391621829107));
    } else if (auto* physical = dynamic_cast<render::MeshPhysicalMaterial*>(mMaterial.get())) {
        physical->specularColor = linearColorOf(value, render::Vec3(1.0));
    }
    mMaterial->needsUpdate();
}

void MaterialItem::update() {
    if (mMaterial) mMaterial->needsUpdate();
}

// Lists one entry per map that has a channel. A channel is active when its slot holds a texture
// and it is not switched off, and it is inactive when there is no material.
std::vector<MaterialChannel> MaterialItem::getChannels() const {
    std::vector<MaterialChannel> out;
    for (const auto& map : materialMaps()) {
        if (map.channel.empty()) continue;
        MaterialChannel channel{std::string(map.channel), std::string(map.channelName), false};
        if (mInactiveMaps.count(channel.name)) {
            channel.active = false;
        } else if (mMaterial) {
            render::TexturePtr* slot = materialMapSlot(*mMaterial, map.property);
            channel.active = slot && *slot;
        }
        out.push_back(std::move(channel));
    }
    return out;
}

// Switching off moves the texture out of the slot into mInactiveMaps and leaves the slot null;
// switching on moves it back. Asking for the state a channel already has returns without
// needsUpdate.
void MaterialItem::setChannelActive(const std::string& name, bool on) {
    const MaterialMap* map = findMaterialMapByChannel(name);
    if (!map) {
        logError("Invalid channel: {}", name);
        return;
    }
    if (!mMaterial) return;
    render::TexturePtr* slot = materialMapSlot(*mMaterial, map->property);
    if (!slot) return;
    auto inactive = mInactiveMaps.find(name);
    if (!on && inactive == mInactiveMaps.end()) {
        mInactiveMaps[name] = std::exchange(*slot, nullptr);
    } else if (on && inactive != mInactiveMaps.end()) {
        *slot = std::move(inactive->second);
        mInactiveMaps.erase(inactive);
    } else {
        return;
    }
    mMaterial->needsUpdate();
}

void MaterialItem::destroy() {
    // Bumped first, so uniform image loads still pending discard their result.
    ++mGeneration;
    for (auto it = mInactiveMaps.begin(); it != mInactiveMaps.end();) {
        const std::string name = it->first;
        // Advanced before the call, because setChannelActive erases the current entry and would
        // leave `it` dangling.
        ++it;
        setChannelActive(name, true);
    }
    for (const auto& map : materialMaps()) {
        // Removes only this material's listener for each map, keyed by mapOwner.
        if (auto runtime = mapItem(std::string(map.property))) runtime->offByOwner(events::ItemObjectUpdated, mapOwner(map));
    }
    disposeMaterial();
    releaseUniformImages();
    ItemLoadingService* lm = engine() ? engine()->loadingService() : nullptr;
    for (auto* slot : {&mVertexShader, &mPixelShader}) {
        if (*slot) {
            (*slot)->offByOwner(events::ItemObjectUpdated, this);
            if (lm) lm->unload(getId(), *slot);
            slot->reset();
        }
    }
    ImageOwningItem::destroy();
    // Destroyed is set last; the map setters and the MaterialType continuation check this state.
    setState(ItemState::Destroyed);
}

} // namespace korvanix::assets
