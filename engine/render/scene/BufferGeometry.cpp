/*
 * Implements the geometry store. Attributes and morph attributes live in vectors of (name, value)
 * pairs kept in insertion order and searched linearly. Most mutators bump the version, while
 * addGroup and clearGroups do not. Bounds are cached in mutable optionals: mutators that touch
 * positions or the morph layout clear them, and boundingBox and boundingSphere refill them on
 * demand.
 */
#include "engine/render/scene/BufferGeometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace korvanix::render {

namespace {
// Ids start at 0 and rise by one per constructed geometry. The atomic increment keeps them
// distinct across threads.
std::atomic<int> gNextGeometryId{0};
}


BufferGeometry::BufferGeometry() : mId(gNextGeometryId++) {}

void BufferGeometry::setAttribute(const std::string& name, BufferAttribute attribute) {
    // The version is bumped before the lookup, so both replacing and adding an attribute count as
    // a change.
    ++mVersion;
    if (name == "position") {
        mBoundingBox.reset();
        mBoundingSphere.reset();
    }
    // Replacing an attribute in place keeps its original position in attributes().
    for (auto& [existing, value] : mAttributes) {
        if (existing == name) {
            value = std::move(attribute);
            return;
        }
    }
    mAttributes.emplace_back(name, std::move(attribute));
}

void BufferGeometry::deleteAttribute(const std::string& name) {
    const auto it = std::find_if(mAttributes.begin(), mAttributes.end(), [&](const auto& a) { return a.first == name; });
    // Deleting an unknown name returns before the version bump, so it triggers no re-upload.
    if (it == mAttributes.end()) return;
    mAttributes.erase(it);
    ++mVersion;
    if (name == "position") {
        mBoundingBox.reset();
        mBoundingSphere.reset();
    }
}

const BufferAttribute* BufferGeometry::attribute(std::string_view name) const {
    for (const auto& [existing, value] : mAttributes)
        if (existing == name) return &value;
    return nullptr;
}

void BufferGeometry::setMorphAttribute(const std::string& name, std::vector<BufferAttribute> targets) {
    ++mVersion;
    // Only position morph targets widen the bounds, so only they clear the cache here.
    // deleteMorphAttribute, by contrast, clears it for any name.
    if (name == "position") {
        mBoundingBox.reset();
        mBoundingSphere.reset();
    }
    for (auto& [existing, value] : mMorphAttributes) {
        if (existing == name) {
            value = std::move(targets);
            return;
        }
    }
    mMorphAttributes.emplace_back(name, std::move(targets));
}

void BufferGeometry::deleteMorphAttribute(const std::string& name) {
    const auto it = std::find_if(mMorphAttributes.begin(), mMorphAttributes.end(),
                                 [&](const auto& a) { return a.first == name; });
    if (it == mMorphAttributes.end()) return;
    mMorphAttributes.erase(it);
    ++mVersion;
    mBoundingBox.reset();
    mBoundingSphere.reset();
}

const std::vector<BufferAttribute>* BufferGeometry::morphAttribute(std::string_view name) const {
    for (const auto& [existing, value] : mMorphAttributes)
        if (existing == name) return &value;
    return nullptr;
}

void BufferGeometry::setMorphTargetsRelative(bool relative) {
    // Setting the same value is a no-op and leaves the version alone.
    if (relative == mMorphTargetsRelative) return;
    mMorphTargetsRelative = relative;
    ++mVersion;
    mBoundingBox.reset();
    mBoundingSphere.reset();
}

void BufferGeometry::setIndex(std::vector<uint32_t> index) {
    // The index bumps the version but keeps the bounds, which depend only on positions.
    mIndex = std::move(index);
    ++mVersion;
}

void BufferGeometry::addGroup(int start, int count, int materialIndex) {
    mGroups.push_back({start, count, materialIndex});
}

void BufferGeometry::clearGroups() {
    mGroups.clear();
}

namespace {
// Widens `box` by the boxes of the position morph targets, as three's computeBoundingBox does.
void expandByMorphTargets(Box3& box, const std::vector<BufferAttribute>* targets, bool relative) {
    if (targets == nullptr) return;
    for (const BufferAttribute& target : *targets) {
        const Box3 morphBox = Box3::fromPositions(target.array);
        if (relative) {
            // Relative targets widen the box by their offsets. With base x in [0, 1] and offsets
            // in [-0.5, 2], the box grows to [-0.5, 3]. Each later target adds to the box as
            // already widened.
            box.expandByPoint(box.min + morphBox.min);
            box.expandByPoint(box.max + morphBox.max);
        } else {
            box.expandByPoint(morphBox.min);
            box.expandByPoint(morphBox.max);
        }
    }
}
} // namespace

const Box3& BufferGeometry::boundingBox() const {
    if (!mBoundingBox) {
        const BufferAttribute* position = attribute("position");
        // Without positions the cache holds a default, empty box, and morph targets are not
        // consulted.
        mBoundingBox = position != nullptr ? Box3::fromPositions(position->array) : Box3();
        if (position != nullptr) expandByMorphTargets(*mBoundingBox, morphAttribute("position"), mMorphTargetsRelative);
    }
    return *mBoundingBox;
}

const Sphere& BufferGeometry::boundingSphere() const {
    if (!mBoundingSphere) {
        const BufferAttribute* position = attribute("position");
        const std::vector<BufferAttribute>* targets = morphAttribute("position");
        if (position == nullptr) {
            mBoundingSphere = Sphere();
        } else if (targets == nullptr || targets->empty()) {
            mBoundingSphere = Sphere::fromPositions(position->array);
        } else {
            // The centre of the box that holds every target; the radius reaches the farthest target vertex.
            Box3 box = Box3::fromPositions(position->array);
            expandByMorphTargets(box, targets, mMorphTargetsRelative);
            Sphere sphere;
            // The centre is that of the box holding the base and every target. The radius is then
            // the farthest distance from it, over base vertices and every target vertex.
            sphere.center = box.getCenter();
            const std::vector<float>& base = position->array;
            auto distanceSq = [&](double x, double y, double z) {
                const Vec3 d = Vec3(x, y, z) - sphere.center;
                return glm::dot(d, d);
            };
            double maxRadiusSq = 0;
            for (size_t i = 0; i + 2 < base.size(); i += 3)
                maxRadiusSq = std::max(maxRadiusSq, distanceSq(base[i], base[i + 1], base[i + 2]));
            for (const BufferAttribute& target : *targets) {
                const std::vector<float>& v = target.array;
                for (size_t i = 0; i + 2 < v.size(); i += 3) {
                    double x = v[i], y = v[i + 1], z = v[i + 2];
                    // Relative offsets are added to the matching base vertex. Where a target has
                    // more vertices than the base, the bounds check skips the addition and the
                    // offset is measured alone.
                    if (mMorphTargetsRelative && i + 2 < base.size()) x += base[i], y += base[i + 1], z += base[i + 2];
                    maxRadiusSq = std::max(maxRadiusSq, distanceSq(x, y, z));
                }
            }
            sphere.radius = std::sqrt(maxRadiusSq);
            mBoundingSphere = sphere;
        }
    }
    // The returned reference points into the cache and stays current until a mutator clears it.
    return *mBoundingSphere;
}

} // namespace korvanix::render
