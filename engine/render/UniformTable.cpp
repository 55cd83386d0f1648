/*
 * Interns uniform names in a process-wide, mutex-guarded registry that hands out dense ids in
 * order of first use. Each table finds a name's slot through an array indexed by id. A Ref from
 * operator[] writes a value into its slot: float kinds go into one shared float array at an offset
 * the entry remembers, while textures and arrays go into vectors of their own. Reading back
 * therefore needs the entry's kind to choose the array.
 */
#include "engine/render/UniformTable.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvanix::render {

namespace {

struct NameRegistry {
    std::mutex mutex;
    // Keys view the deque's own copies, which emplace_back never moves, so the views stay valid as
    // names are added.
    std::unordered_map<std::string_view, int> ids; // views into `names`
    std::deque<std::string> names;                 // deque: the texts never move
};

NameRegistry& registry() {
    static NameRegistry instance;
    return instance;
}

} // namespace

UniformName::UniformName(std::string_view name) {
    NameRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (const auto it = r.ids.find(name); it != r.ids.end()) {
        mId = it->second;
        return;
    }
    // Ids are dense and follow the order of first interning: the first name gets 0, the next new
    // one 1, and the first name again gets 0.
    mId = int(r.names.size());
    r.names.emplace_back(name);
    // The key must view the stored copy, not the argument, whose text may not outlive this call.
    r.ids.emplace(r.names.back(), mId);
}

std::string_view UniformName::text() const {
    NameRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    // The view outlives the lock because the deque never moves or drops its texts.
    return r.names[size_t(mId)];
}

int UniformName::find(std::string_view name) {
    NameRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.ids.find(name);
    return it != r.ids.end() ? it->second : -1;
}

int UniformTable::add(int id) {
    // Grows the id map with -1 holes. Adding id 7 to an empty table makes it 8 long, with only
    // index 7 set, to slot 0.
    if (size_t(id) >= mSlotById.size()) mSlotById.resize(size_t(id) + 1, -1);
    const int slot = int(mEntries.size());
    mSlotById[size_t(id)] = slot;
    mEntries.emplace_back();
    mIds.push_back(id);
    return slot;
}

UniformTable::Ref UniformTable::operator[](const UniformName& name) {
    const int id = name.id();
    if (size_t(id) < mSlotById.size() && mSlotById[size_t(id)] >= 0) return Ref(*this, mSlotById[size_t(id)]);
    return Ref(*this, add(id));
}

int UniformTable::slotOf(const UniformName& name) const {
    const int id = name.id();
    // An id within the map may still hold -1, which is returned as missing.
    return size_t(id) < mSlotById.size() ? mSlotById[size_t(id)] : -1;
}

int UniformTable::slotOf(std::string_view name) const {
    // Uses find rather than constructing a UniformName, so looking up an unknown text interns
    // nothing.
    const int id = UniformName::find(name);
    return id >= 0 && size_t(id) < mSlotById.size() ? mSlotById[size_t(id)] : -1;
}

float* UniformTable::floatsFor(int slot, Kind kind, uint32_t count) {
    Entry& entry = mEntries[size_t(slot)];
    if (Kind(entry.kind) != kind) {
        // A slot changing kind (rare: an empty default taking its first value) gets new room; the old is left.
        entry.kind = uint8_t(kind);
        entry.offset = uint32_t(mFloats.size());
        mFloats.resize(mFloats.size() + count);
    }
    // The pointer is valid only until mFloats next grows, so the callers write through it at once.
    return mFloats.data() + entry.offset;
}

UniformTable::Ref& UniformTable::Ref::operator=(double value) {
    Entry& entry = mTable.mEntries[size_t(mSlot)];
    // Numbers live in the entry itself and leave the offset as it was. A Vec3 slot written as a
    // number and then as a Vec3 again gets three new floats, because its kind changed in between.
    entry.kind = uint8_t(Kind::Number);
    entry.number = value;
    return *this;
}

UniformTable::Ref& UniformTable::Ref::operator=(const glm::dvec2& value) {
    float* f = mTable.floatsFor(mSlot, Kind::Vec2, 2);
    f[0] = float(value.x);
    f[1] = float(value.y);
    return *this;
}

UniformTable::Ref& UniformTable::Ref::operator=(const Vec3& value) {
    float* f = mTable.floatsFor(mSlot, Kind::Vec3, 3);
    f[0] = float(value.x);
    f[1] = float(value.y);
    f[2] = float(value.z);
    return *this;
}

UniformTable::Ref& UniformTable::Ref::operator=(const Vec4& value) {
    float* f = mTable.floatsFor(mSlot, Kind::Vec4, 4);
    for (int i = 0; i < 4; ++i) f[i] = float(value[i]);
    return *this;
}

UniformTable::Ref& UniformTable::Ref::operator=(const Mat3& value) {
    // Narrows to floats, then copies the nine column-major values GL takes.
    const glm::mat3 m(value);
    std::memcpy(mTable.floatsFor(mSlot, Kind::Mat3, 9), &m[0][0], sizeof m);
    return *this;
}

UniformTable::Ref& UniformTable::Ref::operator=(const Mat4& value) {
    const glm::mat4 m(value);
    std::memcpy(mTable.floatsFor(mSlot, Kind::Mat4, 16), &m[0][0], sizeof m);
    return *this;
}

UniformTable::Ref& UniformTable::Ref::operator=(const std::shared_ptr<Texture>& value) {
    Entry& entry = mTable.mEntries[size_t(mSlot)];
    if (Kind(entry.kind) != Kind::Texture) {
        entry.kind = uint8_t(Kind::Texture);
        entry.offset = uint32_t(mTable.mTextures.size());
        mTable.mTextures.emplace_back();
    }
    std::shared_ptr<Texture>& slot = mTable.mTextures[entry.offset];
    // Assigning only on change leaves reference counts alone when the same texture is set for
    // every draw.
    if (slot != value) slot = value;
    return *this;
}

UniformTable::Ref& UniformTable::Ref::operator=(const UniformValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // Only the kind changes. A later write of an earlier kind therefore allocates
                // fresh room.
                mTable.mEntries[size_t(mSlot)].kind = uint8_t(Kind::None);
            } else if constexpr (std::is_same_v<T, std::vector<double>> || std::is_same_v<T, std::vector<Vec3>>) {
                Entry& entry = mTable.mEntries[size_t(mSlot)];
                if (Kind(entry.kind) != Kind::Other) {
                    entry.kind = uint8_t(Kind::Other);
                    entry.offset = uint32_t(mTable.mOthers.size());
                    mTable.mOthers.emplace_back();
                }
                mTable.mOthers[entry.offset] = v;
            } else {
                *this = v;
            }
        },
        value);
    return *this;
}

UniformValue UniformTable::value(int slot) const {
    const Entry& entry = mEntries[size_t(slot)];
    // Computed for every kind but read only by the float kinds.
    const float* f = mFloats.data() + entry.offset;
    switch (Kind(entry.kind)) {
    case Kind::None: return std::monostate();
    case Kind::Number: return entry.number;
    // Values come back through float, so 0.1 written returns 0.100000001490116…, not the double
    // that was set.
    case Kind::Vec2: return glm::dvec2(f[0], f[1]);
    case Kind::Vec3: return Vec3(f[0], f[1], f[2]);
    case Kind::Vec4: return Vec4(f[0], f[1], f[2], f[3]);
    case Kind::Mat3: {
        glm::mat3 m;
        std::memcpy(&m[0][0], f, sizeof m);
        return Mat3(m);
    }
    case Kind::Mat4: {
        glm::mat4 m;
        std::memcpy(&m[0][0], f, sizeof m);
        return Mat4(m);
    }
    case Kind::Texture: return mTextures[entry.offset];
    case Kind::Other: return mOthers[entry.offset];
    }
    return std::monostate();
}

std::string_view UniformTable::nameAt(int slot) const {
    NameRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    // mIds maps the slot back to the id it was added for.
    return r.names[size_t(mIds[size_t(slot)])];
}

} // namespace korvanix::render
