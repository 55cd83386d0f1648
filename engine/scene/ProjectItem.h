#pragma once
// The runtime form of a Project item: it loads the scenes of its "Scenes" list (showing those marked Active in the
// active scene graph collection, the one marked Primary as the primary scene), its variable sets and canvas fonts,
// and applies the project-wide settings: layer names (always 30), the collision matrix, automatic pointer lock,
// gravity when physics is enabled, the aspect ratio and when execution starts.
//
// The project becomes Finished once every scene entry with Load has its scene and every variable-set entry its
// set (entries whose kind this build lacks, or whose load failed, count as settled: they are logged and left
// without content). Main thread only; owned by the loading manager.

#include "engine/content/Item.h"
#include "engine/core/LayerNumbers.h"
#include "engine/scene/ListEntry.h"
#include "engine/scene/SceneValues.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvanix::scene {

class SceneGraph;
class SceneItem;
class SceneServices;

// When the project's scripts may start, by "StartExecution" (the engine's wait modes).
enum class ExecutionWaitMode { None = 0, Ready = 1, Finished = 2 };

// The project's bookkeeping, keyed by the id of the list entry's block.
struct ProjectData {
    std::map<std::string, std::shared_ptr<SceneItem>> scenes;
    std::map<std::string, std::shared_ptr<ListEntry>> sceneListEntries;
    std::map<std::string, std::shared_ptr<Item>> variableSets;
    std::map<std::string, std::shared_ptr<ListEntry>> variableSetListEntries;
    std::map<std::string, std::shared_ptr<Item>> canvasFonts;
    std::map<std::string, std::shared_ptr<ListEntry>> canvasFontListEntries;
    // Entries that will get no content: their load failed, or this build has no item kind for them.
    std::set<std::string> settledWithoutContent;
};

class ProjectItem : public Item {
public:
    static constexpr size_t kMaxLayerCount = layers::kNamedLayerCount;

    ProjectItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~ProjectItem() override;

    std::string getType() const override { return "Project"; }
    Promise<void> create(const Value& options) override;
    Promise<void> load(const Value& options) override;
    void destroy() override;
    Promise<void> play() override;
    Promise<void> stop() override;
    void updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    bool isReadyForUse() const override;
    std::vector<ItemChild> enumerateChildren() const override;

    Vec3 getGravity() const;
    void setGravity(const Vec3& gravity);
    // "Standard (4:3)" 4/3, "Widescreen (16:9)" 16/9, "Ultrawide (21:9)" 21/9, "Custom" the CustomAspect value;
    // nothing for "Not defined" (or anything else).
    std::optional<double> getAspectRatio() const;
    // "After loading minimum LOD" Ready, "After loading everything" Finished, anything else None.
    ExecutionWaitMode getExecutionWaitMode() const;

    // Both throw std::logic_error "Project not set." before create().
    std::vector<std::shared_ptr<ListEntry>> getSceneListEntries() const;
    std::shared_ptr<ListEntry> getSceneListEntryByName(const std::string& name) const;
    // The loaded scene of an entry, or null.
    std::shared_ptr<SceneItem> sceneOf(const ListEntry& entry) const;
    // The entry whose loaded scene owns `graph`, or null.
    const ListEntry* findSceneEntryOfGraph(const SceneGraph& graph) const;
    const ProjectData* data() const { return mProject.get(); }

    // Applies "LayerNames" (exactly 30, stored back when changed), "CollisionMatrix" and "AutomaticPointerLock".
    void applyLayerNames();
    void applyCollisionMatrix();
    void applyPointerLock();

private:
    enum class ListKind { Scenes, VariableSets, CanvasFonts };

    Promise<void> processList(ListKind kind);
    Promise<void> processSceneEntry(std::shared_ptr<ListEntry> entry);
    Promise<void> loadSceneForEntry(std::shared_ptr<ListEntry> entry, PreparedItemPtr scene);
    Promise<void> processVariableSetEntry(std::shared_ptr<ListEntry> entry);
    Promise<void> processFontEntry(std::shared_ptr<ListEntry> entry);
    // The entry's link target, loaded into the repository first when the link holds only an id.
    Promise<PreparedItemPtr> linkTarget(std::shared_ptr<ListEntry> entry, std::string field);
    void onEntryUpdate(ListKind kind, const std::shared_ptr<ListEntry>& entry, const std::string& field,
                       const Value& value);
    void activateScene(const ListEntry& entry);
    void deactivateScene(const ListEntry& entry);
    void unloadScene(const std::string& entryId);
    void makePrimary(const ListEntry& entry);
    void unloadItem(std::map<std::string, std::shared_ptr<Item>>& map, const std::string& entryId);
    void checkFinished();
    std::map<std::string, std::shared_ptr<ListEntry>>& entriesOf(ListKind kind);
    void requireProject() const;

    SceneServices* mServices;
    std::unique_ptr<ProjectData> mProject;
    bool mWithinSetPrimaryScene = false;
    std::weak_ptr<SceneItem> mPrimaryScene;
    std::vector<std::pair<std::string, ListenerHandle>> mBusListeners;
    std::map<std::string, ListenerHandle> mVariableSetListeners;
    std::map<std::string, std::string> mVariableSetNames; // entry id -> name the set is registered under
};

} // namespace korvanix::scene
