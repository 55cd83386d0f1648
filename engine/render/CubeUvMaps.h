#pragma once
// Equirectangular environments and backgrounds are drawn through a pre-filtered "CubeUV" form, as three.js r182's
// WebGLCubeUVMaps: made once per texture version by a PMREM generator and kept while the texture lives. A render
// call swaps a scene's equirectangular environment and background for their CubeUV forms and puts its own back
// afterwards. Internal to the renderer; main thread.

#include "engine/render/scene/Scene.h"
#include "engine/render/scene/Texture.h"

#include <memory>
#include <optional>
#include <unordered_map>

namespace korvanix::render {

class GlRenderer;
class PmremGenerator;
class RenderTarget;

class CubeUvMaps {
public:
    // The generator is made with `renderer` when first needed; the renderer must outlive this object.
    explicit CubeUvMaps(GlRenderer& renderer);
    ~CubeUvMaps();
    CubeUvMaps(const CubeUvMaps&) = delete;
    CubeUvMaps& operator=(const CubeUvMaps&) = delete;

    static bool isEquirectangular(const Texture& texture);

    // The CubeUV form of an equirectangular texture with texels; any other texture as it is.
    std::shared_ptr<Texture> get(const std::shared_ptr<Texture>& texture);

    // While it lives, a scene's equirectangular environment and background are their CubeUV forms; the scene's
    // own textures are put back when it ends, whatever happened in between.
    class SceneSwap {
    public:
        SceneSwap() = default;
        ~SceneSwap();
        SceneSwap(const SceneSwap&) = delete;
        SceneSwap& operator=(const SceneSwap&) = delete;

    private:
        friend class CubeUvMaps;
        Scene* mScene = nullptr;
        std::shared_ptr<Texture> mEnvironment;
        std::optional<Scene::Background> mBackground;
    };
    // Swaps in place; `swap` must be empty and outlive the drawing.
    void useCubeUvForms(Scene& scene, SceneSwap& swap);

private:
    struct Entry {
        std::weak_ptr<Texture> source;
        int version = -1;
        std::shared_ptr<RenderTarget> target;
    };
    GlRenderer& mRenderer;
    std::unordered_map<const Texture*, Entry> mMaps;
    std::unique_ptr<PmremGenerator> mPmrem;
};

} // namespace korvanix::render
