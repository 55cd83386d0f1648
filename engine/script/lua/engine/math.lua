-- Additions to the standard math table: conversion factors, the smallest float, rounding, sign, clamping,
-- interpolation and a tolerant comparison. Returns the math table itself.
local floor, abs, max = math.floor, math.abs, math.max

---@type number
math.deg2Rad = math.pi / 180
---@type number
math.rad2Deg = 180 / math.pi
-- The smallest positive single-precision float.
---@type number
math.epsilon = 1.401298e-45

---@param x number
---@return number
function math.round(x) return floor(x + 0.5) end

---@param x number
---@return integer
function math.sign(x)
    if x > 0 then return 1 elseif x < 0 then return -1 end
    return 0
end

---@param value number
---@param lo number
---@param hi number
---@return number
function math.clamp(value, lo, hi)
    if value < lo then return lo elseif value > hi then return hi end
    return value
end

-- t is clamped to 0..1.
---@param a number
---@param b number
---@param t number
---@return number
function math.lerp(a, b, t)
    if t < 0 then t = 0 elseif t > 1 then t = 1 end
    return a + (b - a) * t
end

-- True when a and b differ by less than a millionth of the larger magnitude (at least 8 times math.epsilon).
---@param a number
---@param b number
---@return boolean
function math.approximately(a, b)
    return abs(b - a) < max(1e-6 * max(abs(a), abs(b)), 1.121039e-44)
end

return math
