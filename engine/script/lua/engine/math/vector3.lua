-- Vector3: x, y, z. Right-handed, y up, -Z forward. Angles in degrees.
local Class = require("engine/class")
local sqrt, acos, deg, rad, abs, min, max, cos, sin = math.sqrt, math.acos, math.deg, math.rad, math.abs, math.min,
    math.max, math.cos, math.sin

local Vector3 = {}
Vector3._type = "Vector3"
Vector3._isVector3 = true
local constants = {}
Vector3.__index = function(_, key)
    local member = rawget(Vector3, key)
    if member ~= nil then return member end
    local c = constants[key]
    if c then return c() end
    return nil
end

local function new(x, y, z) return Class.__setmetatable({ x = x or 0, y = y or 0, z = z or 0 }, Vector3) end

function Vector3.new(x, y, z)
    if rawequal(x, Vector3) then return new(y, z, nil) end
    return new(x, y, z)
end

local statics = {}
local function isVector3(v) return type(v) == "table" and getmetatable(v) == Vector3 end
Vector3.isVector3 = isVector3

constants.up = function() return new(0, 1, 0) end
constants.down = function() return new(0, -1, 0) end
constants.right = function() return new(1, 0, 0) end
constants.left = function() return new(-1, 0, 0) end
constants.forward = function() return new(0, 0, -1) end
constants.back = function() return new(0, 0, 1) end
constants.zero = function() return new(0, 0, 0) end
constants.one = function() return new(1, 1, 1) end
-- Static access: Vector3.up etc. on the class itself.
Class.__setmetatable(Vector3, { __index = function(_, key)
    local c = constants[key]
    if c then return c() end
    return nil
end, __call = function(_, x, y, z) return new(x, y, z) end })

function Vector3:set(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    self.x, self.y, self.z = x or 0, y or 0, z or 0
    return self
end
function Vector3:get() return self.x, self.y, self.z end
function Vector3:toData() return { x = self.x, y = self.y, z = self.z } end
function Vector3.fromData(d)
    if rawequal(d, Vector3) then d = nil end
    d = d or {}
    return new(d.x or 0, d.y or 0, d.z or 0)
end
function Vector3:clone() return new(self.x, self.y, self.z) end
function Vector3:sqrMagnitude() return self.x * self.x + self.y * self.y + self.z * self.z end
function Vector3:magnitude() return sqrt(self:sqrMagnitude()) end
function Vector3:normalized()
    local m = self:magnitude()
    if m < 1e-10 then return new(0, 0, 0) end
    return new(self.x / m, self.y / m, self.z / m)
end
function Vector3:normalize()
    local n = self:normalized()
    self.x, self.y, self.z = n.x, n.y, n.z
    return self
end
function Vector3:add(v)
    self.x, self.y, self.z = self.x + v.x, self.y + v.y, self.z + v.z
    return self
end
function Vector3:sub(v)
    self.x, self.y, self.z = self.x - v.x, self.y - v.y, self.z - v.z
    return self
end
function Vector3:mul(s)
    if type(s) == "table" then
        self.x, self.y, self.z = self.x * s.x, self.y * s.y, self.z * s.z
    else
        self.x, self.y, self.z = self.x * s, self.y * s, self.z * s
    end
    return self
end
function Vector3:div(s)
    self.x, self.y, self.z = self.x / s, self.y / s, self.z / s
    return self
end
function Vector3:mulVec(v) return new(self.x * v.x, self.y * v.y, self.z * v.z) end
function Vector3:mulQuat(q) return q:mulVec3(self) end

Vector3.__add = function(a, b) return new(a.x + b.x, a.y + b.y, a.z + b.z) end
Vector3.__sub = function(a, b) return new(a.x - b.x, a.y - b.y, a.z - b.z) end
Vector3.__unm = function(a) return new(-a.x, -a.y, -a.z) end
Vector3.__mul = function(a, b)
    if type(a) == "number" then return new(b.x * a, b.y * a, b.z * a) end
    if type(b) == "number" then return new(a.x * b, a.y * b, a.z * b) end
    if type(b) == "table" and b._isQuaternion then return b:mulVec3(a) end
    error("Vector3 can only be multiplied by a number or a Quaternion", 2)
end
Vector3.__div = function(a, b) return new(a.x / b, a.y / b, a.z / b) end
Vector3.__eq = function(a, b)
    local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
    return dx * dx + dy * dy + dz * dz < 1e-10
end
Vector3.__tostring = function(a) return "[" .. a.x .. "," .. a.y .. "," .. a.z .. "]" end

local function args(a, b, ...)
    if rawequal(a, Vector3) then return b, ... end
    return a, b, ...
end

function Vector3.distance(...)
    local a, b = args(...)
    return (a - b):magnitude()
end
function Vector3.dot(...)
    local a, b = args(...)
    return a.x * b.x + a.y * b.y + a.z * b.z
end
function Vector3.cross(...)
    local a, b = args(...)
    return new(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
function Vector3.lerp(...)
    local a, b, t = args(...)
    t = max(0, min(1, t))
    return new(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function Vector3.max(...)
    local a, b = args(...)
    return new(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z))
end
function Vector3.min(...)
    local a, b = args(...)
    return new(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z))
end
function Vector3.angle(...)
    local from, to = args(...)
    local d = sqrt(from:sqrMagnitude() * to:sqrMagnitude())
    if d < 1e-10 then return 0 end
    local c = max(-1, min(1, Vector3.dot(from, to) / d))
    return deg(acos(c))
end
function Vector3.angleAroundAxis(...)
    local from, to, axis = args(...)
    local a = Vector3.projectOnPlane(from, axis)
    local b = Vector3.projectOnPlane(to, axis)
    local angle = Vector3.angle(a, b)
    if Vector3.dot(axis, Vector3.cross(a, b)) < 0 then angle = -angle end
    return angle
end
function Vector3.project(...)
    local v, onNormal = args(...)
    local sq = onNormal:sqrMagnitude()
    if sq < 1e-15 then return new(0, 0, 0) end
    return onNormal * (Vector3.dot(v, onNormal) / sq)
end
function Vector3.projectOnPlane(v, planeNormal) return v - Vector3.project(v, planeNormal) end
function Vector3.reflect(v, normal) return v - normal * (2 * Vector3.dot(v, normal)) end
function Vector3:clampMagnitude(maxLength)
    local sq = self:sqrMagnitude()
    if sq > maxLength * maxLength then return self:normalized() * maxLength end
    return self:clone()
end
function Vector3.moveTowards(...)
    local current, target, maxDelta = args(...)
    local d = target - current
    local m = d:magnitude()
    if m <= maxDelta or m < 1e-10 then return target:clone() end
    return current + d / m * maxDelta
end
function Vector3.slerp(...)
    local a, b, t = args(...)
    t = max(0, min(1, t))
    local ma, mb = a:magnitude(), b:magnitude()
    if ma < 1e-10 or mb < 1e-10 then return Vector3.lerp(a, b, t) end
    local na, nb = a / ma, b / mb
    local c = max(-1, min(1, Vector3.dot(na, nb)))
    local theta = acos(c) * t
    local rel = nb - na * c
    if rel:sqrMagnitude() < 1e-12 then return Vector3.lerp(a, b, t) end
    rel:normalize()
    return (na * cos(theta) + rel * sin(theta)) * (ma + (mb - ma) * t)
end
function Vector3.rotateTowards(...)
    local current, target, maxRadiansDelta, maxMagnitudeDelta = args(...)
    local angle = rad(Vector3.angle(current, target))
    if angle < 1e-9 then return Vector3.moveTowards(current, target, maxMagnitudeDelta) end
    local t = min(1, maxRadiansDelta / angle)
    local dir = Vector3.slerp(current:normalized(), target:normalized(), t):normalized()
    local cm, tm = current:magnitude(), target:magnitude()
    local m = cm + max(-maxMagnitudeDelta, min(maxMagnitudeDelta, tm - cm))
    return dir * m
end
-- Critically damped smoothing; returns the new position and the new velocity.
function Vector3.smoothDamp(...)
    local current, target, velocity, smoothTime, deltaTime = args(...)
    smoothTime = max(0.0001, smoothTime)
    local omega = 2 / smoothTime
    local x = omega * deltaTime
    local e = 1 / (1 + x + 0.48 * x * x + 0.235 * x * x * x)
    local change = current - target
    local temp = (velocity + change * omega) * deltaTime
    local newVelocity = (velocity - temp * omega) * e
    local output = target + (change + temp) * e
    if Vector3.dot(target - current, output - target) > 0 then
        output = target:clone()
        newVelocity = (output - target) / deltaTime
    end
    velocity:set(newVelocity)
    return output, newVelocity
end
function Vector3.orthoNormalize(normal, tangent)
    normal:normalize()
    local t = tangent - Vector3.project(tangent, normal)
    t:normalize()
    tangent:set(t)
    return normal, tangent
end
function Vector3.orthoNormalVector(v)
    local n = v:normalized()
    local other = abs(n.y) < 0.99 and new(0, 1, 0) or new(1, 0, 0)
    return Vector3.cross(n, other):normalized()
end
function Vector3.createFrustumRays(viewDirection, fov, resX, resY)
    local rays = {}
    local forward = viewDirection:normalized()
    local right = Vector3.cross(forward, new(0, 1, 0))
    if right:sqrMagnitude() < 1e-10 then right = new(1, 0, 0) end
    right:normalize()
    local up = Vector3.cross(right, forward):normalized()
    local h = math.tan(rad(fov) / 2)
    local aspect = resX / resY
    for j = 0, resY - 1 do
        for i = 0, resX - 1 do
            local u = ((i + 0.5) / resX * 2 - 1) * h * aspect
            local v = (1 - (j + 0.5) / resY * 2) * h
            rays[#rays + 1] = (forward + right * u + up * v):normalized()
        end
    end
    return rays
end
function Vector3:xy() return require("engine/math/vector2").new(self.x, self.y) end
function Vector3:xz() return require("engine/math/vector2").new(self.x, self.z) end
function Vector3:yz() return require("engine/math/vector2").new(self.y, self.z) end
function Vector3:zy() return require("engine/math/vector2").new(self.z, self.y) end
function Vector3:zx() return require("engine/math/vector2").new(self.z, self.x) end

rawset(_G, "Vector3", Vector3)
return Vector3
