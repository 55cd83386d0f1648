-- Color: r, g, b from 0 to 255 and a from 0 to 1 (the constants below carry 255 as their alpha, as they always
-- have). Operators + - * / work componentwise (* and / also by a number); == compares all four components.
local Class = require("engine/class")
local floor, min, max, abs, type, tonumber = math.floor, math.min, math.max, math.abs, type, tonumber

---@class Color
---@field r number 0 to 255
---@field g number 0 to 255
---@field b number 0 to 255
---@field a number 0 to 1
---@field _type string
---@field _isColor boolean
---@field red Color
---@field green Color
---@field blue Color
---@field white Color
---@field black Color
---@field yellow Color
---@field cyan Color
---@field magenta Color
---@field gray Color
---@field clear Color
local Color = {}
Color._type = "Color"
Color._isColor = true
Color.__index = Color

local function new(r, g, b, a) return Class.__setmetatable({ r = r, g = g, b = b, a = a }, Color) end
local function isColor(v) return type(v) == "table" and getmetatable(v) == Color end
Color.isColor = isColor

local function check(value, name, default)
    if value == nil then return default end
    __assertTrace(type(value) == "number", name .. " is not a number")
    return value
end

local constants = {
    red = function() return new(255, 0, 0, 255) end,
    green = function() return new(0, 255, 0, 255) end,
    blue = function() return new(0, 0, 255, 255) end,
    white = function() return new(255, 255, 255, 255) end,
    black = function() return new(0, 0, 0, 255) end,
    yellow = function() return new(255, 255, 0, 255) end,
    cyan = function() return new(0, 255, 255, 255) end,
    magenta = function() return new(255, 0, 255, 255) end,
    gray = function() return new(128, 128, 128, 255) end,
    clear = function() return new(0, 0, 0, 0) end,
}
-- Constants are made fresh on every access, so changing one never changes the next.
Class.__setmetatable(Color, {
    __index = function(_, key)
        local c = constants[key]
        if c then return c() end
        return nil
    end,
    __call = function(_, ...) return Color.new(...) end,
})

---@param r? number
---@param g? number
---@param b? number
---@param a? number
---@return Color
function Color.new(r, g, b, a)
    if rawequal(r, Color) then r, g, b, a = g, b, a, nil end
    return new(check(r, "r", 0), check(g, "g", 0), check(b, "b", 0), check(a, "a", 1))
end

---@param r number|Color
---@param g? number
---@param b? number
---@param a? number
---@return Color
function Color:set(r, g, b, a)
    if type(r) == "table" then r, g, b, a = r.r, r.g, r.b, r.a end
    self.r, self.g, self.b = check(r, "r", 0), check(g, "g", 0), check(b, "b", 0)
    self.a = check(a, "a", self.a or 1)
    return self
end
---@return number r, number g, number b, number a
function Color:get() return self.r, self.g, self.b, self.a end
---@return {r: number, g: number, b: number, a: number}
function Color:toData() return { r = self.r, g = self.g, b = self.b, a = self.a } end
---@param d {r: number, g: number, b: number, a: number}
---@return Color
function Color.fromData(d)
    if rawequal(d, Color) then d = nil end
    d = d or {}
    return new(d.r or 0, d.g or 0, d.b or 0, d.a or 1)
end
---@param other Color
---@return boolean
function Color:equals(other)
    return isColor(other) and self.r == other.r and self.g == other.g and self.b == other.b and self.a == other.a
end
-- With a colour: copies it into this one. Without: a new colour equal to this one.
---@param other? Color
---@return Color
function Color:copy(other)
    if other == nil then return new(self.r, self.g, self.b, self.a) end
    self.r, self.g, self.b, self.a = other.r, other.g, other.b, other.a
    return self
end
Color.clone = function(self) return new(self.r, self.g, self.b, self.a) end

local function args(a, ...)
    if rawequal(a, Color) then return ... end
    return a, ...
end

-- t is clamped to 0..1.
---@param a Color
---@param b Color
---@param t number
---@return Color
function Color.lerp(...)
    local a, b, t = args(...)
    t = max(0, min(1, t))
    return new(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
end

---@return number
function Color:toGreyScale() return 0.299 * self.r + 0.587 * self.g + 0.114 * self.b end

-- h in degrees (0 to 360), s and v from 0 to 1.
---@return number h, number s, number v
function Color:toHsv()
    local r, g, b = self.r / 255, self.g / 255, self.b / 255
    local hi, lo = max(r, g, b), min(r, g, b)
    local d = hi - lo
    local h = 0
    if d > 0 then
        if hi == r then
            h = ((g - b) / d) % 6
        elseif hi == g then
            h = (b - r) / d + 2
        else
            h = (r - g) / d + 4
        end
        h = h * 60
    end
    local s = hi > 0 and d / hi or 0
    return h, s, hi
end

-- Components are rounded to integers; alpha stays.
---@param h number degrees
---@param s number
---@param v number
---@return Color
function Color:setFromHsv(h, s, v)
    h = (h % 360) / 60
    local c = v * s
    local x = c * (1 - abs(h % 2 - 1))
    local m = v - c
    local r, g, b
    if h < 1 then r, g, b = c, x, 0
    elseif h < 2 then r, g, b = x, c, 0
    elseif h < 3 then r, g, b = 0, c, x
    elseif h < 4 then r, g, b = 0, x, c
    elseif h < 5 then r, g, b = x, 0, c
    else r, g, b = c, 0, x end
    self.r = floor((r + m) * 255 + 0.5)
    self.g = floor((g + m) * 255 + 0.5)
    self.b = floor((b + m) * 255 + 0.5)
    return self
end

---@param degrees number
---@return Color
function Color:shiftHue(degrees)
    local h, s, v = self:toHsv()
    return self:setFromHsv((h + degrees) % 360, s, v)
end

---@return Color
function Color:clamp()
    self.r, self.g, self.b = max(0, min(255, self.r)), max(0, min(255, self.g)), max(0, min(255, self.b))
    self.a = max(0, min(1, self.a))
    return self
end

local function byte(v) return max(0, min(255, floor(v + 0.5))) end

---@return string
function Color:toHex() return string.format("#%02X%02X%02X", byte(self.r), byte(self.g), byte(self.b)) end

-- "#RRGGBB" or "RRGGBB"; alpha 1.
---@param text string
---@return Color
function Color.fromHex(...)
    local text = args(...)
    __assertTrace(type(text) == "string", "Hex string must be 6 characters (RRGGBB)")
    if text:sub(1, 1) == "#" then text = text:sub(2) end
    __assertTrace(#text == 6 and text:match("^%x+$") ~= nil, "Hex string must be 6 characters (RRGGBB)")
    return new(tonumber(text:sub(1, 2), 16), tonumber(text:sub(3, 4), 16), tonumber(text:sub(5, 6), 16), 1)
end

---@return Color
function Color:premultiplyAlpha()
    self.r, self.g, self.b, self.a = self.r * self.a, self.g * self.a, self.b * self.a, 1
    return self
end

---@return Color
function Color:invert()
    self.r, self.g, self.b = 255 - self.r, 255 - self.g, 255 - self.b
    return self
end

local function operands(a, b, name)
    __assertTrace(isColor(a) or type(a) == "number", "Cannot " .. name .. " " .. type(a) .. " and a Color")
    __assertTrace(isColor(b) or type(b) == "number", "Cannot " .. name .. " a Color and " .. type(b))
    local function parts(v)
        if type(v) == "number" then return v, v, v, v end
        return v.r, v.g, v.b, v.a
    end
    local ar, ag, ab, aa = parts(a)
    local br, bg, bb, ba = parts(b)
    return ar, ag, ab, aa, br, bg, bb, ba
end

Color.__add = function(a, b)
    local ar, ag, ab, aa, br, bg, bb, ba = operands(a, b, "add")
    return new(ar + br, ag + bg, ab + bb, aa + ba)
end
Color.__sub = function(a, b)
    local ar, ag, ab, aa, br, bg, bb, ba = operands(a, b, "subtract")
    return new(ar - br, ag - bg, ab - bb, aa - ba)
end
Color.__mul = function(a, b)
    local ar, ag, ab, aa, br, bg, bb, ba = operands(a, b, "multiply")
    return new(ar * br, ag * bg, ab * bb, aa * ba)
end
Color.__div = function(a, b)
    local ar, ag, ab, aa, br, bg, bb, ba = operands(a, b, "divide")
    return new(ar / br, ag / bg, ab / bb, aa / ba)
end
Color.__eq = function(a, b) return a.r == b.r and a.g == b.g and a.b == b.b and a.a == b.a end
Color.__tostring = function(c) return string.format("RGBA(%f,%f,%f,%f)", c.r, c.g, c.b, c.a) end

return Color
