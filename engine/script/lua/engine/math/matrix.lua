-- Matrix: general real matrices stored as a list of rows (m[i][j], 1-based).
--   Matrix.new(rows, columns, value)   a rows × columns matrix filled with value (0); value "I" gives the identity
--   Matrix.new({{1, 2}, {3, 4}})       from a list of rows (copied); Matrix.new({1, 2, 3}) is a column vector
--   Matrix.new4x4(list), Matrix.new3x3(list)   filled row by row from 16 or 9 numbers; the identity without a list
-- Operators: + and - (same sizes, else "Matrix sizes have to match"), * (matrix product, or by a number), / (by a
-- number, or times the inverse of a square matrix), ^ (whole powers of a square matrix; negative ones invert),
-- unary -, == (same size and elements), tostring (rows on lines, elements separated by tabs).
local Class = require("engine/class")
local type, abs, tostring, concat = type, math.abs, tostring, table.concat

---@class Matrix
---@field _type string
---@field _isMatrix boolean
local Matrix = {}
Matrix._type = "Matrix"
Matrix._isMatrix = true
Matrix.__index = Matrix

local function isMatrix(m) return type(m) == "table" and getmetatable(m) == Matrix end
Matrix.isMatrix = isMatrix

local function make(rows) return Class.__setmetatable(rows, Matrix) end

local function sized(rows, columns, value)
    local m = {}
    for i = 1, rows do
        local row = {}
        for j = 1, columns do
            if value == "I" then row[j] = i == j and 1 or 0 else row[j] = value or 0 end
        end
        m[i] = row
    end
    return make(m)
end

local function args(a, ...)
    if rawequal(a, Matrix) then return ... end
    return a, ...
end

---@param rows integer|number[][]|number[]
---@param columns? integer
---@param value? number|"I"
---@return Matrix
function Matrix.new(...)
    local rows, columns, value = args(...)
    if type(rows) == "table" then
        local m = {}
        for i, row in ipairs(rows) do
            if type(row) == "table" then
                local copy = {}
                for j, v in ipairs(row) do copy[j] = v end
                m[i] = copy
            else
                m[i] = { row }
            end
        end
        return make(m)
    end
    __assertTrace(type(rows) == "number" and rows >= 1, "rows must be a positive number")
    columns = columns or rows
    __assertTrace(type(columns) == "number" and columns >= 1, "columns must be a positive number")
    return sized(rows, columns, value)
end

local function fromList(n, list)
    local m = sized(n, n, "I")
    if list == nil then return m end
    __assertTrace(type(list) == "table" and #list == n * n, "list must hold " .. (n * n) .. " numbers")
    for i = 1, n do
        for j = 1, n do m[i][j] = list[(i - 1) * n + j] end
    end
    return m
end

---@param list? number[] 16 numbers, row by row
---@return Matrix
function Matrix.new4x4(...) return fromList(4, (args(...))) end
---@param list? number[] 9 numbers, row by row
---@return Matrix
function Matrix.new3x3(...) return fromList(3, (args(...))) end

---@return integer
function Matrix:rows() return #self end
---@return integer
function Matrix:columns() return #(self[1] or {}) end
---@return integer, integer
function Matrix:size() return #self, #(self[1] or {}) end
function Matrix:getelement(i, j) return self[i] and self[i][j] end
function Matrix:setelement(i, j, value)
    if self[i] and self[i][j] ~= nil then
        self[i][j] = value
        return true
    end
    return false
end

---@return Matrix
function Matrix:copy()
    local m = {}
    for i, row in ipairs(self) do
        local copy = {}
        for j, v in ipairs(row) do copy[j] = v end
        m[i] = copy
    end
    return make(m)
end

local function sameSize(a, b)
    __assertTrace(isMatrix(a) and isMatrix(b), "both operands have to be matrices")
    __assertTrace(#a == #b and #a[1] == #b[1], "Matrix sizes have to match")
end

function Matrix.add(a, b)
    sameSize(a, b)
    local m = {}
    for i = 1, #a do
        m[i] = {}
        for j = 1, #a[1] do m[i][j] = a[i][j] + b[i][j] end
    end
    return make(m)
end

function Matrix.sub(a, b)
    sameSize(a, b)
    local m = {}
    for i = 1, #a do
        m[i] = {}
        for j = 1, #a[1] do m[i][j] = a[i][j] - b[i][j] end
    end
    return make(m)
end

function Matrix.mulnum(a, n)
    local m = {}
    for i = 1, #a do
        m[i] = {}
        for j = 1, #a[1] do m[i][j] = a[i][j] * n end
    end
    return make(m)
end

function Matrix.divnum(a, n) return Matrix.mulnum(a, 1 / n) end

function Matrix.mul(a, b)
    if type(a) == "number" then return Matrix.mulnum(b, a) end
    if type(b) == "number" then return Matrix.mulnum(a, b) end
    __assertTrace(isMatrix(a) and isMatrix(b), "both operands have to be matrices")
    __assertTrace(#a[1] == #b, "the columns of the first matrix have to match the rows of the second")
    local m = {}
    for i = 1, #a do
        local row = {}
        for j = 1, #b[1] do
            local sum = 0
            for k = 1, #b do sum = sum + a[i][k] * b[k][j] end
            row[j] = sum
        end
        m[i] = row
    end
    return make(m)
end

---@return Matrix
function Matrix:transpose()
    local m = {}
    for j = 1, #self[1] do
        m[j] = {}
        for i = 1, #self do m[j][i] = self[i][j] end
    end
    return make(m)
end

-- Gaussian elimination with partial pivoting on a copy; answers the determinant and, when asked, the inverse.
local function eliminate(a, wantInverse)
    local n = #a
    __assertTrace(n == #a[1], "the matrix has to be square")
    local m = a:copy()
    local inv = wantInverse and sized(n, n, "I") or nil
    local det = 1
    for col = 1, n do
        local pivot, best = col, abs(m[col][col])
        for r = col + 1, n do
            if abs(m[r][col]) > best then pivot, best = r, abs(m[r][col]) end
        end
        if best == 0 then return 0, nil end
        if pivot ~= col then
            m[pivot], m[col] = m[col], m[pivot]
            if inv then inv[pivot], inv[col] = inv[col], inv[pivot] end
            det = -det
        end
        local p = m[col][col]
        det = det * p
        for j = 1, n do
            m[col][j] = m[col][j] / p
            if inv then inv[col][j] = inv[col][j] / p end
        end
        for r = 1, n do
            if r ~= col and m[r][col] ~= 0 then
                local f = m[r][col]
                for j = 1, n do
                    m[r][j] = m[r][j] - f * m[col][j]
                    if inv then inv[r][j] = inv[r][j] - f * inv[col][j] end
                end
            end
        end
    end
    return det, inv
end

---@return number
function Matrix:det()
    local d = eliminate(self, false)
    return d
end

-- The inverse, or nil and a message for a singular matrix.
---@return Matrix|nil
function Matrix:invert()
    local d, inv = eliminate(self, true)
    if d == 0 then return nil, "the matrix is singular" end
    return inv
end

function Matrix.div(a, b)
    if type(b) == "number" then return Matrix.divnum(a, b) end
    local inv, message = Matrix.invert(b)
    __assertTrace(inv ~= nil, message)
    return Matrix.mul(a, inv)
end

function Matrix.pow(a, n)
    __assertTrace(type(n) == "number" and n == math.floor(n), "the exponent has to be a whole number")
    __assertTrace(#a == #a[1], "the matrix has to be square")
    local base = a
    if n < 0 then
        local message
        base, message = Matrix.invert(a)
        __assertTrace(base ~= nil, message)
        n = -n
    end
    local result = sized(#a, #a, "I")
    while n > 0 do
        if n % 2 == 1 then result = Matrix.mul(result, base) end
        base = Matrix.mul(base, base)
        n = n // 2
    end
    return result
end

local function vectorTimes(self, v, n)
    __assertTrace(#self >= n and #self[1] >= n, "the matrix has to be at least " .. n .. "x" .. n)
    local c = { v.x or 0, v.y or 0, v.z or 0, v.w or 0 }
    local out = {}
    for i = 1, n do
        local sum = 0
        for k = 1, n do sum = sum + self[i][k] * c[k] end
        out[i] = sum
    end
    return out
end

-- The upper-left 3 × 3 part times the vector.
---@param v Vector3
---@return Vector3
function Matrix:mulVec3(v)
    __assertTrace(type(v) == "table" and v._isVector3 == true, "v has to be of type Vector3")
    local r = vectorTimes(self, v, 3)
    return require("engine/math/vector3").new(r[1], r[2], r[3])
end

---@param v Vector4
---@return Vector4
function Matrix:mulVec4(v)
    __assertTrace(type(v) == "table" and v._isVector4 == true, "v has to be of type Vector4")
    local r = vectorTimes(self, v, 4)
    return require("engine/math/vector4").new(r[1], r[2], r[3], r[4])
end

-- The elements row by row.
---@return number[]
function Matrix:toList()
    local out = {}
    for i = 1, #self do
        for j = 1, #self[i] do out[#out + 1] = self[i][j] end
    end
    return out
end

function Matrix:tostring()
    local lines = {}
    for i, row in ipairs(self) do
        local cells = {}
        for j, v in ipairs(row) do cells[j] = tostring(v) end
        lines[i] = concat(cells, "\t")
    end
    return concat(lines, "\n")
end

Matrix.__add = Matrix.add
Matrix.__sub = Matrix.sub
Matrix.__mul = Matrix.mul
Matrix.__div = Matrix.div
Matrix.__pow = Matrix.pow
Matrix.__unm = function(a) return Matrix.mulnum(a, -1) end
Matrix.__eq = function(a, b)
    if #a ~= #b or #a[1] ~= #b[1] then return false end
    for i = 1, #a do
        for j = 1, #a[1] do
            if a[i][j] ~= b[i][j] then return false end
        end
    end
    return true
end
Matrix.__tostring = Matrix.tostring

Class.__setmetatable(Matrix, { __call = function(_, ...) return Matrix.new(...) end })

return Matrix
