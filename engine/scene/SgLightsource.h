#pragma once
// "Lightsource": a point, directional, ambient, hemisphere or spot light at its container's origin, with shadow
// settings. Directional and spot lights aim at the Target object's container, or, without a Target, at a default
// target kept one unit below the light along its container's world down direction (so an unrotated light shines
// straight down). Colours are stored sRGB 0 to 255 and given to the light linear.

#include "engine/render/scene/Light.h"
#include "engine/scene/SgItem.h"

namespace korvanix::scene {

class SgLightsource : public SgItem {
public:
    std::string getType() const override { return "Lightsource"; }
    Promise<void> create() override;
    bool updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    void updateTransformChangesOnDescendants() override;
    void destroy(bool withChildren, bool recreating) override;

    std::shared_ptr<render::Light> light() const { return mLight; }
    // The node the light aims at (directional and spot lights), or null.
    render::Node* targetNode() const { return mLight ? mLight->target() : nullptr; }
    const std::shared_ptr<render::Node>& defaultTarget() const { return mDefaultTarget; }

protected:
    friend class SgItem;
    using SgItem::SgItem;

private:
    void applyShadowConfiguration();
    void applyShadowArea();
    void applyTarget();
    void aimAt(const std::shared_ptr<render::Node>& target);
    void placeDefaultTarget();
    void removeDefaultTarget();

    std::shared_ptr<render::Light> mLight;
    std::shared_ptr<render::Node> mDefaultTarget;
    uint64_t mTargetRequest = 0;
};

} // namespace korvanix::scene
