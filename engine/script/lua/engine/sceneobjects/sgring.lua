-- SgRing: a flat ring (scene objects of type "Ring").
--   options of SgRing.create: active (true), static (false), name (""), transform (Transform.new()), layers ({
--   1 }), tags ({}), receiveShadow (false), castShadow (false), material (a Material item), innerRadius (0.5),
--   outerRadius (1), thetaSegments (8), phiSegments (1), thetaStart (0), thetaLength (360), uVScale ({ x = 1, y
--   = 1 })
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgRing : SceneObject
local SgRing = Class.new(SceneObject)
SgRing._type = "SgRing"
SgRing._isSgRing = true

function SgRing.fromHandle(handleId, nodeId) return SgRing.new(handleId, nodeId) end

-- Creates a flat ring under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgRing
function SgRing.create(options, parent, ...)
    if rawequal(options, SgRing) then options, parent = parent, ... end
    return SceneObject.create("SgRing", options, parent)
end

return SgRing
