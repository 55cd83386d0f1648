#pragma once
// Pre-filtered, mipmapped radiance environment maps (three.js r182's PMREMGenerator): a scene is drawn into the
// six faces of a cube laid out in one "CubeUV" texture, optionally blurred, then each smaller level is convolved
// with GGX for rougher surfaces. Standard and physical materials (and backgrounds) sample the result as their
// environment. Uses the renderer's context; main thread. The renderer's target, tone mapping and automatic
// clearing are restored afterwards.

#include "engine/render/GlRenderer.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/RenderTarget.h"
#include "engine/render/scene/ShaderMaterial.h"

#include <memory>
#include <vector>

namespace korvanix::render {

class PmremGenerator {
public:
    explicit PmremGenerator(GlRenderer& renderer);
    ~PmremGenerator();

    // Draws `scene` from `position` into a cube of `size` texels per side (rounded down to a power of two),
    // blurs it by `sigma` radians when positive, and filters the rougher levels. The returned target's texture
    // has CubeUV mapping: use it as a Scene's environment.
    std::shared_ptr<RenderTarget> fromScene(Node& scene, double sigma = 0, double near = 0.1, double far = 100,
                                            int size = 256, const Vec3& position = Vec3(0.0));
    // Projects an equirectangular texture onto the cube (a quarter of its width per face, rounded down to a
    // power of two) and filters the rougher levels, as three's fromEquirectangular.
    std::shared_ptr<RenderTarget> fromEquirectangular(const std::shared_ptr<Texture>& equirect);

private:
    void setSize(int cubeSize);
    std::shared_ptr<RenderTarget> allocateTargets();
    void sceneToCubeUV(Node& scene, double near, double far, const std::shared_ptr<RenderTarget>& target,
                       const Vec3& position);
    void textureToCubeUV(const std::shared_ptr<Texture>& texture, const std::shared_ptr<RenderTarget>& target);
    void applyPmrem(const std::shared_ptr<RenderTarget>& target);
    void applyGgxFilter(const std::shared_ptr<RenderTarget>& target, int lodIn, int lodOut);
    void blur(const std::shared_ptr<RenderTarget>& target, int lodIn, int lodOut, double sigma);
    void halfBlur(const std::shared_ptr<RenderTarget>& in, const std::shared_ptr<RenderTarget>& out, int lodIn,
                  int lodOut, double sigma, bool latitudinal);
    void createPlanes();
    // The region of level `lod` in the CubeUV layout.
    Vec4 lodRegion(int lod) const;

    GlRenderer& mRenderer;
    int mLodMax = 0;
    int mCubeSize = 0;
    std::vector<int> mSizeLods;
    std::vector<std::shared_ptr<Mesh>> mLodMeshes;
    std::shared_ptr<RenderTarget> mPingPong;
    std::shared_ptr<ShaderMaterial> mBlurMaterial;
    std::shared_ptr<ShaderMaterial> mGgxMaterial;
    std::shared_ptr<ShaderMaterial> mEquirectMaterial;
    std::shared_ptr<Mesh> mBackgroundBox;
    std::shared_ptr<OrthographicCamera> mFlatCamera;
};

} // namespace korvanix::render
