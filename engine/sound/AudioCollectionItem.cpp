/*
 * Runtime Audio Collection item. For each block of the "AudioItems" list it keeps a ListEntry and,
 * once loaded, the linked Audio item, with the collection as loading owner. processList() matches
 * the entries to the list and loads new ones; it runs on load and on bus events for list entries
 * added or deleted. Each entry's own update event reloads or renames that entry, then the change
 * is announced. A per-entry generation counter undoes loads that finish after their entry changed
 * or left, and mDestroyed stops all work after destroy().
 */
#include "engine/sound/AudioCollectionItem.h"

#include "engine/content/ChangeEvents.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/loading/ItemTypeRegistry.h"
#include "engine/scene/SceneServices.h"

#include <set>

namespace korvanix::sound {

AudioCollectionItem::AudioCollectionItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : Item(std::move(item), engine, lodMode) {}

AudioCollectionItem::~AudioCollectionItem() {
    // Removes whatever destroy() left subscribed; after destroy() the list is already empty.
    for (const auto& [name, handle] : mBusListeners) eventBus().off(name, handle, this);
}

Promise<void> AudioCollectionItem::create(const Value&) {
    setState(ItemState::Created);
    // Entries added to or removed from the list at run time.
    std::weak_ptr<Item> weak = weak_from_this();
    // Holds only a weak pointer, so the listener never keeps the collection alive, and reacts only
    // to events carrying this collection's item id.
    auto onListChange = makeListener([weak](const EventArgs& args) {
        auto self = std::static_pointer_cast<AudioCollectionItem>(weak.lock());
        const auto* e = args.empty() ? nullptr : std::any_cast<ProxyEvent>(&args[0]);
        if (!self || self->mDestroyed || !e || e->itemId != self->getId()) return;
        auto processing = self->processList();
        // A rejected processing is only logged; success announces the new state.
        processing.then([self](const Settled<void>& result) {
            if (result.isRejected()) logError("Error updating audio collection {}", self->getId());
            else self->announce();
        });
    });
    for (auto name : {events::ItemRepoListEntryAdded, events::ItemRepoListEntryDeleted}) {
        eventBus().on(name, onListChange, this);
        mBusListeners.emplace_back(std::string(name), onListChange);
    }
    return Promise<void>::resolved();
}

Promise<void> AudioCollectionItem::load(const Value&) {
    auto self = shared_from_this();
    // mLoading keeps checkFinished from finishing the item while the list is processed.
    mLoading = true;
    loadingManagerProgress(LoadingState::IMPORTING);
    try {
        // A failure is only logged; the item still reaches DONE and Finished below.
        auto processing = processList();
        co_await processing;
    } catch (const std::exception& e) {
        logError("Error loading audio collection {}: {}", getId(), e.what());
    }
    mLoading = false;
    loadingManagerProgress(LoadingState::DONE);
    checkFinished();
}

void AudioCollectionItem::checkFinished() {
    // Finishes at most once: it does nothing while loading, after destroy, or once Finished.
    if (mLoading || mDestroyed || state() == ItemState::Finished) return;
    setState(ItemState::Finished);
    loadingManagerUpdateInfo();
}

Promise<void> AudioCollectionItem::processList() {
    auto self = shared_from_this();
    const auto blocks = getFieldList("AudioItems");
    std::set<std::string> present;
    std::vector<std::string> added;
    // A known block keeps its entry, and a new one gets an entry with its list index i. A block id
    // seen twice yields one entry.
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto& block = blocks[i];
        present.insert(block->id());
        if (mEntries.count(block->id())) continue;
        Entry entry;
        entry.entry = std::make_shared<scene::ListEntry>(this, block, engine(), i);
        std::weak_ptr<Item> weak = self;
        const std::string id = block->id();
        entry.entry->on(events::ListEntryUpdate, makeListener([weak, id](const EventArgs& args) {
            auto collection = std::static_pointer_cast<AudioCollectionItem>(weak.lock());
            // The changed field's name is the second event argument; without a string there the
            // event is ignored.
            const auto* field = args.size() >= 2 ? std::any_cast<std::string>(&args[1]) : nullptr;
            if (collection && field) collection->onEntryUpdate(id, *field);
        }));
        mEntries[id] = std::move(entry);
        added.push_back(id);
    }
    // Entries whose block left the list.
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        // The audio is unloaded before the ListEntry is destroyed and erased.
        unloadEntry(it->second);
        it->second.entry->destroy();
        it = mEntries.erase(it);
    }
    std::vector<Promise<void>> loads;
    for (const auto& id : added) loads.push_back(loadEntry(id));
    // Settled, not all: one failing audio leaves only its entry without sound instead of rejecting
    // the processing.
    auto all = whenAllSettled(std::move(loads));
    co_await all;
}

Promise<void> AudioCollectionItem::loadEntry(std::string entryId) {
    auto self = shared_from_this();
    auto it = mEntries.find(entryId);
    if (it == mEntries.end()) co_return;
    // Stamps this load; any later unloadEntry or loadEntry bumps the counter, and this load's
    // result is then discarded.
    const uint64_t generation = ++it->second.generation;
    std::shared_ptr<scene::ListEntry> listEntry = it->second.entry;
    PreparedItemPtr target = listEntry->getLinkItem("Audio");
    if (!target) {
        // A link that does not resolve locally but holds a non-empty id is fetched through the
        // scene services, when they offer loadPreparedItem.
        const std::string id = listEntry->getFieldValue("Audio").stringOr("");
        if (!id.empty() && engine()) {
            // A link that names its target only by id: the repository loads it.
            try {
                auto& services = scene::sceneServicesOf(engine());
                if (services.loadPreparedItem) {
                    auto loading = services.loadPreparedItem(id);
                    target = co_await loading;
                }
            } catch (const std::exception& e) {
                logError("Error finding the audio {} of collection {}: {}", id, getId(), e.what());
            }
        }
    }
    ItemLoadingService* loading = engine() ? engine()->loadingService() : nullptr;
    // Without a target or a loading service the entry simply stays without audio.
    if (!target || !loading || mDestroyed) co_return;
    std::shared_ptr<Item> audio;
    try {
        auto loadingAudio = loading->loadAs(getId(), target, {"Audio"}, Value::object());
        audio = co_await loadingAudio;
    } catch (const std::exception& e) {
        logError("Error loading audio {} of collection {}: {}", target->id, getId(), e.what());
        co_return;
    }
    // Looked up again because the entry may be gone. Example: the first load stamps 1, then a link
    // change bumps to 2 (unload) and 3 (new load). When the first load ends it finds 3, not 1, and
    // unloads its audio.
    it = mEntries.find(entryId);
    if (mDestroyed || it == mEntries.end() || it->second.generation != generation) {
        if (audio) loading->unload(getId(), audio);
        co_return;
    }
    it->second.audio = audio;
}

void AudioCollectionItem::unloadEntry(Entry& entry) {
    // Bumped even when nothing is loaded, so a load still in flight is discarded.
    ++entry.generation;
    if (!entry.audio) return;
    if (ItemLoadingService* loading = engine() ? engine()->loadingService() : nullptr) {
        loading->unload(getId(), entry.audio);
    }
    entry.audio.reset();
}

void AudioCollectionItem::onEntryUpdate(const std::string& entryId, const std::string& field) {
    auto it = mEntries.find(entryId);
    if (mDestroyed || it == mEntries.end()) return;
    // A new "Audio" link swaps the sound and announces once the new load settles, either way. A
    // "Name" change only announces, and other fields are ignored.
    if (field == "Audio") {
        unloadEntry(it->second);
        auto self = std::static_pointer_cast<AudioCollectionItem>(shared_from_this());
        auto loading = loadEntry(entryId);
        loading.then([self](const Settled<void>&) { self->announce(); });
    } else if (field == "Name") {
        announce();
    }
}

void AudioCollectionItem::announce() {
    if (mDestroyed) return;
    // Sent on the item itself; SgAudio listens for this event to refresh its options and
    // selection.
    emitSync(events::ItemAudioCollectionUpdated, EventArgs{std::any(shared_from_this())});
}

void AudioCollectionItem::destroy() {
    // Set first, so in-flight loads unload their results and queued listeners stop early.
    mDestroyed = true;
    for (auto& [id, entry] : mEntries) {
        unloadEntry(entry);
        entry.entry->destroy();
    }
    mEntries.clear();
    for (const auto& [name, handle] : mBusListeners) eventBus().off(name, handle, this);
    mBusListeners.clear();
    setState(ItemState::Destroyed);
}

std::vector<ItemChild> AudioCollectionItem::enumerateChildren() const {
    std::vector<ItemChild> children;
    for (const Entry* entry : ordered())
        if (entry->audio) children.emplace_back(entry->audio);
    return children;
}

// Follows the current field list, so results come in list order; blocks without an entry are
// skipped.
std::vector<const AudioCollectionItem::Entry*> AudioCollectionItem::ordered() const {
    std::vector<const Entry*> out;
    for (const auto& block : getFieldList("AudioItems")) {
        auto it = mEntries.find(block->id());
        if (it != mEntries.end()) out.push_back(&it->second);
    }
    return out;
}

// Example: Name "Rain" with any Audio link gives "Rain". An empty Name with a loaded audio gives
// that audio's name. "Rain" with no link at all gives none.
std::optional<std::string> AudioCollectionItem::displayName(const Entry& entry) const {
    const std::string name = entry.entry->getFieldValue("Name").stringOr("");
    PreparedItemPtr linked = entry.entry->getLinkItem("Audio");
    const bool hasLink = linked || !entry.entry->getFieldValue("Audio").stringOr("").empty() || entry.audio;
    if (!name.empty() && hasLink) return name;
    if (entry.audio) return entry.audio->getName();
    if (linked) return linked->name;
    return std::nullopt;
}

std::vector<AudioCollectionItem::DisplayEntry> AudioCollectionItem::getDisplayEntries() const {
    std::vector<DisplayEntry> out;
    for (const Entry* entry : ordered()) {
        // An entry whose audio failed to load is not offered.
        if (!entry->audio || entry->audio->state() == ItemState::Error) continue;
        auto name = displayName(*entry);
        if (!name) continue;
        // Value and label are both the display name.
        out.push_back({*name, *name, entry->audio});
    }
    return out;
}

std::optional<std::string> AudioCollectionItem::getDisplayNameFromAudio(const std::shared_ptr<Item>& item) const {
    if (!item) return std::nullopt;
    for (const Entry* entry : ordered())
        if (entry->audio == item) return displayName(*entry);
    return std::nullopt;
}

std::optional<std::string> AudioCollectionItem::getIdFromDisplayName(const std::string& name) const {
    for (const Entry* entry : ordered())
        if (displayName(*entry) == name) return entry->entry->getId();
    return std::nullopt;
}

std::shared_ptr<Item> AudioCollectionItem::getAudioFromId(const std::string& entryId) const {
    auto it = mEntries.find(entryId);
    return it == mEntries.end() ? nullptr : it->second.audio;
}

std::shared_ptr<Item> AudioCollectionItem::findAudioByInstanceId(const std::string& instanceId) const {
    // Searches in entry-id order, not list order.
    for (const auto& [id, entry] : mEntries)
        if (entry.audio && entry.audio->instanceId() == instanceId) return entry.audio;
    return nullptr;
}

} // namespace korvanix::sound
