#pragma once
// The light kinds three.js r182 draws, with its defaults. Colours are linear RGB; angles in radians.

#include "engine/render/scene/Light.h"
#include "engine/render/scene/LightShadow.h"

#include <array>
#include <memory>

namespace korvanix::render {

class AmbientLight : public Light {
public:
    explicit AmbientLight(const Vec3& color = Vec3(1.0), double intensity = 1) : Light(color, intensity) {}
    LightType type() const override { return LightType::Ambient; }
};

// Light from a direction: from the light's position towards its target's.
class DirectionalLight : public Light {
public:
    explicit DirectionalLight(const Vec3& color = Vec3(1.0), double intensity = 1);
    LightType type() const override { return LightType::Directional; }
    LightShadow* shadow() const override { return &mShadow; }
    Node* target() const override { return mTarget.get(); }
    // The target need not be in the scene; its world matrix is then whatever it was last updated to.
    void setTarget(std::shared_ptr<Node> target) { mTarget = std::move(target); }

private:
    std::shared_ptr<Node> mTarget = std::make_shared<Node>();
    mutable LightShadow mShadow{LightShadow::Kind::Directional};
};

class PointLight : public Light {
public:
    explicit PointLight(const Vec3& color = Vec3(1.0), double intensity = 1, double distance = 0, double decay = 2)
        : Light(color, intensity), mDistance(distance), mDecay(decay) {}
    LightType type() const override { return LightType::Point; }
    LightShadow* shadow() const override { return &mShadow; }

    // Range (0: unlimited) and physical falloff exponent.
    double distance() const { return mDistance; }
    void setDistance(double distance) { mDistance = distance; }
    double decay() const { return mDecay; }
    void setDecay(double decay) { mDecay = decay; }

private:
    double mDistance;
    double mDecay;
    mutable LightShadow mShadow{LightShadow::Kind::Point};
};

class SpotLight : public Light {
public:
    explicit SpotLight(const Vec3& color = Vec3(1.0), double intensity = 1, double distance = 0,
                       double angle = 1.0471975511965976 /* pi / 3 */, double penumbra = 0, double decay = 2);
    LightType type() const override { return LightType::Spot; }
    LightShadow* shadow() const override { return &mShadow; }
    Node* target() const override { return mTarget.get(); }
    void setTarget(std::shared_ptr<Node> target) { mTarget = std::move(target); }

    double distance() const { return mDistance; }
    void setDistance(double distance) { mDistance = distance; }
    // Half-angle of the cone, at most pi / 2.
    double angle() const { return mAngle; }
    void setAngle(double angle) { mAngle = angle; }
    // Share of the cone that fades out, 0 to 1.
    double penumbra() const { return mPenumbra; }
    void setPenumbra(double penumbra) { mPenumbra = penumbra; }
    double decay() const { return mDecay; }
    void setDecay(double decay) { mDecay = decay; }
    // A texture projected by the light (a cookie), or none.
    const std::shared_ptr<Texture>& map() const { return mMap; }
    void setMap(std::shared_ptr<Texture> map) { mMap = std::move(map); }

private:
    std::shared_ptr<Node> mTarget = std::make_shared<Node>();
    double mDistance;
    double mAngle;
    double mPenumbra;
    double mDecay;
    std::shared_ptr<Texture> mMap;
    mutable LightShadow mShadow{LightShadow::Kind::Spot};
};

// Sky colour from above, ground colour from below; the direction is the light's position (default straight up).
class HemisphereLight : public Light {
public:
    explicit HemisphereLight(const Vec3& skyColor = Vec3(1.0), const Vec3& groundColor = Vec3(1.0),
                             double intensity = 1);
    LightType type() const override { return LightType::Hemisphere; }
    const Vec3& groundColor() const { return mGroundColor; }
    void setGroundColor(const Vec3& color) { mGroundColor = color; }

private:
    Vec3 mGroundColor;
};

// A width x height rectangle in the light's local xy plane; turn it with lookAt as a camera is turned.
class RectAreaLight : public Light {
public:
    explicit RectAreaLight(const Vec3& color = Vec3(1.0), double intensity = 1, double width = 10, double height = 10)
        : Light(color, intensity), mWidth(width), mHeight(height) {}
    LightType type() const override { return LightType::RectArea; }
    double width() const { return mWidth; }
    void setWidth(double width) { mWidth = width; }
    double height() const { return mHeight; }
    void setHeight(double height) { mHeight = height; }

private:
    double mWidth;
    double mHeight;
};

// Ambient light from third-order spherical harmonics (9 RGB coefficients).
class LightProbe : public Light {
public:
    explicit LightProbe(const std::array<Vec3, 9>& coefficients = zeroCoefficients(), double intensity = 1)
        : Light(Vec3(1.0), intensity), mCoefficients(coefficients) {}
    LightType type() const override { return LightType::Probe; }
    const std::array<Vec3, 9>& coefficients() const { return mCoefficients; }
    void setCoefficients(const std::array<Vec3, 9>& coefficients) { mCoefficients = coefficients; }

    static std::array<Vec3, 9> zeroCoefficients() {
        std::array<Vec3, 9> zeros;
        zeros.fill(Vec3(0.0));
        return zeros;
    }

private:
    std::array<Vec3, 9> mCoefficients;
};

} // namespace korvanix::render
