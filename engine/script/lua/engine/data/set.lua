-- Set: membership is kept as fields of the set (set[value] == true) and insertion order in _table.
local Class = require("engine/class")
local rawget, rawset, type = rawget, rawset, type

---@class Set
---@field _table any[]
local Set = {}
Set._type = "Set"
Set._isSet = true
Set.__index = Set

local function isSet(v) return type(v) == "table" and getmetatable(v) == Set end
Set.isSet = isSet

---@param list? any[]
---@return Set
function Set.new(list)
    if rawequal(list, Set) then list = nil end
    local set = Class.__setmetatable({ _table = {} }, Set)
    for _, v in ipairs(list or {}) do set:add(v) end
    return set
end
Class.__setmetatable(Set, { __call = function(_, list) return Set.new(list) end })

-- Members are compared raw: a value named like a method is a member only when added.
---@param value any
---@return boolean
function Set:contains(value) return value ~= nil and rawget(self, value) == true end

---@param value any
---@return Set
function Set:add(value)
    if value == nil or self:contains(value) then return self end
    rawset(self, value, true)
    local list = self._table
    list[#list + 1] = value
    return self
end

---@param value any
---@return Set
function Set:remove(value)
    if not self:contains(value) then return self end
    if self._visiting then
        self._pendingRemovals[#self._pendingRemovals + 1] = value
        return self
    end
    rawset(self, value, nil)
    local list = self._table
    for i = 1, #list do
        if list[i] == value then
            table.remove(list, i)
            break
        end
    end
    return self
end

---@param predicate fun(value: any): boolean
---@return Set
function Set:removeIf(predicate)
    local doomed = {}
    for _, v in ipairs(self._table) do
        if predicate(v) then doomed[#doomed + 1] = v end
    end
    for _, v in ipairs(doomed) do self:remove(v) end
    return self
end

-- Visits in insertion order and stops when func returns true. Removals during the visit wait until it ends.
---@param func fun(value: any): boolean?
function Set:forEach(func)
    local outer = self._visiting
    if not outer then
        rawset(self, "_visiting", true)
        rawset(self, "_pendingRemovals", {})
    end
    local list = { table.unpack(self._table) }
    local ok, err = pcall(function()
        for _, v in ipairs(list) do
            if func(v) == true then break end
        end
    end)
    if not outer then
        local pending = self._pendingRemovals
        rawset(self, "_visiting", nil)
        rawset(self, "_pendingRemovals", nil)
        for _, v in ipairs(pending) do self:remove(v) end
    end
    if not ok then error(err, 0) end
end

---@param other Set
---@return Set
function Set:union(other)
    local out = Set.new(self._table)
    for _, v in ipairs(other._table) do out:add(v) end
    return out
end

---@param other Set
---@return Set
function Set:intersection(other)
    local out = Set.new()
    for _, v in ipairs(self._table) do
        if other:contains(v) then out:add(v) end
    end
    return out
end

---@return integer
function Set:size() return #self._table end

---@return any[]
function Set:toList() return { table.unpack(self._table) } end

return Set
