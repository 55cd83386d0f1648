/*
 * Implements ItemEngine with plain maps. Each add call stores the listener under a fresh key,
 * together with the id it watches, and each remove call erases by that key. addItemToCache appends
 * every request to requests and answers only for ids present in files. Tests set files, loading
 * and lodMode directly, then read requests and listenerCount to see what the code under test asked
 * for and left registered.
 */
#pragma once
// An ItemEngine for tests: field-change listeners kept in a map (notify() plays the engine's part of turning
// repository changes into listener calls) and files answered from a fixed table.

#include "engine/content/ItemServices.h"

#include <map>
#include <string>

namespace korvanix::testing {

class TestItemEngine : public ItemEngine {
public:
    std::string addUpdateListener(const std::string& id, FieldChangeListener listener) override {
        // One counter serves both maps, so keys never clash: the first update listener gets "u1",
        // and a custom listener added next gets "c2".
        std::string key = "u" + std::to_string(++mNext);
        mListeners[key] = {id, std::move(listener)};
        return key;
    }
    // Reports whether the key was present.
    bool removeUpdateListener(const std::string& key) override { return mListeners.erase(key) > 0; }
    std::string addCustomFieldListener(const std::string& id, CustomFieldListener listener) override {
        std::string key = "c" + std::to_string(++mNext);
        mCustom[key] = {id, std::move(listener)};
        return key;
    }
    bool removeCustomFieldListener(const std::string& key) override { return mCustom.erase(key) > 0; }
    std::optional<CachedFile> addItemToCache(const std::string& id, std::optional<double> lodLevel,
                                             const std::string& hash) override {
        // Writes the id, then "_lod" plus the level cut to an int when one is given, then "#" and
        // the hash. Id "img", level 1 and hash "h1" give "img_lod1#h1"; no level and hash "full"
        // give "img#full".
        requests.push_back(id + (lodLevel ? "_lod" + std::to_string(int(*lodLevel)) : std::string()) + "#" + hash);
        if (!files.count(id)) return std::nullopt;
        return CachedFile{"item:" + id, "blob:" + id};
    }
    ItemLoadingService* loadingService() override { return loading; }
    LodMode defaultLodMode() const override { return lodMode; }

    size_t notify(const std::string& id, const std::string& field, const Value& value) {
        size_t n = 0;
        // Iterates a copy, so a listener that adds or removes listeners during the call does not
        // disturb the loop.
        auto copy = mListeners;
        for (auto& [key, entry] : copy) {
            if (entry.first == id) {
                // Every call passes kind "Attribute" and a null fourth argument.
                entry.second(field, value, "Attribute", Value());
                ++n;
            }
        }
        return n;
    }
    // Counts both kinds, so zero means every registration was removed.
    size_t listenerCount() const { return mListeners.size() + mCustom.size(); }

    std::map<std::string, bool> files;
    std::vector<std::string> requests;
    ItemLoadingService* loading = nullptr;
    LodMode lodMode = LodMode::OnlyHighestLod;

private:
    int mNext = 0;
    std::map<std::string, std::pair<std::string, FieldChangeListener>> mListeners;
    std::map<std::string, std::pair<std::string, CustomFieldListener>> mCustom;
};

} // namespace korvanix::testing
