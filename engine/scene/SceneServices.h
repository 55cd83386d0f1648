#pragma once
// What scene objects and the project, scene and prefab items need from the engine around them: field-change
// listeners and the loading manager (through ItemEngine), the main and active scene graph collections, the
// cameras registered by camera objects, the player's playing flag, and the hooks through which they reach other
// subsystems (renderer settings, physics, variables, scripts, the item repository).
//
// The engine facade owns one SceneServices and sets the hooks of the subsystems present in the build; an unset
// hook means that subsystem is absent, and the scene side carries on without it (logged once where content asks
// for it). Runtime items reach it through their ItemEngine, which must also implement SceneHost.
//
// Main thread only. Must outlive every scene graph, scene object and item that uses it.

#include "engine/content/ItemServices.h"
#include "engine/content/PreparedItem.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/Promise.h"
#include "engine/core/Value.h"
#include "engine/render/RenderConstants.h"
#include "engine/render/scene/Camera.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Texture.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvanix {
class Item;
class Script;
}

namespace korvanix::physics {
class Physics;
}

namespace korvanix::scene {

class ProjectItem;
class SceneGraph;
class SceneGraphCollection;
class SgItem;

// Settings the renderer owns; each hook is optional.
struct RendererHooks {
    // The project's 30 layer names.
    std::function<void(const std::vector<std::string>&)> setLayers;
    std::function<void(bool)> setAutomaticPointerLock;
    // The scene's shadow technique ("ShadowType"); every material is recompiled.
    std::function<void(render::ShadowMapType)> setShadowType;
    // The active composition (a loaded Composition item), or null to clear it.
    std::function<void(const std::shared_ptr<Item>&)> setComposition;
    // The editor's list of output cameras changed (a camera object was created).
    std::function<void()> refreshOutputOptions;
    // The renderer's UV test texture, the colour map of objects drawn with the default material.
    std::function<std::shared_ptr<render::Texture>()> defaultUvTestTexture;
};

struct PhysicsHooks {
    // The physics service that physics-enabled objects register their bodies with; null without one.
    physics::Physics* service = nullptr;
    // The project's "CollisionMatrix" value.
    std::function<void(const Value&)> setCollisionMatrix;
    std::function<void(const render::Vec3&)> setGravity;
    std::function<void()> start;
    std::function<void()> stop;
};

struct VariableHooks {
    // Registers (or re-registers) a loaded Variable Set item under a name; unregisters by name.
    std::function<void(const std::string& name, const std::shared_ptr<Item>& set)> registerSet;
    std::function<void(const std::string& name)> unregisterSet;
    std::function<void(const std::string& from, const std::string& to)> renameSet;
};

struct ScriptHooks {
    // An object's attached scripts are enabled or disabled as its Active field changes.
    std::function<void(SgItem& object, bool enabled)> setScriptsEnabled;
    // A scene or prefab item registers the Script items its graph links to under its own id, and unregisters them
    // when they are no longer linked or the item goes.
    std::function<void(const std::string& ownerId, const std::shared_ptr<Item>& script)> addScript;
    std::function<void(const std::string& ownerId, const std::shared_ptr<Item>& script)> removeScript;
    // Attachments copied by a clone during play (deferInitCall set): resolves once each one's behaviour exists and
    // has been initialised, in the given order.
    std::function<Promise<void>(std::vector<std::shared_ptr<Script>> copies)> initializeDeferred;
};

class SceneServices {
public:
    // `items` gives field-change listeners and the loading manager; it must outlive this object.
    explicit SceneServices(ItemEngine& items, bool editorMode = false);
    ~SceneServices();
    SceneServices(const SceneServices&) = delete;
    SceneServices& operator=(const SceneServices&) = delete;

    ItemEngine& items() { return mItems; }
    // The loading manager; null without one (then nothing linked can be loaded).
    ItemLoadingService* loading() { return mItems.loadingService(); }
    bool editorMode() const { return mEditorMode; }

    // --- collections ------------------------------------------------------------------------------------------
    SceneGraphCollection& mainCollection() { return *mMainCollection; }
    // The collection a render view is drawing; the main one unless set.
    SceneGraphCollection& activeCollection() { return mActiveCollection ? *mActiveCollection : *mMainCollection; }
    void setActiveCollection(SceneGraphCollection* collection) { mActiveCollection = collection; }

    // --- player -----------------------------------------------------------------------------------------------
    bool isPlaying() const { return mPlaying; }
    void setPlaying(bool playing) { mPlaying = playing; }

    // --- repository -------------------------------------------------------------------------------------------
    // Type of the repository's active item: "Package" in the player, "Project" or "Scene" in the editor.
    const std::string& activeItemType() const { return mActiveItemType; }
    void setActiveItemType(std::string type) { mActiveItemType = std::move(type); }
    // Loads an item into the repository by id (with the items it links to) and gives the prepared item; set by the
    // engine. Used for links that name their target only by id.
    std::function<Promise<PreparedItemPtr>(const std::string& id)> loadPreparedItem;

    // The texture an Image or HDR Image item shows (set by the image items' subsystem); backgrounds and environment
    // maps stay empty without it.
    std::function<std::shared_ptr<render::Texture>(const std::shared_ptr<Item>&)> textureOf;
    // The renderer material of a Material item (set by the asset items' subsystem); without it material links are
    // not applied.
    std::function<std::shared_ptr<render::Material>(const std::shared_ptr<Item>&)> materialOf;

    // The loaded project, if any (set by ProjectItem).
    std::shared_ptr<ProjectItem> project() const { return mProject.lock(); }
    void setProject(const std::shared_ptr<ProjectItem>& project) { mProject = project; }

    // --- cameras ----------------------------------------------------------------------------------------------
    // Cameras of camera objects that were active when created, in creation order; the first is the initial active
    // camera when rendering starts.
    const std::vector<std::shared_ptr<render::Camera>>& cameras() const { return mCameras; }
    void addCamera(const std::shared_ptr<render::Camera>& camera);
    void removeCamera(const render::Camera* camera);

    // --- hooks --------------------------------------------------------------------------------------------------
    RendererHooks renderer;
    PhysicsHooks physics;
    VariableHooks variables;
    ScriptHooks scripts;

    // Logs `message` the first time `key` is seen by this instance (kinds of content this build cannot show yet).
    void logOnce(const std::string& key, const std::string& message);

    // --- structural changes from the item repository -----------------------------------------------------------
    // Follows "itemRepo:blockAdded", "itemRepo:blockMoved", "itemRepo:blockDeleted", "itemRepo:scriptAdded",
    // "itemRepo:scriptDeleted" and "itemRepo:scriptItemChanged" on the bus and applies them to the scene objects of
    // the active collection. Idempotent.
    void followRepositoryChanges(EventEmitter& bus);
    void stopFollowingRepositoryChanges();
    // A move of `blockId` that should keep the object's place in the world: the move handler takes the new local
    // Transform from this world matrix. Set just before moving the block; consumed by the move.
    void carryWorldMatrix(const std::string& blockId, const render::Mat4& world) { mCarriedWorld[blockId] = world; }

private:
    void onBlocksAdded(const std::any& event);
    void onBlockMoved(const std::any& event);
    void onBlocksDeleted(const std::any& event);
    void onScriptsChanged(const std::any& event, bool added);
    void onScriptItemChanged(const std::any& event);

    ItemEngine& mItems;
    bool mEditorMode;
    std::unique_ptr<SceneGraphCollection> mMainCollection;
    SceneGraphCollection* mActiveCollection = nullptr;
    bool mPlaying = false;
    std::string mActiveItemType = "Package";
    std::weak_ptr<ProjectItem> mProject;
    std::vector<std::shared_ptr<render::Camera>> mCameras;
    std::set<std::string> mLogged;
    EventEmitter* mBus = nullptr;
    std::vector<std::pair<std::string, ListenerHandle>> mSubscriptions;
    std::map<std::string, render::Mat4> mCarriedWorld;
};

// Implemented by the engine facade beside ItemEngine, so that runtime items can reach the scene services.
class SceneHost {
public:
    virtual ~SceneHost() = default;
    virtual SceneServices& sceneServices() = 0;
};

// The scene services of an item's engine; throws std::logic_error when the engine does not provide them.
SceneServices& sceneServicesOf(ItemEngine* engine);

} // namespace korvanix::scene
