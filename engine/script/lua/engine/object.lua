-- Object: the base of script objects that stand for engine objects; holds the handle id `_handle`. Two objects are
-- equal when their handle ids are.
local Class = require("engine/class")

local Object = Class.new()
Object._type = "Object"
Object._isObject = true

function Object.__new(self, handleId)
    rawset(self, "_handle", handleId)
end

function Object.equals(a, b)
    if a == nil and b == nil then return true end
    if type(a) ~= "table" or type(b) ~= "table" then return false end
    return rawget(a, "_handle") ~= nil and rawget(a, "_handle") == rawget(b, "_handle")
end

Object.__eq = function(a, b) return Object.equals(a, b) end

return Object
