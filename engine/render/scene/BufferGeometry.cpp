#include "engine/render/scene/BufferGeometry.h"

#include <algorithm>
#include <atomic>

namespace korvanix::render {

namespace {
std::atomic<int> gNextGeometryId{0};
}

BufferGeometry::BufferGeometry() : mId(gNextGeometryId++) {}

void BufferGeometry::setAttribute(const std::string& name, BufferAttribute attribute) {
    ++mVersion;
    if (name == "position") {
        mBoundingBox.reset();
        mBoundingSphere.reset();
    }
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

void BufferGeometry::setIndex(std::vector<uint32_t> index) {
    mIndex = std::move(index);
    ++mVersion;
}

void BufferGeometry::addGroup(int start, int count, int materialIndex) {
    mGroups.push_back({start, count, materialIndex});
}

void BufferGeometry::clearGroups() {
    mGroups.clear();
}

const Box3& BufferGeometry::boundingBox() const {
    if (!mBoundingBox) {
        const BufferAttribute* position = attribute("position");
        mBoundingBox = position != nullptr ? Box3::fromPositions(position->array) : Box3();
    }
    return *mBoundingBox;
}

const Sphere& BufferGeometry::boundingSphere() const {
    if (!mBoundingSphere) {
        const BufferAttribute* position = attribute("position");
        mBoundingSphere = position != nullptr ? Sphere::fromPositions(position->array) : Sphere();
    }
    return *mBoundingSphere;
}

} // namespace korvanix::render
