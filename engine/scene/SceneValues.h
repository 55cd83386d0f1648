#pragma once
// Reading the stored records scene objects carry in their fields (Transform, vectors, colours, layer lists) into
// render-layer values, and writing transforms back. Pure functions; any thread.

#include "engine/core/Value.h"
#include "engine/render/scene/SceneMath.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace korvanix::scene {

using render::Mat4;
using render::Quat;
using render::Vec3;

struct TransformRecord {
    Vec3 position = Vec3(0.0);
    Quat rotation = render::kIdentityQuat;
    Vec3 scale = Vec3(1.0);
};

// A stored Transform: position {x, y, z}, rotation {x, y, z, w} (a rotation without w is Euler angles in
// degrees, order XYZ), scale {x, y, z}. Missing parts and components take the identity's.
TransformRecord readTransform(const Value& record);
// As stored: a quaternion rotation with w.
Value transformToValue(const TransformRecord& transform);
TransformRecord decomposeTransform(const Mat4& matrix);
// Every component within 1e-5 (the tolerance under which a transform counts as unchanged).
bool sameTransform(const TransformRecord& a, const TransformRecord& b);

// {x, y, z} with missing components taken from `fallback`.
Vec3 readVector3(const Value& record, const Vec3& fallback = Vec3(0.0));
// {x, y} as a pair in a Vec3 (z 0).
Vec3 readVector2(const Value& record, double fallbackX, double fallbackY);

// A stored colour (0 to 255 per channel, sRGB) as linear RGB, the way lights and materials take it; alpha is
// ignored. `fallback` (linear) when the value is no colour record.
Vec3 linearColor(const Value& colour, const Vec3& fallback);

// A "Layers" value as a bit mask. A list whose first entry is a boolean is an old per-layer flag list (entry i
// true: layer i). Numbers outside 0 to 31 are ignored. Nothing when the value is not a list.
std::optional<uint32_t> layerMask(const Value& layers);
// The layer indices of a "Layers" value (flag lists converted), ascending, without duplicates.
std::vector<int> layerIndices(const Value& layers);

// Degrees to radians as three does (deg * PI / 180 with three's constant), so that 180 gives exactly PI.
inline double degToRad(double degrees) { return degrees * (3.141592653589793 / 180.0); }

} // namespace korvanix::scene
