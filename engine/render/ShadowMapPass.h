#pragma once
// Draws the shadow maps of the shadow-casting lights of a render call, as three.js r182's WebGLShadowMap:
// directional and spot lights into a depth texture (compared in hardware for PCF), point lights into the six
// faces of a depth cube map, and for VSM a depth texture blurred into (mean, deviation) pairs. r182's quirks stay:
// PCF-soft maps are made like basic ones and point lights get no VSM map (a warning says so, once per light).
// Maps are drawn again only when something they show can have changed (ShadowMapReuse), or on needsUpdate.
// Internal to the renderer; main thread.

#include "engine/render/ShadowMapReuse.h"
#include "engine/render/scene/Frustum.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/ShaderMaterial.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvanix::render {

class Camera;
class Light;
class LightShadow;
class Node;
class RendererInternals;

class ShadowMapPass {
public:
    explicit ShadowMapPass(RendererInternals& renderer);
    ~ShadowMapPass();

    void render(const std::vector<const Light*>& lights, Node& scene, Camera& camera);

private:
    void renderObject(Node& object, Camera& camera, Camera& shadowCamera, const Light& light, ShadowMapType type);
    Material& depthMaterial(Mesh& mesh, const Material& material, const Light& light, ShadowMapType type);
    void vsmPass(LightShadow& shadow, Camera& camera);
    void createMap(LightShadow& shadow, const Light& light, ShadowMapType type, glm::dvec2 size);

    RendererInternals& mRenderer;
    std::shared_ptr<MeshDepthMaterial> mDepthMaterial;
    std::shared_ptr<MeshDistanceMaterial> mDistanceMaterial;
    // Depth or distance materials of their own for materials whose maps, alpha test or displacement change the
    // drawn shape (three's _materialCache), by the drawing material's id.
    struct Variant {
        std::weak_ptr<const Material> source;
        std::shared_ptr<Material> depth;
        std::shared_ptr<Material> distance;
    };
    std::unordered_map<int, Variant> mVariants;
    std::shared_ptr<ShaderMaterial> mVsmVertical;
    std::shared_ptr<ShaderMaterial> mVsmHorizontal;
    std::shared_ptr<BufferGeometry> mFullScreenTriangle;
    std::shared_ptr<Mesh> mFullScreenMesh;
    std::optional<ShadowMapType> mPreviousType;
    std::unordered_set<int> mWarnedPointVsm; // light ids
    Frustum mFrustum;
    ShadowMapReuse mReuse;
};

} // namespace korvanix::render
