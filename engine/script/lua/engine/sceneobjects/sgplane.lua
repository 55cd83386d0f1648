-- SgPlane: a flat rectangle (scene objects of type "Plane").
--   options of SgPlane.create: active (true), static (false), name (""), transform (Transform.new()), layers ({
--   1 }), tags ({}), receiveShadow (false), castShadow (false), material (a Material item), width (1), height
--   (1), widthSegments (1), heightSegments (1), uVScale ({ x = 1, y = 1 })
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgPlane : SceneObject
local SgPlane = Class.new(SceneObject)
SgPlane._type = "SgPlane"
SgPlane._isSgPlane = true

function SgPlane.fromHandle(handleId, nodeId) return SgPlane.new(handleId, nodeId) end

-- Creates a flat rectangle under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgPlane
function SgPlane.create(options, parent, ...)
    if rawequal(options, SgPlane) then options, parent = parent, ... end
    return SceneObject.create("SgPlane", options, parent)
end

return SgPlane
