#pragma once
// The scene object base: one live object per block of a scene or prefab item's "Scenegraph" tree. It owns a
// container node (named after its type plus "Container") that carries the block's Transform and holds the
// object's own render object and the containers of its child objects; it keeps that node in step with the block's
// fields (changes arrive through updateEvent), loads what it links to, and takes part in play, stop, pause,
// resume and the per-frame update.
//
// Life cycle: Constructed -> create() -> Created; a recreation tears down the render object, resources and script
// attachments (keeping the field listener and the children) and builds them again. Recreations of one object run
// one at a time under its mutex; a burst of requests collapses to the running one plus the last one queued.
//
// Ownership: a parent owns its children (shared_ptr); parent links are weak. Make objects with SgItem::make (the
// constructor cannot register with the parent). Coroutines keep the object alive and stop after an await when it
// was destroyed meanwhile. Main thread only.

#include "engine/content/Block.h"
#include "engine/content/Item.h"
#include "engine/core/AsyncMutex.h"
#include "engine/core/Promise.h"
#include "engine/render/scene/Box3.h"
#include "engine/render/scene/Node.h"
#include "engine/scene/SceneValues.h"
#include "engine/scene/SgResourceOwner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvanix::scene {

class SceneGraph;
class SceneServices;
class SgItemScript;

enum class SgItemState { Constructed = 1, Created = 2, ToDestroy = 3, Destroyed = 4 };

// What every kind's constructor receives.
struct SgItemInit {
    std::shared_ptr<Block> block;                 // a new empty block when null
    std::shared_ptr<class SgItem> parent;         // null for a graph's root
    std::shared_ptr<render::Node> scene;          // the graph's 3D scene
    SceneServices* services = nullptr;
    std::optional<size_t> index;                  // position among the parent's children (end when absent)
    std::shared_ptr<SceneGraph> sceneGraph;
};

class SgItem : public SgResourceOwner, public std::enable_shared_from_this<SgItem> {
public:
    ~SgItem() override;
    SgItem(const SgItem&) = delete;
    SgItem& operator=(const SgItem&) = delete;

    // Constructs a kind and registers it with its parent (see the constructor steps in the .cpp).
    template <class T>
    static std::shared_ptr<T> make(const SgItemInit& init) {
        std::shared_ptr<T> node(new T(init));
        node->attachToParent(init.parent, init.index);
        return node;
    }

    // --- virtual operations --------------------------------------------------------------------------------------
    virtual std::string getType() const { return "Item"; }
    // Builds the object; kinds call recreateObject with their build step.
    virtual Promise<void> create() { return Promise<void>::resolved(); }
    virtual void play() { mIsPlaying = true; }
    virtual void stop() {
        mIsPlaying = false;
        mAutoRecreate = true;
    }
    virtual void pause() {}
    virtual void resume() {}
    virtual bool isActive() const { return mActive; }
    virtual void onSceneActivated();
    virtual void onSceneDeactivated();
    // The item this object shows (a prefab's loaded scene), or null.
    virtual std::shared_ptr<Item> getItem() const { return nullptr; }
    virtual bool isPhysicsItem() const { return false; }
    // Physics kinds add or remove their bodies as PhysicsEnabled and the activity of the object and its ancestors
    // say, or re-add them from their fields (new collision bits); other kinds have none.
    virtual void updatePhysics() {}
    virtual void readdToPhysics() {}
    virtual bool isAnimated() const { return false; }
    // Advances the object's animations by `seconds` of player time; the render view calls it once per frame for
    // every animated object of its collection while the player is not paused.
    virtual void animate(double seconds) {}
    // Items this object links to, for the loading manager's readiness.
    virtual std::vector<ItemChild> enumerateItemChildren() const { return {}; }
    // A field of the block changed; returns whether this object handled it.
    virtual bool updateEvent(const std::string& field, const Value& value, const std::string& type,
                             const Value& oldValue);
    // Applies a Transform record to the container (scale, position, rotation), then updates descendants.
    virtual void setTransform(const Value& transform);
    virtual void updateTransformChangesOnDescendants();
    const std::shared_ptr<render::Node>& getContainer() const { return mContainer; }
    virtual std::shared_ptr<render::Node> getObject() const { return mObject; }
    virtual void setObject(std::shared_ptr<render::Node> object) { mObject = std::move(object); }
    std::shared_ptr<render::Node> getMesh() const { return getObject(); }
    // Puts the own render objects on the listed layers (or, inverted, on every layer not listed). A list whose
    // first entry is a boolean is a per-layer flag list. Anything but a list logs "Layers must be an array!".
    virtual void setLayers(const Value& layers, bool invert = false);
    virtual void update(double deltaMs) {}
    // Tears the object down: with `withChildren` its children too; `recreating` keeps the field listener.
    virtual void destroy(bool withChildren, bool recreating);
    // World-space bounds: the children's, plus the own render object's.
    virtual render::Box3 getBoundingBox();
    // World-space bounds of the own render object's geometry (empty for kinds without geometry).
    virtual render::Box3 ownBoundingBox() const { return {}; }
    // The parent object; for an object directly under the root of a prefab's own graph, the prefab instance.
    virtual std::shared_ptr<SgItem> getParent() const;
    virtual std::vector<std::shared_ptr<SgItem>> getChildren() const { return mChildren; }
    // The root of a hosted graph (prefab instances), else null.
    virtual std::shared_ptr<SgItem> getHostedRoot() const { return nullptr; }

    // --- identity -------------------------------------------------------------------------------------------------
    const std::string& getId() const { return mBlock->id(); }
    std::string getName() const { return getFieldValue("Name", Value("")).stringOr(""); }
    // Name, or "<" + type + " (" + id + ")>" with long ids shortened to "..." and their last 12 characters.
    std::string getDisplayName() const;
    const std::shared_ptr<Block>& block() const { return mBlock; }
    std::shared_ptr<SceneGraph> getSceneGraph() const { return mSceneGraph.lock(); }
    SceneServices& services() const { return *mServices; }
    const std::shared_ptr<render::Node>& scene() const { return mScene; }
    // Climbs out through prefab instances to the outermost one.
    std::shared_ptr<SgItem> getTopLevelItem();
    SgItemState state() const { return mState; }
    bool isDisposed() const { return mDisposed; }

    // --- fields ---------------------------------------------------------------------------------------------------
    // Looked up once in the block's fields, then cached.
    std::shared_ptr<Field> getField(const std::string& name) const;
    // `fallback` when the field is missing or its value undefined.
    Value getFieldValue(const std::string& name, const Value& fallback = Value()) const;
    // Writes a field (announced; the change comes back through updateEvent). A missing field logs
    // "setFieldValue() : field <name> not found!".
    void setFieldValue(const std::string& name, Value value);
    // The prepared item a link field points at, or null.
    PreparedItemPtr getLinkedItem(const std::string& name) const;

    // --- hierarchy --------------------------------------------------------------------------------------------------
    // Inserts at `index` (appends without one) and adds the child's container to this container.
    void add(const std::shared_ptr<SgItem>& child, std::optional<size_t> index = {});
    void remove(const SgItem* child);
    virtual void addChild(const std::shared_ptr<render::Node>& node);
    virtual void removeChild(render::Node* node);
    // The direct parent link, without the prefab step of getParent().
    std::shared_ptr<SgItem> parentLink() const { return mParent.lock(); }
    // Links a hosted graph's root to the prefab instance that shows it, without making it a child.
    void setHostLink(const std::shared_ptr<SgItem>& host) { mParent = host; }
    const std::vector<std::shared_ptr<SgItem>>& ownChildren() const { return mChildren; }
    // Moves the block under `node`'s block (or under the tree root when null); with `keepWorldPose` the object
    // keeps its place in the world. The move reaches the scene objects through the repository's change events.
    bool moveToParent(const std::shared_ptr<SgItem>& node, bool keepWorldPose = false);
    bool detachFromParent();
    bool isDescendantOf(const SgItem& node) const;

    // --- activity, tags, layers -------------------------------------------------------------------------------------
    void setActive(bool active) { setFieldValue("Active", active); }
    void activate() { setActive(true); }
    void deactivate() { setActive(false); }
    bool isRendered() const { return mRendered; }
    bool allAncestorsAreActive() const;
    bool hasTag(std::string_view tag) const { return mBlock->hasTag(tag); }
    bool hasOneTag(const std::vector<std::string>& tags) const { return mBlock->hasOneTag(tags); }
    bool isInLayer(int layer) const;
    bool isInOneLayer(const std::vector<int>& layers) const;
    std::vector<int> getLayerIndices() const;

    // --- transforms -------------------------------------------------------------------------------------------------
    TransformRecord getTransform() const;
    Mat4 getWorldMatrix() const;
    Vec3 getWorldPosition() const;
    Quat getWorldQuaternion() const;
    Mat4 getInverseParentWorldMatrix() const;
    // Local -Z, +X and +Y turned by the container's local rotation.
    Vec3 getForward() const;
    Vec3 getRight() const;
    Vec3 getUp() const;
    // Copies the container's local transform into the Transform field when it differs by more than 1e-5.
    void updateBlockTransform();

    // --- copies -------------------------------------------------------------------------------------------------------
    // A copy of this object's block (fresh ids, `fieldOverrides` applied) under `parent`'s block (own parent when
    // null); resolves with the copy's scene object once it and its descendants are created. Script attachments are
    // copied afterwards through the repository.
    Promise<std::shared_ptr<SgItem>> createFromThis(Value fieldOverrides = Value::object(),
                                                    std::shared_ptr<SgItem> parent = nullptr);
    // createFromThis with the Transform's position replaced where given.
    Promise<std::shared_ptr<SgItem>> clone(std::optional<double> x, std::optional<double> y, std::optional<double> z,
                                           std::shared_ptr<SgItem> parent = nullptr);

    // --- scripts ------------------------------------------------------------------------------------------------------
    void addScript(const std::shared_ptr<Script>& script);
    void removeScript(const std::shared_ptr<Script>& script);
    std::shared_ptr<SgItemScript> findScript(const std::string& id) const;
    const std::vector<std::shared_ptr<SgItemScript>>& getScripts() const { return mScripts; }

    // --- recreation -----------------------------------------------------------------------------------------------------
    // Runs create() under the object's mutex unless auto-recreation is off (and not forced); cancels queued requests
    // that have not started. Never rejects: errors are logged.
    Promise<void> recreate(bool force = false);
    void setAutoRecreate(bool on) { mAutoRecreate = on; }
    bool getAutoRecreate() const { return mAutoRecreate; }
    // Resolves when Created (at once, or on the next "sgitem:recreated"); rejects after 3 seconds with
    // "Timeout waiting for created state.".
    Promise<void> waitForCreated();
    // Number of create() runs so far (diagnostics and tests).
    uint64_t creationCount() const { return mCreationCount; }

    bool isPlaying() const { return mIsPlaying; }
    void destroyAndRemove();

    // Applies the Active field: activation hooks, physics, particles and scripts follow.
    void updateActive();
    void updateRendered();
    // The cast- and receive-shadow flags on every own render object.
    void applyShadowFlags();
    // Every node of the own render object's subtree.
    void forEachOwnRenderObject(const std::function<void(render::Node&)>& fn) const;

protected:
    explicit SgItem(const SgItemInit& init);
    // The common body of create(): see the steps in the .cpp.
    Promise<void> recreateObject(std::function<Promise<void>()> build);
    ItemLoadingService* resourceLoader() override;
    // The Transform field applied to the container.
    void applyTransformField() { setTransform(getFieldValue("Transform")); }

    std::shared_ptr<Block> mBlock;
    std::weak_ptr<SgItem> mParent;
    std::vector<std::shared_ptr<SgItem>> mChildren;
    std::shared_ptr<render::Node> mScene;
    std::weak_ptr<SceneGraph> mSceneGraph;
    SceneServices* mServices;
    std::shared_ptr<render::Node> mContainer;
    std::shared_ptr<render::Node> mObject;
    bool mActive = true;
    bool mRendered = true;
    SgItemState mState = SgItemState::Constructed;
    bool mAutoRecreate = true;
    bool mIsPlaying = false;
    bool mDisposed = false;

private:
    void attachToParent(const std::shared_ptr<SgItem>& parent, std::optional<size_t> index);
    void rebuildScripts();
    void destroyScripts();
    Promise<void> runRecreation(uint64_t ticket);

    std::string mUpdateListenerKey;
    mutable std::unordered_map<std::string, std::shared_ptr<Field>> mFieldCache;
    std::vector<std::shared_ptr<SgItemScript>> mScripts;
    AsyncMutex mRecreationMutex;
    uint64_t mRecreateTicket = 0;
    uint64_t mCreationCount = 0;
};

} // namespace korvanix::scene
