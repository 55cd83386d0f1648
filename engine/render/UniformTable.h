#pragma once
// The uniform values the renderer keeps for a built-in material, addressed by interned names so that refreshing
// them for every draw costs an array index rather than a string hash, and kept compactly in the form they are
// uploaded in. Uniform names are interned process-wide
// once (the refresh code holds them as constants); a table maps a name's id to its slot. Slot indices stay valid
// for the table's life: entries are only ever added, and generation() says when that happened. GL-free; tables
// are main-thread objects, interning is thread-safe.

#include "engine/render/scene/UniformValue.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvanix::render {

class UniformName {
public:
    // Interns `name` (the same text always gives the same id).
    explicit UniformName(std::string_view name);
    int id() const { return mId; }
    std::string_view text() const;
    // The id of an interned text, or -1.
    static int find(std::string_view name);

private:
    int mId;
};

class UniformTable {
public:
    // How a slot's value is kept: numbers as doubles (converted to the uniform's type when uploaded), vectors
    // and matrices as the floats GL takes (column-major), textures as shared pointers, anything else (arrays) as
    // a UniformValue. A table of a library program is about 1 KB, so the tables of many materials stay in cache.
    enum class Kind : uint8_t { None, Number, Vec2, Vec3, Vec4, Mat3, Mat4, Texture, Other };

    // What operator[] gives: takes any UniformValue alternative.
    class Ref {
    public:
        Ref& operator=(double value);
        Ref& operator=(int value) { return *this = double(value); }
        Ref& operator=(bool value) { return *this = value ? 1.0 : 0.0; }
        Ref& operator=(const glm::dvec2& value);
        Ref& operator=(const Vec3& value);
        Ref& operator=(const Vec4& value);
        Ref& operator=(const Mat3& value);
        Ref& operator=(const Mat4& value);
        Ref& operator=(const std::shared_ptr<Texture>& value);
        Ref& operator=(const UniformValue& value);

    private:
        friend class UniformTable;
        Ref(UniformTable& table, int slot) : mTable(table), mSlot(slot) {}
        UniformTable& mTable;
        int mSlot;
    };

    // The slot of `name` for writing, added (empty) when missing.
    Ref operator[](const UniformName& name);
    // The slot of `name` (the base name of arrays), or -1.
    int slotOf(std::string_view name) const;
    int slotOf(const UniformName& name) const;
    bool contains(const UniformName& name) const { return slotOf(name) >= 0; }
    std::string_view nameAt(int slot) const;
    int size() const { return int(mEntries.size()); }
    // Bumped whenever an entry is added.
    int generation() const { return int(mEntries.size()); }

    Kind kind(int slot) const { return Kind(mEntries[size_t(slot)].kind); }
    double number(int slot) const { return mEntries[size_t(slot)].number; }
    // Vec2 .. Mat4: 2 to 16 floats.
    const float* floats(int slot) const { return mFloats.data() + mEntries[size_t(slot)].offset; }
    const std::shared_ptr<Texture>& texture(int slot) const { return mTextures[mEntries[size_t(slot)].offset]; }
    const UniformValue& other(int slot) const { return mOthers[mEntries[size_t(slot)].offset]; }
    // The value as a UniformValue (doubles again), for checks and diagnostics.
    UniformValue value(int slot) const;

private:
    struct Entry {
        double number = 0;
        uint32_t offset = 0; // into mFloats, mTextures or mOthers by kind
        uint8_t kind = uint8_t(Kind::None);
    };
    int add(int id);
    float* floatsFor(int slot, Kind kind, uint32_t count);

    std::vector<int> mSlotById; // by UniformName id; -1: missing
    std::vector<Entry> mEntries;
    std::vector<int> mIds; // by slot
    std::vector<float> mFloats;
    std::vector<std::shared_ptr<Texture>> mTextures;
    std::vector<UniformValue> mOthers;
};

} // namespace korvanix::render
