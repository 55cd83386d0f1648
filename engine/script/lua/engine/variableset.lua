-- VariableSet: the variables of one set of the project. Methods get, set, reset and add; reading or assigning a
-- member whose name does not start with "_" reads or writes the variable of that name.
local Class = require("engine/class")
local _internal = require("engine/_internal")
local rawget, rawset, type = rawget, rawset, type

---@class VariableSet
---@field _type string
---@field _isVariableSet boolean
---@field _setName string
---@field [string] any
local VariableSet = {}
VariableSet._type = "VariableSet"
VariableSet._isVariableSet = true

local function isVariable(key) return type(key) == "string" and key:sub(1, 1) ~= "_" end

VariableSet.__index = function(self, key)
    local member = rawget(VariableSet, key)
    if member ~= nil then return member end
    if isVariable(key) then return self:get(key) end
    return nil
end
VariableSet.__newindex = function(self, key, value)
    if isVariable(key) and rawget(VariableSet, key) == nil then
        self:set(key, value)
    else
        rawset(self, key, value)
    end
end

---@param setName string
---@return VariableSet
function VariableSet.new(setName)
    if rawequal(setName, VariableSet) then setName = nil end
    __assertTrace(type(setName) == "string", "setName must be a string")
    return Class.__setmetatable({ _setName = setName }, VariableSet)
end
Class.__setmetatable(VariableSet, { __call = function(_, setName) return VariableSet.new(setName) end })

local function checkName(name) __assertTrace(type(name) == "string", "name must be a string") end

---@param name string
---@return any
function VariableSet:get(name)
    checkName(name)
    return _internal.sendMessage("variables.get", { setName = self._setName, varName = name })
end
---@param name string
---@param value any
function VariableSet:set(name, value)
    checkName(name)
    _internal.sendMessage("variables.set", { setName = self._setName, varName = name, value = value })
end
---@param name string
---@return any
function VariableSet:reset(name)
    checkName(name)
    return _internal.sendMessage("variables.reset", { setName = self._setName, varName = name })
end
-- Returns the new value.
---@param name string
---@param change number
---@return number
function VariableSet:add(name, change)
    checkName(name)
    return _internal.sendMessage("variables.add", { setName = self._setName, varName = name, change = change })
end

VariableSet.__tostring = function(self) return "VariableSet(" .. self._setName .. ")" end

return VariableSet
