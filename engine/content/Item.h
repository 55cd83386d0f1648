#pragma once
// The base of every runtime item: the live form of one content item (a mesh with its model, an image with its
// texture, a scene with its scene graph). The loading manager makes runtime items from prepared items, shares
// one per item id among its users and drives the lifecycle:
//
//   construct -> setFieldInstanceDefaults -> setFieldAndLinkValues (when given) -> create (awaited: Created)
//   -> load (not awaited) -> increaseLodLevel (when memory is granted) -> destroy (last reference gone)
//
// Subclasses set Alive when their object exists, Finished when no further level will load, Destroyed in
// destroy and Error when loading failed. Every state assignment emits "item:stateChanged" on the event bus
// with an ItemStateRecord. Runtime items are owned by shared_ptr; main thread only.

#include "engine/content/ItemServices.h"
#include "engine/content/ItemState.h"
#include "engine/content/PreparedItem.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/Promise.h"
#include "engine/core/Value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvanix {

class Block;
class Item;

// The payload of "item:stateChanged".
struct ItemStateRecord {
    Item* item = nullptr;
};

struct LodLevel {
    std::string type; // "attachment" or "item"
    double index = -1; // the attachment's query parameter; -1 for the item's own file
    std::string hash;
};

// A child for getState(): a runtime item, a plain record (with `_id` and `load`), or an id.
using ItemChild = std::variant<std::shared_ptr<Item>, Value, std::string>;

struct ItemStateEntry {
    const Item* item = nullptr; // null for records and ids
    std::string type;           // "Unknown" for records
    ItemState ownState = ItemState::None;
    ItemState state = ItemState::None;
    std::vector<ItemStateEntry> children;
};

// A linear-space colour from a stored 0 to 255 sRGB colour record.
struct LinearColor {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const LinearColor&) const = default;
};

struct PreloadOptions {
    std::optional<double> lodLevelIndex;
    std::string loadingManagerItemId;
    bool noLoadingManagerUpdate = false;
    bool returnObjectUrlAlso = false;
};

struct PreloadResult {
    std::string url;
    std::string objectUrl;
};

class Item : public EventEmitter, public std::enable_shared_from_this<Item> {
public:
    // Throws std::invalid_argument("Item is null or incomplete!") without a prepared item with an id.
    Item(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~Item() override;

    // --- identity -------------------------------------------------------------------------------------------
    const std::string& instanceId() const { return mInstanceId; }
    const PreparedItemPtr& item() const { return mItem; }
    ItemEngine* engine() const { return mEngine; }
    virtual std::string getId() const;
    virtual std::string getType() const { return "Item"; }
    virtual std::string getName() const { return mItem->name; }
    virtual Value getItemInfo() const { return Value(); }
    virtual bool isDirty() const { return mItem->isDirty; }
    // Setting true emits "itemRepo:itemBecameDirty" with the id.
    virtual void setDirty(bool dirty) { mItem->setDirty(dirty); }
    virtual bool isFileContentModified() const { return false; }
    virtual Promise<void> saveFileContent() { return Promise<void>::resolved(); }

    // --- lifecycle (see above) ------------------------------------------------------------------------------
    ItemState state() const { return mState; }
    void setState(ItemState state);
    // Subclasses create their object here; the base only records Created.
    virtual Promise<void> create(const Value& options);
    virtual Promise<void> load(const Value& options) { return Promise<void>::resolved(); }
    virtual Promise<void> play() { return Promise<void>::resolved(); }
    virtual Promise<void> stop() { return Promise<void>::resolved(); }
    virtual void destroy() {}
    virtual void beforeRender() {}
    virtual void updateEvent(const std::string& field, const Value& value, const std::string& type,
                             const Value& oldValue) {}
    virtual void customFieldEvent(const std::string& field, FieldAction action, const Value& value,
                                  const std::string& type, const Value& oldValue) {}
    // Fields the subclass's code relies on, created with setFieldValueDefault.
    virtual void setFieldInstanceDefaults() {}
    virtual bool isReadyForUse() const { return true; }

    // Own state combined with the children's (see getState in the .cpp); `collector` receives the tree.
    ItemState getState(std::vector<ItemStateEntry>* collector = nullptr) const;
    virtual std::vector<ItemChild> enumerateChildren() const { return {}; }

    // --- levels of detail -------------------------------------------------------------------------------------
    const std::vector<LodLevel>& lodLevels() const { return mLodLevels; }
    size_t activeLodLevel() const { return mActiveLodLevel; }
    LodMode lodMode() const { return mLodMode; }
    bool hasMoreLodLevels() const { return mActiveLodLevel + 1 < mLodLevels.size(); }
    virtual double getGpuMemUsage(std::optional<size_t> level = {}) const { return 0; }
    virtual double getNextLodLevelGpuMemUsage() const { return 0; }
    virtual void increaseLodLevel() {}
    void markFinished() { setState(ItemState::Finished); }

    // --- fields ---------------------------------------------------------------------------------------------
    FieldList& fieldInstances() { return mItem->fieldInstances; }
    std::shared_ptr<Field> getField(std::string_view name) const { return mItem->getField(name); }
    std::shared_ptr<CustomField> getCustomField(std::string_view name) const { return mItem->getCustomField(name); }
    // Null when there is no such field (not the default).
    Value getFieldValue(std::string_view name) const;
    Value getCustomFieldValue(std::string_view name) const;
    // The value as {x, y, z}, missing components 0.
    Value getFieldValueVec3(std::string_view name) const;
    // The blocks of a list or tree field (a tree's top-level blocks), or none.
    std::vector<std::shared_ptr<Block>> getFieldList(std::string_view name) const;
    // Sets the value, creating the field when missing (from the item type's definition of that name, or as an
    // Attribute); a created field is appended without announcement.
    void setFieldValue(const std::string& name, Value value);
    // Creates the field with `value` only when it is missing.
    void setFieldValueDefault(const std::string& name, Value value);
    using FieldOrLinkValue = std::variant<Value, PreparedItemPtr>;
    // For each key: the field of that name, else the link of that usage (to the given item), else the warning
    // "Link or field not found: <key>".
    void setFieldAndLinkValues(const std::vector<std::pair<std::string, FieldOrLinkValue>>& values);
    Value getPropValue(std::string_view key) const;

    // A colour record (0 to 255) as linear colour; nothing for a missing colour unless a fallback is given.
    static std::optional<LinearColor> toColorObjRgb(const Value& colour);
    static std::optional<LinearColor> toColorObjRgba(const Value& colour, std::optional<LinearColor> fallback = {});

    // --- links ----------------------------------------------------------------------------------------------
    const ItemLink* getLink(std::string_view usage) const { return mItem->findLink(usage); }
    PreparedItemPtr getLinkItem(std::string_view usage) const;
    std::string getLinkItemId(std::string_view usage) const;
    ItemLink& getOrCreateLink(const std::string& usage, const PreparedItemPtr& target);
    void setLinkItem(const std::string& usage, const PreparedItemPtr& target);
    void setLinkItemDefault(const std::string& usage, const PreparedItemPtr& target);

    // --- change listening -------------------------------------------------------------------------------------
    using ValueCallback = std::function<void(const Value&)>;
    // Calls `callback` with the new value whenever this item's field `field` changes; returns the key.
    std::string listenUpdates(const std::string& field, ValueCallback callback);
    // The same on another item, remembered under `key`.
    void listenItemUpdates(const std::string& itemId, const std::string& field, ValueCallback callback,
                           const std::string& key);
    void removeItemUpdateListener(const std::string& key);
    // Follows "item:referencesUpdated" for one id (this item's own id when `itemId` is empty).
    void listenReferenceUpdates(const std::string& itemId, std::function<void()> callback);
    void stopListenReferenceUpdates();
    // Announces that holders of references to this item must refresh them.
    void updateReferences();

    // --- files ----------------------------------------------------------------------------------------------
    // Makes the item's file (or `itemId`'s) available through the item cache and gives its URL; nothing when
    // the item has no file or the cache cannot have it.
    std::optional<PreloadResult> preloadAndReturnUrl(const std::string& itemId = {}, const PreloadOptions& options = {});

    // --- loading-manager hooks (no-ops without a loading manager) -----------------------------------------------
    void loadingManagerProgress(LoadingState state, std::optional<double> percent = {}, const std::string& id = {});
    void loadingManagerImport(const std::string& url);
    void loadingManagerUpdateInfo(const std::string& id = {});
    void loadingManagerReady(const std::string& id = {});
    void loadingManagerDiscard();

protected:
    void setActiveLodLevel(size_t level) { mActiveLodLevel = level; }

private:
    void buildLodLevels();

    std::string mInstanceId;
    PreparedItemPtr mItem;
    ItemEngine* mEngine;
    std::vector<LodLevel> mLodLevels;
    size_t mActiveLodLevel = 0;
    LodMode mLodMode;
    ItemState mState = ItemState::None;
    std::map<std::string, std::string> mUpdateListeners; // local key -> engine key
    std::map<std::string, std::string> mItemUpdateListeners;
    std::vector<ListenerHandle> mReferenceListeners;
};

} // namespace korvanix
