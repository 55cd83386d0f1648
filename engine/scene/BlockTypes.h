#pragma once
// The table from a block's type name to the scene object class built for it. It names every kind of the content
// schema's "Scenegraph" tree (28 entries); a kind whose class is not part of this build has no factory, and blocks of
// it are logged once and skipped (with their subtree). Later subsystems install their classes with setFactory.
// "Constraint" blocks are data for physics and have no entry. Main thread only.

#include "engine/scene/SgItem.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix::scene {

class BlockTypes {
public:
    using Factory = std::function<std::shared_ptr<SgItem>(const SgItemInit&)>;

    struct Entry {
        std::string blockType; // "ParticleSystem"
        std::string className; // "SgParticles"
        std::string typeName;  // what getType() returns: "Particles"
        Factory factory;       // null: not in this build
    };

    static BlockTypes& instance();

    const std::vector<Entry>& entries() const { return mEntries; }
    // Null for a name that is no block type.
    const Entry* find(std::string_view blockType) const;
    // Installs (or replaces) the class of a block type in the table; false for a name that is no block type.
    bool setFactory(std::string_view blockType, Factory factory);

private:
    BlockTypes();
    std::vector<Entry> mEntries;
};

} // namespace korvanix::scene
