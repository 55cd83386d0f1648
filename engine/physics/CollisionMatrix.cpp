/*
 * Keeps a symmetric table of which layers collide and turns it into group and mask bits for bodies
 * and queries. set replaces the table from a list of lists and collides reads it. groupAndMask
 * folds a body's layers into bits, and maskFromLayerNames builds a query mask from layer names.
 */
#include "engine/physics/CollisionMatrix.h"

#include "engine/core/Logger.h"

namespace korvanix::physics {

namespace {
// Bit 0 is kept for queries, so layer L maps to bit L+1: layer 0 gives 1<<1 = 2, and layer 3 gives
// 1<<4 = 16.
constexpr std::uint32_t bitOf(int layer) { return std::uint32_t(1) << (layer + 1); }
} // namespace

CollisionMatrix::CollisionMatrix() { mMatrix[0][0] = true; }

void CollisionMatrix::set(const Value& pairs) {
    if (!pairs.isArray()) {
        logError("Collision matrix must be an array.");
        return;
    }
    // This also clears layer 0's self-collision set by the constructor; it comes back only if an
    // entry lists it.
    mMatrix = {};
    const Array& rows = pairs.asArray();
    for (size_t l = 0; l < rows.size(); ++l) {
        if (!rows[l].isArray()) {
            logError("Collision matrix must be an array of arrays, containing integers");
            continue;
        }
        // Rows beyond the layer count are still checked for shape, and logged if they are not
        // lists, but are otherwise ignored.
        if (l >= size_t(kLayerCount)) continue;
        for (const Value& c : rows[l].asArray()) {
            if (!c.isIntegral()) continue;
            int64_t column = c.asInt();
            if (column < 0 || column >= kLayerCount) continue;
            mMatrix[l][size_t(column)] = true;
            mMatrix[size_t(column)][l] = true;
        }
    }
}

bool CollisionMatrix::collides(int a, int b) const {
    if (a < 0 || b < 0 || a >= kLayerCount || b >= kLayerCount) return false;
    return mMatrix[size_t(a)][size_t(b)];
}

GroupMask CollisionMatrix::groupAndMask(const std::vector<int>& layers) const {
    std::uint32_t group = 0;
    // The mask starts with bit 0 so that every body accepts queries. If layer 0 collides with
    // layers 0 and 2, the group is 2 and the mask is 1|2|8 = 11.
    std::uint32_t mask = 1;
    for (int layer : layers) {
        if (layer < 0 || layer >= kLayerCount) continue;
        group |= bitOf(layer);
        for (int c = 0; c < kLayerCount; ++c) {
            if (mMatrix[size_t(layer)][size_t(c)]) mask |= bitOf(c);
        }
    }
    return {std::int32_t(group), std::int32_t(mask)};
}

std::int32_t CollisionMatrix::maskFromLayerNames(const Value& names, const std::vector<std::string>& layerNames) {
    // Any value that is not a list, not only null or undefined, means every layer.
    if (!names.isArray()) return -1;
    std::uint32_t mask = 0;
    // A name that matches several layer names sets each of their bits, and each layer is tested
    // once, up to the layer count.
    for (size_t i = 0; i < layerNames.size() && i < size_t(kLayerCount); ++i) {
        for (const Value& name : names.asArray()) {
            if (name.isString() && name.asString() == layerNames[i]) {
                mask |= bitOf(int(i));
                break;
            }
        }
    }
    if (mask == 0) {
        logWarn("No layers matched the raycasting filter. Matching all layers.");
        return -1;
    }
    return std::int32_t(mask);
}

} // namespace korvanix::physics
