#pragma once
// The bridge library "sceneobject": finding the running scene objects, their fields, transforms, hierarchy and
// copies, for engine/sceneobject.lua. Objects are looked up in the main scene graph collection.

namespace korvanix::scene {
class SceneServices;
class SgItem;
}

#include "engine/core/Value.h"

#include <memory>

namespace korvanix::script {

class ScriptRuntime;

void addSceneObjectLibrary(ScriptRuntime& runtime, scene::SceneServices& scenes);

// The handle of a scene object ("sg" + its type in lower case, basetype "sceneobject", its id as nodeId).
Value sceneObjectHandle(ScriptRuntime& runtime, const std::shared_ptr<scene::SgItem>& object);

// A script's value for a field, converted by the field's datatype; false (logged) when it is refused.
bool convertFieldValue(const std::string& fieldName, const std::string& datatype, const Value& options,
                       const Value& value, Value& out);

} // namespace korvanix::script
