#pragma once
// The part of a scene object that owns resources: the items it loaded through the loading manager (under its own
// reference id) and render-layer objects it made. Freeing a resource releases the item's reference, or drops the
// render object. Main thread only.

#include "engine/core/EventEmitter.h"

#include <map>
#include <memory>
#include <string>

namespace korvanix {
class Item;
class ItemLoadingService;
}

namespace korvanix::scene {

struct SgResource {
    std::string id;
    std::string name;
    std::string basetype;             // "item" for a content item instance, "render" for a render-layer object
    std::string type;                 // item type or render object kind
    std::shared_ptr<Item> item;       // basetype "item"
    std::shared_ptr<void> object;     // basetype "render"
};

class SgResourceOwner : public EventEmitter {
public:
    SgResourceOwner();

    // The owner key under which this object loads items.
    const std::string& referenceId() const { return mReferenceId; }

    // Keeps a loaded item under `name`, freeing whatever was kept there before.
    void setItemResource(const std::string& name, std::shared_ptr<Item> item);
    void setRenderResource(const std::string& name, std::string type, std::shared_ptr<void> object);
    const SgResource* resource(const std::string& name) const;
    std::shared_ptr<Item> itemResource(const std::string& name) const;
    void freeResource(const std::string& name);
    // Frees every resource; errors are logged as "Error freeing resource <name>: ...".
    void freeAllResources();
    size_t resourceCount() const { return mResources.size(); }

protected:
    // Where item resources are released; null leaves them to their owner.
    virtual ItemLoadingService* resourceLoader() = 0;

private:
    void release(SgResource& resource);

    std::string mReferenceId;
    std::map<std::string, SgResource> mResources;
};

} // namespace korvanix::scene
