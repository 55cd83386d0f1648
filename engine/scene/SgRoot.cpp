/*
 * Decides whether the root scene counts as active, and gathers the item children of every other
 * node in its scene graph.
 */
#include "engine/scene/SgRoot.h"

#include "engine/core/Logger.h"
#include "engine/scene/ProjectItem.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneServices.h"

namespace korvanix::scene {

SgRoot::SgRoot(const SgItemInit& init) : SgItem(init) {
    // The scene passed in init becomes the container; when none is given, the base class's
    // container stays.
    if (init.scene) mContainer = init.scene;
}

bool SgRoot::isActive() const {
    // Any other active item type, a missing project, graph or entry, or an exception all answer
    // true, so a scene is inactive only when its entry says so.
    if (mServices->activeItemType() != "Project") return true;
    try {
        auto project = mServices->project();
        auto graph = getSceneGraph();
        if (!project || !graph) return true;
        const ListEntry* entry = project->findSceneEntryOfGraph(*graph);
        if (!entry) return true;
        return entry->getFieldValue("Load").truthy() && entry->getFieldValue("Active").truthy();
    } catch (const std::exception& e) {
        logError("Error in determining whether scene is active or not: {}", e.what());
        return true;
    }
}

std::vector<ItemChild> SgRoot::enumerateItemChildren() const {
    std::vector<ItemChild> out;
    auto graph = getSceneGraph();
    if (!graph) return out;
    graph->traverse([&](SgItem& node) {
        // The root itself is skipped, because calling its own enumerateItemChildren here would
        // start this traversal again without end.
        if (&node == this) return true;
        auto children = node.enumerateItemChildren();
        out.insert(out.end(), children.begin(), children.end());
        return true;
    }, const_cast<SgRoot*>(this), false);
    return out;
}

} // namespace korvanix::scene
