#pragma once
// The runtime form of Audio Collection items: the list "AudioItems", each entry a "Name" and a link to an Audio
// item. Every entry's Audio item is loaded through the loading manager with the collection as owner; the item is
// finished when all have settled (an entry whose audio fails to load counts as settled, without sound).
//
// An entry's display name is its "Name" when both "Name" and "Audio" are set, else the linked item's name, else
// none. Changes of an entry's "Audio" link, and entries added to or removed from the list, load or unload the
// entries concerned and emit "item:audioCollectionUpdated" on the item.
//
// Main thread only.

#include "engine/content/Item.h"
#include "engine/scene/ListEntry.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix::sound {

class AudioCollectionItem : public Item {
public:
    struct DisplayEntry {
        std::string value; // the display name
        std::string label; // the same
        std::shared_ptr<Item> item;
    };

    AudioCollectionItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~AudioCollectionItem() override;

    std::string getType() const override { return "AudioCollection"; }
    Promise<void> create(const Value& options) override;
    Promise<void> load(const Value& options) override;
    void destroy() override;
    std::vector<ItemChild> enumerateChildren() const override;

    // Entries whose audio is loaded (not failed), in list order.
    std::vector<DisplayEntry> getDisplayEntries() const;
    // The display name of the entry that holds `item` (compared by instance), or none.
    std::optional<std::string> getDisplayNameFromAudio(const std::shared_ptr<Item>& item) const;
    // The id of the first entry (in list order) with that display name, or none.
    std::optional<std::string> getIdFromDisplayName(const std::string& name) const;
    // The loaded Audio item of an entry, or null.
    std::shared_ptr<Item> getAudioFromId(const std::string& entryId) const;
    // The loaded Audio item with that instance id, or null.
    std::shared_ptr<Item> findAudioByInstanceId(const std::string& instanceId) const;

private:
    struct Entry {
        std::shared_ptr<scene::ListEntry> entry;
        std::shared_ptr<Item> audio;
        uint64_t generation = 0; // bumped when the entry's link changes, so that a stale load is dropped
    };

    // Creates entries for new blocks of the list and drops those whose block left; loads the new ones.
    Promise<void> processList();
    Promise<void> loadEntry(std::string entryId);
    void unloadEntry(Entry& entry);
    void onEntryUpdate(const std::string& entryId, const std::string& field);
    std::optional<std::string> displayName(const Entry& entry) const;
    std::vector<const Entry*> ordered() const;
    void announce();
    void checkFinished();

    std::map<std::string, Entry> mEntries;
    std::vector<std::pair<std::string, ListenerHandle>> mBusListeners;
    bool mLoading = false;
    bool mDestroyed = false;
};

} // namespace korvanix::sound
