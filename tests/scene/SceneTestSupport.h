#pragma once
// A small engine for the scene tests: field-change listeners reached from the repository's change events the way
// the engine facade routes them (a block's listeners, else the item's), a loading manager on a virtual-clock event
// loop with the scene item kinds registered, the scene services, and helpers that write scene records in the
// package's attribute-path form.

#include "engine/content/ChangeEvents.h"
#include "engine/content/Field.h"
#include "engine/content/ItemServices.h"
#include "engine/core/Logger.h"
#include "engine/scene/PrefabItem.h"
#include "engine/scene/SgItem.h"
#include "engine/core/EventLoop.h"
#include "engine/core/EventNames.h"
#include "engine/loading/LoadingManager.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneItemKinds.h"
#include "engine/scene/SceneServices.h"
#include "tests/content/ItemModelFixtures.h"

#include <map>
#include <memory>
#include <string>

namespace korvanix::scene::testing {

class SceneTestEngine : public ItemEngine, public SceneHost {
public:
    SceneTestEngine() : loop(clock), services(*this), loading(*this, loop) {
        registerSceneItemKinds();
        // The facade's routing of value changes: listeners of the changed block, else of the item.
        fieldChanged = eventBus().on(events::ItemRepoFieldChanged, makeListener([this](const EventArgs& args) {
            const auto* e = args.empty() ? nullptr : std::any_cast<ProxyEvent>(&args[0]);
            if (!e || e->prop != "value") return;
            std::string datatype;
            if (const auto* field = std::any_cast<std::shared_ptr<Field>>(&e->target); field && *field) {
                datatype = (*field)->datatype();
            }
            const std::string& id = countFor(e->elementId) ? e->elementId : e->itemId;
            notify(id, e->field, e->value, datatype, e->oldValue);
        }));
        services.followRepositoryChanges(eventBus());
    }
    ~SceneTestEngine() override {
        eventBus().off(events::ItemRepoFieldChanged, fieldChanged);
        services.stopFollowingRepositoryChanges();
        loading.dispose();
    }

    std::string addUpdateListener(const std::string& id, FieldChangeListener listener) override {
        std::string key = "u" + std::to_string(++mNext);
        mListeners[key] = {id, std::move(listener)};
        return key;
    }
    bool removeUpdateListener(const std::string& key) override { return mListeners.erase(key) > 0; }
    std::string addCustomFieldListener(const std::string&, CustomFieldListener) override { return {}; }
    bool removeCustomFieldListener(const std::string&) override { return true; }
    std::optional<CachedFile> addItemToCache(const std::string&, std::optional<double>, const std::string&) override {
        return std::nullopt;
    }
    ItemLoadingService* loadingService() override { return &loading; }
    SceneServices& sceneServices() override { return services; }

    size_t countFor(const std::string& id) const {
        size_t n = 0;
        for (const auto& [key, entry] : mListeners) n += entry.first == id ? 1 : 0;
        return n;
    }
    void notify(const std::string& id, const std::string& field, const Value& value, const std::string& datatype,
                const Value& oldValue) {
        auto copy = mListeners;
        for (auto& [key, entry] : copy) {
            if (entry.first == id && mListeners.count(key)) entry.second(field, value, datatype, oldValue);
        }
    }
    size_t listenerCount() const { return mListeners.size(); }

    // Runs the loop until the promise settles (virtual time jumps to the next timer).
    template <class T>
    T run(Promise<T> promise) {
        return runUntilSettled(loop, std::move(promise));
    }
    void settle() {
        for (int i = 0; i < 50 && loop.runOnce(); ++i) {
        }
    }

private:
    // Declared first: destroyed last, after the items that remove their listeners from it.
    int mNext = 0;
    std::map<std::string, std::pair<std::string, FieldChangeListener>> mListeners;

public:
    VirtualClock clock;
    EventLoop loop;
    // Scene services outlive the loading manager's items, which use them until destroyed.
    SceneServices services;
    LoadingManager loading;
    ListenerHandle fieldChanged;
};

// Writes one block of a tree in attribute-path form.
class TreeWriter {
public:
    explicit TreeWriter(Object& attributes, std::string field = "Scenegraph")
        : mAttributes(attributes), mField(std::move(field)) {}

    // Adds a block at `path` ("[0]", "[0][1]") with its fields.
    TreeWriter& block(const std::string& path, const std::string& type, const std::string& id,
                      std::initializer_list<Object::Entry> fields = {}) {
        const std::string at = mField + path;
        korvanix::testing::putBlock(mAttributes, at, type, id);
        for (const auto& [name, value] : fields) mAttributes.set(at + "->" + name, value);
        return *this;
    }

private:
    Object& mAttributes;
    std::string mField;
};

inline Value position(double x, double y, double z) {
    return Value::object({{"position", Value::object({{"x", x}, {"y", y}, {"z", z}})},
                          {"rotation", Value::object({{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}})},
                          {"scale", Value::object({{"x", 1}, {"y", 1}, {"z", 1}})}});
}

// A transform with an Euler rotation in degrees (no w), as hand-written sources store it.
inline Value eulerTransform(double x, double y, double z, double rx, double ry, double rz) {
    return Value::object({{"position", Value::object({{"x", x}, {"y", y}, {"z", z}})},
                          {"rotation", Value::object({{"x", rx}, {"y", ry}, {"z", rz}})},
                          {"scale", Value::object({{"x", 1}, {"y", 1}, {"z", 1}})}});
}

inline Value tags(std::initializer_list<const char*> list) {
    Array a;
    for (const char* t : list) a.emplace_back(t);
    return Value(std::move(a));
}

// Records, the engine, and loading a scene or prefab into the main collection.
struct SceneFixture {
    explicit SceneFixture(std::vector<Value> recordList) : records(std::move(recordList)) {}

    std::shared_ptr<PrefabItem> load(const std::string& id) {
        auto loading = engine.loading.loadAs("test", records.get(id), {"Scene", "Prefab"},
                                             Value::object({{"waitUntilFinished", true}}));
        auto item = std::dynamic_pointer_cast<PrefabItem>(engine.run(loading));
        // Repository changes reach the graphs of the active collection.
        if (item) engine.services.mainCollection().add(item->getSceneGraph(), item);
        return item;
    }

    LogCapture log;
    SceneTestEngine engine;
    korvanix::testing::RecordSet records;
};

} // namespace korvanix::scene::testing
