#pragma once
// The runtime form of a Material item: the renderer material of its "MaterialType" workflow (MaterialSettings),
// kept in step with every field change, its texture maps loaded from linked Image, Composition or Video items,
// and for the "Shader" workflow a shader material from the linked shader items (or the default code) whose
// uniforms become the item's custom fields. One MaterialItem serves every object that links it.
//
// Lifecycle: create() builds the material (Created); load() applies every setting and loads the maps, waiting
// for all but the gradient and material-capture maps (Finished). A "MaterialType" change rebuilds the material;
// other field changes touch only their property. Every change emits "item:objectUpdated" so that objects
// drawing with the material can pick up a rebuilt one. Main thread only.

#include "engine/assets/MaterialSettings.h"
#include "engine/assets/ShaderUniforms.h"
#include "engine/content/ImageOwningItem.h"
#include "engine/render/scene/Material.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix::assets {

// Implemented by runtime items that carry GLSL code (the vertex and pixel shader items).
class ShaderCodeSource {
public:
    virtual ~ShaderCodeSource() = default;
    virtual std::string shaderCode() const = 0;
};

// What materials need from the engine's renderer; each hook is optional.
struct MaterialHooks {
    // Materials whose "iTime" and "iResolution" the renderer feeds, and which it recompiles on global changes.
    std::function<void(const std::shared_ptr<render::Material>&)> addMaterial;
    std::function<void(const std::shared_ptr<render::Material>&)> removeMaterial;
};

struct MaterialChannel {
    std::string name;
    std::string displayName;
    bool active = false;
};

class MaterialItem : public ImageOwningItem {
public:
    static const char* const kDefaultVertexShader;
    static const char* const kDefaultPixelShader;

    MaterialItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~MaterialItem() override;

    std::string getType() const override { return "Material"; }
    Promise<void> create(const Value& options) override;
    Promise<void> load(const Value& options) override;
    void setFieldInstanceDefaults() override;
    void updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    void customFieldEvent(const std::string& field, FieldAction action, const Value& value,
                          const std::string& type, const Value& oldValue) override;
    void beforeRender() override;
    void destroy() override;

    // The renderer material (null before create and after destroy).
    const std::shared_ptr<render::Material>& material() const { return mMaterial; }
    // The workflow the material was built for ("Physical" for unsupported types).
    const std::string& workflow() const { return mWorkflow; }

    // --- custom shaders -------------------------------------------------------------------------------------
    const std::string& vertexShaderCode() const { return mVertexShaderCode; }
    const std::string& pixelShaderCode() const { return mPixelShaderCode; }
    const std::vector<ShaderUniform>& uniforms() const { return mUniforms; }
    // Sets or reads the custom field of a uniform ("Shader" workflow only).
    void setUniform(const std::string& name, const Value& value);
    Value getUniform(const std::string& name) const;
    // The image loaded for a sampler uniform, or null.
    std::shared_ptr<Item> uniformImage(const std::string& name) const;

    // --- inspection and direct settings -----------------------------------------------------------------------
    void setWireframe(bool on);
    // The Phong specular colour or the physical specular colour.
    void setSpecularColor(const Value& colour);
    // Marks the material for recompilation.
    void update();
    std::vector<MaterialChannel> getChannels() const;
    void setChannelActive(const std::string& name, bool on);

    void setHooks(MaterialHooks hooks) { mHooks = std::move(hooks); }

private:
    void buildMaterial();
    void disposeMaterial();
    void applySettings();
    Promise<void> loadMaps();
    Promise<void> loadMap(const MaterialMap& map);
    void installMap(const MaterialMap& map, const std::shared_ptr<Item>& runtime);
    void refreshMapTexture(const MaterialMap& map);
    Promise<void> loadShaderItems();
    void rebuildShaderCode();
    void syncCustomFields();
    Promise<void> loadUniformImage(std::string name);
    void releaseUniformImages();
    void objectUpdated();
    const void* mapOwner(const MaterialMap& map) const;

    std::string mWorkflow = "Physical";
    std::shared_ptr<render::Material> mMaterial;
    MaterialHooks mHooks;
    std::shared_ptr<Item> mVertexShader, mPixelShader;
    std::string mVertexShaderCode, mPixelShaderCode;
    std::vector<ShaderUniform> mUniforms;
    std::map<std::string, std::shared_ptr<Item>> mUniformImages;
    // Maps switched off for inspection keep their texture here.
    std::map<std::string, render::TexturePtr> mInactiveMaps;
    uint64_t mGeneration = 0;
};

} // namespace korvanix::assets
