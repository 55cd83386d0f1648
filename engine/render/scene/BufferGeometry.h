#pragma once
// Vertex data as three's BufferGeometry holds it: named float attributes (position, normal, uv, color, ...),
// an optional index, draw groups for multi-material meshes, and lazily computed bounds. GL-free; the renderer
// uploads it and re-uploads when version() changes. Main thread.

#include "engine/render/scene/Box3.h"
#include "engine/render/scene/Sphere.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanix::render {

struct BufferAttribute {
    std::vector<float> array;
    int itemSize = 3;
    bool normalized = false;

    size_t count() const { return itemSize > 0 ? array.size() / size_t(itemSize) : 0; }
};

struct GeometryGroup {
    int start = 0;  // first index (or vertex, without an index)
    int count = 0;
    int materialIndex = 0;
};

class BufferGeometry {
public:
    BufferGeometry();

    int id() const { return mId; }
    // Bumped by every change; GL copies compare it.
    int version() const { return mVersion; }

    void setAttribute(const std::string& name, BufferAttribute attribute);
    void deleteAttribute(const std::string& name);
    const BufferAttribute* attribute(std::string_view name) const;
    // In the order they were first set.
    const std::vector<std::pair<std::string, BufferAttribute>>& attributes() const { return mAttributes; }

    void setIndex(std::vector<uint32_t> index);
    const std::optional<std::vector<uint32_t>>& index() const { return mIndex; }

    // Morph targets (three's morphAttributes): per attribute name ("position", "normal", "color") one attribute
    // per target, all with the base attribute's vertex count. With morphTargetsRelative the targets hold offsets
    // from the base; otherwise absolute values.
    void setMorphAttribute(const std::string& name, std::vector<BufferAttribute> targets);
    void deleteMorphAttribute(const std::string& name);
    const std::vector<BufferAttribute>* morphAttribute(std::string_view name) const;
    const std::vector<std::pair<std::string, std::vector<BufferAttribute>>>& morphAttributes() const {
        return mMorphAttributes;
    }
    bool morphTargetsRelative() const { return mMorphTargetsRelative; }
    // Names of the morph targets by index (three keeps them on the first morph attribute's targets); a missing
    // or empty name means the target is known by its index.
    std::vector<std::string> morphTargetNames;
    void setMorphTargetsRelative(bool relative);

    void addGroup(int start, int count, int materialIndex = 0);
    void clearGroups();
    const std::vector<GeometryGroup>& groups() const { return mGroups; }

    // The part drawn: first index (vertex) and count; the default count means "to the end".
    int drawStart = 0;
    int drawCount = std::numeric_limits<int>::max();

    // Bounds of the position attribute, computed on first use after a change (three's computeBoundingBox /
    // computeBoundingSphere), widened by the position morph targets as three widens them. Without positions the
    // box is empty and the sphere has radius -1.
    const Box3& boundingBox() const;
    const Sphere& boundingSphere() const;

private:
    int mId;
    int mVersion = 0;
    std::vector<std::pair<std::string, BufferAttribute>> mAttributes;
    std::optional<std::vector<uint32_t>> mIndex;
    std::vector<std::pair<std::string, std::vector<BufferAttribute>>> mMorphAttributes;
    bool mMorphTargetsRelative = false;
    std::vector<GeometryGroup> mGroups;
    mutable std::optional<Box3> mBoundingBox;
    mutable std::optional<Sphere> mBoundingSphere;
};

} // namespace korvanix::render
