/*
 * Converts stored field records into render math types and back. A non-object record yields the
 * caller's fallback or the identity. Each number passes through component(), which replaces
 * missing, non-numeric, NaN or infinite entries. transformToValue always writes w, so
 * readTransform reads its output back as a quaternion.
 */
#include "engine/scene/SceneValues.h"

#include "engine/render/scene/Euler.h"

#include <cmath>

namespace korvanix::scene {

namespace {

// A NaN or infinite value counts as absent, so {x: 2, y: NaN} read with fallback 0 gives x 2, y 0.
double component(const Value& record, std::string_view key, double fallback) {
    const Value& v = record.get(key);
    return v.isNumber() && std::isfinite(v.asNumber()) ? v.asNumber() : fallback;
}

// Expects c in 0 to 1: a straight line below 0.04045 and a 2.4 power curve above it. 0.02 gives
// about 0.00155, and 1 gives exactly 1 because the two inner constants sum to 1.
double srgbToLinear(double c) {
    return c < 0.04045 ? c * 0.0773993808 : std::pow(c * 0.9478672986 + 0.0521327014, 2.4);
}

} // namespace

TransformRecord readTransform(const Value& record) {
    TransformRecord t;
    if (!record.isObject()) return t;
    t.position = readVector3(record.get("position"), Vec3(0.0));
    t.scale = readVector3(record.get("scale"), Vec3(1.0));
    const Value& rotation = record.get("rotation");
    if (rotation.isObject()) {
        // A numeric w selects the quaternion form; the values go in w first and are not normalised
        // here.
        if (rotation.get("w").isNumber()) {
            t.rotation = Quat(component(rotation, "w", 1), component(rotation, "x", 0), component(rotation, "y", 0),
                              component(rotation, "z", 0));
        } else {
            const render::Euler euler{degToRad(component(rotation, "x", 0)), degToRad(component(rotation, "y", 0)),
                                      degToRad(component(rotation, "z", 0))};
            t.rotation = euler.toQuaternion();
        }
    }
    return t;
}

Value transformToValue(const TransformRecord& t) {
    return Value::object(
        {{"position", Value::object({{"x", t.position.x}, {"y", t.position.y}, {"z", t.position.z}})},
         {"rotation",
          Value::object({{"x", t.rotation.x}, {"y", t.rotation.y}, {"z", t.rotation.z}, {"w", t.rotation.w}})},
         {"scale", Value::object({{"x", t.scale.x}, {"y", t.scale.y}, {"z", t.scale.z}})}});
}

TransformRecord decomposeTransform(const Mat4& matrix) {
    TransformRecord t;
    render::decomposeMatrix(matrix, t.position, t.rotation, t.scale);
    return t;
}

bool sameTransform(const TransformRecord& a, const TransformRecord& b) {
    constexpr double eps = 1e-5;
    auto near = [](double x, double y) { return std::fabs(x - y) < eps; };
    for (int i = 0; i < 3; ++i) {
        if (!near(a.position[i], b.position[i]) || !near(a.scale[i], b.scale[i])) return false;
    }
    return near(a.rotation.x, b.rotation.x) && near(a.rotation.y, b.rotation.y) && near(a.rotation.z, b.rotation.z) &&
           near(a.rotation.w, b.rotation.w);
}

Vec3 readVector3(const Value& record, const Vec3& fallback) {
    if (!record.isObject()) return fallback;
    return Vec3(component(record, "x", fallback.x), component(record, "y", fallback.y),
                component(record, "z", fallback.z));
}

Vec3 readVector2(const Value& record, double fallbackX, double fallbackY) {
    if (!record.isObject()) return Vec3(fallbackX, fallbackY, 0);
    return Vec3(component(record, "x", fallbackX), component(record, "y", fallbackY), 0);
}

Vec3 linearColor(const Value& colour, const Vec3& fallback) {
    // Only a non-object takes the fallback; a colour record missing a channel reads that channel
    // as 0. r 128 gives 0.502 before conversion and about 0.216 after.
    if (!colour.isObject()) return fallback;
    return Vec3(srgbToLinear(component(colour, "r", 0) / 255.0), srgbToLinear(component(colour, "g", 0) / 255.0),
                srgbToLinear(component(colour, "b", 0) / 255.0));
}

std::optional<uint32_t> layerMask(const Value& layers) {
    if (!layers.isArray()) return std::nullopt;
    uint32_t mask = 0;
    const Array& list = layers.asArray();
    // The first entry alone picks the format: [true, false, true] gives mask 5, while [0, 3, 3,
    // 2.5] gives 9, with the duplicate merging and the fraction dropped. An empty list gives 0,
    // not nullopt.
    const bool flags = !list.empty() && list[0].isBool();
    for (size_t i = 0; i < list.size(); ++i) {
        if (flags) {
            if (list[i].truthy() && i < 32) mask |= 1u << i;
        } else if (list[i].isNumber()) {
            const double n = list[i].asNumber();
            if (n >= 0 && n < 32 && n == std::floor(n)) mask |= 1u << unsigned(n);
        }
    }
    return mask;
}

std::vector<int> layerIndices(const Value& layers) {
    std::vector<int> out;
    const auto mask = layerMask(layers);
    if (!mask) return out;
    for (int i = 0; i < 32; ++i) {
        if (*mask & (1u << i)) out.push_back(i);
    }
    return out;
}

} // namespace korvanix::scene
