-- SgCylinder: a cylinder (scene objects of type "Cylinder").
--   options of SgCylinder.create: active (true), static (false), name (""), transform (Transform.new()), layers
--   ({ 1 }), tags ({}), receiveShadow (false), castShadow (false), material (a Material item), radiusTop (1),
--   radiusBottom (1), radialSegments (8), height (1), heightSegments (1), openEnded (false), thetaStart (0),
--   thetaLength (360), uVScale ({ x = 1, y = 1 })
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgCylinder : SceneObject
local SgCylinder = Class.new(SceneObject)
SgCylinder._type = "SgCylinder"
SgCylinder._isSgCylinder = true

function SgCylinder.fromHandle(handleId, nodeId) return SgCylinder.new(handleId, nodeId) end

-- Creates a cylinder under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgCylinder
function SgCylinder.create(options, parent, ...)
    if rawequal(options, SgCylinder) then options, parent = parent, ... end
    return SceneObject.create("SgCylinder", options, parent)
end

return SgCylinder
