-- Complex: complex numbers {re, im}.
--   Complex.new(re, im) (missing parts 0), Complex.to(value) (a number, a Complex, a {re, im} list or a text such
--   as "2+3i", "-i", "4"; nil when the text is no complex number)
-- Operators +, -, *, /, ^ (with numbers or complex numbers), unary -, ==; tostring gives "2+3i".
local Class = require("engine/class")
local type, sqrt, atan, exp, log, cos, sin, abs, tonumber = type, math.sqrt, math.atan, math.exp, math.log, math.cos,
    math.sin, math.abs, tonumber

---@class Complex
---@field _type string
---@field _isComplex boolean
---@field re number
---@field im number
local Complex = {}
Complex._type = "Complex"
Complex._isComplex = true
Complex.__index = Complex

local function make(re, im) return Class.__setmetatable({ re = re or 0, im = im or 0 }, Complex) end
local function isComplex(c) return type(c) == "table" and getmetatable(c) == Complex end
Complex.isComplex = isComplex

local function args(a, ...)
    if rawequal(a, Complex) then return ... end
    return a, ...
end

---@param re? number
---@param im? number
---@return Complex
function Complex.new(...)
    local re, im = args(...)
    __assertTrace(re == nil or type(re) == "number", "re must be a number")
    __assertTrace(im == nil or type(im) == "number", "im must be a number")
    return make(re, im)
end

local function parse(text)
    text = text:gsub("%s", "")
    if text == "" then return nil end
    local n = tonumber(text)
    if n then return make(n, 0) end
    if text:sub(-1) ~= "i" then return nil end
    local body = text:sub(1, -2)
    -- The split between the real and the imaginary part: the last sign that is not part of an exponent.
    local split
    for k = #body, 2, -1 do
        local c = body:sub(k, k)
        if (c == "+" or c == "-") and not body:sub(k - 1, k - 1):match("[eE]") then
            split = k
            break
        end
    end
    local re, imText = 0, body
    if split then
        re = tonumber(body:sub(1, split - 1))
        imText = body:sub(split)
        if re == nil then return nil end
    end
    local im
    if imText == "" or imText == "+" then im = 1
    elseif imText == "-" then im = -1
    else im = tonumber(imText) end
    if im == nil then return nil end
    return make(re, im)
end

---@param value number|string|Complex|number[]
---@return Complex|nil
function Complex.to(...)
    local value = args(...)
    if isComplex(value) then return value end
    if type(value) == "number" then return make(value, 0) end
    if type(value) == "string" then return parse(value) end
    if type(value) == "table" then return make(value[1] or value.re, value[2] or value.im) end
    return nil
end

local function lift(v)
    local c = Complex.to(v)
    __assertTrace(c ~= nil, "operand is not a complex number")
    return c
end

function Complex.add(a, b) a, b = lift(a), lift(b) return make(a.re + b.re, a.im + b.im) end
function Complex.sub(a, b) a, b = lift(a), lift(b) return make(a.re - b.re, a.im - b.im) end
function Complex.mul(a, b)
    a, b = lift(a), lift(b)
    return make(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re)
end
function Complex.div(a, b)
    a, b = lift(a), lift(b)
    local d = b.re * b.re + b.im * b.im
    return make((a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d)
end
---@return number
function Complex:abs() return sqrt(self.re * self.re + self.im * self.im) end
-- The angle in radians, -pi to pi.
---@return number
function Complex:arg() return atan(self.im, self.re) end
---@return Complex
function Complex:conjugate() return make(self.re, -self.im) end
-- The principal square root.
---@return Complex
function Complex:sqrt()
    local r = self:abs()
    local re = sqrt((r + self.re) / 2)
    local im = sqrt((r - self.re) / 2)
    if self.im < 0 then im = -im end
    return make(re, im)
end
---@return Complex
function Complex:exp()
    local e = exp(self.re)
    return make(e * cos(self.im), e * sin(self.im))
end
-- The principal natural logarithm.
---@return Complex
function Complex:ln() return make(log(self:abs()), self:arg()) end
function Complex.pow(a, b)
    a, b = lift(a), lift(b)
    if a.re == 0 and a.im == 0 then
        if b.re == 0 and b.im == 0 then return make(1, 0) end
        return make(0, 0)
    end
    return Complex.exp(Complex.mul(b, a:ln()))
end
---@return Complex
function Complex:copy() return make(self.re, self.im) end

local function number(v)
    if v == math.floor(v) and abs(v) < 2 ^ 53 then return string.format("%d", v) end
    return string.format("%.14g", v)
end
function Complex:tostring()
    if self.im == 0 then return number(self.re) end
    local im = abs(self.im) == 1 and "" or number(abs(self.im))
    if self.re == 0 then return (self.im < 0 and "-" or "") .. im .. "i" end
    return number(self.re) .. (self.im < 0 and "-" or "+") .. im .. "i"
end

Complex.__add = Complex.add
Complex.__sub = Complex.sub
Complex.__mul = Complex.mul
Complex.__div = Complex.div
Complex.__pow = Complex.pow
Complex.__unm = function(a) return make(-a.re, -a.im) end
Complex.__eq = function(a, b) return a.re == b.re and a.im == b.im end
Complex.__tostring = Complex.tostring

Class.__setmetatable(Complex, { __call = function(_, ...) return Complex.new(...) end })

return Complex
