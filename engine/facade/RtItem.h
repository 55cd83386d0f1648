#pragma once
// The item libraries of scripts:
//   "item" (`RtItem`): getId, getName, getType, get, set, getLinkItem, setLinkItem {obj, ...}; create {type,
//   attributes} (asynchronous: the new item's handle); delete {obj} (unloads it; an unknown handle logs "Item
//   unknown!"). Link fields answer the linked item while it is loaded.
//   "loader" (`RtLoader`): loadImage, loadMaterial, loadMesh, loadPrefab, loadFont, loadGridMap {path, options}
//   (asynchronous: the item of that project path, loaded completely, or nothing with "Item was not found: <path>" /
//   "Item has not the expected type '<expected>' but is of type '<actual>': <path>"); getItemCountToLoad {}.
//   "sceneobject" additions: getLinkItem {obj, name} (the loaded item linked there, or nothing) and setLinkItem {obj,
//   name, item} (links the item, or clears the link without one).
//   "video": play, pause, setTimeAbsolute, setTimeRelative {obj, value}; "material": setUniform {obj, name, type,
//   value}.
// Item handles carry the script class's module name: "texture" for images, "material", "video", "prefab", ...
// Main thread only.

#include "engine/script/ScriptRuntime.h"

#include <memory>

namespace korvanix {

class Item;
class ItemRepo;
class LoadingManager;

// The handle of an item (null for none).
Value itemHandle(script::ScriptRuntime& runtime, const std::shared_ptr<Item>& item);

void registerItemLibraries(script::ScriptRuntime& runtime, LoadingManager& loading, ItemRepo& repo);

} // namespace korvanix
