#pragma once
// The bridge libraries "project" (`RtProject`) and "sceneentry" (`RtSceneEntry`) of the running project:
//   project.getScenes {}            -> the ids of the scene list's entries, in list order
//   project.getSceneByName {name}   -> the id of the first entry whose loaded scene has that name, or nothing
//   project.getGravity {}           -> {x, y, z}; -1 without a project
//   project.setGravity {value}      -> writes the project's "Gravity" (physics follows)
//   sceneentry.setActivated / setLoaded {id, value}: write the entry's "Active" / "Load" field, which shows or
//   hides / loads or unloads its scene; isActive / isLoaded {id}: read them (false for an unknown entry).
// The project is asked for at every call, so the libraries follow the game that is loaded. Main thread only.

#include "engine/script/ScriptRuntime.h"

#include <functional>
#include <memory>

namespace korvanix::scene {
class ProjectItem;
}

namespace korvanix::script {

// Answers the running project, or null when none is loaded.
using ProjectGetter = std::function<std::shared_ptr<scene::ProjectItem>()>;

void registerProjectLibraries(ScriptRuntime& runtime, ProjectGetter project);

} // namespace korvanix::script
