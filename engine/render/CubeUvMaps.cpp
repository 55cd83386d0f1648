/*
 * Caches one pre-filtered form per source texture, keyed by the texture's address and rebuilt when
 * its version changes. A scene borrows those forms for a render call through a SceneSwap, whose
 * destructor restores the scene's own textures.
 */
#include "engine/render/CubeUvMaps.h"

#include "engine/render/PmremGenerator.h"
#include "engine/render/scene/RenderTarget.h"

namespace korvanix::render {

CubeUvMaps::CubeUvMaps(GlRenderer& renderer) : mRenderer(renderer) {}

CubeUvMaps::~CubeUvMaps() = default;

bool CubeUvMaps::isEquirectangular(const Texture& texture) {
    return texture.mapping == TextureMapping::EquirectangularReflection ||
           texture.mapping == TextureMapping::EquirectangularRefraction;
}

std::shared_ptr<Texture> CubeUvMaps::get(const std::shared_ptr<Texture>& texture) {
    // A null, non-equirectangular, narrower than 4, zero-height or texel-less texture is returned
    // unchanged.
    if (!texture || !isEquirectangular(*texture) || texture->width < 4 || texture->height <= 0 || texture->data.empty())
        return texture;
    // Entries whose texture has died are dropped first, so a new texture at a freed address starts
    // with an empty entry.
    std::erase_if(mMaps, [](const auto& entry) { return entry.second.source.expired(); });
    Entry& entry = mMaps[texture.get()];
    if (!entry.target || entry.version != texture->version() || entry.source.lock() != texture) {
        if (!mPmrem) mPmrem = std::make_unique<PmremGenerator>(mRenderer);
        entry.source = texture;
        entry.version = texture->version();
        entry.target = mPmrem->fromEquirectangular(texture);
    }
    return entry.target->texture();
}

void CubeUvMaps::useCubeUvForms(Scene& scene, SceneSwap& swap) {
    swap.mScene = &scene;
    if (scene.environment && isEquirectangular(*scene.environment)) {
        swap.mEnvironment = scene.environment;
        scene.environment = get(scene.environment);
    }
    const auto* background = std::get_if<std::shared_ptr<Texture>>(&scene.background);
    if (background && *background && isEquirectangular(**background)) {
        swap.mBackground = scene.background;
        scene.background = get(*background);
    }
}

CubeUvMaps::SceneSwap::~SceneSwap() {
    // Only what useCubeUvForms replaced is written back.
    if (mEnvironment) mScene->environment = mEnvironment;
    if (mBackground) mScene->background = *mBackground;
}

} // namespace korvanix::render
