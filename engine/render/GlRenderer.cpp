#include "engine/render/GlRenderer.h"

#include "engine/core/Logger.h"
#include "engine/render/MaterialParameters.h"
#include "engine/render/PmremGenerator.h"
#include "engine/render/GlRendererInternals.h"
#include "engine/render/ShadowMapPass.h"
#include "engine/render/UniformUpload.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/Scene.h"
#include "engine/render/scene/ShaderMaterial.h"
#include "engine/render/shaders/RenderExtras.h"
#include "engine/render/shaders/ShaderLib.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace korvanix::render {

namespace {

// Garbage collection of GL objects whose owners are gone runs every this many frames.
constexpr int kCollectEveryFrames = 60;

bool materialNeedsLights(const Material& material) {
    switch (material.kind()) {
    case MaterialKind::Lambert:
    case MaterialKind::Phong:
    case MaterialKind::Standard:
    case MaterialKind::Physical: return true;
    case MaterialKind::Shader: return static_cast<const ShaderMaterial&>(material).lights;
    default: return false;
    }
}

bool materialUsesFog(const Material& material) {
    if (const MeshMaterial* mesh = asMeshMaterial(material)) return mesh->fog;
    if (material.kind() == MaterialKind::Shader) return static_cast<const ShaderMaterial&>(material).fog;
    return false;
}

// Uniform names the renderer sets itself in built-in materials' tables.
const UniformName kEnvMapIntensity("envMapIntensity");
const UniformName kDfgLut("dfgLUT");
const UniformName kLtc1("ltc_1");
const UniformName kLtc2("ltc_2");

int fogSignature(const Scene* scene) {
    if (scene == nullptr || !scene->fog) return 0;
    return scene->fog->exp2 ? 2 : 1;
}

const Texture* sceneEnvironment(const Scene* scene) {
    return scene != nullptr ? scene->environment.get() : nullptr;
}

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

const std::shared_ptr<Texture>* textureOf(const UniformValue& value) {
    return std::get_if<std::shared_ptr<Texture>>(&value);
}

} // namespace

// --- RendererInternals ---

namespace {
std::atomic<uint64_t> gNextRendererSerial{1};
} // namespace

RendererInternals::RendererInternals(GlRenderer& r) : renderer(r), serial(gNextRendererSerial++) {
    const auto dfg = ShaderLib::dfgLut();
    dfgLut = makeDataTexture(dfg.data(), dfg.size_bytes(), ShaderLib::kDfgLutSize, ShaderLib::kDfgLutSize,
                             TextureFormat::RG, TextureDataType::HalfFloat, TextureFilter::Linear,
                             TextureFilter::Linear, "DFG_LUT");
    const auto l1 = RenderExtras::ltc1();
    const auto l2 = RenderExtras::ltc2();
    ltc1 = makeDataTexture(l1.data(), l1.size_bytes(), RenderExtras::kLtcSize, RenderExtras::kLtcSize,
                           TextureFormat::RGBA, TextureDataType::Float, TextureFilter::Linear, TextureFilter::Nearest,
                           "LTC_FLOAT_1");
    ltc2 = makeDataTexture(l2.data(), l2.size_bytes(), RenderExtras::kLtcSize, RenderExtras::kLtcSize,
                           TextureFormat::RGBA, TextureDataType::Float, TextureFilter::Linear, TextureFilter::Nearest,
                           "LTC_FLOAT_2");
    shadowMapPass = std::make_unique<ShadowMapPass>(*this);
}

RendererInternals::~RendererInternals() {
    for (auto& [id, props] : materials) {
        for (auto& [key, program] : props.programs) programs.release(program);
    }
}

MaterialProperties& RendererInternals::properties(Material& material) {
    // Records live in an unordered_map (stable addresses) until their material is gone.
    if (material.rendererSerial == serial) return *static_cast<MaterialProperties*>(material.rendererRecord);
    MaterialProperties& props = materials[material.id()];
    if (props.owner.expired()) props.owner = material.weak_from_this();
    // A material not owned by a shared_ptr has its record collected at any time: it is looked up every time.
    if (!props.owner.expired()) {
        material.rendererSerial = serial;
        material.rendererRecord = &props;
    }
    return props;
}

GlGeometry& RendererInternals::glGeometry(const std::shared_ptr<BufferGeometry>& geometry) {
    if (geometry->id() == lastGeometryId) {
        lastGeometry->update(*geometry);
        return *lastGeometry;
    }
    GeometryEntry& entry = geometries[geometry->id()];
    if (!entry.gl) {
        entry.gl = std::make_unique<GlGeometry>(state.vertexArrayBinding());
        entry.owner = geometry;
    }
    entry.gl->update(*geometry);
    lastGeometryId = geometry->id();
    lastGeometry = entry.gl.get();
    return *entry.gl;
}

void RendererInternals::collectGarbage() {
    lastGeometryId = -1;
    lastGeometry = nullptr;
    for (auto it = geometries.begin(); it != geometries.end();) {
        if (it->second.owner.expired()) it = geometries.erase(it);
        else ++it;
    }
    for (auto it = materials.begin(); it != materials.end();) {
        if (it->second.owner.expired()) {
            for (auto& [key, program] : it->second.programs) programs.release(program);
            it = materials.erase(it);
        } else {
            ++it;
        }
    }
    // Light states of roots no longer drawn (a scene dropped, a pass's temporary root).
    for (auto it = renderStates.begin(); it != renderStates.end();) {
        const bool onStack = std::find(renderStateStack.begin(), renderStateStack.end(), it->second.get()) !=
                             renderStateStack.end();
        if (!onStack && frameCount - it->second->lastFrame > 10 * kCollectEveryFrames) it = renderStates.erase(it);
        else ++it;
    }
    textures.collectGarbage();
    renderTargets.collectGarbage();
}

bool RendererInternals::outputSrgb() const {
    return !renderingToTarget() && renderer.outputColorSpace == kSrgbColorSpace;
}

Vec4 RendererInternals::currentViewport() const {
    if (const auto& target = renderer.renderTarget()) return target->viewport;
    const DrawingSurface& surface = renderer.surface();
    const double ratio = surface.pixelRatio();
    const Vec4 rect = viewport.value_or(Vec4(0, 0, surface.width(), surface.height()));
    return glm::floor(rect * ratio);
}

void RendererInternals::bindTarget() {
    const auto& target = renderer.renderTarget();
    if (target) {
        const GLuint fbo = renderTargets.framebuffer(target, renderer.mActiveCubeFace);
        // Bound directly: the surface binds its framebuffer behind the state cache's back.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        state.forgetFramebuffer(0);
        state.bindFramebuffer(fbo);
        state.viewport(target->viewport);
        state.scissor(target->scissor);
        state.setScissorTest(target->scissorTest);
    } else {
        const GLuint fbo = renderer.surface().defaultFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        state.forgetFramebuffer(fbo);
        state.bindFramebuffer(fbo);
        state.viewport(currentViewport());
        state.scissor(glm::floor(scissor * renderer.surface().pixelRatio()));
        state.setScissorTest(scissorTest);
    }
}

// --- Drawing ---

namespace {
bool isEquirectangular(const Texture& texture) {
    return texture.mapping == TextureMapping::EquirectangularReflection ||
           texture.mapping == TextureMapping::EquirectangularRefraction;
}
} // namespace

std::shared_ptr<Texture> RendererInternals::cubeUvOf(const std::shared_ptr<Texture>& texture) {
    if (!texture || !isEquirectangular(*texture) || texture->width < 4 || texture->height <= 0 || texture->data.empty())
        return texture;
    std::erase_if(cubeUvMaps, [](const auto& entry) { return entry.second.source.expired(); });
    CubeUvEntry& entry = cubeUvMaps[texture.get()];
    if (!entry.target || entry.version != texture->version() || entry.source.lock() != texture) {
        if (!pmrem) pmrem = std::make_unique<PmremGenerator>(renderer);
        entry.source = texture;
        entry.version = texture->version();
        entry.target = pmrem->fromEquirectangular(texture);
    }
    return entry.target->texture();
}

void RendererInternals::render(Node& scene, Camera& camera) {
    renderer.surface().makeCurrent();
    // Equirectangular environments and backgrounds are drawn through their pre-filtered form; the scene keeps
    // its own textures.
    struct RestoreSceneTextures {
        Scene* scene = nullptr;
        std::shared_ptr<Texture> environment;
        std::optional<Scene::Background> background;
        ~RestoreSceneTextures() {
            if (environment) scene->environment = environment;
            if (background) scene->background = *background;
        }
    } restoreTextures;
    if (scene.isScene()) {
        auto& sceneObject = static_cast<Scene&>(scene);
        restoreTextures.scene = &sceneObject;
        if (sceneObject.environment && isEquirectangular(*sceneObject.environment)) {
            restoreTextures.environment = sceneObject.environment;
            sceneObject.environment = cubeUvOf(sceneObject.environment);
        }
        const auto* background = std::get_if<std::shared_ptr<Texture>>(&sceneObject.background);
        if (background && *background && isEquirectangular(**background)) {
            restoreTextures.background = sceneObject.background;
            sceneObject.background = cubeUvOf(*background);
        }
    }
    bindTarget();
    if (scene.matrixWorldAutoUpdate()) scene.updateMatrixWorld();
    if (camera.parent() == nullptr && camera.matrixWorldAutoUpdate()) camera.updateMatrixWorld();
    const Scene* sceneObject = scene.isScene() ? static_cast<const Scene*>(&scene) : nullptr;

    const size_t depth = renderStateStack.size();
    std::unique_ptr<RenderCallState>& slot = renderStates[(static_cast<long long>(scene.id()) << 8) | static_cast<long long>(depth)];
    if (!slot) slot = std::make_unique<RenderCallState>();
    RenderCallState* renderState = slot.get();
    renderState->init();
    renderState->lastFrame = frameCount;
    renderStateStack.push_back(renderState);
    currentRenderState = renderState;

    projScreenMatrix = multiplyMatrices(camera.projectionMatrix(), camera.matrixWorldInverse());
    frustum.setFromProjectionMatrix(projScreenMatrix, camera.reversedDepth());

    if (renderLists.size() <= depth) renderLists.push_back(std::make_unique<RenderList>());
    RenderList& list = *renderLists[depth];
    list.init();
    projectObject(scene, camera, 0, renderer.sortObjects, list);
    if (renderer.sortObjects) list.sort();
    addBackgroundToRenderList(scene, list);

    ++info.frame;
    shadowMapPass->render(renderState->shadows, scene, camera);
    info.calls = 0;
    info.triangles = 0;
    info.lines = 0;

    renderState->lightsState.setup(renderState->lights);
    renderBackground(scene);
    renderScene(list, sceneObject, camera);

    if (const auto& target = renderer.renderTarget()) textures.updateRenderTargetMipmap(target->texture());

    currentMaterialId = -1;
    currentCamera = nullptr;
    renderStateStack.pop_back();
    currentRenderState = renderStateStack.empty() ? nullptr : renderStateStack.back();

    info.programs = programs.size();
    info.geometries = geometries.size();
    info.textures = textures.count();
    if (renderStateStack.empty() && ++frameCount % kCollectEveryFrames == 0) collectGarbage();
}

void RendererInternals::projectObject(Node& object, const Camera& camera, double groupOrder, bool sortObjects,
                                      RenderList& list) {
    if (!object.visible()) return;
    if (object.layers().test(camera.layers())) {
        if (object.isGroup()) {
            groupOrder = object.renderOrder();
        } else if (object.isLight()) {
            const auto* light = static_cast<const Light*>(&object);
            currentRenderState->lights.push_back(light);
            if (object.castShadow()) currentRenderState->shadows.push_back(light);
        } else if (object.isMesh()) {
            auto& mesh = static_cast<Mesh&>(object);
            const std::shared_ptr<BufferGeometry>& geometry = mesh.geometry();
            if (geometry &&
                (!mesh.frustumCulled() || frustum.intersectsObject(geometry->boundingSphere(), mesh.matrixWorld()))) {
                double z = 0;
                if (sortObjects) z = clipSpaceDepth(geometry->boundingSphere().center, mesh.matrixWorld(), projScreenMatrix);
                auto push = [&](Material* material, int group) {
                    if (material == nullptr || !material->visible) return;
                    RenderItem item;
                    item.id = mesh.id();
                    item.object = &mesh;
                    item.geometry = geometry.get();
                    item.material = material;
                    item.materialId = material->id();
                    item.transparent = material->transparent;
                    if (const MeshPhysicalMaterial* physical = asPhysicalMaterial(*material))
                        item.transmission = physical->transmission();
                    item.groupOrder = groupOrder;
                    item.renderOrder = mesh.renderOrder();
                    item.z = z;
                    item.group = group;
                    list.push(item);
                };
                if (mesh.isMultiMaterial()) {
                    const auto& groups = geometry->groups();
                    for (size_t i = 0; i < groups.size(); ++i) {
                        const int index = groups[i].materialIndex;
                        if (index >= 0 && size_t(index) < mesh.materials().size())
                            push(mesh.materials()[size_t(index)].get(), int(i));
                    }
                } else {
                    push(mesh.material().get(), -1);
                }
            }
        }
    }
    // Children may be added to while walking (never here): index, not iterators.
    for (size_t i = 0; i < object.children().size(); ++i)
        projectObject(*object.children()[i], camera, groupOrder, sortObjects, list);
}

void RendererInternals::renderScene(RenderList& list, const Scene* scene, Camera& camera) {
    currentRenderState->lightsState.setupView(currentRenderState->lights, camera);
    if (!list.opaque().empty()) renderObjects(list.opaque(), scene, camera);
    if (!list.transmissive().empty()) renderObjects(list.transmissive(), scene, camera);
    if (!list.transparent().empty()) renderObjects(list.transparent(), scene, camera);
    // Depth writes on so that the next clear clears depth.
    state.setDepthTest(true);
    state.setDepthMask(true);
    state.setColorMask(true);
    state.setPolygonOffset(false);
}

void RendererInternals::renderObjects(const std::vector<RenderItem>& items, const Scene* scene, Camera& camera) {
    Material* override = scene != nullptr ? scene->overrideMaterial.get() : nullptr;
    for (const RenderItem& item : items) {
        auto& mesh = const_cast<Mesh&>(static_cast<const Mesh&>(*item.object));
        auto* material = static_cast<Material*>(const_cast<void*>(item.material));
        if (override != nullptr && material->allowOverride) material = override;
        if (&mesh == backgroundBoxMesh.get()) {
            // The background box follows the camera (three's onBeforeRender copies the camera's position).
            Mat4 world = mesh.matrixWorld();
            world[3] = Vec4(matrixPosition(camera.matrixWorld()), 1.0);
            mesh.setMatrixWorld(world);
        }
        if (mesh.layers().test(camera.layers())) renderObject(mesh, scene, camera, mesh.geometry(), *material, item.group);
    }
}

void RendererInternals::renderObject(Node& object, const Scene* scene, Camera& camera,
                                     const std::shared_ptr<BufferGeometry>& geometry, Material& material, int group) {
    object.setModelViewMatrix(multiplyMatrices(camera.matrixWorldInverse(), object.matrixWorld()));
    object.setNormalMatrix(normalMatrix(object.modelViewMatrix()));
    if (material.transparent && material.side == Side::Double && !material.forceSinglePass) {
        // Back faces first, then front faces, so that a transparent closed shape sorts itself.
        material.side = Side::Back;
        material.needsUpdate();
        renderBufferDirect(camera, scene, geometry, material, object, group);
        material.side = Side::Front;
        material.needsUpdate();
        renderBufferDirect(camera, scene, geometry, material, object, group);
        material.side = Side::Double;
    } else {
        renderBufferDirect(camera, scene, geometry, material, object, group);
    }
}

void RendererInternals::renderBufferDirect(Camera& camera, const Scene* scene,
                                           const std::shared_ptr<BufferGeometry>& geometry, Material& material,
                                           Node& object, int group) {
    if (!geometry) return;
    const bool frontFaceCW = object.isMesh() && determinant(object.matrixWorld()) < 0;
    GlProgram* program = setProgram(camera, scene, *geometry, material, object);
    if (program == nullptr || !program->runnable()) return;
    state.setMaterial(material, frontFaceCW);

    GlGeometry& gl = glGeometry(geometry);
    // A wireframe draws from the edge index, two indices per triangle index: ranges and groups scale with it.
    const bool wireframe = material.wireframe;
    if (wireframe && !gl.prepareWireframe(*geometry)) return;
    const long long rangeFactor = wireframe ? 2 : 1;

    long long drawStart = geometry->drawStart * rangeFactor;
    long long drawEnd = (geometry->drawStart + static_cast<long long>(geometry->drawCount)) * rangeFactor;
    if (group >= 0 && size_t(group) < geometry->groups().size()) {
        const GeometryGroup& g = geometry->groups()[size_t(group)];
        drawStart = std::max<long long>(drawStart, g.start * rangeFactor);
        drawEnd = std::min<long long>(drawEnd, (static_cast<long long>(g.start) + g.count) * rangeFactor);
    }
    long long available = 0;
    if (wireframe) available = gl.wireframeIndexCount();
    else if (geometry->index()) available = static_cast<long long>(geometry->index()->size());
    else if (const BufferAttribute* position = geometry->attribute("position")) available = static_cast<long long>(position->count());
    drawStart = std::max<long long>(drawStart, 0);
    drawEnd = std::min(drawEnd, available);
    const long long drawCount = drawEnd - drawStart;
    if (drawCount <= 0) return;

    if (wireframe)
        state.setLineWidth(material.wireframeLinewidth * (renderingToTarget() ? 1.0 : renderer.surface().pixelRatio()));
    gl.bind(*program, wireframe);
    gl.draw(int(drawStart), int(drawCount), wireframe);
    ++info.calls;
    if (wireframe) info.lines += drawCount / 2;
    else info.triangles += drawCount / 3;
}

ShaderProgram* RendererInternals::getProgram(Material& material, const Scene* scene, const BufferGeometry& geometry,
                                             MaterialProperties& props) {
    const LightsState& lights = currentRenderState->lightsState;
    ProgramContext context;
    context.lights = &lights;
    context.hasShadowCasters = !currentRenderState->shadows.empty();
    context.shadowMapEnabled = renderer.shadowMap.enabled;
    context.shadowMapType = renderer.shadowMap.type;
    context.outputColorSpace = renderer.outputColorSpace;
    context.renderingToTarget = renderingToTarget();
    context.toneMapping = renderer.toneMapping;
    context.fog = scene != nullptr && scene->fog ? &*scene->fog : nullptr;
    context.environment = sceneEnvironment(scene);
    ProgramParameters parameters = materialProgramParameters(material, geometry, context);
    const std::string key = programs.cacheKey(parameters);

    // The environment and fog are remembered even when the program stays.
    props.envMap = effectiveEnvMap(material, context.environment);
    const MeshMaterial* mesh = asMeshMaterial(material);
    if (props.envMap == nullptr) {
        const Texture* wanted = mesh != nullptr && mesh->envMap ? mesh->envMap.get() : nullptr;
        if (wanted == nullptr && (material.kind() == MaterialKind::Standard || material.kind() == MaterialKind::Physical))
            wanted = context.environment;
        if (wanted != nullptr && warnedTextures.insert(wanted->id()).second)
            logWarn("GlRenderer: environment map \"{}\" (mapping {}) cannot be used yet: only pre-filtered (PMREM) and "
                    "cube maps are; drawn without it",
                    wanted->name, static_cast<int>(wanted->mapping));
    }
    const bool ownEnvMap = mesh != nullptr && mesh->envMap;
    if (!ownEnvMap && props.envMap != nullptr && scene != nullptr) props.envMapRotation = scene->environmentRotation;
    else props.envMapRotation = mesh != nullptr ? mesh->envMapRotation : Euler{};
    props.fogSignature = fogSignature(scene);

    ShaderProgram* program = nullptr;
    if (const auto it = props.programs.find(key); it != props.programs.end()) {
        program = it->second;
        if (props.currentProgram == program && props.lightsStateVersion == lights.version()) {
            props.outputColorSpace = parameters.outputColorSpace;
            props.vertexAlphas = parameters.vertexAlphas;
            props.vertexTangents = parameters.vertexTangents;
            props.toneMapping = parameters.toneMapping;
            return program;
        }
    } else {
        props.uniforms = material.kind() == MaterialKind::Shader ? UniformTable() : shaderLibUniformTable(parameters.shaderId);
        if (props.uniforms.contains(kDfgLut)) props.uniforms[kDfgLut] = dfgLut;
        program = programs.acquire(std::move(parameters));
        props.programs.emplace(key, program);
        parameters = program->parameters();
    }
    props.outputColorSpace = parameters.outputColorSpace;
    props.vertexAlphas = parameters.vertexAlphas;
    props.vertexTangents = parameters.vertexTangents;
    props.toneMapping = parameters.toneMapping;
    props.needsLights = materialNeedsLights(material);
    props.lightsStateVersion = lights.version();
    if (props.needsLights && material.kind() != MaterialKind::Shader) {
        const bool rectArea = !lights.rectArea.empty();
        props.uniforms[kLtc1] = rectArea ? ltc1 : std::shared_ptr<Texture>();
        props.uniforms[kLtc2] = rectArea ? ltc2 : std::shared_ptr<Texture>();
    }
    props.currentProgram = program;
    props.uniformsListValid = false;
    return program;
}

GlProgram* RendererInternals::setProgram(Camera& camera, const Scene* scene, const BufferGeometry& geometry,
                                         Material& material, Node& object) {
    const Texture* environment = sceneEnvironment(scene);
    const std::string_view colorSpace =
        renderingToTarget() ? kLinearSrgbColorSpace : std::string_view(renderer.outputColorSpace);
    const Texture* envMap = effectiveEnvMap(material, environment);
    const LitMaterial* lit = asLitMaterial(material);
    const MeshMaterial* mesh = asMeshMaterial(material);
    const ToneMapping toneMapping =
        material.toneMapped && !renderingToTarget() ? renderer.toneMapping : ToneMapping::None;

    MaterialProperties& props = properties(material);
    const LightsState& lights = currentRenderState->lightsState;

    // Vertex colours with alpha and tangents matter only with a material that asks for them: look the attributes
    // up only then.
    auto vertexAlphas = [&] {
        if (!material.vertexColors) return false;
        const BufferAttribute* color = geometry.attribute("color");
        return color != nullptr && color->itemSize == 4;
    };
    auto vertexTangents = [&] {
        const MeshPhysicalMaterial* physical = asPhysicalMaterial(material);
        const bool wants = (lit != nullptr && lit->normalMap) || (physical != nullptr && physical->anisotropy() > 0);
        return wants && geometry.attribute("tangent") != nullptr;
    };

    bool needsProgramChange = false;
    if (material.version() == props.version) {
        needsProgramChange = (props.needsLights && props.lightsStateVersion != lights.version()) ||
                             props.outputColorSpace != colorSpace || props.envMap != envMap ||
                             (materialUsesFog(material) && props.fogSignature != fogSignature(scene)) ||
                             props.toneMapping != toneMapping || props.vertexAlphas != vertexAlphas() ||
                             props.vertexTangents != vertexTangents();
    } else {
        needsProgramChange = true;
        props.version = material.version();
    }
    ShaderProgram* shaderProgram = props.currentProgram;
    if (needsProgramChange || shaderProgram == nullptr) shaderProgram = getProgram(material, scene, geometry, props);
    GlProgram* program = shaderProgram->gl();
    if (program == nullptr || !program->runnable()) return nullptr;

    bool refreshProgram = false;
    bool refreshMaterial = false;
    bool refreshLights = false;
    state.useProgram(program->handle(), refreshProgram);
    if (refreshProgram) {
        refreshMaterial = true;
        refreshLights = true;
    }
    if (material.id() != currentMaterialId) {
        currentMaterialId = material.id();
        refreshMaterial = true;
    }
    const GlBuiltinUniforms& builtins = program->builtins();
    if (refreshProgram || currentCamera != &camera) {
        program->uploadMatrix4(builtins.projectionMatrix, camera.projectionMatrix());
        program->uploadMatrix4(builtins.viewMatrix, camera.matrixWorldInverse());
        if (builtins.cameraPosition >= 0) {
            const Vec3 p = matrixPosition(camera.matrixWorld());
            program->upload3f(builtins.cameraPosition, float(p.x), float(p.y), float(p.z));
        }
        program->upload1i(builtins.isOrthographic, camera.isOrthographic() ? 1 : 0);
        if (currentCamera != &camera) {
            currentCamera = &camera;
            refreshMaterial = true;
            refreshLights = true;
        }
    }
    if (props.needsLights) uploadLights(*program, false);

    if (builtins.receiveShadow >= 0 && (refreshMaterial || props.receiveShadow != int(object.receiveShadow()))) {
        props.receiveShadow = int(object.receiveShadow());
        program->upload1i(builtins.receiveShadow, object.receiveShadow() ? 1 : 0);
    }

    UniformTable& uniforms = props.uniforms;
    const bool standard = material.kind() == MaterialKind::Standard || material.kind() == MaterialKind::Physical;
    if (standard && !mesh->envMap && environment != nullptr) uniforms[kEnvMapIntensity] = scene->environmentIntensity;

    if (refreshMaterial) {
        program->upload1f(builtins.toneMappingExposure, float(renderer.toneMappingExposure));
        if (props.needsLights && refreshLights) uploadLights(*program, true);
        if (scene != nullptr && scene->fog && materialUsesFog(material)) {
            // Shader materials declare the fog uniforms among their own (three's UniformsLib.fog).
            if (material.kind() == MaterialKind::Shader)
                refreshFogUniforms(static_cast<ShaderMaterial&>(material).uniforms, *scene->fog, outputSrgb());
            else
                refreshFogUniforms(uniforms, *scene->fog, outputSrgb());
        }
        MaterialRefresh refresh;
        refresh.envMap = props.envMap;
        if (props.envMap != nullptr) {
            refresh.envMapTexture = mesh != nullptr && mesh->envMap ? mesh->envMap : scene->environment;
        }
        refresh.envMapRotation = props.envMapRotation;
        refreshMaterialUniforms(uniforms, material, refresh);
        uploadMaterialUniforms(*program, props, material);
    } else if (material.kind() == MaterialKind::Shader && static_cast<ShaderMaterial&>(material).uniformsNeedUpdate) {
        uploadMaterialUniforms(*program, props, material);
    }
    if (material.kind() == MaterialKind::Shader) static_cast<ShaderMaterial&>(material).uniformsNeedUpdate = false;

    program->uploadMatrix4(builtins.modelViewMatrix, object.modelViewMatrix());
    program->uploadMatrix3(builtins.normalMatrix, object.normalMatrix());
    program->uploadMatrix4(builtins.modelMatrix, object.matrixWorld());
    return program;
}

// One value of a built-in material's table, converted to the uniform's GLSL type as GlProgram::setValue converts
// a UniformValue (a number for an int or bool, nothing for a value of another shape).
void RendererInternals::uploadTableValue(const GlProgram& program, const GlActiveUniform& u, const UniformTable& table,
                                         int slot) {
    using Kind = UniformTable::Kind;
    const Kind kind = table.kind(slot);
    if (u.unit >= 0) {
        static const std::shared_ptr<Texture> kNone;
        textures.bind(u.unit, u.type, kind == Kind::Texture ? table.texture(slot) : kNone);
        return;
    }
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

void RendererInternals::uploadMaterialUniforms(const GlProgram& program, MaterialProperties& props,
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
        const auto it = shader->uniforms.find(binding.uniform->baseName);
        if (it == shader->uniforms.end()) continue;
        const UniformValue* value = &it->second;
        if (u.unit >= 0) {
            static const std::shared_ptr<Texture> kNone;
            const std::shared_ptr<Texture>* texture = textureOf(*value);
            textures.bind(u.unit, u.type, texture != nullptr ? *texture : kNone);
        } else {
            program.setValue(u, *value);
        }
    }
}

namespace {

std::shared_ptr<Texture> shadowMapTexture(const LightShadow* shadow) {
    if (shadow == nullptr || !shadow->map) return nullptr;
    const auto& map = shadow->map;
    // VSM keeps the blurred moments in the colour texture; the others sample the depth texture.
    if (map->texture()->format == TextureFormat::RG) return map->texture();
    return map->depthTexture() ? map->depthTexture() : map->texture();
}

} // namespace

void RendererInternals::uploadLights(const GlProgram& program, bool values) {
    const LightsState& lights = currentRenderState->lightsState;
    // Shadow maps are bound for every draw (they take the program's first units); the values only when the
    // program or camera changed.
    const GlBuiltinUniforms& builtins = program.builtins();
    auto bindMaps = [&](int index, const std::vector<const LightShadow*>& sources) {
        if (index < 0) return;
        const GlActiveUniform& u = program.uniforms()[size_t(index)];
        if (u.unit < 0) return;
        for (int i = 0; i < std::max(u.size, 1); ++i)
            textures.bind(u.unit + i, u.type, size_t(i) < sources.size() ? shadowMapTexture(sources[size_t(i)]) : nullptr);
    };
    bindMaps(builtins.directionalShadowMap, lights.directionalShadowSource);
    bindMaps(builtins.spotShadowMap, lights.spotShadowSource);
    bindMaps(builtins.pointShadowMap, lights.pointShadowSource);
    if (builtins.spotLightMap >= 0 && program.uniforms()[size_t(builtins.spotLightMap)].unit >= 0) {
        const GlActiveUniform& u = program.uniforms()[size_t(builtins.spotLightMap)];
        for (int i = 0; i < std::max(u.size, 1); ++i) {
            std::shared_ptr<Texture> cookie;
            if (size_t(i) < lights.spotLightMap.size()) cookie = lights.spotLightMap[size_t(i)]->map();
            textures.bind(u.unit + i, u.type, cookie);
        }
    }
    if (values) setLightUniforms(program, lights);
}

void RendererInternals::renderBackground(const Node& node) {
    const auto* scene = node.isScene() ? static_cast<const Scene*>(&node) : nullptr;
    bool forceClear = false;
    auto setClear = [&](const Vec3& color, double alpha) {
        Vec3 c = color;
        if (outputSrgb()) c = Vec3(linearToSrgb(c.x), linearToSrgb(c.y), linearToSrgb(c.z));
        // The drawing buffer holds premultiplied alpha, as three's default context does.
        state.setClearColor(c.x * alpha, c.y * alpha, c.z * alpha, alpha);
    };
    if (scene == nullptr || std::holds_alternative<std::monostate>(scene->background)) {
        setClear(renderer.clearColor(), renderer.clearAlpha());
    } else if (const auto* color = std::get_if<Vec3>(&scene->background)) {
        setClear(*color, 1);
        forceClear = true;
    }
    if (renderer.autoClear || forceClear) {
        state.setDepthTest(true);
        state.setDepthMask(true);
        state.setColorMask(true);
        renderer.clear(renderer.autoClearColor, renderer.autoClearDepth, renderer.autoClearStencil);
    }
}

void RendererInternals::addBackgroundToRenderList(const Node& node, RenderList& list) {
    if (!node.isScene()) return;
    const auto& scene = static_cast<const Scene&>(node);
    const auto* texture = std::get_if<std::shared_ptr<Texture>>(&scene.background);
    if (texture == nullptr || !*texture) return;
    if ((*texture)->mapping == TextureMapping::UV) {
        addBackgroundPlane(scene, *texture, list);
        return;
    }
    if ((*texture)->mapping != TextureMapping::CubeUVReflection) {
        static bool warned = false;
        if (!warned) logWarn("GlRenderer: cube map backgrounds are not drawn yet");
        warned = true;
        return;
    }
    // three's background box: a unit cube around the camera drawn first, without depth.
    if (!backgroundBoxGeometry) {
        backgroundBoxGeometry = std::make_shared<BufferGeometry>(BoxGeometry::create(1, 1, 1));
        backgroundBoxGeometry->deleteAttribute("normal");
        backgroundBoxGeometry->deleteAttribute("uv");
        const ShaderLibProgram* lib = ShaderLib::get("backgroundCube");
        auto material = std::make_shared<ShaderMaterial>(std::string(lib->vertexShader), std::string(lib->fragmentShader));
        material->name = "BackgroundCubeMaterial";
        material->side = Side::Back;
        material->depthTest = false;
        material->depthWrite = false;
        material->allowOverride = false;
        material->uniforms = shaderLibUniformValues("backgroundCube");
        backgroundBoxMaterial = material;
    }
    auto& material = static_cast<ShaderMaterial&>(*backgroundBoxMaterial);
    if (material.envMap != *texture) {
        material.envMap = *texture;
        material.needsUpdate();
    }
    material.uniforms["envMap"] = *texture;
    material.uniforms["flipEnvMap"] = 1.0;
    material.uniforms["backgroundBlurriness"] = scene.backgroundBlurriness;
    material.uniforms["backgroundIntensity"] = scene.backgroundIntensity;
    Euler e = scene.backgroundRotation;
    e.x *= -1;
    e.y *= -1;
    e.z *= -1;
    material.uniforms["backgroundRotation"] = Mat3(composeMatrix(Vec3(0.0), e.toQuaternion(), Vec3(1.0)));
    material.uniformsNeedUpdate = true;
    if (!backgroundBoxMesh) backgroundBoxMesh = std::make_shared<Mesh>(backgroundBoxGeometry, backgroundBoxMaterial);
    unshiftBackground(*backgroundBoxMesh, list);
}

void RendererInternals::addBackgroundPlane(const Scene& scene, const std::shared_ptr<Texture>& texture,
                                           RenderList& list) {
    // three's background plane: a full-screen quad with the texture, drawn first, without depth.
    if (!backgroundPlaneMesh) {
        auto geometry = std::make_shared<BufferGeometry>(PlaneGeometry::create(2, 2));
        geometry->deleteAttribute("normal");
        const ShaderLibProgram* lib = ShaderLib::get("background");
        auto material = std::make_shared<ShaderMaterial>(std::string(lib->vertexShader), std::string(lib->fragmentShader));
        material->name = "BackgroundMaterial";
        material->side = Side::Front;
        material->depthTest = false;
        material->depthWrite = false;
        material->fog = false;
        material->allowOverride = false;
        material->uniforms = shaderLibUniformValues("background");
        backgroundPlaneMesh = std::make_shared<Mesh>(geometry, material);
    }
    auto& material = static_cast<ShaderMaterial&>(*backgroundPlaneMesh->material());
    material.uniforms["t2D"] = texture;
    material.uniforms["backgroundIntensity"] = scene.backgroundIntensity;
    // sRGB pictures are shown as they are; linear ones go through tone mapping.
    const bool toneMapped = texture->colorSpace != kSrgbColorSpace;
    if (material.toneMapped != toneMapped) {
        material.toneMapped = toneMapped;
        material.needsUpdate();
    }
    if (texture->matrixAutoUpdate) texture->updateMatrix();
    material.uniforms["uvTransform"] = texture->matrix;
    material.uniformsNeedUpdate = true;
    unshiftBackground(*backgroundPlaneMesh, list);
}

void RendererInternals::unshiftBackground(Mesh& mesh, RenderList& list) {
    // First in the opaque list, whatever the sort: the background is drawn before everything else.
    RenderItem item;
    item.id = mesh.id();
    item.object = &mesh;
    item.geometry = mesh.geometry().get();
    item.material = mesh.material().get();
    item.materialId = mesh.material()->id();
    item.groupOrder = 0;
    item.renderOrder = 0;
    item.z = 0;
    list.unshift(item);
}

// --- GlRenderer ---

GlRenderer::GlRenderer(DrawingSurface& surface) : mSurface(surface) {
    mSurface.makeCurrent();
    mInternals = std::make_unique<RendererInternals>(*this);
    mInternals->state.reset();
    glClearDepthf(1.0f);
    glClearStencil(0);
}

GlRenderer::~GlRenderer() {
    mSurface.makeCurrent();
    mInternals.reset();
}

void GlRenderer::setClearColor(const Vec3& color, double alpha) {
    mClearColor = color;
    mClearAlpha = alpha;
    // As three's setClearColor: the colour applies to the next clear at once, even after a scene's background
    // colour was the last one used.
    mSurface.makeCurrent();
    Vec3 c = color;
    if (mInternals->outputSrgb()) c = Vec3(linearToSrgb(c.x), linearToSrgb(c.y), linearToSrgb(c.z));
    mInternals->state.setClearColor(c.x * alpha, c.y * alpha, c.z * alpha, alpha);
}

void GlRenderer::setViewport(double x, double y, double width, double height) {
    mInternals->viewport = Vec4(x, y, width, height);
    if (!mRenderTarget) mInternals->state.viewport(mInternals->currentViewport());
}

void GlRenderer::setFullViewport() {
    mInternals->viewport.reset();
}

void GlRenderer::setScissor(double x, double y, double width, double height) {
    mInternals->scissor = Vec4(x, y, width, height);
}

void GlRenderer::setScissorTest(bool on) {
    mInternals->scissorTest = on;
    if (!mRenderTarget) mInternals->state.setScissorTest(on);
}

void GlRenderer::setRenderTarget(std::shared_ptr<RenderTarget> target, int activeCubeFace) {
    mSurface.makeCurrent();
    mRenderTarget = std::move(target);
    mActiveCubeFace = activeCubeFace;
    mInternals->bindTarget();
}

void GlRenderer::clear(bool color, bool depth, bool stencil) {
    GLbitfield bits = 0;
    if (color) bits |= GL_COLOR_BUFFER_BIT;
    if (depth) bits |= GL_DEPTH_BUFFER_BIT;
    if (stencil) bits |= GL_STENCIL_BUFFER_BIT;
    if (bits == 0) return;
    if (depth) mInternals->state.setDepthMask(true);
    if (color) mInternals->state.setColorMask(true);
    glClear(bits);
}

void GlRenderer::render(Node& scene, Camera& camera) {
    mInternals->render(scene, camera);
}

void GlRenderer::renderBufferDirect(Camera& camera, const Scene* scene, const std::shared_ptr<BufferGeometry>& geometry,
                                  Material& material, Node& object, int group) {
    if (mInternals->currentRenderState == nullptr) {
        // Outside render(): draw with an empty light state.
        static thread_local RenderCallState empty;
        empty.init();
        mInternals->currentRenderState = &empty;
        mInternals->renderBufferDirect(camera, scene, geometry, material, object, group);
        mInternals->currentRenderState = nullptr;
        return;
    }
    mInternals->renderBufferDirect(camera, scene, geometry, material, object, group);
}

const RenderInfo& GlRenderer::info() const {
    return mInternals->info;
}

ProgramCache& GlRenderer::programCache() {
    return mInternals->programs;
}

GlState& GlRenderer::state() {
    return mInternals->state;
}

GlTextures& GlRenderer::textures() {
    return mInternals->textures;
}

void GlRenderer::resetState() {
    mSurface.makeCurrent();
    mInternals->state.reset();
    mInternals->currentMaterialId = -1;
    mInternals->currentCamera = nullptr;
}

} // namespace korvanix::render
