-- The math additions, Perlin noise and bounds. check(cond, message) raises on failure.
require("engine/math")
local Perlin = require("engine/math/perlin")
local Bounds = require("engine/math/bounds")
local Vector3 = require("engine/math/vector3")

local function near(a, b, eps) return math.abs(a - b) < (eps or 1e-12) end

check(near(math.deg2Rad * 180, math.pi) and near(math.rad2Deg * math.pi, 180), "conversion factors")
check(math.epsilon == 1.401298e-45, "epsilon")
check(math.round(2.5) == 3 and math.round(-2.5) == -2 and math.round(1.49) == 1, "round is floor(x + 0.5)")
check(math.sign(3) == 1 and math.sign(-0.1) == -1 and math.sign(0) == 0, "sign")
check(math.clamp(5, 0, 3) == 3 and math.clamp(-1, 0, 3) == 0 and math.clamp(2, 0, 3) == 2, "clamp")
check(math.lerp(0, 10, 0.25) == 2.5 and math.lerp(0, 10, 2) == 10 and math.lerp(0, 10, -1) == 0, "lerp")
check(math.approximately(1, 1 + 1e-7) and not math.approximately(1, 1.001), "approximately")
check(math.approximately(0, 1e-45) and not math.approximately(0, 1e-40), "approximately near zero")

-- Perlin: zero at lattice points; fixed values for seeds 0 and 42 (computed independently of this code).
Perlin.setSeed(0)
for x = -3, 3 do
    for y = -3, 3 do check(Perlin.noise(x, y) == 0, "zero at lattice point " .. x .. "," .. y) end
end
check(near(Perlin.noise(0.5, 0.5), -0.25), "seed 0 at (0.5, 0.5)")
check(near(Perlin.noise(1.25, -3.75), 0.5107154846191406), "seed 0 at (1.25, -3.75)")
check(near(Perlin.noise(10.1, 20.7), 0.04081805280000028), "seed 0 at (10.1, 20.7)")
check(near(Perlin:noise(-0.3, 0.9), -0.24572235071999815), "seed 0 at (-0.3, 0.9), colon call")
Perlin:setSeed(42)
check(near(Perlin.noise(1.25, -3.75), -0.36332130432128906), "seed 42 at (1.25, -3.75)")
check(near(Perlin.noise(10.1, 20.7), 0.0970791225599997), "seed 42 at (10.1, 20.7)")
check(near(Perlin.noise(-0.3, 0.9), 0.2703864211199991), "seed 42 at (-0.3, 0.9)")
Perlin.setSeed()
check(near(Perlin.noise(0.5, 0.5), -0.25), "no seed is seed 0")

-- Bounds.
local b = Bounds.new(Vector3.new(1, 2, 3), Vector3.new(2, 4, 6))
check(b._type == "Bounds" and b._isBounds, "markers")
check(b.size == Vector3.new(2, 4, 6) and b.min == Vector3.new(0, 0, 0) and b.max == Vector3.new(2, 4, 6), "members")
check(b:contains(Vector3.new(2, 4, 6)) and not b:contains(Vector3.new(2.01, 0, 0)), "contains includes faces")
check(b:intersects(Bounds.new(Vector3.new(3, 2, 3), Vector3.new(2, 2, 2))), "touching boxes intersect")
check(not b:intersects(Bounds.new(Vector3.new(4, 2, 3), Vector3.new(2, 2, 2))), "apart")
local c = Bounds.new()
c:setMinMax(Vector3.new(4, 5, 6), Vector3.new(-4, -5, -6))
check(c.center == Vector3.new(0, 0, 0) and c:getSize() == Vector3.new(8, 10, 12), "setMinMax in any order")
c:encapsulate(Vector3.new(10, 0, 0))
check(c:getMax() == Vector3.new(10, 5, 6) and c:getMin() == Vector3.new(-4, -5, -6), "encapsulate")
c:expand(2)
check(c:getSize() == Vector3.new(16, 12, 14), "expand by a number")
c:expand(Vector3.new(0, 2, 0))
check(c:getSize() == Vector3.new(16, 14, 14), "expand by a vector")
local ok = pcall(Bounds.new, { x = 1, y = 2, z = 3 })
check(not ok, "center must be a Vector3")
return true
