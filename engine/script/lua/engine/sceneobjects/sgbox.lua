-- SgBox: a box (scene objects of type "Box").
--   options of SgBox.create: active (true), static (false), name (""), transform (Transform.new()), layers ({ 1
--   }), tags ({}), receiveShadow (false), castShadow (false), material (a Material item), size ({ x = 1, y = 1,
--   z = 1 }), segments ({ x = 1, y = 1, z = 1 }), uVScale ({ x = 1, y = 1 })
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgBox : SceneObject
local SgBox = Class.new(SceneObject)
SgBox._type = "SgBox"
SgBox._isSgBox = true

function SgBox.fromHandle(handleId, nodeId) return SgBox.new(handleId, nodeId) end

-- Creates a box under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgBox
function SgBox.create(options, parent, ...)
    if rawequal(options, SgBox) then options, parent = parent, ... end
    return SceneObject.create("SgBox", options, parent)
end

return SgBox
