-- The project's variables: Variables.get(set, name), set(set, name, value), reset(set, name) and add(set, name,
-- change) (the new value), getSet(set) (a VariableSet). Indexing the module with a set name also gives the set:
-- Variables.Global.Money = 0.
local Class = require("engine/class")
local VariableSet = require("engine/variableset")
local type = type

---@class Variables
---@field [string] VariableSet
local Variables = {}

local function args(a, ...)
    if rawequal(a, Variables) then return ... end
    return a, ...
end

local function checkSet(set) __assertTrace(type(set) == "string", "set must be a string") end

---@param set string
---@param name string
---@return any
function Variables.get(...)
    local set, name = args(...)
    checkSet(set)
    return VariableSet.new(set):get(name)
end
---@param set string
---@param name string
---@param value any
function Variables.set(...)
    local set, name, value = args(...)
    checkSet(set)
    VariableSet.new(set):set(name, value)
end
---@param set string
---@param name string
---@return any # the initial value
function Variables.reset(...)
    local set, name = args(...)
    checkSet(set)
    return VariableSet.new(set):reset(name)
end
---@param set string
---@param name string
---@param change number
---@return number # the new value
function Variables.add(...)
    local set, name, change = args(...)
    checkSet(set)
    return VariableSet.new(set):add(name, change)
end
---@param set string
---@return VariableSet
function Variables.getSet(...)
    local set = args(...)
    checkSet(set)
    return VariableSet.new(set)
end

Class.__setmetatable(Variables, {
    __index = function(_, key)
        if type(key) == "string" and key:sub(1, 1) ~= "_" then return VariableSet.new(key) end
        return nil
    end,
})

return Variables
