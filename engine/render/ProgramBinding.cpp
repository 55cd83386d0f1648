/*
 * Keeps one record per material, keyed by material id, holding the programs it acquired from the
 * ProgramCache and the inputs its current program was built for. use() compares those inputs with
 * the present draw, and only on a difference or a new material version calls getProgram to derive
 * parameters and find or acquire a program. After making the program current it uploads camera
 * matrices when the program or camera changed, binds shadow and spot-light textures on every draw,
 * refreshes material uniforms only on a program, material or camera change, and sends object
 * matrices, skinning and morph uniforms every draw. mCurrentMaterialId and mCurrentCamera persist
 * across draws until forgetCurrent() resets them.
 */
#include "engine/render/ProgramBinding.h"

#include "engine/core/Logger.h"
#include "engine/render/GlRendererInternals.h"
#include "engine/render/MaterialParameters.h"
#include "engine/render/MaterialUniforms.h"
#include "engine/render/MaterialView.h"
#include "engine/render/MorphTargets.h"
#include "engine/render/UniformUpload.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Scene.h"
#include "engine/render/scene/ShaderMaterial.h"
#include "engine/render/scene/SkinnedMesh.h"
#include "engine/render/shaders/RenderExtras.h"
#include "engine/render/shaders/ShaderLib.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace korvanix::render {

namespace {

// Fog matters to the program only when the material's view enables it; use() checks this after the
// fog signature differs, so a fog change leaves programs of fog-less materials alone.
bool materialUsesFog(const Material& material) {
    return viewOf(material).fog;
}

// Uniform names the renderer sets itself in built-in materials' tables.
const UniformName kEnvMapIntensity("envMapIntensity");
const UniformName kDfgLut("dfgLUT");
const UniformName kLtc1("ltc_1");
const UniformName kLtc2("ltc_2");

// Gives the value stored in MaterialProperties::fogSignature: 0 without a scene or fog, 2 for exp2
// fog, 1 otherwise, so switching between linear and exp2 fog forces a program change.
int fogSignature(const Scene* scene) {
    if (scene == nullptr || !scene->fog) return 0;
    return scene->fog->exp2 ? 2 : 1;
}

const Texture* sceneEnvironment(const Scene* scene) {
    return scene != nullptr ? scene->environment.get() : nullptr;
}

// Copies the bytes into a new DataTexture, so the texture does not depend on the source span
// living on; size must be the byte count of bytes.
std::shared_ptr<Texture> makeDataTexture(const void* bytes, size_t size, int width, int height, TextureFormat format,
                                         TextureDataType type, TextureFilter mag, TextureFilter min,
                                         const char* name) {
    std::vector<uint8_t> texels(size);
    std::memcpy(texels.data(), bytes, size);
    auto texture = std::make_shared<DataTexture>(std::move(texels), width, height, format, type);
    texture->name = name;
    texture->magFilter = mag;
    texture->minFilter = min;
    return texture;
}

// Null when the value holds no texture, which the caller turns into binding an empty texture.
const std::shared_ptr<Texture>* textureOf(const UniformValue& value) {
    return std::get_if<std::shared_ptr<Texture>>(&value);
}

// Null when the light has no shadow or its render target is not made yet; the unit then gets an
// empty texture.
std::shared_ptr<Texture> shadowMapTexture(const LightShadow* shadow) {
    if (shadow == nullptr || !shadow->map) return nullptr;
    const auto& map = shadow->map;
    // VSM keeps the blurred moments in the colour texture; the others sample the depth texture.
    if (map->texture()->format == TextureFormat::RG) return map->texture();
    // Without a depth texture the colour texture is sampled instead.
    return map->depthTexture() ? map->depthTexture() : map->texture();
}

// Shared by every binding and atomic, so bindings made on different threads still get distinct
// serials for properties() to compare.
std::atomic<uint64_t> gNextBindingSerial{1};

} // namespace

// Builds the lookup textures once per binding: the DFG table as half-float RG with linear
// filtering, put into any library uniform table that declares dfgLUT, and the two LTC tables as
// float RGBA, linear when magnified and nearest when minified, bound only while rect-area lights
// exist.
ProgramBinding::ProgramBinding(RendererInternals& renderer) : mRenderer(renderer), mSerial(gNextBindingSerial++) {
    const auto dfg = ShaderLib::dfgLut();
    mDfgLut = makeDataTexture(dfg.data(), dfg.size_bytes(), ShaderLib::kDfgLutSize, ShaderLib::kDfgLutSize,
                              TextureFormat::RG, TextureDataType::HalfFloat, TextureFilter::Linear,
                              TextureFilter::Linear, "DFG_LUT");
    const auto l1 = RenderExtras::ltc1();
    const auto l2 = RenderExtras::ltc2();
    mLtc1 = makeDataTexture(l1.data(), l1.size_bytes(), RenderExtras::kLtcSize, RenderExtras::kLtcSize,
                            TextureFormat::RGBA, TextureDataType::Float, TextureFilter::Linear, TextureFilter::Nearest,
                            "LTC_FLOAT_1");
    mLtc2 = makeDataTexture(l2.data(), l2.size_bytes(), RenderExtras::kLtcSize, RenderExtras::kLtcSize,
                            TextureFormat::RGBA, TextureDataType::Float, TextureFilter::Linear, TextureFilter::Nearest,
                            "LTC_FLOAT_2");
}

// The body runs before members are destroyed, so the cache is still alive while each material's
// programs are released to it.
ProgramBinding::~ProgramBinding() {
    for (auto& [id, props] : mMaterials) {
        for (auto& [key, program] : props.programs) mPrograms.release(program);
    }
}

// With -1 and null, the next use() treats material and camera as new and re-sends camera matrices,
// material values and light values even if the GL program is unchanged.
void ProgramBinding::forgetCurrent() {
    mCurrentMaterialId = -1;
    mCurrentCamera = nullptr;
}

// An expired owner means the material is destroyed, or was never owned by a shared_ptr; either way
// its programs go back to the cache before the record is erased.
void ProgramBinding::collectGarbage() {
    for (auto it = mMaterials.begin(); it != mMaterials.end();) {
        if (it->second.owner.expired()) {
            for (auto& [key, program] : it->second.programs) mPrograms.release(program);
            it = mMaterials.erase(it);
        } else {
            ++it;
        }
    }
}

// The cached pointer is trusted only when the serial matches this binding, so a material drawn by
// two bindings never reads the other's record.
MaterialProperties& ProgramBinding::properties(Material& material) {
    // Records live in an unordered_map (stable addresses) until their material is gone.
    if (material.rendererSerial == mSerial) return *static_cast<MaterialProperties*>(material.rendererRecord);
    MaterialProperties& props = mMaterials[material.id()];
    // Set only while expired, so a live owner is kept; weak_from_this gives an empty pointer when
    // no shared_ptr owns the material, leaving the record uncached.
    if (props.owner.expired()) props.owner = material.weak_from_this();
    // A material not owned by a shared_ptr has its record collected at any time: it is looked up every time.
    if (!props.owner.expired()) {
        material.rendererSerial = mSerial;
        material.rendererRecord = &props;
    }
    return props;
}

// Fills a ProgramContext from the current render state and renderer settings, derives the
// parameters and their cache key, then reuses the program the material holds under that key or
// acquires one from the cache; the result becomes props.currentProgram and the inputs use()
// compares are copied into props.
ShaderProgram* ProgramBinding::getProgram(Material& material, const Scene* scene, const BufferGeometry& geometry,
                                          const Node& object, MaterialProperties& props) {
    const LightsState& lights = mRenderer.currentRenderState->lightsState;
    ProgramContext context;
    context.lights = &lights;
    context.hasShadowCasters = !mRenderer.currentRenderState->shadows.empty();
    context.shadowMapEnabled = mRenderer.renderer.shadowMap.enabled;
    context.shadowMapType = mRenderer.renderer.shadowMap.type;
    context.outputColorSpace = mRenderer.renderer.outputColorSpace;
    context.renderingToTarget = mRenderer.renderingToTarget();
    context.toneMapping = mRenderer.renderer.toneMapping;
    context.fog = scene != nullptr && scene->fog ? &*scene->fog : nullptr;
    context.environment = sceneEnvironment(scene);
    context.skinning = object.isSkinnedMesh();
    context.objectIsPoints = object.isPoints();
    ProgramParameters parameters = materialProgramParameters(material, geometry, context);
    const std::string key = mPrograms.cacheKey(parameters);

    // The environment and fog are remembered even when the program stays.
    props.envMap = effectiveEnvMap(material, context.environment);
    const MeshMaterial* mesh = asMeshMaterial(material);
    // Warns once per texture id when the material's map, or for Standard and Physical materials
    // the scene environment, was turned down by effectiveEnvMap.
    if (props.envMap == nullptr) {
        const Texture* wanted = mesh != nullptr && mesh->envMap ? mesh->envMap.get() : nullptr;
        if (wanted == nullptr && (material.kind() == MaterialKind::Standard || material.kind() == MaterialKind::Physical))
            wanted = context.environment;
        if (wanted != nullptr && mWarnedTextures.insert(wanted->id()).second)
            logWarn("GlRenderer: environment map \"{}\" (mapping {}) cannot be used yet: only pre-filtered (PMREM) and "
                    "cube maps are; drawn without it",
                    wanted->name, static_cast<int>(wanted->mapping));
    }
    // The scene's environmentRotation is used only when an environment map is in effect, a scene
    // exists and the map does not come from the material; otherwise the mesh material's own
    // rotation, or a default Euler for materials that are not mesh materials.
    const bool ownEnvMap = mesh != nullptr && mesh->envMap;
    if (!ownEnvMap && props.envMap != nullptr && scene != nullptr) props.envMapRotation = scene->environmentRotation;
    else props.envMapRotation = mesh != nullptr ? mesh->envMapRotation : Euler{};
    props.fogSignature = fogSignature(scene);

    ShaderProgram* program = nullptr;
    // If the program under this key is already current and the lights have not changed since it
    // was chosen, only the compared inputs are updated; the uniform list, table and LTC textures
    // stay as they were.
    if (const auto it = props.programs.find(key); it != props.programs.end()) {
        program = it->second;
        if (props.currentProgram == program && props.lightsStateVersion == lights.version()) {
            props.outputColorSpace = parameters.outputColorSpace;
            props.vertexAlphas = parameters.vertexAlphas;
            props.vertexTangents = parameters.vertexTangents;
            props.toneMapping = parameters.toneMapping;
            props.skinning = parameters.skinning;
            props.morphTargets = parameters.morphTargets;
            props.morphNormals = parameters.morphNormals;
            props.morphColors = parameters.morphColors;
            props.morphTargetsCount = parameters.morphTargetsCount;
            return program;
        }
    } else {
        // A new key for this material replaces its table with the library table for the shader id,
        // dropping values set before; shader materials keep their uniforms in the material, so
        // their table stays empty. The DFG texture goes in only where the table declares it.
        props.uniforms = material.kind() == MaterialKind::Shader ? UniformTable() : shaderLibUniformTable(parameters.shaderId);
        if (props.uniforms.contains(kDfgLut)) props.uniforms[kDfgLut] = mDfgLut;
        program = mPrograms.acquire(std::move(parameters));
        props.programs.emplace(key, program);
        // The parameters were moved into the cache, so the fields copied below are read back from
        // the program.
        parameters = program->parameters();
    }
    props.outputColorSpace = parameters.outputColorSpace;
    props.vertexAlphas = parameters.vertexAlphas;
    props.vertexTangents = parameters.vertexTangents;
    props.toneMapping = parameters.toneMapping;
    props.skinning = parameters.skinning;
    props.morphTargets = parameters.morphTargets;
    props.morphNormals = parameters.morphNormals;
    props.morphColors = parameters.morphColors;
    props.morphTargetsCount = parameters.morphTargetsCount;
    props.needsLights = materialNeedsLights(material);
    // Recorded so use() can ask for another program after a light change, but only when the
    // material needs lights.
    props.lightsStateVersion = lights.version();
    // The LTC textures are set only while rect-area lights exist, otherwise empty textures; shader
    // materials are skipped because their uniforms live in the material.
    if (props.needsLights && material.kind() != MaterialKind::Shader) {
        const bool rectArea = !lights.rectArea.empty();
        props.uniforms[kLtc1] = rectArea ? mLtc1 : std::shared_ptr<Texture>();
        props.uniforms[kLtc2] = rectArea ? mLtc2 : std::shared_ptr<Texture>();
    }
    props.currentProgram = program;
    // Makes uploadMaterialUniforms rebuild its list against this program's active uniforms.
    props.uniformsListValid = false;
    return program;
}

// Returns null without making anything current when the program cannot run, so the caller must
// skip the draw.
GlProgram* ProgramBinding::use(Camera& camera, const Scene* scene, const BufferGeometry& geometry,
                                         Material& material, Node& object) {
    const Texture* environment = sceneEnvironment(scene);
    // Drawing into a render target always uses linear sRGB and no tone mapping; the output colour
    // space and tone mapping apply only to the surface. Example: a toneMapped material drawn into
    // a target is compared against ToneMapping::None.
    const std::string_view colorSpace =
        mRenderer.renderingToTarget() ? kLinearSrgbColorSpace : std::string_view(mRenderer.renderer.outputColorSpace);
    const Texture* envMap = effectiveEnvMap(material, environment);
    const MeshMaterial* mesh = asMeshMaterial(material);
    const ToneMapping toneMapping =
        material.toneMapped && !mRenderer.renderingToTarget() ? mRenderer.renderer.toneMapping : ToneMapping::None;

    MaterialProperties& props = properties(material);
    const LightsState& lights = mRenderer.currentRenderState->lightsState;

    // Vertex colours with alpha and tangents matter only with a material that asks for them: look the attributes
    // up only then.
    auto vertexAlphas = [&] {
        if (!material.vertexColors) return false;
        const BufferAttribute* color = geometry.attribute("color");
        return color != nullptr && color->itemSize == 4;
    };
    auto vertexTangents = [&] {
        // The geometry first: few have tangents, and the material's view costs more to make.
        if (geometry.attribute("tangent") == nullptr) return false;
        const MeshPhysicalMaterial* physical = asPhysicalMaterial(material);
        return *viewOf(material).normalMap || (physical != nullptr && physical->anisotropy() > 0);
    };

    const MorphInfo morph = morphInfo(geometry);
    bool needsProgramChange = false;
    // For an unchanged version each input of the current program is compared with this draw;
    // thanks to ||, the lambdas run only when every cheaper check matched. A new version always
    // calls getProgram, which may still find an existing program under the same key.
    if (material.version() == props.version) {
        needsProgramChange = props.skinning != object.isSkinnedMesh() || props.morphTargets != morph.position ||
                             props.morphNormals != morph.normal || props.morphColors != morph.color ||
                             props.morphTargetsCount != morph.count ||
                             (props.needsLights && props.lightsStateVersion != lights.version()) ||
                             props.outputColorSpace != colorSpace || props.envMap != envMap ||
                             (props.fogSignature != fogSignature(scene) && materialUsesFog(material)) ||
                             props.toneMapping != toneMapping || props.vertexAlphas != vertexAlphas() ||
                             props.vertexTangents != vertexTangents();
    } else {
        needsProgramChange = true;
        props.version = material.version();
    }
    ShaderProgram* shaderProgram = props.currentProgram;
    // currentProgram is null on a new record, so the first draw always gets a program.
    if (needsProgramChange || shaderProgram == nullptr) shaderProgram = getProgram(material, scene, geometry, object, props);
    GlProgram* program = shaderProgram->gl();
    if (program == nullptr || !program->runnable()) return nullptr;

    bool refreshProgram = false;
    bool refreshMaterial = false;
    bool refreshLights = false;
    // useProgram reports whether the GL program actually changed; a switch makes the material and
    // light values be re-sent to it.
    mRenderer.state.useProgram(program->handle(), refreshProgram);
    if (refreshProgram) {
        refreshMaterial = true;
        refreshLights = true;
    }
    // Consecutive draws with the same material id and program skip the material refresh.
    if (material.id() != mCurrentMaterialId) {
        mCurrentMaterialId = material.id();
        refreshMaterial = true;
    }
    const GlBuiltinUniforms& builtins = program->builtins();
    // Camera uniforms go up on a program switch or a different camera; a different camera also
    // forces the material and light refresh. cameraPosition is sent only when the program declares
    // it.
    if (refreshProgram || mCurrentCamera != &camera) {
        program->uploadMatrix4(builtins.projectionMatrix, camera.projectionMatrix());
        program->uploadMatrix4(builtins.viewMatrix, camera.matrixWorldInverse());
        if (builtins.cameraPosition >= 0) {
            const Vec3 p = matrixPosition(camera.matrixWorld());
            program->upload3f(builtins.cameraPosition, float(p.x), float(p.y), float(p.z));
        }
        program->upload1i(builtins.isOrthographic, camera.isOrthographic() ? 1 : 0);
        if (mCurrentCamera != &camera) {
            mCurrentCamera = &camera;
            refreshMaterial = true;
            refreshLights = true;
        }
    }
    // Textures are rebound every draw; light values wait for refreshLights below.
    if (props.needsLights) uploadLights(*program, false);

    // receiveShadow starts at -1, so the first draw always uploads it; later only a change on the
    // object or a material refresh re-sends it.
    if (builtins.receiveShadow >= 0 && (refreshMaterial || props.receiveShadow != int(object.receiveShadow()))) {
        props.receiveShadow = int(object.receiveShadow());
        program->upload1i(builtins.receiveShadow, object.receiveShadow() ? 1 : 0);
    }

    UniformTable& uniforms = props.uniforms;
    const bool standard = material.kind() == MaterialKind::Standard || material.kind() == MaterialKind::Physical;
    // Written into the table every draw, but reaches GL only on the next material upload.
    if (standard && !mesh->envMap && environment != nullptr) uniforms[kEnvMapIntensity] = scene->environmentIntensity;

    if (refreshMaterial) {
        program->upload1f(builtins.toneMappingExposure, float(mRenderer.renderer.toneMappingExposure));
        if (props.needsLights && refreshLights) uploadLights(*program, true);
        if (scene != nullptr && scene->fog && materialUsesFog(material)) {
            // Shader materials declare the fog uniforms among their own (three's UniformsLib.fog).
            if (material.kind() == MaterialKind::Shader)
                refreshFogUniforms(static_cast<ShaderMaterial&>(material).uniforms, *scene->fog, mRenderer.outputSrgb());
            else
                refreshFogUniforms(uniforms, *scene->fog, mRenderer.outputSrgb());
        }
        MaterialRefresh refresh;
        refresh.envMap = props.envMap;
        // The texture is the material's own map when it has one, otherwise the scene environment.
        if (props.envMap != nullptr) {
            refresh.envMapTexture = mesh != nullptr && mesh->envMap ? mesh->envMap : scene->environment;
        }
        refresh.envMapRotation = props.envMapRotation;
        refresh.pixelRatio = mRenderer.renderer.surface().pixelRatio();
        refresh.height = mRenderer.renderer.surface().height();
        refreshMaterialUniforms(uniforms, material, refresh);
        uploadMaterialUniforms(*program, props, material);
    } else if (material.kind() == MaterialKind::Shader && static_cast<ShaderMaterial&>(material).uniformsNeedUpdate) {
        uploadMaterialUniforms(*program, props, material);
    }
    if (material.kind() == MaterialKind::Shader) static_cast<ShaderMaterial&>(material).uniformsNeedUpdate = false;

    // Object uniforms and matrices change per object, so they go up on every draw.
    uploadObjectUniforms(*program, geometry, morph, object);
    program->uploadMatrix4(builtins.modelViewMatrix, object.modelViewMatrix());
    program->uploadMatrix3(builtins.normalMatrix, object.normalMatrix());
    program->uploadMatrix4(builtins.modelMatrix, object.matrixWorld());
    return program;
}

// Skinning sends the bind matrices by name, recomputes the bone texture and binds it when the
// program samples it; morph uniforms follow only for meshes whose geometry has morph targets.
void ProgramBinding::uploadObjectUniforms(const GlProgram& program, const BufferGeometry& geometry,
                                          const MorphInfo& morph, Node& object) {
    if (object.isSkinnedMesh()) {
        auto& skinned = static_cast<SkinnedMesh&>(object);
        program.setUniform("bindMatrix", skinned.bindMatrix());
        program.setUniform("bindMatrixInverse", skinned.bindMatrixInverse());
        if (const auto& skeleton = skinned.skeleton()) {
            skeleton->computeBoneTexture();
            if (const GlActiveUniform* u = program.uniform("boneTexture"); u != nullptr && u->unit >= 0)
                mRenderer.textures.bind(u->unit, u->type, skeleton->boneTexture());
        }
    }
    if (morph.count == 0 || !object.isMesh()) return;
    const auto& mesh = static_cast<const Mesh&>(object);
    const MorphTexture& texture = mRenderer.morphTexture(geometry);
    if (const GlActiveUniform* u = program.uniform("morphTargetBaseInfluence"))
        program.upload1f(u->location, float(morphBaseInfluence(geometry, mesh.morphTargetInfluences)));
    if (const GlActiveUniform* u = program.uniform("morphTargetInfluences")) {
        // The array has MORPHTARGETS_COUNT elements; influences past the mesh's own are 0.
        std::vector<float> influences(size_t(std::max(u->size, 1)), 0.0f);
        for (size_t i = 0; i < influences.size() && i < mesh.morphTargetInfluences.size(); ++i)
            influences[i] = float(mesh.morphTargetInfluences[i]);
        program.upload1fv(u->location, int(influences.size()), influences.data());
    }
    if (const GlActiveUniform* u = program.uniform("morphTargetsTexture"); u != nullptr && u->unit >= 0)
        mRenderer.textures.bind(u->unit, u->type, texture.texture);
    if (const GlActiveUniform* u = program.uniform("morphTargetsTextureSize"))
        glUniform2i(u->location, texture.width, texture.height); // ivec2, set on the program in use
}

// One value of a built-in material's table, converted to the uniform's GLSL type as GlProgram::setValue converts
// a UniformValue (a number for an int or bool, nothing for a value of another shape).
void ProgramBinding::uploadTableValue(const GlProgram& program, const GlActiveUniform& u, const UniformTable& table,
                                         int slot) {
    using Kind = UniformTable::Kind;
    const Kind kind = table.kind(slot);
    // A sampler binds the slot's texture, or an empty texture when the slot holds another kind; no
    // value is uploaded for it.
    if (u.unit >= 0) {
        static const std::shared_ptr<Texture> kNone;
        mRenderer.textures.bind(u.unit, u.type, kind == Kind::Texture ? table.texture(slot) : kNone);
        return;
    }
    // Values go up only when the GLSL type matches the slot's shape, so a Vec3 slot on a vec4
    // uniform sends nothing; a number goes as float to a float uniform and truncated toward zero
    // to int, bool and uint.
    const float* f = table.floats(slot);
    switch (kind) {
    case Kind::Number:
        if (u.type == GL_FLOAT) program.upload1f(u.location, float(table.number(slot)));
        else if (u.type == GL_INT || u.type == GL_BOOL || u.type == GL_UNSIGNED_INT)
            program.upload1i(u.location, GLint(table.number(slot)));
        break;
    case Kind::Vec2:
        if (u.type == GL_FLOAT_VEC2) program.upload2f(u.location, f[0], f[1]);
        break;
    case Kind::Vec3:
        if (u.type == GL_FLOAT_VEC3) program.upload3f(u.location, f[0], f[1], f[2]);
        break;
    case Kind::Vec4:
        if (u.type == GL_FLOAT_VEC4) program.upload4f(u.location, f[0], f[1], f[2], f[3]);
        break;
    case Kind::Mat3:
        if (u.type == GL_FLOAT_MAT3) program.uploadMatrix3(u.location, f);
        break;
    case Kind::Mat4:
        if (u.type == GL_FLOAT_MAT4) program.uploadMatrix4(u.location, f);
        break;
    case Kind::Other: program.setValue(u, table.other(slot)); break;
    case Kind::None:
    case Kind::Texture: break;
    }
}

// The list pairs each of the program's active uniforms with its source, a table slot or -1 for a
// shader material's own map; it is rebuilt when getProgram invalidated it or the table's
// generation moved. Uniforms the material does not provide are left out and keep their value in
// the program.
void ProgramBinding::uploadMaterialUniforms(const GlProgram& program, MaterialProperties& props,
                                               Material& material) {
    auto* shader = material.kind() == MaterialKind::Shader ? static_cast<ShaderMaterial*>(&material) : nullptr;
    if (!props.uniformsListValid || props.uniformsGeneration != props.uniforms.generation()) {
        props.uniformsList.clear();
        for (const GlActiveUniform& u : program.uniforms()) {
            if (shader != nullptr) {
                if (shader->uniforms.count(u.baseName) != 0) props.uniformsList.push_back({&u, -1});
            } else if (const int slot = props.uniforms.slotOf(u.baseName); slot >= 0) {
                props.uniformsList.push_back({&u, slot});
            }
        }
        props.uniformsListValid = true;
        props.uniformsGeneration = props.uniforms.generation();
    }
    for (const MaterialProperties::Binding& binding : props.uniformsList) {
        const GlActiveUniform& u = *binding.uniform;
        if (binding.slot >= 0) {
            uploadTableValue(program, u, props.uniforms, binding.slot);
            continue;
        }
        // Looked up by name each draw, so a uniform removed from the material since the list was
        // made is skipped.
        const auto it = shader->uniforms.find(binding.uniform->baseName);
        if (it == shader->uniforms.end()) continue;
        const UniformValue* value = &it->second;
        if (u.unit >= 0) {
            static const std::shared_ptr<Texture> kNone;
            const std::shared_ptr<Texture>* texture = textureOf(*value);
            mRenderer.textures.bind(u.unit, u.type, texture != nullptr ? *texture : kNone);
        } else {
            program.setValue(u, *value);
        }
    }
}

// With values false only textures are bound; with true setLightUniforms also sends the light
// values.
void ProgramBinding::uploadLights(const GlProgram& program, bool values) {
    const LightsState& lights = mRenderer.currentRenderState->lightsState;
    // Shadow maps are bound for every draw (they take the program's first units); the values only when the
    // program or camera changed.
    const GlBuiltinUniforms& builtins = program.builtins();
    // Binds one unit per array element from the uniform's first unit; elements past the lights get
    // an empty texture. Example: an array of 4 with 2 directional shadows binds two maps, then two
    // empty units.
    auto bindMaps = [&](int index, const std::vector<const LightShadow*>& sources) {
        if (index < 0) return;
        const GlActiveUniform& u = program.uniforms()[size_t(index)];
        if (u.unit < 0) return;
        for (int i = 0; i < std::max(u.size, 1); ++i)
            mRenderer.textures.bind(u.unit + i, u.type, size_t(i) < sources.size() ? shadowMapTexture(sources[size_t(i)]) : nullptr);
    };
    bindMaps(builtins.directionalShadowMap, lights.directionalShadowSource);
    bindMaps(builtins.spotShadowMap, lights.spotShadowSource);
    bindMaps(builtins.pointShadowMap, lights.pointShadowSource);
    // Spot light textures are bound the same way, one unit per element, empty past the list.
    if (builtins.spotLightMap >= 0 && program.uniforms()[size_t(builtins.spotLightMap)].unit >= 0) {
        const GlActiveUniform& u = program.uniforms()[size_t(builtins.spotLightMap)];
        for (int i = 0; i < std::max(u.size, 1); ++i) {
            std::shared_ptr<Texture> cookie;
            if (size_t(i) < lights.spotLightMap.size()) cookie = lights.spotLightMap[size_t(i)]->map();
            mRenderer.textures.bind(u.unit + i, u.type, cookie);
        }
    }
    if (values) setLightUniforms(program, lights);
}

} // namespace korvanix::render
