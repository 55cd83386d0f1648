#pragma once
// The root of what the renderer draws (three's Scene): a background, an environment that lights standard and
// physical materials without an environment map of their own, fog, and a material that can replace every
// other. Main thread.

#include "engine/render/scene/Euler.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Node.h"
#include "engine/render/scene/Texture.h"

#include <memory>
#include <optional>
#include <variant>

namespace korvanix::render {

// Linear fog from `near` to `far`, or exponential squared fog of `density` (three's Fog and FogExp2).
struct Fog {
    Vec3 color = Vec3(1.0); // linear RGB
    bool exp2 = false;
    double near = 1;
    double far = 1000;
    double density = 0.00025;
};

class Scene : public Node {
public:
    bool isScene() const override { return true; }

    // No background (the renderer's clear colour), a linear colour, or a texture. Textures: a pre-filtered
    // environment (CubeUV mapping) is drawn as a surrounding box; other textures are not drawn yet.
    using Background = std::variant<std::monostate, Vec3, std::shared_ptr<Texture>>;
    Background background;
    double backgroundBlurriness = 0;
    double backgroundIntensity = 1;
    Euler backgroundRotation;

    // A pre-filtered environment (PmremGenerator's CubeUV texture) for standard and physical materials.
    std::shared_ptr<Texture> environment;
    double environmentIntensity = 1;
    Euler environmentRotation;

    std::optional<Fog> fog;
    // Replaces the material of every drawn object whose material allows it.
    std::shared_ptr<Material> overrideMaterial;
};

} // namespace korvanix::render
