/*
 * Runs a Canvas Texture item: create sizes a zeroed RGBA texture from the Width and Height fields
 * and finishes at once, with no file to load. resize is the one place the texture is built. A
 * later Width or Height change calls it again, which drops what was drawn and binds the new
 * texture to both materials; the materials themselves are made only once. clear and clearRect
 * change texels in memory only, so render must follow before the change is uploaded.
 */
#include "engine/assets/CanvasTextureItem.h"

#include "engine/assets/ImageDecoder.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"

#include <algorithm>
#include <cmath>

namespace korvanix::assets {

CanvasTextureItem::CanvasTextureItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : Item(std::move(item), engine, lodMode) {}

void CanvasTextureItem::setFieldInstanceDefaults() {
    setFieldValueDefault("Width", Value(1000));
    setFieldValueDefault("Height", Value(1000));
}

Promise<void> CanvasTextureItem::create(const Value&) {
    resize();
    setState(ItemState::Finished);
    return Promise<void>::resolved();
}

void CanvasTextureItem::resize() {
    const ImageLimits limits;
    auto side = [&](const char* field) {
        const double v = getFieldValue(field).numberOr(1000);
        // Non-finite values fall back to 1000, and fractions are floored before clamping to 1 ..
        // maxSide, so 2.5 becomes 2 and 20000 becomes 16384. Any difference from the field's value
        // is logged, a dropped fraction included.
        const double clamped = std::clamp(std::isfinite(v) ? std::floor(v) : 1000.0, 1.0, double(limits.maxSide));
        if (clamped != v) logWarn("Canvas texture {} ({}): {} {} is out of range; using {}", getName(), getId(), field, v, clamped);
        return int(clamped);
    };
    int width = side("Width"), height = side("Height");
    // Both sides can pass on their own and still exceed the pixel limit. 16384 x 16384 is 2^28
    // pixels, above 2^26, so it drops to 4096 x 4096; 8192 x 8192 is exactly the limit and is
    // kept.
    if (uint64_t(width) * uint64_t(height) > limits.maxPixels) {
        logWarn("Canvas texture {} ({}): {} x {} pixels is too large; using 4096 x 4096", getName(), getId(), width, height);
        width = height = 4096;
    }
    auto texture = std::make_shared<render::Texture>();
    texture->name = getName();
    texture->width = width;
    texture->height = height;
    texture->data.assign(size_t(width) * size_t(height) * 4, 0);
    // A canvas texture: linear minification, no mipmaps, rows top first and flipped on upload.
    texture->minFilter = render::TextureFilter::Linear;
    texture->generateMipmaps = false;
    texture->needsUpdate();
    mTexture = std::move(texture);
    mItemTexture->handle = mTexture;
    // The materials are made on the first resize only; later resizes just rebind their map below.
    if (!mMeshBasicMaterial) {
        mMeshBasicMaterial = std::make_shared<render::MeshBasicMaterial>();
        mSpriteMaterial = std::make_shared<render::SpriteMaterial>();
        for (render::Material* m : {static_cast<render::Material*>(mMeshBasicMaterial.get()),
                                    static_cast<render::Material*>(mSpriteMaterial.get())}) {
            m->transparent = true;
            m->setAlphaTest(0.01);
        }
    }
    mMeshBasicMaterial->map = mTexture;
    mSpriteMaterial->map = mTexture;
    mMeshBasicMaterial->needsUpdate();
    mSpriteMaterial->needsUpdate();
    // Tells holders of the item's object to pick up the new texture and materials.
    emitSync(events::ItemObjectUpdated, EventArgs{std::any(shared_from_this())});
}

std::shared_ptr<render::Material> CanvasTextureItem::getMaterial(const std::string& kind) const {
    if (kind == "sprite") return mSpriteMaterial;
    return mMeshBasicMaterial;
}

void CanvasTextureItem::clear() {
    if (!mTexture) return;
    std::fill(mTexture->data.begin(), mTexture->data.end(), uint8_t(0));
}

void CanvasTextureItem::clearRect(double left, double top, double width, double height) {
    if (!mTexture) return;
    auto clampTo = [](double v, int limit) { return int(std::clamp(std::isfinite(v) ? std::floor(v) : 0.0, 0.0, double(limit))); };
    // Edges are floored and clamped to the surface. Left -10 with width 30 on a 100-wide surface
    // clears columns 0 to 19. A negative size leaves x1 below x0, so nothing is cleared.
    const int x0 = clampTo(left, mTexture->width), x1 = clampTo(left + width, mTexture->width);
    const int y0 = clampTo(top, mTexture->height), y1 = clampTo(top + height, mTexture->height);
    for (int y = y0; y < y1; ++y) {
        auto row = mTexture->data.begin() + (ptrdiff_t(y) * mTexture->width + x0) * 4;
        std::fill(row, row + ptrdiff_t(std::max(0, x1 - x0)) * 4, uint8_t(0));
    }
}

void CanvasTextureItem::render() {
    if (mTexture) mTexture->needsUpdate();
}

void CanvasTextureItem::updateEvent(const std::string& field, const Value&, const std::string&, const Value&) {
    if (field == "Width" || field == "Height") resize();
}

void CanvasTextureItem::destroy() {
    mTexture.reset();
    mItemTexture->handle.reset();
    mMeshBasicMaterial.reset();
    mSpriteMaterial.reset();
    setState(ItemState::Destroyed);
}

} // namespace korvanix::assets
