#pragma once
// What runtime items need from the engine around them, as interfaces the engine facade and the loading
// manager implement (content may not depend on either). Main thread only.

#include "engine/content/ItemState.h"
#include "engine/content/PreparedItem.h"
#include "engine/core/Promise.h"
#include "engine/core/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {

class Item;
class WorkerPool;

// (field name, new value, datatype or record type, old value)
using FieldChangeListener =
    std::function<void(const std::string& field, const Value& value, const std::string& type, const Value& oldValue)>;

// What happened to a custom field.
enum class FieldAction : uint8_t { Add = 0, Delete = 1, Change = 2 };
// (field name, action, new value, datatype, old value); an added field has no old value, a deleted one no new value.
using CustomFieldListener = std::function<void(const std::string& field, FieldAction action, const Value& value,
                                               const std::string& type, const Value& oldValue)>;

// The loading manager as items see it: progress reports and loads of further items under a reference.
class ItemLoadingService {
public:
    virtual ~ItemLoadingService() = default;

    virtual void setProgress(const std::string& id, LoadingState state, std::optional<double> percent = {}) = 0;
    virtual void setUrl(const std::string& id, const std::string& url) = 0;
    virtual void setObjectUrl(const std::string& id, const std::string& url) = 0;
    virtual void setObjectReady(const std::string& id) = 0;
    virtual void updateInfo(const std::string& id) = 0;
    virtual void discard(const std::string& id) = 0;

    // Loads `item` as one of `typeNames` (the first whose name equals the item's loading type) under the
    // reference `refId`; resolves with the runtime item.
    virtual Promise<std::shared_ptr<Item>> loadAs(const std::string& refId, const PreparedItemPtr& item,
                                                  std::vector<std::string> typeNames, Value options) = 0;
    // Drops `refId`'s reference on the item.
    virtual void unload(const std::string& refId, const std::shared_ptr<Item>& item) = 0;
};

// The engine as items see it.
class ItemEngine {
public:
    virtual ~ItemEngine() = default;

    virtual std::string addUpdateListener(const std::string& id, FieldChangeListener listener) = 0;
    virtual bool removeUpdateListener(const std::string& key) = 0;
    virtual std::string addCustomFieldListener(const std::string& id, CustomFieldListener listener) = 0;
    virtual bool removeCustomFieldListener(const std::string& key) = 0;

    // Makes an item's file (or its "lod" attachment nearest `lodLevel`) available through the item file
    // cache; nothing when there is no cache or the file cannot be had. `hash` lets the cache reuse an entry.
    struct CachedFile {
        std::string url;       // the address loaders are given
        std::string objectUrl; // the in-memory URL of the bytes
    };
    virtual std::optional<CachedFile> addItemToCache(const std::string& id, std::optional<double> lodLevel,
                                                     const std::string& hash) = 0;
    // The loading manager, or null (then progress reports are dropped).
    virtual ItemLoadingService* loadingService() = 0;
    virtual LodMode defaultLodMode() const { return LodMode::OnlyHighestLod; }
    // The decoders' worker pool (images, models, audio, video); null: decode on the calling thread.
    virtual WorkerPool* workerPool() { return nullptr; }
};

} // namespace korvanix
