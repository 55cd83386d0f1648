/*
 * Keeps named resources for one scene object and releases each according to its basetype. Item
 * resources are unloaded from the loading service under the owner's reference id, and render
 * resources are simply dropped. Every setter frees the old entry under the same name first, so a
 * name holds at most one resource and replacing it never keeps the old reference.
 */
#include "engine/scene/SgResourceOwner.h"

#include "engine/content/Item.h"
#include "engine/content/ItemServices.h"
#include "engine/content/RandomId.h"
#include "engine/core/Logger.h"

namespace korvanix::scene {

// The reference id is "sg_" followed by two random hex ids joined together, giving each owner its
// own key with the loader.
SgResourceOwner::SgResourceOwner() : mReferenceId("sg_" + randomHexId() + randomHexId()) {}

void SgResourceOwner::setItemResource(const std::string& name, std::shared_ptr<Item> item) {
    freeResource(name);
    // A null item only frees the name; no empty entry is stored.
    if (!item) return;
    SgResource r;
    r.id = item->getId();
    r.name = name;
    r.basetype = "item";
    r.type = item->getType();
    r.item = std::move(item);
    mResources.emplace(name, std::move(r));
}

void SgResourceOwner::setRenderResource(const std::string& name, std::string type, std::shared_ptr<void> object) {
    freeResource(name);
    if (!object) return;
    SgResource r;
    r.name = name;
    r.basetype = "render";
    r.type = std::move(type);
    r.object = std::move(object);
    mResources.emplace(name, std::move(r));
}

const SgResource* SgResourceOwner::resource(const std::string& name) const {
    auto it = mResources.find(name);
    return it == mResources.end() ? nullptr : &it->second;
}

std::shared_ptr<Item> SgResourceOwner::itemResource(const std::string& name) const {
    const SgResource* r = resource(name);
    return r ? r->item : nullptr;
}

// Both pointers are reset whatever the basetype, so after release the entry holds neither the item
// nor the object; an unknown basetype only adds a warning.
void SgResourceOwner::release(SgResource& resource) {
    if (resource.basetype == "item") {
        // With no loader or no item, the reference is dropped without any unload call.
        if (ItemLoadingService* loader = resourceLoader(); loader && resource.item) {
            loader->unload(mReferenceId, resource.item);
        }
    } else if (resource.basetype != "render") {
        logWarn("SgResourceOwner._freeResource(): Unknown type: {}", resource.type);
    }
    resource.item.reset();
    resource.object.reset();
}

void SgResourceOwner::freeResource(const std::string& name) {
    auto it = mResources.find(name);
    if (it == mResources.end()) return;
    // The entry is moved out and erased before release runs, so the map no longer lists it even if
    // release throws.
    SgResource r = std::move(it->second);
    mResources.erase(it);
    release(r);
}

void SgResourceOwner::freeAllResources() {
    // The map is moved out and cleared first, so anything set while releasing lands in a fresh
    // map. A throwing release is logged and the loop goes on with the rest.
    auto resources = std::move(mResources);
    mResources.clear();
    for (auto& [name, r] : resources) {
        try {
            release(r);
        } catch (const std::exception& e) {
            logError("Error freeing resource {}: {}", name, e.what());
        }
    }
}

} // namespace korvanix::scene
