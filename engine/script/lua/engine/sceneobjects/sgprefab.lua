-- SgPrefab: an instance of a prefab (scene objects of type "Prefab").
--   options of SgPrefab.create: active (true), static (false), name (""), transform (Transform.new()), layers
--   ({ 1 }), tags ({}), receiveShadow (false), castShadow (false), prefab (a Scene/Prefab item)
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgPrefab : SceneObject
local SgPrefab = Class.new(SceneObject)
SgPrefab._type = "SgPrefab"
SgPrefab._isSgPrefab = true

function SgPrefab.fromHandle(handleId, nodeId) return SgPrefab.new(handleId, nodeId) end

-- Creates an instance of a prefab under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgPrefab
function SgPrefab.create(options, parent, ...)
    if rawequal(options, SgPrefab) then options, parent = parent, ... end
    return SceneObject.create("SgPrefab", options, parent)
end

return SgPrefab
