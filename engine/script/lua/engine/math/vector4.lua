-- Vector4: x, y, z, w.
local Class = require("engine/class")
local sqrt, max, min = math.sqrt, math.max, math.min

local Vector4 = {}
Vector4._type = "Vector4"
Vector4._isVector4 = true
local constants = {
    zero = function() return Vector4.new(0, 0, 0, 0) end,
    one = function() return Vector4.new(1, 1, 1, 1) end,
}
Vector4.__index = function(_, key)
    local m = rawget(Vector4, key)
    if m ~= nil then return m end
    local c = constants[key]
    return c and c() or nil
end

local function new(x, y, z, w) return Class.__setmetatable({ x = x or 0, y = y or 0, z = z or 0, w = w or 0 }, Vector4) end
function Vector4.new(x, y, z, w)
    if rawequal(x, Vector4) then return new(y, z, w) end
    return new(x, y, z, w)
end
function Vector4:set(x, y, z, w)
    if type(x) == "table" then x, y, z, w = x.x, x.y, x.z, x.w end
    self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 0
    return self
end
function Vector4:get() return self.x, self.y, self.z, self.w end
function Vector4:toData() return { x = self.x, y = self.y, z = self.z, w = self.w } end
function Vector4.fromData(d)
    if rawequal(d, Vector4) then d = nil end
    d = d or {}
    return new(d.x, d.y, d.z, d.w)
end
function Vector4:clone() return new(self.x, self.y, self.z, self.w) end
function Vector4:sqrMagnitude() return self.x * self.x + self.y * self.y + self.z * self.z + self.w * self.w end
function Vector4:magnitude() return sqrt(self:sqrMagnitude()) end
function Vector4:normalized()
    local m = self:magnitude()
    if m < 1e-10 then return new() end
    return new(self.x / m, self.y / m, self.z / m, self.w / m)
end
function Vector4:normalize() return self:set(self:normalized()) end
function Vector4:add(v) return self:set(self + v) end
function Vector4:sub(v) return self:set(self - v) end
function Vector4:mul(s) return self:set(self * s) end
function Vector4:div(s) return self:set(self / s) end
local function args(a, ...)
    if rawequal(a, Vector4) then return ... end
    return a, ...
end
function Vector4.dot(...)
    local a, b = args(...)
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w
end
function Vector4.lerp(...)
    local a, b, t = args(...)
    t = max(0, min(1, t))
    return a + (b - a) * t
end
function Vector4.moveTowards(...)
    local a, b, maxDelta = args(...)
    local d = b - a
    local m = d:magnitude()
    if m <= maxDelta or m < 1e-10 then return b:clone() end
    return a + d / m * maxDelta
end
function Vector4.scale(...)
    local a, b = args(...)
    return new(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w)
end
function Vector4:scaled(b) return Vector4.scale(self, b) end
function Vector4.project(...)
    local a, b = args(...)
    local sq = Vector4.dot(b, b)
    if sq < 1e-15 then return new() end
    return b * (Vector4.dot(a, b) / sq)
end
function Vector4.distance(...)
    local a, b = args(...)
    return (a - b):magnitude()
end
function Vector4.min(...)
    local a, b = args(...)
    return new(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z), min(a.w, b.w))
end
function Vector4.max(...)
    local a, b = args(...)
    return new(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z), max(a.w, b.w))
end
Vector4.__add = function(a, b) return new(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
Vector4.__sub = function(a, b) return new(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
Vector4.__unm = function(a) return new(-a.x, -a.y, -a.z, -a.w) end
Vector4.__mul = function(a, b)
    if type(a) == "number" then a, b = b, a end
    return new(a.x * b, a.y * b, a.z * b, a.w * b)
end
Vector4.__div = function(a, b) return new(a.x / b, a.y / b, a.z / b, a.w / b) end
Vector4.__eq = function(a, b) return (a - b):sqrMagnitude() < 1e-10 end
Vector4.__tostring = function(a) return "[" .. a.x .. "," .. a.y .. "," .. a.z .. "," .. a.w .. "]" end

Class.__setmetatable(Vector4, { __index = function(_, key)
    local c = constants[key]
    return c and c() or nil
end })

rawset(_G, "Vector4", Vector4)
return Vector4
