/*
 * Draws the depth maps, or distance maps for point lights, that lights use for shadows. render()
 * is the entry point. It returns early when shadows are off, nothing is flagged or no lights are
 * given, creates each light's target on demand through createMap(), and walks the scene with
 * renderObject() once per map face. Each caster is drawn with a material chosen by
 * depthMaterial(). Under VSM, vsmPass() then blurs the captured depth in two full-screen draws.
 * State kept between calls includes the previous shadow type, the per-material depth variants and
 * mReuse, which decides which maps can be kept.
 */
#include "engine/render/ShadowMapPass.h"

#include "engine/render/scene/SkinnedMesh.h"

#include "engine/core/Logger.h"
#include "engine/render/GlRendererInternals.h"
#include "engine/render/MaterialView.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/shaders/ShaderLib.h"

namespace korvanix::render {

namespace {

// Single-sided materials cast from their opposite faces: a front-sided material is drawn with its
// back faces. The return after the switch covers values outside the three enumerators.
Side shadowSideOf(Side side) {
    switch (side) {
    case Side::Front: return Side::Back;
    case Side::Back: return Side::Front;
    case Side::Double: return Side::Double;
    }
    return Side::Back;
}

// The shape-changing inputs of a material for the depth pass, as three's getDepthMaterial reads them. Pointers
// into the material: read for every shadow caster, so nothing is copied.
struct ShapeInputs {
    // The defaults point at kNoTexture, one empty pointer shared by every instance, so *in.map is
    // always readable and tests false when the material has no such map.
    const TexturePtr* map = &kNoTexture;
    const TexturePtr* alphaMap = &kNoTexture;
    const TexturePtr* displacementMap = &kNoTexture;
    double displacementScale = 1;
    double displacementBias = 0;

    static inline const TexturePtr kNoTexture;
};

// Only pointers are copied here and the textures stay with the material, so the result must not
// outlive it.
ShapeInputs shapeInputs(const Material& material) {
    const MaterialView view = viewOf(material);
    ShapeInputs in;
    in.map = view.map;
    in.alphaMap = view.alphaMap;
    in.displacementMap = view.displacementMap;
    in.displacementScale = view.displacementScale;
    in.displacementBias = view.displacementBias;
    return in;
}

template <typename T>
void copyShape(T& target, const ShapeInputs& in) {
    // Compared first: the shared depth material takes these for every caster, mostly unchanged.
    if (target.map != *in.map) target.map = *in.map;
    if (target.alphaMap != *in.alphaMap) target.alphaMap = *in.alphaMap;
    if (target.displacementMap != *in.displacementMap) target.displacementMap = *in.displacementMap;
    // Scale and bias are plain numbers, so they are assigned without comparing.
    target.displacementScale = in.displacementScale;
    target.displacementBias = in.displacementBias;
}

// VSM_SAMPLES must stay the first define, because vsmPass() reads and writes defines[0]. The
// uniform values set here are overwritten by vsmPass() before each draw.
std::shared_ptr<ShaderMaterial> vsmMaterial(bool horizontal) {
    const auto program = ShaderLib::internalProgram("vsm");
    auto material = std::make_shared<ShaderMaterial>(std::string(program->vertexShader), std::string(program->fragmentShader));
    material->defines = {{"VSM_SAMPLES", "8"}};
    if (horizontal) material->defines.push_back({"HORIZONTAL_PASS", "1"});
    material->uniforms["shadow_pass"] = std::shared_ptr<Texture>();
    material->uniforms["resolution"] = glm::dvec2(0.0);
    material->uniforms["radius"] = 4.0;
    return material;
}

} // namespace

ShadowMapPass::ShadowMapPass(RendererInternals& renderer)
    : mRenderer(renderer), mDepthMaterial(std::make_shared<MeshDepthMaterial>()),
      mDistanceMaterial(std::make_shared<MeshDistanceMaterial>()), mVsmVertical(vsmMaterial(false)),
      mVsmHorizontal(vsmMaterial(true)), mFullScreenTriangle(std::make_shared<BufferGeometry>()) {
    // The single triangle with corners (-1,-1), (3,-1) and (-1,3) covers the whole -1..1 clip
    // square, so each blur pass is one draw.
    mFullScreenTriangle->setAttribute("position", BufferAttribute{{-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f}, 3, false});
    // The mesh is built with the vertical material, but each blur draw passes its own material
    // explicitly.
    mFullScreenMesh = std::make_shared<Mesh>(mFullScreenTriangle, mVsmVertical);
}

ShadowMapPass::~ShadowMapPass() = default;

void ShadowMapPass::createMap(LightShadow& shadow, const Light& light, ShadowMapType type, glm::dvec2 size) {
    // The size is truncated to whole texels: a map size of 512.7 gives 512.
    const int width = int(size.x);
    const int height = int(size.y);
    // A VSM map has a linearly filtered two-channel half-float colour texture, plus a separate
    // float depth texture that the draw fills and the first blur pass reads.
    if (type == ShadowMapType::VSM) {
        RenderTargetOptions options;
        options.format = TextureFormat::RG;
        options.type = TextureDataType::HalfFloat;
        options.minFilter = TextureFilter::Linear;
        options.magFilter = TextureFilter::Linear;
        shadow.map = std::make_shared<RenderTarget>(width, height, options);
        shadow.map->texture()->name = light.name() + ".shadowMap";
        // The depth is captured natively, then blurred into the colour texture.
        auto depth = std::make_shared<Texture>();
        depth->name = light.name() + ".shadowMapDepth";
        depth->type = TextureDataType::Float;
        depth->minFilter = TextureFilter::Nearest;
        depth->magFilter = TextureFilter::Nearest;
        shadow.map->setDepthTexture(depth);
    } else {
        const bool point = light.type() == LightType::Point;
        RenderTargetOptions options;
        options.cube = point;
        // A point light gets a cube target with square faces, using the width for both sides.
        shadow.map = std::make_shared<RenderTarget>(width, point ? width : height, options);
        auto depth = std::make_shared<Texture>();
        depth->name = light.name() + ".shadowMap";
        depth->type = TextureDataType::UnsignedInt;
        // PCF sets a LessEqual compare mode with linear filtering, so sampling returns filtered
        // comparison results. Other types read the raw depth with nearest filtering.
        if (type == ShadowMapType::PCF) {
            depth->compare = TextureCompare::LessEqual;
            depth->minFilter = TextureFilter::Linear;
            depth->magFilter = TextureFilter::Linear;
        } else {
            depth->minFilter = TextureFilter::Nearest;
            depth->magFilter = TextureFilter::Nearest;
        }
        shadow.map->setDepthTexture(depth);
    }
    // The projection is refreshed whenever a new map is made, including after a shadow type
    // change.
    shadow.camera().updateProjectionMatrix();
}

void ShadowMapPass::render(const std::vector<const Light*>& lights, Node& scene, Camera& camera) {
    ShadowMapSettings& settings = mRenderer.renderer.shadowMap;
    // Each early return leaves settings.needsUpdate set, so a flagged update is not lost while
    // shadows are off or no lights are given.
    if (!settings.enabled) return;
    if (!settings.autoUpdate && !settings.needsUpdate) return;
    if (lights.empty()) return;

    GlRenderer& renderer = mRenderer.renderer;
    // The caller's target and cube face are restored at the end, but only if some map was actually
    // drawn.
    const std::shared_ptr<RenderTarget> previousTarget = renderer.renderTarget();
    const int previousFace = renderer.activeCubeFace();
    GlState& state = mRenderer.state;
    // The depth state is set when the first map is drawn: a pass that keeps every map leaves GL as it was.
    bool drawing = false;

    const ShadowMapType type = settings.type;
    // On the first call mPreviousType is empty, so no change is seen and no material is marked.
    const bool typeChanged = mPreviousType && *mPreviousType != type;
    if (typeChanged) {
        // Sampler types change with the shadow type: every material needs its program chosen again.
        scene.traverse([](Node& node) {
            if (!node.isMesh()) return;
            auto& mesh = static_cast<Mesh&>(node);
            if (mesh.material()) mesh.material()->needsUpdate();
            for (const auto& material : mesh.materials()) {
                if (material) material->needsUpdate();
            }
        });
    }
    // This runs once per call, before the loop asks mReuse.unchanged() about each light.
    mReuse.recordCasters(scene, camera, type);

    for (const Light* light : lights) {
        LightShadow* shadow = light->shadow();
        if (shadow == nullptr) {
            logWarn("THREE.WebGLShadowMap: light \"{}\" has no shadow.", light->name());
            continue;
        }
        if (!shadow->autoUpdate && !shadow->needsUpdate) continue;
        const bool point = light->type() == LightType::Point;
        const glm::dvec2 size = shadow->mapSize;

        // A type change discards every map so it is rebuilt in the new format. The blur target is
        // dropped with it, and vsmPass() recreates it at the new map's size.
        if (!shadow->map || typeChanged) {
            shadow->map.reset();
            shadow->mapPass.reset();
            if (type == ShadowMapType::VSM && point) {
                // A point light under VSM is warned about once per light id and gets no map, so it
                // casts no shadow while the type stays VSM.
                if (mWarnedPointVsm.insert(light->id()).second)
                    logWarn("THREE.WebGLShadowMap: VSM shadow maps are not supported for PointLights. Use PCF or "
                            "BasicShadowMap instead.");
                continue;
            }
            createMap(*shadow, *light, type, size);
        }

        // A map whose light, casters and settings are as when it was last drawn is kept: drawing it again would
        // give the same texels. needsUpdate still draws.
        const bool unchanged = mReuse.unchanged(*light, *shadow, type);
        // Either settings.needsUpdate or the shadow's own flag forces a redraw, even of an
        // unchanged map.
        if (unchanged && !settings.needsUpdate && !shadow->needsUpdate) continue;

        // GL state is changed only before the first map that is actually drawn.
        if (!drawing) {
            state.setBlending(Blending::None, false);
            state.setClearColor(1, 1, 1, 1);
            state.setDepthTest(true);
            state.setScissorTest(false);
            drawing = true;
        }
        // A cube map selects and clears each of its six faces. A 2D map is cleared once, and its
        // viewport is then set to the map size.
        const int faces = shadow->map->isCube() ? 6 : 1;
        for (int face = 0; face < faces; ++face) {
            if (shadow->map->isCube()) {
                renderer.setRenderTarget(shadow->map, face);
                renderer.clear();
            } else {
                if (face == 0) {
                    renderer.setRenderTarget(shadow->map);
                    renderer.clear();
                }
                state.viewport(Vec4(0, 0, size.x, size.y));
            }
            // The shadow camera is aimed before its frustum is copied, because renderObject()
            // culls against mFrustum.
            if (point) shadow->updatePointFace(*light, face);
            else shadow->updateMatrices(*light);
            mFrustum = shadow->frustum();
            renderObject(scene, camera, shadow->camera(), *light, type);
        }
        // Only non-point maps are blurred.
        if (!point && type == ShadowMapType::VSM) vsmPass(*shadow, camera);
        shadow->needsUpdate = false;
        mReuse.drawn(*light, *shadow);
    }

    mPreviousType = type;
    // The global flag is cleared only after all lights, so it forces every map drawn in this call.
    settings.needsUpdate = false;
    if (drawing) renderer.setRenderTarget(previousTarget, previousFace);

    // Variants of materials that are gone, records of lights that are gone.
    for (auto it = mVariants.begin(); it != mVariants.end();) {
        // Variants whose source material has been destroyed are removed here.
        if (it->second.source.expired()) it = mVariants.erase(it);
        else ++it;
    }
    mReuse.collectGarbage();
}

void ShadowMapPass::vsmPass(LightShadow& shadow, Camera& camera) {
    GlRenderer& renderer = mRenderer.renderer;
    const std::string samples = std::to_string(shadow.blurSamples);
    // A changed blurSamples rewrites VSM_SAMPLES in both materials and marks them for a new
    // program, since defines are part of the program cache key. An unchanged count costs only this
    // comparison.
    if (mVsmVertical->defines[0].value != samples) {
        mVsmVertical->defines[0].value = samples;
        mVsmHorizontal->defines[0].value = samples;
        mVsmVertical->needsUpdate();
        mVsmHorizontal->needsUpdate();
    }
    // The blur target is made once per map. render() resets it whenever the map is recreated, so
    // its size follows the map.
    if (!shadow.mapPass) {
        RenderTargetOptions options;
        options.format = TextureFormat::RG;
        options.type = TextureDataType::HalfFloat;
        shadow.mapPass = std::make_shared<RenderTarget>(shadow.map->width(), shadow.map->height(), options);
    }
    // Vertical pass: from the native depth texture.
    mVsmVertical->uniforms["shadow_pass"] = shadow.map->depthTexture();
    mVsmVertical->uniforms["resolution"] = shadow.mapSize;
    mVsmVertical->uniforms["radius"] = shadow.radius;
    mVsmVertical->uniformsNeedUpdate = true;
    renderer.setRenderTarget(shadow.mapPass);
    renderer.clear();
    // -1 draws the whole geometry, as renderObject() does for single-material meshes.
    mRenderer.renderBufferDirect(camera, nullptr, mFullScreenTriangle, *mVsmVertical, *mFullScreenMesh, -1);
    // Horizontal pass: into the shadow map's colour texture.
    mVsmHorizontal->uniforms["shadow_pass"] = shadow.mapPass->texture();
    mVsmHorizontal->uniforms["resolution"] = shadow.mapSize;
    mVsmHorizontal->uniforms["radius"] = shadow.radius;
    mVsmHorizontal->uniformsNeedUpdate = true;
    renderer.setRenderTarget(shadow.map);
    renderer.clear();
    mRenderer.renderBufferDirect(camera, nullptr, mFullScreenTriangle, *mVsmHorizontal, *mFullScreenMesh, -1);
}

Material& ShadowMapPass::depthMaterial(Mesh& mesh, const Material& material, const Light& light, ShadowMapType type) {
    const bool point = light.type() == LightType::Point;
    const std::shared_ptr<Material>& custom = point ? mesh.customDistanceMaterial : mesh.customDepthMaterial;
    // A mesh's own custom material is returned untouched; none of the copying below applies to it.
    if (custom) return *custom;

    const ShapeInputs in = shapeInputs(material);
    Material* result = point ? static_cast<Material*>(mDistanceMaterial.get()) : mDepthMaterial.get();
    // Casters whose shape does not depend on textures share one material. A material that
    // displaces (non-zero scale), cuts out texels (an alpha map or map with alphaTest above 0) or
    // uses alpha to coverage gets its own variant, keyed by material id.
    const bool ownVariant = (*in.displacementMap && in.displacementScale != 0) ||
                            (*in.alphaMap && material.alphaTest() > 0) || (*in.map && material.alphaTest() > 0) ||
                            material.alphaToCoverage;
    if (ownVariant) {
        Variant& variant = mVariants[material.id()];
        // operator[] inserts a Variant with an empty weak source, which counts as expired. So both
        // a new entry and one left by a destroyed material with the same id are reset here.
        if (variant.source.expired()) variant = Variant{material.weak_from_this(), nullptr, nullptr};
        // Depth and distance variants are kept apart, because one material can cast for point
        // lights and for other lights.
        std::shared_ptr<Material>& slot = point ? variant.distance : variant.depth;
        if (!slot) {
            if (point) slot = std::make_shared<MeshDistanceMaterial>();
            else slot = std::make_shared<MeshDepthMaterial>();
        }
        result = slot.get();
    }

    result->visible = material.visible;
    result->wireframe = material.wireframe;
    result->wireframeLinewidth = material.wireframeLinewidth;
    // VSM keeps the material's side, while other types flip it through shadowSideOf() (Front draws
    // Back). An explicit shadowSide overrides both.
    if (type == ShadowMapType::VSM) result->side = material.shadowSide.value_or(material.side);
    else result->side = material.shadowSide.value_or(shadowSideOf(material.side));
    // Alpha to coverage is replaced by an alpha test at 0.5.
    result->setAlphaTest(material.alphaToCoverage ? 0.5 : material.alphaTest());
    if (point) {
        auto& distance = static_cast<MeshDistanceMaterial&>(*result);
        copyShape(distance, in);
        // The distance range comes from the light's shadow camera, cast to PerspectiveCamera; the
        // reference point is the light's world position.
        const auto& camera = static_cast<const PerspectiveCamera&>(light.shadow()->camera());
        distance.referencePosition = matrixPosition(light.matrixWorld());
        distance.nearDistance = camera.nearPlane();
        distance.farDistance = camera.farPlane();
    } else {
        auto& depth = static_cast<MeshDepthMaterial&>(*result);
        copyShape(depth, in);
    }
    return *result;
}

void ShadowMapPass::renderObject(Node& object, Camera& camera, Camera& shadowCamera, const Light& light,
                                 ShadowMapType type) {
    // An invisible object hides its whole subtree, because the loop over its children is skipped
    // too.
    if (!object.visible()) return;
    // The layer test uses the viewing camera, not the shadow camera. An object that fails it still
    // has its children visited.
    if (object.layers().test(camera.layers()) && object.isMesh()) {
        auto& mesh = static_cast<Mesh&>(object);
        const std::shared_ptr<BufferGeometry>& geometry = mesh.geometry();
        // Under VSM a mesh that only receives shadows is drawn too.
        const bool casts = mesh.castShadow() || (mesh.receiveShadow() && type == ShadowMapType::VSM);
        if (geometry && casts &&
            (!mesh.frustumCulled() || mFrustum.intersectsObject(cullingSphere(mesh), mesh.matrixWorld()))) {
            // The model-view matrix is relative to the shadow camera, so it is recomputed for
            // every face and every light.
            mesh.setModelViewMatrix(multiplyMatrices(shadowCamera.matrixWorldInverse(), mesh.matrixWorld()));
            if (mesh.isMultiMaterial()) {
                const auto& groups = geometry->groups();
                for (size_t k = 0; k < groups.size(); ++k) {
                    const int index = groups[k].materialIndex;
                    // Groups with an out-of-range index, or whose material is missing or hidden,
                    // are skipped. Each drawn group passes its index k.
                    if (index < 0 || size_t(index) >= mesh.materials().size()) continue;
                    const Material* groupMaterial = mesh.materials()[size_t(index)].get();
                    if (groupMaterial == nullptr || !groupMaterial->visible) continue;
                    Material& depth = depthMaterial(mesh, *groupMaterial, light, type);
                    mRenderer.renderBufferDirect(shadowCamera, nullptr, geometry, depth, mesh, int(k));
                }
            } else if (mesh.material() && mesh.material()->visible) {
                Material& depth = depthMaterial(mesh, *mesh.material(), light, type);
                mRenderer.renderBufferDirect(shadowCamera, nullptr, geometry, depth, mesh, -1);
            }
        }
    }
    // Children are visited whatever happened to the parent's own draw.
    for (size_t i = 0; i < object.children().size(); ++i)
        renderObject(*object.children()[i], camera, shadowCamera, light, type);
}

} // namespace korvanix::render
