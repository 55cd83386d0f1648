-- Bounds: an axis-aligned box kept as center and extents (half its size). Members size, min and max are computed
-- on access; intersects and contains include the faces.
local Class = require("engine/class")
local Vector3 = require("engine/math/vector3")
local min, max, type = math.min, math.max, type

---@class Bounds
---@field center Vector3
---@field extents Vector3
---@field size Vector3
---@field min Vector3
---@field max Vector3
---@field _type string
---@field _isBounds boolean
local Bounds = {}
Bounds._type = "Bounds"
Bounds._isBounds = true

local computed = {
    size = function(b) return b.extents * 2 end,
    min = function(b) return b.center - b.extents end,
    max = function(b) return b.center + b.extents end,
}
Bounds.__index = function(self, key)
    local member = rawget(Bounds, key)
    if member ~= nil then return member end
    local c = computed[key]
    if c then return c(self) end
    return nil
end

local function isVector3(v) return type(v) == "table" and v._isVector3 == true end
local function isBounds(v) return type(v) == "table" and getmetatable(v) == Bounds end
Bounds.isBounds = isBounds

local function make(center, extents) return Class.__setmetatable({ center = center, extents = extents }, Bounds) end

-- center and size are Vector3s (origin and zero size when absent).
---@param center? Vector3
---@param size? Vector3
---@return Bounds
function Bounds.new(center, size)
    if rawequal(center, Bounds) then center, size = size, nil end
    __assertTrace(center == nil or isVector3(center), "center has to be of type Vector3")
    __assertTrace(size == nil or isVector3(size), "size has to be of type Vector3")
    return make(center and center:clone() or Vector3.new(0, 0, 0), size and size * 0.5 or Vector3.new(0, 0, 0))
end
Class.__setmetatable(Bounds, { __call = function(_, center, size) return Bounds.new(center, size) end })

---@return Bounds
function Bounds:clone() return make(self.center:clone(), self.extents:clone()) end
---@return Vector3
function Bounds:getSize() return self.extents * 2 end
---@param size Vector3
---@return Bounds
function Bounds:setSize(size)
    self.extents = size * 0.5
    return self
end
---@return Vector3
function Bounds:getMin() return self.center - self.extents end
---@return Vector3
function Bounds:getMax() return self.center + self.extents end
---@param a Vector3
---@param b Vector3
---@return Bounds
function Bounds:setMinMax(a, b)
    local lo = Vector3.new(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z))
    local hi = Vector3.new(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z))
    self.extents = (hi - lo) * 0.5
    self.center = lo + self.extents
    return self
end
---@param v Vector3
---@return Bounds
function Bounds:setMin(v) return self:setMinMax(v, self:getMax()) end
---@param v Vector3
---@return Bounds
function Bounds:setMax(v) return self:setMinMax(self:getMin(), v) end

-- Grows to include the point.
---@param point Vector3
---@return Bounds
function Bounds:encapsulate(point)
    local lo, hi = self:getMin(), self:getMax()
    return self:setMinMax(Vector3.new(min(lo.x, point.x), min(lo.y, point.y), min(lo.z, point.z)),
        Vector3.new(max(hi.x, point.x), max(hi.y, point.y), max(hi.z, point.z)))
end

-- The size grows by the amount (a number or a Vector3), the extents by half of it.
---@param amount number|Vector3
---@return Bounds
function Bounds:expand(amount)
    if type(amount) == "number" then
        self.extents = self.extents + Vector3.new(amount, amount, amount) * 0.5
    else
        self.extents = self.extents + amount * 0.5
    end
    return self
end

---@param other Bounds
---@return boolean
function Bounds:intersects(other)
    local a0, a1, b0, b1 = self:getMin(), self:getMax(), other:getMin(), other:getMax()
    return a0.x <= b1.x and a1.x >= b0.x and a0.y <= b1.y and a1.y >= b0.y and a0.z <= b1.z and a1.z >= b0.z
end

---@param point Vector3
---@return boolean
function Bounds:contains(point)
    local lo, hi = self:getMin(), self:getMax()
    return point.x >= lo.x and point.x <= hi.x and point.y >= lo.y and point.y <= hi.y and point.z >= lo.z and
        point.z <= hi.z
end

Bounds.__eq = function(a, b) return a.center == b.center and a.extents == b.extents end
Bounds.__tostring = function(b) return "Bounds(center " .. tostring(b.center) .. ", extents " .. tostring(b.extents) .. ")" end

return Bounds
