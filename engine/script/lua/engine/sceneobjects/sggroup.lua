-- SgGroup: a group that holds other objects (scene objects of type "Group").
--   options of SgGroup.create: active (true), static (false), name (""), transform (Transform.new()), layers ({
--   1 }), tags ({}), receiveShadow (false), castShadow (false)
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgGroup : SceneObject
local SgGroup = Class.new(SceneObject)
SgGroup._type = "SgGroup"
SgGroup._isSgGroup = true

function SgGroup.fromHandle(handleId, nodeId) return SgGroup.new(handleId, nodeId) end

-- Creates a group that holds other objects under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgGroup
function SgGroup.create(options, parent, ...)
    if rawequal(options, SgGroup) then options, parent = parent, ... end
    return SceneObject.create("SgGroup", options, parent)
end

return SgGroup
