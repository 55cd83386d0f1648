-- Transform: position (Vector3), rotation (Quaternion), scale (Vector3).
local Class = require("engine/class")
local Vector3 = require("engine/math/vector3")
local Quaternion = require("engine/math/quaternion")

local Transform = {}
Transform.__index = Transform
Transform._type = "Transform"
Transform._isTransform = true

local function isV3(v) return type(v) == "table" and getmetatable(v) == Vector3 end
local function isQ(v) return type(v) == "table" and getmetatable(v) == Quaternion end

function Transform.new(position, rotation, scale)
    if rawequal(position, Transform) then position, rotation, scale = rotation, scale, nil end
    return Class.__setmetatable({
        position = isV3(position) and position or Vector3.new(0, 0, 0),
        rotation = isQ(rotation) and rotation or Quaternion.new(),
        scale = isV3(scale) and scale or Vector3.new(1, 1, 1),
    }, Transform)
end

-- {position, rotation, scale} records; a rotation without w is Euler angles in degrees.
function Transform.fromData(d)
    if rawequal(d, Transform) then d = nil end
    d = d or {}
    local p, r, s = d.position or {}, d.rotation, d.scale or {}
    local rotation
    if type(r) == "table" and r.w ~= nil then
        rotation = Quaternion.new(r.x or 0, r.y or 0, r.z or 0, r.w)
    elseif type(r) == "table" then
        rotation = Quaternion.fromEuler(r.x or 0, r.y or 0, r.z or 0)
    else
        rotation = Quaternion.new()
    end
    return Transform.new(Vector3.new(p.x or 0, p.y or 0, p.z or 0), rotation,
        Vector3.new(s.x or 1, s.y or 1, s.z or 1))
end

function Transform.fromJson(text)
    if rawequal(text, Transform) then text = nil end
    return Transform.fromData(require("engine/json").decode(text))
end

function Transform:toData()
    return { position = self.position:toData(), rotation = self.rotation:toData(), scale = self.scale:toData() }
end
function Transform:clone() return Transform.new(self.position:clone(), self.rotation:clone(), self.scale:clone()) end

function Transform:moveTo(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    self.position:set(x, y, z)
    return self
end
function Transform:moveBy(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    self.position:set(self.position.x + x, self.position.y + y, self.position.z + z)
    return self
end
function Transform:lookAt(x, y, z, up)
    local target
    if type(x) == "table" then
        target, up = x, y
    else
        target = Vector3.new(x, y, z)
    end
    self.rotation = Quaternion.lookRotation(target - self.position, up or Vector3.new(0, 1, 0))
    return self
end
function Transform:rotateTo(x, y, z)
    self.rotation = Quaternion.fromEuler(x, y, z)
    return self
end
function Transform:rotateBy(x, y, z)
    self.rotation = self.rotation * Quaternion.fromEuler(x, y, z)
    return self
end

Transform.__tostring = function(t)
    return "[" .. tostring(t.position) .. ", " .. tostring(t.rotation) .. ", " .. tostring(t.scale) .. "]"
end

rawset(_G, "Transform", Transform)
return Transform
