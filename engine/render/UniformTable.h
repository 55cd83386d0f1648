#pragma once
// The uniform values the renderer keeps for a built-in material, addressed by interned names so that refreshing
// them for every draw costs an array index rather than a string hash. Uniform names are interned process-wide
// once (the refresh code holds them as constants); a table maps a name's id to its slot. Slot indices stay valid
// for the table's life: entries are only ever added, and generation() says when that happened. GL-free; tables
// are main-thread objects, interning is thread-safe.

#include "engine/render/scene/UniformValue.h"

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
    // The value of `name`, added empty (std::monostate) when missing.
    UniformValue& operator[](const UniformName& name);
    // The slot of `name` (either form of an array name is not accepted: the base name only), or -1.
    int slotOf(std::string_view name) const;
    int slotOf(const UniformName& name) const;
    UniformValue* find(const UniformName& name);
    UniformValue& at(int slot) { return mValues[size_t(slot)]; }
    const UniformValue& at(int slot) const { return mValues[size_t(slot)]; }
    std::string_view nameAt(int slot) const;
    int size() const { return int(mValues.size()); }
    // Bumped whenever an entry is added.
    int generation() const { return int(mValues.size()); }

private:
    int add(int id);

    std::vector<int> mSlotById; // by UniformName id; -1: missing
    std::vector<UniformValue> mValues;
    std::vector<int> mIds; // by slot
};

} // namespace korvanix::render
