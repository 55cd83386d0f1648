-- SgTorus: a torus (scene objects of type "Torus").
--   options of SgTorus.create: active (true), static (false), name (""), transform (Transform.new()), layers ({
--   1 }), tags ({}), receiveShadow (false), castShadow (false), material (a Material item), radius (1), tube
--   (0.4), radialSegments (8), tubularSegments (16), arc (360), uVScale ({ x = 1, y = 1 })
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgTorus : SceneObject
local SgTorus = Class.new(SceneObject)
SgTorus._type = "SgTorus"
SgTorus._isSgTorus = true

function SgTorus.fromHandle(handleId, nodeId) return SgTorus.new(handleId, nodeId) end

-- Creates a torus under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgTorus
function SgTorus.create(options, parent, ...)
    if rawequal(options, SgTorus) then options, parent = parent, ... end
    return SceneObject.create("SgTorus", options, parent)
end

return SgTorus
