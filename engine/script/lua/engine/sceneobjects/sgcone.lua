-- SgCone: a cone (scene objects of type "Cone").
--   options of SgCone.create: active (true), static (false), name (""), transform (Transform.new()), layers ({
--   1 }), tags ({}), receiveShadow (false), castShadow (false), material (a Material item), radius (1), height
--   (1), radialSegments (8), heightSegments (1), openEnded (false), thetaStart (0), thetaLength (360), uVScale
--   ({ x = 1, y = 1 })
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgCone : SceneObject
local SgCone = Class.new(SceneObject)
SgCone._type = "SgCone"
SgCone._isSgCone = true

function SgCone.fromHandle(handleId, nodeId) return SgCone.new(handleId, nodeId) end

-- Creates a cone under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgCone
function SgCone.create(options, parent, ...)
    if rawequal(options, SgCone) then options, parent = parent, ... end
    return SceneObject.create("SgCone", options, parent)
end

return SgCone
