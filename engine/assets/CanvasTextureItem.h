#pragma once
// The runtime form of a Canvas Texture item (`getType` "CanvasTexture"): a texture of "Width" x "Height" pixels
// (default 1000 each, created when missing) that scripts draw on, with two ready materials over it: an unlit one
// for meshes and a sprite one, both transparent with alpha test 0.01. Until the 2D drawing commands arrive with
// the canvas subsystem the surface is only cleared: every texel transparent black. A size change makes a new,
// cleared texture and binds it to both materials.
//
// Sizes outside 1 .. 16,384 per side (or beyond 64 Mpx in all) are clamped, with a warning naming the item.
// Main thread only.

#include "engine/content/ImageOwningItem.h"
#include "engine/content/Item.h"
#include "engine/render/scene/Materials.h"

#include <memory>
#include <string>

namespace korvanix::assets {

class CanvasTextureItem : public Item, public TextureSource {
public:
    CanvasTextureItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});

    std::string getType() const override { return "CanvasTexture"; }
    void setFieldInstanceDefaults() override;
    Promise<void> create(const Value& options) override;
    void destroy() override;
    void updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;

    const std::shared_ptr<render::Texture>& texture() const { return mTexture; }
    std::shared_ptr<ItemTexture> getTexture() override { return mTexture ? mItemTexture : nullptr; }
    // "sprite": the sprite material; anything else: the unlit material.
    std::shared_ptr<render::Material> getMaterial(const std::string& kind) const;
    // Clears the whole surface, or a rectangle of it (clamped to the surface), to transparent black.
    void clear();
    void clearRect(double left, double top, double width, double height);
    // Marks the texture for upload: what was drawn shows from the next frame on.
    void render();

private:
    void resize();

    std::shared_ptr<render::Texture> mTexture;
    std::shared_ptr<ItemTexture> mItemTexture = std::make_shared<ItemTexture>();
    std::shared_ptr<render::MeshBasicMaterial> mMeshBasicMaterial;
    std::shared_ptr<render::SpriteMaterial> mSpriteMaterial;
};

} // namespace korvanix::assets
