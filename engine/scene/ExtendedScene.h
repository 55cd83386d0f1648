#pragma once
// The 3D scene a scene or prefab item renders into: the renderer's Scene (background, environment, fog) rooting
// the item's scene graph, plus the engine's custom render settings (the clear colour the renderer clears with when
// this scene is primary) and the background shader drawn full-screen in place of a background.
//
// Editing aids of the editor (grids, axes, gizmos) are not built in the player. Main thread only.

#include "engine/render/scene/Scene.h"

#include <memory>
#include <optional>
#include <string>

namespace korvanix {
class Item;
}

namespace korvanix::scene {

using render::Vec3;

// The renderer's clear colour for this scene: channels 0 to 255, alpha 0 to 255.
struct CustomRenderSettings {
    double r = 0, g = 0, b = 0, a = 255;
    bool operator==(const CustomRenderSettings&) const = default;
};

class ExtendedScene : public render::Scene {
public:
    ExtendedScene() = default;
    explicit ExtendedScene(std::string name) { setName(std::move(name)); }

    // A Background Shader item drawn full-screen before the scene instead of a background, or null.
    const std::shared_ptr<Item>& backgroundShader() const { return mBackgroundShader; }
    void setBackgroundShader(std::shared_ptr<Item> shader) { mBackgroundShader = std::move(shader); }

    const std::optional<CustomRenderSettings>& customRenderSettings() const { return mCustomRenderSettings; }
    void setCustomRenderSettings(std::optional<CustomRenderSettings> settings) { mCustomRenderSettings = settings; }

private:
    std::optional<CustomRenderSettings> mCustomRenderSettings;
    std::shared_ptr<Item> mBackgroundShader;
};

} // namespace korvanix::scene
