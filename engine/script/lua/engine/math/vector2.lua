-- Vector2: x, y.
local Class = require("engine/class")
local sqrt, acos, deg, max, min = math.sqrt, math.acos, math.deg, math.max, math.min

local Vector2 = {}
Vector2._type = "Vector2"
Vector2._isVector2 = true
local constants = {
    up = function() return Vector2.new(0, 1) end,
    right = function() return Vector2.new(1, 0) end,
    zero = function() return Vector2.new(0, 0) end,
    one = function() return Vector2.new(1, 1) end,
}
Vector2.__index = function(_, key)
    local m = rawget(Vector2, key)
    if m ~= nil then return m end
    local c = constants[key]
    return c and c() or nil
end

local function new(x, y) return Class.__setmetatable({ x = x or 0, y = y or 0 }, Vector2) end
function Vector2.new(x, y)
    if rawequal(x, Vector2) then return new(y) end
    return new(x, y)
end

function Vector2:set(x, y)
    if type(x) == "table" then x, y = x.x, x.y end
    self.x, self.y = x or 0, y or 0
    return self
end
function Vector2:get() return self.x, self.y end
function Vector2:toData() return { x = self.x, y = self.y } end
function Vector2.fromData(d)
    if rawequal(d, Vector2) then d = nil end
    d = d or {}
    return new(d.x, d.y)
end
function Vector2:clone() return new(self.x, self.y) end
function Vector2:sqrMagnitude() return self.x * self.x + self.y * self.y end
function Vector2:magnitude() return sqrt(self:sqrMagnitude()) end
function Vector2:normalized()
    local m = self:magnitude()
    if m < 1e-10 then return new(0, 0) end
    return new(self.x / m, self.y / m)
end
function Vector2:normalize()
    local n = self:normalized()
    self.x, self.y = n.x, n.y
    return self
end
function Vector2:add(v) self.x, self.y = self.x + v.x, self.y + v.y return self end
function Vector2:sub(v) self.x, self.y = self.x - v.x, self.y - v.y return self end
function Vector2:mul(s) self.x, self.y = self.x * s, self.y * s return self end
function Vector2:div(s) self.x, self.y = self.x / s, self.y / s return self end
local function args(a, ...)
    if rawequal(a, Vector2) then return ... end
    return a, ...
end
function Vector2.dot(...)
    local a, b = args(...)
    return a.x * b.x + a.y * b.y
end
function Vector2.cross(...)
    local a, b = args(...)
    return a.x * b.y - a.y * b.x
end
function Vector2.angle(...)
    local a, b = args(...)
    local d = sqrt(a:sqrMagnitude() * b:sqrMagnitude())
    if d < 1e-10 then return 0 end
    return deg(acos(max(-1, min(1, Vector2.dot(a, b) / d))))
end
Vector2.__add = function(a, b) return new(a.x + b.x, a.y + b.y) end
Vector2.__sub = function(a, b) return new(a.x - b.x, a.y - b.y) end
Vector2.__unm = function(a) return new(-a.x, -a.y) end
Vector2.__mul = function(a, b)
    if type(a) == "number" then return new(b.x * a, b.y * a) end
    return new(a.x * b, a.y * b)
end
Vector2.__div = function(a, b) return new(a.x / b, a.y / b) end
Vector2.__eq = function(a, b)
    local dx, dy = a.x - b.x, a.y - b.y
    return dx * dx + dy * dy < 1e-10
end
Vector2.__tostring = function(a) return "[" .. a.x .. "," .. a.y .. "]" end

Class.__setmetatable(Vector2, { __index = function(_, key)
    local c = constants[key]
    return c and c() or nil
end })

rawset(_G, "Vector2", Vector2)
return Vector2
