-- SgMesh: the model of a Mesh item placed in the scene (scene objects of type "Mesh").
--   options of SgMesh.create: active (true), static (false), name (""), transform (Transform.new()), layers ({
--   1 }), tags ({}), receiveShadow (false), castShadow (false), mesh (a Mesh item), originMode ("Pivot"),
--   customPivot ({ x = 0, y = 0, z = 0 })
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgMesh : SceneObject
local SgMesh = Class.new(SceneObject)
SgMesh._type = "SgMesh"
SgMesh._isSgMesh = true

function SgMesh.fromHandle(handleId, nodeId) return SgMesh.new(handleId, nodeId) end

-- Creates a mesh object under `parent` (the primary scene's root without one); its model is set afterwards
-- through the "Mesh" link (setLinkItem).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgMesh
function SgMesh.create(options, parent, ...)
    if rawequal(options, SgMesh) then options, parent = parent, ... end
    return SceneObject.create("SgMesh", options, parent)
end

return SgMesh
