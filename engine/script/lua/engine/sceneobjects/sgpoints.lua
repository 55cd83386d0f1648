-- SgPoints: the model of a Mesh item shown as a point cloud (scene objects of type "Points").
--   options of SgPoints.create: active (true), static (false), name (""), transform (Transform.new()), layers ({
--   1 }), tags ({}), receiveShadow (false), castShadow (false), mesh (a Mesh item), meshCollectionEntry ("")
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgPoints : SceneObject
local SgPoints = Class.new(SceneObject)
SgPoints._type = "SgPoints"
SgPoints._isSgPoints = true

function SgPoints.fromHandle(handleId, nodeId) return SgPoints.new(handleId, nodeId) end

-- Creates a point cloud under `parent` (the primary scene's root without one); its model is set afterwards
-- through the "Mesh" link (setLinkItem).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgPoints
function SgPoints.create(options, parent, ...)
    if rawequal(options, SgPoints) then options, parent = parent, ... end
    return SceneObject.create("SgPoints", options, parent)
end

return SgPoints
