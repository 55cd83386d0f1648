#pragma once
// The 3D scene a scene or prefab item renders into: a render node that roots the item's scene graph and carries
// what three's Scene carries (background, environment and their intensities) plus the engine's custom render
// settings (the clear colour the renderer clears with). The renderer reads these when it draws the primary scene.
//
// Editing aids of the editor (grids, axes, gizmos) are not built in the player. Main thread only.

#include "engine/render/scene/Node.h"
#include "engine/render/scene/Texture.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace korvanix {
class Item;
}

namespace korvanix::scene {

using render::Vec3;

// A vertical two-colour gradient from top to bottom (linear colours).
struct GradientBackground {
    Vec3 top = Vec3(0.0);
    Vec3 bottom = Vec3(0.0);
    bool operator==(const GradientBackground&) const = default;
};

// None, a linear colour, a gradient, or a texture (image or environment map).
using Background = std::variant<std::monostate, Vec3, GradientBackground, std::shared_ptr<render::Texture>>;

// The renderer's clear colour for this scene: channels 0 to 255, alpha 0 to 255.
struct CustomRenderSettings {
    double r = 0, g = 0, b = 0, a = 255;
    bool operator==(const CustomRenderSettings&) const = default;
};

class ExtendedScene : public render::Node {
public:
    ExtendedScene() = default;
    explicit ExtendedScene(std::string name) { setName(std::move(name)); }

    const Background& background() const { return mBackground; }
    void setBackground(Background background) { mBackground = std::move(background); }
    double backgroundBlurriness() const { return mBackgroundBlurriness; }
    void setBackgroundBlurriness(double v) { mBackgroundBlurriness = v; }
    double backgroundIntensity() const { return mBackgroundIntensity; }
    void setBackgroundIntensity(double v) { mBackgroundIntensity = v; }

    const std::shared_ptr<render::Texture>& environment() const { return mEnvironment; }
    void setEnvironment(std::shared_ptr<render::Texture> environment) { mEnvironment = std::move(environment); }
    double environmentIntensity() const { return mEnvironmentIntensity; }
    void setEnvironmentIntensity(double v) { mEnvironmentIntensity = v; }

    // A Background Shader item drawn full-screen before the scene instead of a background, or null.
    const std::shared_ptr<Item>& backgroundShader() const { return mBackgroundShader; }
    void setBackgroundShader(std::shared_ptr<Item> shader) { mBackgroundShader = std::move(shader); }

    const std::optional<CustomRenderSettings>& customRenderSettings() const { return mCustomRenderSettings; }
    void setCustomRenderSettings(std::optional<CustomRenderSettings> settings) { mCustomRenderSettings = settings; }

private:
    Background mBackground;
    double mBackgroundBlurriness = 0;
    double mBackgroundIntensity = 1;
    std::shared_ptr<render::Texture> mEnvironment;
    double mEnvironmentIntensity = 1;
    std::optional<CustomRenderSettings> mCustomRenderSettings;
    std::shared_ptr<Item> mBackgroundShader;
};

} // namespace korvanix::scene
