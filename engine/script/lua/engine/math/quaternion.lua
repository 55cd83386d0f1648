-- Quaternion: x, y, z, w. Euler angles in degrees; fromEuler(x, y, z) is Ry * Rx * Rz (z applied first, then x,
-- then y).
local Class = require("engine/class")
local Vector3 = require("engine/math/vector3")
local sqrt, sin, cos, asin, atan, acos, rad, deg, abs, min, max = math.sqrt, math.sin, math.cos, math.asin, math.atan,
    math.acos, math.rad, math.deg, math.abs, math.min, math.max

local Quaternion = {}
Quaternion._type = "Quaternion"
Quaternion._isQuaternion = true

local function new(x, y, z, w) return Class.__setmetatable({ x = x, y = y, z = z, w = w }, Quaternion) end

local computed = {}
Quaternion.__index = function(self, key)
    local m = rawget(Quaternion, key)
    if m ~= nil then return m end
    local c = computed[key]
    if c then return c(self) end
    return nil
end

function Quaternion.new(x, y, z, w)
    if rawequal(x, Quaternion) then x, y, z, w = y, z, w, nil end
    if x == nil and y == nil and z == nil and w == nil then return new(0, 0, 0, 1) end
    return new(x or 0, y or 0, z or 0, w or 0)
end

local function args(a, ...)
    if rawequal(a, Quaternion) then return ... end
    return a, ...
end

function Quaternion:set(x, y, z, w)
    if type(x) == "table" then x, y, z, w = x.x, x.y, x.z, x.w end
    self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 0
    return self
end
function Quaternion:get() return self.x, self.y, self.z, self.w end
function Quaternion:toData() return { x = self.x, y = self.y, z = self.z, w = self.w } end
function Quaternion.fromData(d)
    if rawequal(d, Quaternion) then d = nil end
    d = d or {}
    return new(d.x or 0, d.y or 0, d.z or 0, d.w or 1)
end
function Quaternion:clone() return new(self.x, self.y, self.z, self.w) end
function Quaternion:setIdentity() return self:set(0, 0, 0, 1) end
function Quaternion:equals(q) return self.x == q.x and self.y == q.y and self.z == q.z and self.w == q.w end

local function fromEuler(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    local hx, hy, hz = rad(x or 0) / 2, rad(y or 0) / 2, rad(z or 0) / 2
    local c1, c2, c3 = cos(hx), cos(hy), cos(hz)
    local s1, s2, s3 = sin(hx), sin(hy), sin(hz)
    return new(s1 * c2 * c3 + c1 * s2 * s3, c1 * s2 * c3 - s1 * c2 * s3, c1 * c2 * s3 - s1 * s2 * c3,
        c1 * c2 * c3 + s1 * s2 * s3)
end
function Quaternion.fromEuler(...) return fromEuler(args(...)) end
function Quaternion:setFromEuler(x, y, z) return self:set(fromEuler(x, y, z)) end

function Quaternion:toEulerAngles()
    local x, y, z, w = self.x, self.y, self.z, self.w
    local m11, m13 = 1 - 2 * (y * y + z * z), 2 * (x * z + y * w)
    local m21, m22, m23 = 2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)
    local m31, m33 = 2 * (x * z - y * w), 1 - 2 * (x * x + y * y)
    local ex = asin(-max(-1, min(1, m23)))
    local ey, ez
    if abs(m23) < 0.9999999 then
        ey = atan(m13, m33)
        ez = atan(m21, m22)
    else
        ey = atan(-m31, m11)
        ez = 0
    end
    return Vector3.new(deg(ex), deg(ey), deg(ez))
end
computed.eulerAngles = function(self) return self:toEulerAngles() end

function Quaternion.fromAngleAxis(...)
    local angle, axis = args(...)
    local n = axis:normalized()
    local s = sin(rad(angle) / 2)
    return new(n.x * s, n.y * s, n.z * s, cos(rad(angle) / 2))
end
function Quaternion:toAngleAxis()
    local q = self:normalized()
    local angle = 2 * acos(max(-1, min(1, q.w)))
    local s = sqrt(max(0, 1 - q.w * q.w))
    if s < 1e-6 then return deg(angle), Vector3.new(1, 0, 0) end
    return deg(angle), Vector3.new(q.x / s, q.y / s, q.z / s)
end

local function fromMatrix(m11, m12, m13, m21, m22, m23, m31, m32, m33)
    local trace = m11 + m22 + m33
    if trace > 0 then
        local s = 0.5 / sqrt(trace + 1)
        return new((m32 - m23) * s, (m13 - m31) * s, (m21 - m12) * s, 0.25 / s)
    elseif m11 > m22 and m11 > m33 then
        local s = 2 * sqrt(1 + m11 - m22 - m33)
        return new(0.25 * s, (m12 + m21) / s, (m13 + m31) / s, (m32 - m23) / s)
    elseif m22 > m33 then
        local s = 2 * sqrt(1 + m22 - m11 - m33)
        return new((m12 + m21) / s, 0.25 * s, (m23 + m32) / s, (m13 - m31) / s)
    end
    local s = 2 * sqrt(1 + m33 - m11 - m22)
    return new((m13 + m31) / s, (m23 + m32) / s, 0.25 * s, (m21 - m12) / s)
end

-- The rotation that turns Vector3.forward (-Z) towards `direction`, with `up` as up.
function Quaternion.lookRotation(...)
    local direction, up = args(...)
    up = up or Vector3.new(0, 1, 0)
    if direction:magnitude() < 1e-6 then error("lookRotation: the direction is too short", 2) end
    local zAxis = (-direction):normalized()
    local xAxis = Vector3.cross(up, zAxis)
    if xAxis:sqrMagnitude() < 1e-12 then
        xAxis = Vector3.cross(abs(zAxis.y) < 0.99 and Vector3.new(0, 1, 0) or Vector3.new(1, 0, 0), zAxis)
    end
    xAxis:normalize()
    local yAxis = Vector3.cross(zAxis, xAxis)
    return fromMatrix(xAxis.x, yAxis.x, zAxis.x, xAxis.y, yAxis.y, zAxis.y, xAxis.z, yAxis.z, zAxis.z)
end

function Quaternion.fromToRotation(...)
    local from, to = args(...)
    local a, b = from:normalized(), to:normalized()
    local d = Vector3.dot(a, b)
    if d >= 1 - 1e-9 then return new(0, 0, 0, 1) end
    if d <= -1 + 1e-9 then
        return Quaternion.fromAngleAxis(180, Vector3.orthoNormalVector(a))
    end
    local c = Vector3.cross(a, b)
    return new(c.x, c.y, c.z, 1 + d):normalized()
end

function Quaternion.dot(...)
    local a, b = args(...)
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w
end
function Quaternion.angle(...)
    local a, b = args(...)
    local d = min(abs(Quaternion.dot(a, b)), 1)
    return deg(2 * acos(d))
end
function Quaternion:normalized()
    local m = sqrt(Quaternion.dot(self, self))
    if m < 1e-12 then return new(0, 0, 0, 1) end
    return new(self.x / m, self.y / m, self.z / m, self.w / m)
end
function Quaternion:normalize() return self:set(self:normalized()) end
function Quaternion:inverse()
    local n = Quaternion.dot(self, self)
    if n < 1e-12 then return new(0, 0, 0, 1) end
    return new(-self.x / n, -self.y / n, -self.z / n, self.w / n)
end
function Quaternion.lerp(...)
    local a, b, t = args(...)
    t = max(0, min(1, t))
    local sign = Quaternion.dot(a, b) < 0 and -1 or 1
    return new(a.x + (b.x * sign - a.x) * t, a.y + (b.y * sign - a.y) * t, a.z + (b.z * sign - a.z) * t,
        a.w + (b.w * sign - a.w) * t):normalized()
end
function Quaternion.slerp(...)
    local a, b, t = args(...)
    t = max(0, min(1, t))
    local d = Quaternion.dot(a, b)
    local bx, by, bz, bw = b.x, b.y, b.z, b.w
    if d < 0 then d, bx, by, bz, bw = -d, -bx, -by, -bz, -bw end
    if d > 0.9995 then return Quaternion.lerp(a, new(bx, by, bz, bw), t) end
    local theta = acos(d)
    local s = sin(theta)
    local wa, wb = sin((1 - t) * theta) / s, sin(t * theta) / s
    return new(a.x * wa + bx * wb, a.y * wa + by * wb, a.z * wa + bz * wb, a.w * wa + bw * wb)
end
function Quaternion.rotateTowards(...)
    local from, to, maxDegrees = args(...)
    local angle = Quaternion.angle(from, to)
    if angle < 1e-9 then return to:clone() end
    return Quaternion.slerp(from, to, min(1, maxDegrees / angle))
end

function Quaternion:mulVec3(v)
    local qx, qy, qz, qw = self.x, self.y, self.z, self.w
    local tx = 2 * (qy * v.z - qz * v.y)
    local ty = 2 * (qz * v.x - qx * v.z)
    local tz = 2 * (qx * v.y - qy * v.x)
    return Vector3.new(v.x + qw * tx + qy * tz - qz * ty, v.y + qw * ty + qz * tx - qx * tz,
        v.z + qw * tz + qx * ty - qy * tx)
end
function Quaternion:forward() return self:mulVec3(Vector3.new(0, 0, -1)) end

Quaternion.__mul = function(a, b)
    if type(b) == "table" and b._isQuaternion then
        return new(a.x * b.w + a.w * b.x + a.y * b.z - a.z * b.y, a.y * b.w + a.w * b.y + a.z * b.x - a.x * b.z,
            a.z * b.w + a.w * b.z + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
    elseif type(b) == "table" and b._isVector3 then
        return a:mulVec3(b)
    end
    error("Cannot only multiply quaternion with another quaternion or a vector3! Incompatible type submitted.", 2)
end
Quaternion.__eq = function(a, b) return Quaternion.dot(a, b) > 0.999999 end
Quaternion.__tostring = function(a) return "[" .. a.x .. "," .. a.y .. "," .. a.z .. "," .. a.w .. "]" end

Class.__setmetatable(Quaternion, { __index = function(_, key)
    if key == "identity" then return new(0, 0, 0, 1) end
    return nil
end })

rawset(_G, "Quaternion", Quaternion)
return Quaternion
