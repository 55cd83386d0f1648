#pragma once
// The light base (three's Light): a node with a colour (linear RGB) and an intensity. Subclasses are the light
// kinds three draws; the renderer gathers them per frame into uniform arrays (LightsState).

#include "engine/render/scene/Node.h"
#include "engine/render/scene/Texture.h"

namespace korvanix::render {

enum class LightType { Ambient, Directional, Point, Spot, Hemisphere, RectArea, Probe };

class LightShadow;

class Light : public Node {
public:
    bool isLight() const override { return true; }
    virtual LightType type() const = 0;

    // Linear RGB (three converts the sRGB colours it is given to the linear working space).
    const Vec3& color() const { return mColor; }
    void setColor(const Vec3& color) { mColor = color; }
    double intensity() const { return mIntensity; }
    void setIntensity(double intensity) { mIntensity = intensity; }

    // The shadow settings and shadow camera of lights that can cast shadows (directional, point, spot), else
    // nullptr. GlRenderer working state: changeable through a const light.
    virtual LightShadow* shadow() const { return nullptr; }
    // The node a directional or spot light points at (its world position), else nullptr.
    virtual Node* target() const { return nullptr; }

protected:
    explicit Light(const Vec3& color = Vec3(1.0), double intensity = 1) : mColor(color), mIntensity(intensity) {}

private:
    Vec3 mColor;
    double mIntensity;
};

} // namespace korvanix::render
