#include "engine/render/UniformTable.h"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvanix::render {

namespace {

struct NameRegistry {
    std::mutex mutex;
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
    mId = int(r.names.size());
    r.names.emplace_back(name);
    r.ids.emplace(r.names.back(), mId);
}

std::string_view UniformName::text() const {
    NameRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.names[size_t(mId)];
}

int UniformName::find(std::string_view name) {
    NameRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.ids.find(name);
    return it != r.ids.end() ? it->second : -1;
}

int UniformTable::add(int id) {
    if (size_t(id) >= mSlotById.size()) mSlotById.resize(size_t(id) + 1, -1);
    const int slot = int(mValues.size());
    mSlotById[size_t(id)] = slot;
    mValues.emplace_back();
    mIds.push_back(id);
    return slot;
}

UniformValue& UniformTable::operator[](const UniformName& name) {
    const int id = name.id();
    if (size_t(id) < mSlotById.size() && mSlotById[size_t(id)] >= 0) return mValues[size_t(mSlotById[size_t(id)])];
    return mValues[size_t(add(id))];
}

int UniformTable::slotOf(const UniformName& name) const {
    const int id = name.id();
    return size_t(id) < mSlotById.size() ? mSlotById[size_t(id)] : -1;
}

int UniformTable::slotOf(std::string_view name) const {
    const int id = UniformName::find(name);
    return id >= 0 && size_t(id) < mSlotById.size() ? mSlotById[size_t(id)] : -1;
}

UniformValue* UniformTable::find(const UniformName& name) {
    const int slot = slotOf(name);
    return slot >= 0 ? &mValues[size_t(slot)] : nullptr;
}

std::string_view UniformTable::nameAt(int slot) const {
    NameRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.names[size_t(mIds[size_t(slot)])];
}

} // namespace korvanix::render
