/*
 * Registers the "project" and "sceneentry" bridge functions. Each closure calls the getter on
 * every call, then reads or writes the project's scene list, its gravity, or an entry's Active and
 * Load fields. The two helpers return an empty list or null rather than failing when no project or
 * project data exists. Until a project is loaded, the functions therefore answer nothing, false,
 * -1 or an empty list.
 */
#include "engine/script/RtProject.h"

#include "engine/scene/ProjectItem.h"
#include "engine/scene/SceneValues.h"

namespace korvanix::script {

namespace {

// The project's scene entries; none before the project is created.
std::vector<std::shared_ptr<scene::ListEntry>> sceneEntries(const std::shared_ptr<scene::ProjectItem>& project) {
    if (!project || !project->data()) return {};
    return project->getSceneListEntries();
}

// The id is looked up directly in the data's map of entries keyed by id. A non-string id, such as
// a number, finds nothing and is not converted to text.
std::shared_ptr<scene::ListEntry> sceneEntry(const std::shared_ptr<scene::ProjectItem>& project, const Value& id) {
    if (!project || !project->data() || !id.isString()) return nullptr;
    const auto& entries = project->data()->sceneListEntries;
    auto it = entries.find(id.asString());
    return it == entries.end() ? nullptr : it->second;
}

} // namespace

void registerProjectLibraries(ScriptRuntime& runtime, ProjectGetter project) {
    runtime.addFunction("project", "getScenes", [project](const BridgeCall&) -> BridgeResult {
        Array ids;
        for (const auto& entry : sceneEntries(project())) ids.emplace_back(entry->getId());
        return Value(std::move(ids));
    });
    runtime.addFunction("project", "getSceneByName", [project](const BridgeCall& call) -> BridgeResult {
        auto current = project();
        const Value& name = call.payload.get("name");
        if (!current || !current->data() || !name.isString()) return {};
        auto entry = current->getSceneListEntryByName(name.asString());
        return entry ? Value(entry->getId()) : Value();
    });
    runtime.addFunction("project", "getGravity", [project](const BridgeCall&) -> BridgeResult {
        auto current = project();
        // Without a project the answer is the number -1, not an {x, y, z} object.
        if (!current) return Value(-1);
        const scene::Vec3 g = current->getGravity();
        return Value::object({{"x", g.x}, {"y", g.y}, {"z", g.z}});
    });
    runtime.addFunction("project", "setGravity", [project](const BridgeCall& call) -> BridgeResult {
        auto current = project();
        const Value& value = call.payload.get("value");
        if (!current || !value.isObject()) return {};
        // The current gravity is handed to readVector3 as the fallback while the script's object
        // is read.
        current->setGravity(scene::readVector3(value, current->getGravity()));
        return {};
    });

    // Builds one bridge function per field name. The value is stored as a boolean through
    // truthy(), so a missing value writes false. An unknown or non-string id writes nothing.
    auto setField = [project](const char* field) {
        return [project, field](const BridgeCall& call) -> BridgeResult {
            if (auto entry = sceneEntry(project(), call.payload.get("id")))
                entry->setFieldValue(field, Value(call.payload.get("value").truthy()));
            return {};
        };
    };
    auto readField = [project](const char* field) {
        return [project, field](const BridgeCall& call) -> BridgeResult {
            auto entry = sceneEntry(project(), call.payload.get("id"));
            // An unknown entry and a falsy field both read as false.
            return Value(entry && entry->getFieldValue(field).truthy());
        };
    };
    runtime.addFunction("sceneentry", "setActivated", setField("Active"));
    runtime.addFunction("sceneentry", "setLoaded", setField("Load"));
    runtime.addFunction("sceneentry", "isActive", readField("Active"));
    runtime.addFunction("sceneentry", "isLoaded", readField("Load"));
}

} // namespace korvanix::script
