#pragma once
// The renderer's working state, shared by GlRenderer.cpp and the units of its passes: GL copies of geometries,
// the light and shadow state of each render call, render lists, and the units with their own state - the
// program binding (ProgramBinding), the background (BackgroundPass), the pre-filtered environment maps
// (CubeUvMaps) and the shadow maps (ShadowMapPass). Internal to engine/render.

#include "engine/render/BackgroundPass.h"
#include "engine/render/CubeUvMaps.h"
#include "engine/render/GlGeometry.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/LightsState.h"
#include "engine/render/MorphTargets.h"
#include "engine/render/ProgramBinding.h"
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

class RendererInternals {
public:
    RendererInternals(GlRenderer& renderer);
    ~RendererInternals();

    GlRenderer& renderer;
    GlState state;
    GlTextures textures{state};
    GlRenderTargets renderTargets{state, textures};
    RenderInfo info;

    struct GeometryEntry {
        std::weak_ptr<BufferGeometry> owner;
        std::unique_ptr<GlGeometry> gl;
    };
    std::unordered_map<int, GeometryEntry> geometries;
    // The last geometry drawn (draws of one geometry tend to follow each other); reset when entries are erased.
    int lastGeometryId = -1;
    GlGeometry* lastGeometry = nullptr;
    std::unordered_map<long long, std::unique_ptr<RenderCallState>> renderStates;
    std::vector<RenderCallState*> renderStateStack;
    std::vector<std::unique_ptr<RenderList>> renderLists; // one per nesting depth
    RenderCallState* currentRenderState = nullptr;

    ProgramBinding programBinding{*this};
    CubeUvMaps cubeUvMaps{renderer};
    BackgroundPass background{*this};
    std::unique_ptr<ShadowMapPass> shadowMapPass;
    // Drawn in place of a shader material whose program does not compile (the compiler's message is logged once
    // with the material's name): the default surface, a double-sided physical material wearing the UV test
    // texture. Made on first use.
    std::shared_ptr<Material> fallbackMaterial;
    Material& fallback();

    // Per-frame working values.
    Frustum frustum;
    Mat4 projScreenMatrix = Mat4(1.0);
    std::optional<Vec4> viewport; // layout pixels; none: the whole surface
    Vec4 scissor = Vec4(0.0);
    bool scissorTest = false;
    int frameCount = 0;

    // --- Steps of a frame ---
    void render(Node& scene, Camera& camera);
    void projectObject(Node& object, const Camera& camera, double groupOrder, bool sortObjects, RenderList& list);
    const Material* projectOverride = nullptr; // the scene's override material while projecting
    void renderScene(RenderList& list, const Scene* scene, Camera& camera);
    void renderObjects(const std::vector<RenderItem>& items, const Scene* scene, Camera& camera);
    void renderObject(Node& object, const Scene* scene, Camera& camera, const std::shared_ptr<BufferGeometry>& geometry,
                      Material& material, int group);
    void renderBufferDirect(Camera& camera, const Scene* scene, const std::shared_ptr<BufferGeometry>& geometry,
                            Material& material, Node& object, int group);

    // --- Targets ---
    void bindTarget();
    Vec4 currentViewport() const;
    bool renderingToTarget() const { return renderer.renderTarget() != nullptr; }
    // Colour space the unlit colours (clear colour, fog) are given in: the output's on screen, else linear.
    bool outputSrgb() const;

    GlGeometry& glGeometry(const std::shared_ptr<BufferGeometry>& geometry);
    // The morph target texture of a geometry, built on first use and again after the geometry changed.
    const MorphTexture& morphTexture(const BufferGeometry& geometry);
    struct MorphEntry {
        int version = -1;
        MorphTexture texture;
    };
    std::unordered_map<int, MorphEntry> morphTextures; // by geometry id; entries die with their geometry's GL copy
    int maxTextureSize = 0;
    void collectGarbage();
};

} // namespace korvanix::render
