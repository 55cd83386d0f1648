#pragma once
// The engine's registry of loaded runtime items. Every runtime item is made through it: it shares one
// instance per item among the users that ask for it under their own reference ids (or makes private ones on
// request), keeps per-item progress and GPU memory accounting, raises items' levels of detail while the
// memory budget (gpuRamQuota) allows, frees instances nobody references after a grace period (10 s), and
// decides when the loaded content as a whole is ready for use ("loadingManager:readyForUse": playable at
// minimum detail) and finished ("loadingManager:finishedForUse": fully loaded). Both are one-way.
//
// Sound behaviour where a plain reading would hang or leak:
// - a second load of an item whose creation is under way awaits that creation instead of making another;
// - adding a reference clears the item's unused time (an item re-acquired within the grace period stays);
// - a failed creation rejects every load waiting on it; a failed load sets the item to Error, which releases
//   the waiters for its Finished state;
// - an item that ends in Error counts as settled for readiness (logged), so one failed asset can never keep
//   the window black.
//
// Main thread only; timers and the readiness debounce run on the EventLoop given at construction, whose clock
// is the manager's clock (a VirtualClock makes the grace period instant in tests). The manager must outlive
// the loads it started; dispose() stops its timers and subscriptions.

#include "engine/content/Item.h"
#include "engine/content/ItemServices.h"
#include "engine/core/Debounce.h"
#include "engine/core/EventLoop.h"
#include "engine/core/Promise.h"
#include "engine/loading/ItemTypeRegistry.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvanix {

struct LoadingEntry {
    std::string id;
    std::string url, objectUrl;
    PreparedItemPtr item;
    std::string typeName; // the loading type the instance was made as
    std::shared_ptr<Item> itemInstance;
    std::map<std::string, std::shared_ptr<Item>> itemPrivateInstances;
    double progressPercent = 0;
    double bytesTotal = 0;
    double bytesLoaded = 0;
    LoadingState state = LoadingState::NONE;
    double gpuRamUsage = 0;
    double projectedGpuRamUsage = 0;
    bool readyForUse = false;
    bool readyForLodIncrease = false;
    std::set<std::string> references;
    std::optional<double> unusedSince;
    std::optional<double> startedLoading, finishedLoading, startedImporting, finishedImporting;
    double loadingTimeMs = 0, importTimeMs = 0;
    // The creation under way (shared by concurrent loads of the item).
    std::optional<Promise<std::shared_ptr<Item>>> creation;
};

struct LoadOptions {
    bool waitUntilFinished = false;
    bool recreate = false;
    std::optional<LodMode> lodMode;
    bool renderToTexture = false;
    Value extra = Value(Object{}); // item-specific keys passed on to create() and load()

    Value toValue() const;
};

class LoadingManager : public ItemLoadingService {
public:
    static constexpr double kDeletionGracePeriodMs = 10000;
    static constexpr double kMaxAcceptableCreateTimeMs = 10;
    static constexpr double kDefaultGpuRamQuotaMiB = 512;

    LoadingManager(ItemEngine& engine, EventLoop& loop, bool debugMode = false,
                   double gpuRamQuotaMiB = kDefaultGpuRamQuotaMiB);
    ~LoadingManager() override;
    LoadingManager(const LoadingManager&) = delete;
    LoadingManager& operator=(const LoadingManager&) = delete;

    // Hooks into the item repository and the renderer (all optional; without a copier, private instances
    // get copyPreparedItem()).
    void setItemCopier(std::function<PreparedItemPtr(const std::string& id)> copier) { mCopier = std::move(copier); }
    void setItemLookup(std::function<PreparedItemPtr(const std::string& id)> lookup) { mLookup = std::move(lookup); }
    void setOutputOptionsRefresher(std::function<void()> refresh) { mRefreshOutputOptions = std::move(refresh); }
    ItemTypeRegistry& types() { return mTypes; }

    // --- loading ----------------------------------------------------------------------------------------------
    // Registers the item and, recursively, every item it links to (links whose loading rule is "ignore"
    // excepted); sorts the entries by item name; starts the timers. A package item registers its content.
    void initFromItem(const PreparedItemPtr& item);
    // The central operation; `typeNames` lists the acceptable loading types (the one equal to the item's type
    // is used; a single name is used as given).
    Promise<std::shared_ptr<Item>> load(std::string refId, PreparedItemPtr item, std::vector<std::string> typeNames,
                                        LoadOptions options = {},
                                        std::vector<std::pair<std::string, Item::FieldOrLinkValue>> fieldValues = {});
    // A generated item of the type with the field values, loaded with waitUntilFinished.
    Promise<std::shared_ptr<Item>> create(std::string refId, std::string typeName,
                                          std::vector<std::pair<std::string, Item::FieldOrLinkValue>> fieldValues = {});
    // Null when the repository does not know the id.
    Promise<std::shared_ptr<Item>> loadById(std::string id, std::string refId, LoadOptions options = {});
    // The shared instance, adding `refId` as a reference (which must not be empty).
    std::shared_ptr<Item> get(const std::string& id, const std::string& refId);
    // Drops `refId`'s reference (or destroys its private instance).
    void unload(const std::string& refId, const std::shared_ptr<Item>& instance) override;
    void unloadById(const std::string& refId, const std::string& id);

    Promise<std::shared_ptr<Item>> loadProject(std::string refId, PreparedItemPtr item, LoadOptions options = {});
    Promise<std::shared_ptr<Item>> loadScene(std::string refId, PreparedItemPtr item, LoadOptions options = {});
    Promise<std::shared_ptr<Item>> loadPrefab(std::string refId, PreparedItemPtr item, LoadOptions options = {});
    Promise<std::shared_ptr<Item>> loadSceneOrPrefab(std::string refId, PreparedItemPtr item, LoadOptions options = {});
    Promise<std::shared_ptr<Item>> loadImage(std::string refId, PreparedItemPtr item, LoadOptions options = {});
    Promise<std::shared_ptr<Item>> loadImageOrComposition(std::string refId, PreparedItemPtr item, LoadOptions options = {});
    Promise<std::shared_ptr<Item>> loadImageCompositionOrVideo(std::string refId, PreparedItemPtr item,
                                                               LoadOptions options = {});
    // Any other single type: loadAs(refId, item, "Mesh") and so on.
    Promise<std::shared_ptr<Item>> loadTyped(std::string refId, PreparedItemPtr item, std::string typeName,
                                             LoadOptions options = {});

    // ItemLoadingService
    Promise<std::shared_ptr<Item>> loadAs(const std::string& refId, const PreparedItemPtr& item,
                                          std::vector<std::string> typeNames, Value options) override;
    void setProgress(const std::string& id, LoadingState state, std::optional<double> percent = {}) override;
    void setUrl(const std::string& id, const std::string& url) override;
    void setObjectUrl(const std::string& id, const std::string& url) override;
    void setObjectReady(const std::string& id) override;
    void updateInfo(const std::string& id) override;
    void discard(const std::string& id) override;

    // --- queries ------------------------------------------------------------------------------------------------
    const std::vector<std::shared_ptr<LoadingEntry>>& getItems() const { return mEntries; }
    const LoadingEntry* entry(const std::string& id) const;
    // Null when absent or of another loading type.
    std::shared_ptr<Item> getItemInstance(const std::string& id, const std::string& type = {}) const;
    // No reference added.
    std::shared_ptr<Item> getWeakItemInstance(const std::string& id) const;
    std::vector<std::shared_ptr<Item>> getAllItemInstances() const;
    std::vector<const LoadingEntry*> getItemsOfType(const std::string& type) const;
    std::vector<std::shared_ptr<Item>> getItemInstancesOfType(const std::string& type) const;
    bool isItemLoaded(const std::string& id) const;
    size_t getItemCountToLoad() const;
    std::string getIdByUrl(const std::string& url) const;
    std::string getIdByObjectUrl(const std::string& url) const;
    // The plain mean of every entry's percentage.
    double getProgressPercent() const;
    struct ProgressBytes {
        double total = 0, loaded = 0;
    };
    ProgressBytes getProgressBytes() const;
    double getTotalFilesize() const;
    double getGpuRamQuota() const { return mGpuRamQuota; }
    double getGpuRamQuotaLeft() const { return mGpuRamQuota - getTotalGpuRamUsage(); }
    double getTotalGpuRamUsage() const;
    bool isAllReadyForUse() const { return mReadyTime.has_value(); }
    bool isAllFinishedForUse() const { return mFinishedTime.has_value(); }
    std::optional<double> getSecondsToReady() const { return mSecondsToReady; }
    std::optional<double> getSecondsToFinished() const { return mSecondsToFinished; }

    // --- control ------------------------------------------------------------------------------------------------
    Promise<void> play();
    Promise<void> stop();
    // Once per drawn frame, before drawing: beforeRender() on every loaded item instance.
    void beforeRender();
    void setGpuRamQuota(double bytes) { mGpuRamQuota = bytes; }
    // Throws std::invalid_argument for a negative period.
    void setDeletionGracePeriod(double ms);
    void removeItem(const std::string& id);
    void reset();
    // Marks the manager inactive and logs the report.
    void done();
    std::vector<std::string> report() const;
    void dispose();
    bool active() const { return mActive; }
    // Runs the readiness evaluation now (it normally runs debounced after state changes).
    void evaluateReadiness();
    // One round of the level-of-detail budget (normally every 50 ms once ready) and of the clean-up (every
    // second).
    void lodTick();
    void cleanupTick();

private:
    LoadingEntry& registerEntry(const PreparedItemPtr& item);
    void registerLinks(const FieldList& fields, std::set<std::string>& visited);
    LoadingEntry* findEntry(const std::string& id);
    const LoadingEntry* findEntry(const std::string& id) const;
    Promise<std::shared_ptr<Item>> createInstance(std::string refId, PreparedItemPtr item, std::string typeName,
                                                  LoadOptions options,
                                                  std::vector<std::pair<std::string, Item::FieldOrLinkValue>> values);
    Promise<void> runLoad(std::shared_ptr<Item> instance, Value options);
    Promise<void> waitForFinished(const std::shared_ptr<Item>& instance);
    void onStateChanged(Item* item);
    void releaseWaiters(Item* item);
    void recomputeUsage(LoadingEntry& entry);
    void destroyInstance(const std::shared_ptr<Item>& instance, const std::string& id);
    void startTimers();
    void stopTimers();
    double now() const { return mLoop.nowMs(); }

    ItemEngine& mEngine;
    EventLoop& mLoop;
    bool mDebug;
    double mGpuRamQuota;
    double mGracePeriodMs = kDeletionGracePeriodMs;
    double mStartTime;
    std::optional<double> mReadyTime, mFinishedTime, mSecondsToReady, mSecondsToFinished, mEndTime;
    bool mActive = true;
    ItemTypeRegistry& mTypes;

    std::vector<std::shared_ptr<LoadingEntry>> mEntries;
    std::map<std::string, std::shared_ptr<LoadingEntry>, std::less<>> mById;
    std::weak_ptr<Item> mRoot;
    bool mRootSet = false;
    std::map<const Item*, std::vector<Deferred<void>>> mFinishWaiters;
    std::set<const Item*> mErrorLogged;

    std::function<PreparedItemPtr(const std::string&)> mCopier, mLookup;
    std::function<void()> mRefreshOutputOptions;
    std::vector<std::pair<std::string, ListenerHandle>> mSubscriptions;
    EventLoop::TimerId mLodTimer = 0, mCleanupTimer = 0;
    std::unique_ptr<Debounce<>> mReadinessDebounce;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace korvanix
