-- Two-dimensional gradient noise with its own random generator, so a seed gives the same values on every
-- machine. Perlin.setSeed(seed) and Perlin.noise(x, y) (dot or colon calls). The noise is 0 at integer points.
local floor = math.floor

---@class Perlin
local Perlin = {}
local perm = {} -- perm[1..256] holds a permutation of 0..255

-- Gradients by hash mod 8.
local gradX = { 1, -1, 1, -1, 1, -1, 0, 0 }
local gradY = { 1, 1, -1, -1, 0, 0, 1, -1 }

local function args(a, ...)
    if rawequal(a, Perlin) then return ... end
    return a, ...
end

---@param seed? integer
function Perlin.setSeed(...)
    local seed = args(...)
    seed = floor(tonumber(seed) or 0)
    for i = 1, 256 do perm[i] = i - 1 end
    -- From the last position down to the second: swap with a position drawn from a linear congruential
    -- generator (the C library's constants, modulo 2^31).
    for i = 256, 2, -1 do
        seed = (seed * 1103515245 + 12345) % 2147483648
        local j = seed % i + 1
        perm[i], perm[j] = perm[j], perm[i]
    end
end

local function fade(t) return t * t * t * (t * (t * 6 - 15) + 10) end

-- Dot product of the corner's gradient with the offset (dx, dy).
local function corner(ix, iy, dx, dy)
    local h = perm[(perm[ix % 256 + 1] + iy % 256) % 256 + 1] % 8 + 1
    return gradX[h] * dx + gradY[h] * dy
end

---@param x number
---@param y number
---@return number
function Perlin.noise(...)
    local x, y = args(...)
    local ix, iy = floor(x), floor(y)
    local fx, fy = x - ix, y - iy
    local n00 = corner(ix, iy, fx, fy)
    local n10 = corner(ix + 1, iy, fx - 1, fy)
    local n01 = corner(ix, iy + 1, fx, fy - 1)
    local n11 = corner(ix + 1, iy + 1, fx - 1, fy - 1)
    local u, v = fade(fx), fade(fy)
    local nx0 = n00 + (n10 - n00) * u
    local nx1 = n01 + (n11 - n01) * u
    return nx0 + (nx1 - nx0) * v
end

Perlin.setSeed(0)

return Perlin
