#pragma once
// The runtime form of Image and HDR Image items (`getType` "Texture"): the item's file at the active level of
// detail decoded on the decoders' worker pool into a texture. Images (PNG, JPEG, WebP, AVIF) become 8-bit
// textures in the colour space of their "Encoding" field; HDR images (Radiance) half-float linear textures.
// Created with `isEnvironmentMap`, the texture is marked as an equirectangular environment, which the renderer
// pre-filters (PMREM) once per texture version when a scene or material uses it.
//
// Rows stay top first in memory; `flipY` (default true) tells the renderer to flip them when uploading, so
// texture coordinate (0, 0) is the image's bottom-left corner as in three.js.
//
// Bad input (an undecodable or truncated file, a header claiming more pixels than ImageLimits allow) logs one
// error naming the item, leaves the item without texture (materials then sample the renderer's stand-in for a
// missing texture) and sets the state Error, which the loading manager counts as settled.
//
// Main thread only; the decoding runs on ItemEngine::workerPool() (on the main thread when there is none).

#include "engine/assets/ImageDecoder.h"
#include "engine/content/ImageOwningItem.h"
#include "engine/content/Item.h"
#include "engine/render/scene/Texture.h"

#include <memory>
#include <optional>
#include <string>

namespace korvanix::assets {

struct ImageOptions {
    bool flipY = true;
    bool isEnvironmentMap = false;
    bool renderToTexture = false;

    static ImageOptions fromValue(const Value& options);
};

class ImageItem : public Item, public TextureSource {
public:
    ImageItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~ImageItem() override;

    std::string getType() const override { return "Texture"; }
    Promise<void> create(const Value& options) override;
    void destroy() override;
    bool isReadyForUse() const override { return mTexture != nullptr; }
    void updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    // Copies the sampling settings materials gave the texture (MappingSetup) onto the renderer's texture.
    void beforeRender() override;

    // The renderer's texture; null before decoding finished or after a failure.
    const std::shared_ptr<render::Texture>& texture() const { return mTexture; }
    // TextureSource: the texture with its sampling settings as image-owning items share it (one per image).
    std::shared_ptr<ItemTexture> getTexture() override;
    const ImageOptions& options() const { return mOptions; }
    // The message of the last failed decode, empty when none failed.
    const std::string& error() const { return mError; }

    // "linear" -> linear sRGB, "srgb" -> sRGB (compared in lower case), anything else none; a null value reads the
    // item's "Encoding" field.
    std::string getEncoding(const Value& value = Value()) const;
    // Sets the texture's colour space when it differs, flags the upload and emits "item:objectUpdated".
    void applyEncoding(const std::string& colorSpace);

    // Without a level: width x height x 4 bytes of the current texture (0 without one). With a level: the item's
    // "width" and "height" properties scaled by 1 / 2^(index + 1) per axis (the full file's index is -1) x 4;
    // 0 without properties. Throws InvalidArgumentException for a level outside the list.
    double getGpuMemUsage(std::optional<size_t> level = {}) const override;
    double getNextLodLevelGpuMemUsage() const override;
    void increaseLodLevel() override;

    // Installs a texture made elsewhere (a canvas or video texture shown through this item).
    void installTexture(std::shared_ptr<render::Texture> texture);

protected:
    // Decodes and installs the file at the active level; shared by create() and increaseLodLevel().
    Promise<void> loadLevel();
    // Makes the renderer's texture from decoded texels.
    std::shared_ptr<render::Texture> makeTexture(DecodedImage image) const;
    void fail(const std::string& reason);

    ImageOptions mOptions;
    std::shared_ptr<render::Texture> mTexture;
    std::shared_ptr<ItemTexture> mItemTexture;
    std::string mError;
    uint64_t mGeneration = 0;
    bool mSamplingSet = false; // a mapping setup gave the texture its sampling

};

// The renderer's texture behind an image-like runtime item (an ImageItem or anything handing out an
// ItemTexture whose handle is a render texture), or null.
std::shared_ptr<render::Texture> renderTextureOf(const std::shared_ptr<Item>& item);
std::shared_ptr<render::Texture> renderTextureOf(const ItemTexture* texture);

// Copies content-side sampling settings (MappingSetup) onto a renderer texture; true when anything changed.
bool applySampling(const TextureSampling& sampling, render::Texture& texture);

} // namespace korvanix::assets
