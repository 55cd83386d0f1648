#pragma once
// The runtime form of a Scene item: a prefab item plus the scene settings: background (colour, image, environment
// map or background shader by "BackgroundMode"), environment map and its intensity, the clear colour, the shadow
// technique, the camera mode and the composition.
//
// Linked images, environment maps, background shaders and compositions load through the loading manager when this
// build has their item kinds (otherwise that is logged once and the scene shows without them); the renderer-facing
// results land on the scene (ExtendedScene) and on the renderer hooks of SceneServices. Main thread only.

#include "engine/scene/PrefabItem.h"

namespace korvanix::scene {

class SceneItem : public PrefabItem {
public:
    SceneItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});

    std::string getType() const override { return "Scene"; }
    Promise<void> create(const Value& options) override;
    Promise<void> load(const Value& options) override;
    void destroy() override;
    Promise<void> play() override;
    Promise<void> stop() override;
    void updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    std::vector<ItemChild> enumerateChildren() const override;

    // "Automatic user controllable camera" -> AutomaticUserControllable, "Composer" -> Composer, else MainCamera.
    CameraMode getCameraMode() const override;
    const std::string& backgroundMode() const { return mBackgroundMode; }
    // The loaded composition (null when none or not loaded).
    const std::shared_ptr<Item>& composition() const { return mComposition; }

    void setEnvironmentIntensity(double intensity);
    // The loaded environment map's texture becomes the scene's environment (none when not loaded).
    void updateEnvironment();
    // Applies the background of the current mode to the scene.
    void updateBackground();
    void updateBackgroundColor();
    void updateShadowType();
    void updateClearColor();

private:
    // Loads the item linked under `usage` as one of `kinds` and keeps it in `slot` (releasing what was there);
    // a kind this build lacks is logged once and leaves the slot empty.
    Promise<void> loadLinked(std::string usage, std::vector<std::string> kinds, std::shared_ptr<Item>* slot);
    void release(std::shared_ptr<Item>& slot);

    std::string mBackgroundMode = "None";
    Vec3 mBackgroundColor = Vec3(0.0);
    std::shared_ptr<Item> mBackgroundTexture;
    std::shared_ptr<Item> mBackgroundShader;
    std::shared_ptr<Item> mEnvironmentTexture;
    std::shared_ptr<Item> mComposition;
    uint64_t mGeneration = 0;
};

// The renderer's shadow technique for a "ShadowType" value: "Basic Shadow Map" basic, "VSM Shadow Map" variance,
// anything else (the PCF kinds) percentage-closer filtering.
render::ShadowMapType shadowMapTypeFor(const std::string& shadowType);

} // namespace korvanix::scene
