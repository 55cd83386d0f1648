-- Mesh: a model item (type "Mesh"): the node tree, materials and bounds of a glTF model.
local Class = require("engine/class")
local Item = require("engine/item")

---@class Mesh : Item
local Mesh = Class.new(Item)
Mesh._type = "Mesh"
Mesh._isMesh = true

function Mesh.fromHandle(handleId) return Mesh.new(handleId) end

-- Creates an item of type "Mesh" with the given field values.
---@param attributes? table
---@return Promise # fulfilled with the new Mesh
function Mesh.create(attributes, ...)
    if rawequal(attributes, Mesh) then attributes = ... end
    return Item.create("Mesh", attributes)
end

return Mesh
