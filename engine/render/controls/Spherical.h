#pragma once
// Spherical coordinates as three's Spherical: radius, polar angle phi from +y, azimuth theta around +y measured
// from +z towards +x.

#include "engine/render/scene/SceneMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvanix::render {

struct Spherical {
    double radius = 1;
    double phi = 0;
    double theta = 0;

    static Spherical fromVector3(const Vec3& v) {
        Spherical s;
        s.radius = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (s.radius == 0) {
            s.theta = 0;
            s.phi = 0;
        } else {
            s.theta = std::atan2(v.x, v.z);
            s.phi = std::acos(std::clamp(v.y / s.radius, -1.0, 1.0));
        }
        return s;
    }

    Vec3 toVector3() const {
        const double sinPhiRadius = std::sin(phi) * radius;
        return Vec3(sinPhiRadius * std::sin(theta), std::cos(phi) * radius, sinPhiRadius * std::cos(theta));
    }

    // Keeps phi off the poles, where the azimuth is undefined and lookAt flips.
    void makeSafe() {
        constexpr double kEps = 0.000001;
        phi = std::clamp(phi, kEps, std::numbers::pi - kEps);
    }
};

} // namespace korvanix::render
