#pragma once
// The renderer's working state, shared by GlRenderer.cpp and the shadow-map pass (ShadowMapPass.cpp): GL copies
// of geometries, per-material program state (three's WebGLProperties of materials), the light and shadow state
// of each render call, render lists. Internal to engine/render.

#include "engine/render/GlGeometry.h"
#include "engine/render/LightsState.h"
#include "engine/render/MaterialUniforms.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/scene/Frustum.h"
#include "engine/render/scene/RenderList.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvanix::render {

class Light;
class Mesh;
class ShadowMapPass;

// What the renderer keeps per material (three's materialProperties).
struct MaterialProperties {
    std::weak_ptr<Material> owner;
    int version = -1;
    std::unordered_map<std::string, ShaderProgram*> programs; // by cache key, acquired from the cache
    ShaderProgram* currentProgram = nullptr;
    UniformTable uniforms; // built-in materials: the library uniforms, refreshed from the material
    struct Binding {
        const GlActiveUniform* uniform;
        int slot; // in `uniforms`; -1: looked up in a shader material's own uniforms
    };
    std::vector<Binding> uniformsList;
    bool uniformsListValid = false;
    int uniformsGeneration = -1; // of `uniforms` when the list was made
    bool needsLights = false;
    int lightsStateVersion = -1;
    // The inputs the current program was chosen for (three's needsProgramChange checks).
    std::string outputColorSpace;
    const Texture* envMap = nullptr;
    Euler envMapRotation;
    int fogSignature = 0; // 0 none, 1 linear, 2 exponential squared
    bool vertexAlphas = false;
    bool vertexTangents = false;
    ToneMapping toneMapping = ToneMapping::None;
    int receiveShadow = -1;
};

// The lights and shadow casters of one render call (three's WebGLRenderState), kept per scene and nesting depth
// so that the light state's version stays put between frames.
struct RenderCallState {
    int lastFrame = 0; // the renderer's frame count when last used
    std::vector<const Light*> lights;
    std::vector<const Light*> shadows;
    LightsState lightsState;
    void init() {
        lights.clear();
        shadows.clear();
    }
};

class PmremGenerator;

class RendererInternals {
public:
    RendererInternals(GlRenderer& renderer);
    ~RendererInternals();

    GlRenderer& renderer;
    const uint64_t serial; // unique among renderers ever made (Material::rendererSerial)
    GlState state;
    GlTextures textures{state};
    GlRenderTargets renderTargets{state, textures};
    ProgramCache programs;
    RenderInfo info;

    struct GeometryEntry {
        std::weak_ptr<BufferGeometry> owner;
        std::unique_ptr<GlGeometry> gl;
    };
    std::unordered_map<int, GeometryEntry> geometries;
    // The last geometry drawn (draws of one geometry tend to follow each other); reset when entries are erased.
    int lastGeometryId = -1;
    GlGeometry* lastGeometry = nullptr;
    std::unordered_map<int, MaterialProperties> materials;
    std::unordered_map<long long, std::unique_ptr<RenderCallState>> renderStates;
    std::vector<RenderCallState*> renderStateStack;
    std::vector<std::unique_ptr<RenderList>> renderLists; // one per nesting depth
    RenderCallState* currentRenderState = nullptr;

    std::unique_ptr<ShadowMapPass> shadowMapPass;
    std::shared_ptr<Texture> dfgLut;
    std::shared_ptr<Texture> ltc1;
    std::shared_ptr<Texture> ltc2;
    std::shared_ptr<BufferGeometry> backgroundBoxGeometry;
    std::shared_ptr<Material> backgroundBoxMaterial;
    std::shared_ptr<Mesh> backgroundBoxMesh;
    std::shared_ptr<Mesh> backgroundPlaneMesh; // 2D texture backgrounds, full screen

    // Equirectangular environments and backgrounds are drawn through a pre-filtered CubeUV form, made once per
    // texture version (three's cube-UV maps).
    struct CubeUvEntry {
        std::weak_ptr<Texture> source;
        int version = -1;
        std::shared_ptr<RenderTarget> target;
    };
    std::unordered_map<const Texture*, CubeUvEntry> cubeUvMaps;
    std::unique_ptr<PmremGenerator> pmrem;
    // The CubeUV form of an equirectangular texture with texels; any other texture as it is.
    std::shared_ptr<Texture> cubeUvOf(const std::shared_ptr<Texture>& texture);
    void addBackgroundPlane(const Scene& scene, const std::shared_ptr<Texture>& texture, RenderList& list);
    void unshiftBackground(Mesh& mesh, RenderList& list);

    // Per-frame working values.
    Frustum frustum;
    Mat4 projScreenMatrix = Mat4(1.0);
    int currentMaterialId = -1;
    const Camera* currentCamera = nullptr;
    std::optional<Vec4> viewport; // layout pixels; none: the whole surface
    Vec4 scissor = Vec4(0.0);
    bool scissorTest = false;
    int frameCount = 0;
    std::unordered_set<int> warnedTextures; // ids of textures reported as unusable

    // --- Steps of a frame ---
    void render(Node& scene, Camera& camera);
    void projectObject(Node& object, const Camera& camera, double groupOrder, bool sortObjects, RenderList& list);
    void renderScene(RenderList& list, const Scene* scene, Camera& camera);
    void renderObjects(const std::vector<RenderItem>& items, const Scene* scene, Camera& camera);
    void renderObject(Node& object, const Scene* scene, Camera& camera, const std::shared_ptr<BufferGeometry>& geometry,
                      Material& material, int group);
    void renderBufferDirect(Camera& camera, const Scene* scene, const std::shared_ptr<BufferGeometry>& geometry,
                            Material& material, Node& object, int group);
    GlProgram* setProgram(Camera& camera, const Scene* scene, const BufferGeometry& geometry, Material& material,
                          Node& object);
    ShaderProgram* getProgram(Material& material, const Scene* scene, const BufferGeometry& geometry,
                              MaterialProperties& properties);
    void uploadMaterialUniforms(const GlProgram& program, MaterialProperties& properties, Material& material);
    void uploadTableValue(const GlProgram& program, const GlActiveUniform& u, const UniformTable& table, int slot);
    void uploadLights(const GlProgram& program, bool values);
    void renderBackground(const Node& scene);
    void addBackgroundToRenderList(const Node& scene, RenderList& list);

    // --- Targets ---
    void bindTarget();
    Vec4 currentViewport() const;
    bool renderingToTarget() const { return renderer.renderTarget() != nullptr; }
    // Colour space the unlit colours (clear colour, fog) are given in: the output's on screen, else linear.
    bool outputSrgb() const;

    MaterialProperties& properties(Material& material);
    GlGeometry& glGeometry(const std::shared_ptr<BufferGeometry>& geometry);
    void collectGarbage();
};

} // namespace korvanix::render
