-- Vector, quaternion and transform maths. check(cond, message) raises on failure.
local Vector3 = require("engine/math/vector3")
local Vector2 = require("engine/math/vector2")
local Vector4 = require("engine/math/vector4")
local Quaternion = require("engine/math/quaternion")
local Transform = require("engine/math/transform")

local function near(a, b, eps) return math.abs(a - b) < (eps or 1e-9) end

-- Constants are fresh on every access.
local f = Vector3.forward
check(f.x == 0 and f.y == 0 and f.z == -1, "forward is (0, 0, -1)")
f.x = 5
check(Vector3.forward.x == 0, "changing a constant's copy does not change the constant")
check(Vector3.new(1, 2, 3) + Vector3.new(1, 1, 1) == Vector3.new(2, 3, 4), "addition")
check(Vector3.new(1, 0, 0) == Vector3.new(1 + 1e-7, 0, 0), "equality within 1e-10 squared distance")
check(Vector3.new(1, 0, 0) ~= Vector3.new(1.001, 0, 0), "inequality beyond it")
check(tostring(Vector3.new(1, 2, 3)) == "[1,2,3]", "string form")
check(near(Vector3.angle(Vector3.right, Vector3.up), 90), "angle")
check(Vector3.angle(Vector3.zero, Vector3.up) == 0, "angle with a zero vector is 0")
check(Vector3.cross(Vector3.right, Vector3.up) == Vector3.back, "cross product")
check(Vector3:dot(Vector3.new(1, 2, 3), Vector3.new(4, 5, 6)) == 32, "colon call of a static")
check(Vector3.lerp(Vector3.zero, Vector3.one, 2) == Vector3.one, "lerp clamps t")
check(Vector2.new(3, 4):magnitude() == 5, "Vector2 magnitude")
check(Vector4.new(1, 2, 3, 4):toData().w == 4, "Vector4 data")

-- Quaternions: Euler (0, 90, 0) turns forward to -X.
local q = Quaternion.fromEuler(0, 90, 0)
local v = q * Vector3.forward
check(near(v.x, -1, 1e-12) and near(v.y, 0, 1e-12) and near(v.z, 0, 1e-12), "fromEuler(0, 90, 0) maps forward to -X")
local e = Quaternion.fromEuler(10, 20, 30):toEulerAngles()
check(near(e.x, 10, 1e-9) and near(e.y, 20, 1e-9) and near(e.z, 30, 1e-9), "toEulerAngles inverts fromEuler")
local look = Quaternion.lookRotation(Vector3.new(1, 0, 0))
check(look:forward() == Vector3.new(1, 0, 0), "lookRotation turns forward towards the direction")
check(not pcall(Quaternion.lookRotation, Vector3.zero), "lookRotation of a zero direction raises")
local ok, err = pcall(function() return q * 3 end)
check(not ok and tostring(err):find("Cannot only multiply quaternion", 1, true), "bad operand message")
check(Quaternion.identity == Quaternion.new(0, 0, 0, 1), "identity")
check(near(Quaternion.angle(Quaternion.identity, q), 90, 1e-9), "angle between rotations")

-- Transforms replace arguments of the wrong class by defaults.
local t = Transform.new(Vector3.new(1, 2, 3))
check(t.rotation == Quaternion.identity and t.scale == Vector3.one, "identity rotation and unit scale")
local t2 = Transform.new({ x = 1, y = 2, z = 3 })
check(t2.position == Vector3.zero, "a plain table is no position")
local t3 = Transform.fromData(t:toData())
check(t3.position == t.position and t3.rotation == t.rotation, "data round trip")
t:lookAt(1, 2, 2)
check(t.rotation:forward() == Vector3.new(0, 0, -1), "lookAt towards -Z from the position")

-- Vector3.smoothDamp converges without overshooting.
local pos, vel = Vector3.new(0, 0, 0), Vector3.new(0, 0, 0)
for _ = 1, 200 do pos = Vector3.smoothDamp(pos, Vector3.new(10, 0, 0), vel, 0.3, 1 / 60) end
check(pos.x <= 10 and pos.x > 9.99, "smoothDamp converges")
return true
