-- SgSphere: a sphere (scene objects of type "Sphere").
--   options of SgSphere.create: active (true), static (false), name (""), transform (Transform.new()), layers
--   ({ 1 }), tags ({}), receiveShadow (false), castShadow (false), material (a Material item), radius (1),
--   widthSegments (8), heightSegments (6), phiStart (0), phiLength (360), thetaStart (0), thetaLength (180),
--   uVScale ({ x = 1, y = 1 })
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgSphere : SceneObject
local SgSphere = Class.new(SceneObject)
SgSphere._type = "SgSphere"
SgSphere._isSgSphere = true

function SgSphere.fromHandle(handleId, nodeId) return SgSphere.new(handleId, nodeId) end

-- Creates a sphere under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgSphere
function SgSphere.create(options, parent, ...)
    if rawequal(options, SgSphere) then options, parent = parent, ... end
    return SceneObject.create("SgSphere", options, parent)
end

return SgSphere
