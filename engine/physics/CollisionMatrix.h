#pragma once
// Which render layers collide, and the Bullet group and mask bits that follow from it. Layer L owns bit L + 1;
// bit 0 is set in every mask, so that queries (which carry group bit 0) reach every body and are filtered by
// their own mask alone. Only the named layers 0 to 29 take part; layers 30 and 31 set no bits (a body only on
// them collides with nothing and no query hits it). Main thread only.

#include "engine/core/LayerNumbers.h"
#include "engine/core/Value.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvanix::physics {

struct GroupMask {
    std::int32_t group = 0;
    std::int32_t mask = 0;
    bool operator==(const GroupMask&) const = default;
};

class CollisionMatrix {
public:
    static constexpr int kLayerCount = layers::kNamedLayerCount;

    // Layer 0 collides with itself.
    CollisionMatrix();

    // `pairs` is a list indexed by layer, entry L listing the layers L collides with; the relation is made
    // symmetric. Starts from an all-zero matrix. A non-list logs "Collision matrix must be an array." and
    // changes nothing; an entry that is not a list logs "Collision matrix must be an array of arrays,
    // containing integers" and is skipped. Out-of-range layers are ignored.
    void set(const Value& pairs);
    bool collides(int a, int b) const;

    GroupMask groupAndMask(const std::vector<int>& layers) const;

    // The mask of a query filtered by layer names, against the renderer's layer names: -1 (every layer) for
    // null or undefined; when no name matches, the warning "No layers matched the raycasting filter. Matching
    // all layers." and -1.
    static std::int32_t maskFromLayerNames(const Value& names, const std::vector<std::string>& layerNames);

private:
    std::array<std::array<bool, kLayerCount>, kLayerCount> mMatrix{};
};

} // namespace korvanix::physics
