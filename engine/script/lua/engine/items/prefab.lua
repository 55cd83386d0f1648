-- Prefab: a prefab (a reusable tree of scene objects); items of type "Prefab".
local Class = require("engine/class")
local Item = require("engine/item")

---@class Prefab : Item
local Prefab = Class.new(Item)
Prefab._type = "Prefab"
Prefab._isPrefab = true

function Prefab.fromHandle(handleId) return Prefab.new(handleId) end

-- Creates an item of type "Prefab" with the given field values.
---@param attributes? table
---@return Promise # fulfilled with the new Prefab
function Prefab.create(attributes, ...)
    if rawequal(attributes, Prefab) then attributes = ... end
    return Item.create("Prefab", attributes)
end

return Prefab
