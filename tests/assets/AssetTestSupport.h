/*
 * Each test builds one AssetTestEngine and puts encoded bytes into `files` under the keys
 * addItemToCache builds. It loads items through `loading` and drives the virtual-clock loop with
 * run() or loop.runOnce(). `requests` then shows which files were asked for, in order. Listeners
 * are kept with their item id so notify() can replay field changes to the item under test. The
 * encoders turn raw RGBA into bytes for `files`, and imageRecord gives a record a file.
 */
#pragma once
// A small engine for the asset tests: field and custom-field listeners (notify() plays the facade's part), a
// loading manager on a virtual-clock loop with the asset kinds registered, files served from memory as
// in-memory URLs (per item id, and per "lod" attachment), and optionally the decoders' worker pool. Plus
// helpers that encode small images.

#include "engine/assets/AssetItemKinds.h"
#include "engine/content/ItemServices.h"
#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"
#include "engine/loading/LoadingManager.h"
#include "engine/platform/ObjectUrlRegistry.h"
#include "engine/platform/WorkerPool.h"
#include "tests/content/ItemModelFixtures.h"

#include <stb/stb_image_write.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvanix::assets::testing {

class AssetTestEngine : public ItemEngine {
public:
    // The initialiser list relies on declaration order: clock, loop and loading are declared in
    // that order below, so the loop gets a built clock and the loading manager a built loop.
    // Without a pool, workerPool() returns null.
    explicit AssetTestEngine(bool withPool = true) : loop(clock), loading(*this, loop) {
        registerAssetItemKinds(loading.types());
        if (withPool) pool = std::make_unique<WorkerPool>(2);
    }
    ~AssetTestEngine() override {
        // The loading manager is disposed before the object URLs are revoked. Every URL this
        // engine created is revoked, so the process-wide registry does not carry blobs into the
        // next test.
        loading.dispose();
        for (const auto& url : mUrls) ObjectUrlRegistry::instance().revoke(url);
    }

    std::string addUpdateListener(const std::string& id, FieldChangeListener listener) override {
        // Update and custom-field keys share one counter, so keys never collide across the two
        // maps: the first update listener gets "u1" and a custom listener added next gets "c2".
        std::string key = "u" + std::to_string(++mNext);
        mListeners[key] = {id, std::move(listener)};
        return key;
    }
    bool removeUpdateListener(const std::string& key) override { return mListeners.erase(key) > 0; }
    std::string addCustomFieldListener(const std::string& id, CustomFieldListener listener) override {
        std::string key = "c" + std::to_string(++mNext);
        mCustom[key] = {id, std::move(listener)};
        return key;
    }
    bool removeCustomFieldListener(const std::string& key) override { return mCustom.erase(key) > 0; }
    std::optional<CachedFile> addItemToCache(const std::string& id, std::optional<double> lodLevel,
                                             const std::string&) override {
        // The key is the id, plus "?lod=" and the level truncated to an int when a level is given:
        // item "sky" at level 1.0 asks for "sky?lod=1". Every request is recorded, found or not,
        // and a missing key yields nothing.
        const std::string key = id + (lodLevel ? "?lod=" + std::to_string(int(*lodLevel)) : std::string());
        requests.push_back(key);
        auto it = files.find(key);
        if (it == files.end()) return std::nullopt;
        // Each hit makes a fresh object URL, which is remembered so the destructor can revoke it.
        const std::string url = ObjectUrlRegistry::instance().create(Blob::fromBytes(it->second));
        mUrls.push_back(url);
        return CachedFile{"item:" + key, url};
    }
    ItemLoadingService* loadingService() override { return &loading; }
    WorkerPool* workerPool() override { return pool.get(); }
    LodMode defaultLodMode() const override { return lodMode; }

    // Announces a field change to the item's listeners (custom fields: to its custom-field listeners).
    void notify(const std::string& id, const std::string& field, const Value& value, bool custom = false) {
        if (custom) {
            // Listeners are called on a copy of the map, so one of them may add or remove
            // listeners while being notified without breaking the iteration.
            auto copy = mCustom;
            for (auto& [key, entry] : copy) {
                if (entry.first == id) entry.second(field, FieldAction::Change, value, "Attribute", Value());
            }
            return;
        }
        auto copy = mListeners;
        for (auto& [key, entry] : copy) {
            if (entry.first == id) entry.second(field, value, "Attribute", Value());
        }
    }

    template <class T>
    T run(Promise<T> promise) {
        return runUntilSettled(loop, std::move(promise));
    }

    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> requests;
    LodMode lodMode = LodMode::OnlyHighestLod;

private:
    int mNext = 0;
    std::map<std::string, std::pair<std::string, FieldChangeListener>> mListeners;
    std::map<std::string, std::pair<std::string, CustomFieldListener>> mCustom;
    std::vector<std::string> mUrls;

public:
    VirtualClock clock;
    EventLoop loop;
    LoadingManager loading;
    std::unique_ptr<WorkerPool> pool;
};

// An RGBA image as PNG bytes.
inline std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

// A solid-colour PNG.
inline std::vector<uint8_t> solidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    std::vector<uint8_t> rgba;
    // Each pixel appends four bytes, so rgba holds width × height × 4 bytes, the size that
    // encodePng's stride of width * 4 expects.
    for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, a});
    return encodePng(width, height, rgba);
}

inline Value imageRecord(const std::string& id, const std::string& name, const std::string& type = "Image",
                         Object attributes = {}) {
    Value record = korvanix::testing::modelRecord(id, name, type, std::move(attributes));
    record["filesize"] = 100;
    record["hash"] = "h" + id;
    return record;
}

inline Value colourValue(int r, int g, int b) { return Value::object({{"r", r}, {"g", g}, {"b", b}, {"a", 255}}); }

} // namespace korvanix::assets::testing
