-- General matrices and complex numbers. check(cond, message) raises on failure.
local Matrix = require("engine/math/matrix")
local Complex = require("engine/math/complex")
local Vector3 = require("engine/math/vector3")
local Vector4 = require("engine/math/vector4")

local function near(a, b, eps) return math.abs(a - b) < (eps or 1e-9) end
local function closeTo(m, n)
    if m:rows() ~= n:rows() or m:columns() ~= n:columns() then return false end
    for i = 1, m:rows() do
        for j = 1, m:columns() do
            if not near(m[i][j], n[i][j]) then return false end
        end
    end
    return true
end
local function fails(fn, text)
    local ok, err = pcall(fn)
    return not ok and tostring(err):find(text, 1, true) ~= nil
end

-- Construction, markers, filling row by row.
local a = Matrix.new({ { 1, 2 }, { 3, 4 } })
check(a._type == "Matrix" and a._isMatrix and a:rows() == 2 and a:columns() == 2, "markers and size")
check(Matrix.new(2, 3):columns() == 3 and Matrix.new(2, 3)[2][3] == 0, "sized and zero filled")
check(Matrix(3, 3, "I") == Matrix.new3x3(), "identity both ways")
local m4 = Matrix:new4x4({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 })
check(m4[1][4] == 4 and m4[2][1] == 5 and m4[4][4] == 16, "new4x4 fills row by row")
check(fails(function() Matrix.new4x4({ 1, 2, 3 }) end, "list must hold 16 numbers"), "short list")

-- Arithmetic against hand-computed results.
local b = Matrix.new({ { 5, 6 }, { 7, 8 } })
check(a * b == Matrix.new({ { 19, 22 }, { 43, 50 } }), "product")
check(a + b == Matrix.new({ { 6, 8 }, { 10, 12 } }) and b - a == Matrix.new({ { 4, 4 }, { 4, 4 } }), "sum, difference")
check(a * 2 == Matrix.new({ { 2, 4 }, { 6, 8 } }) and 2 * a == a * 2 and -a == a * -1, "scalar product")
check(a:transpose() == Matrix.new({ { 1, 3 }, { 2, 4 } }), "transpose")
check(near(a:det(), -2) and near(Matrix.new({ { 2, 0, 1 }, { 1, 3, 2 }, { 1, 1, 2 } }):det(), 6), "determinants")
local inv = a:invert()
check(near(inv[1][1], -2) and near(inv[1][2], 1) and near(inv[2][1], 1.5) and near(inv[2][2], -0.5), "inverse")
check(closeTo(a:invert() * a, Matrix.new({ { 1, 0 }, { 0, 1 } })), "inverse times matrix is the identity")
check(closeTo(a / a, Matrix(2, 2, "I")) and closeTo(a ^ -1, inv), "division and negative powers invert")
check(a ^ 3 == a * a * a and a ^ 0 == Matrix(2, 2, "I"), "powers")
local singular, why = Matrix.new({ { 1, 2 }, { 2, 4 } }):invert()
check(singular == nil and why == "the matrix is singular" and Matrix.new({ { 1, 2 }, { 2, 4 } }):det() == 0, "singular")
check(fails(function() return a + Matrix.new(3, 3) end, "Matrix sizes have to match"), "size mismatch")
check(fails(function() return a * Matrix.new(3, 3) end, "columns of the first matrix"), "product mismatch")

-- Vectors through the upper-left part.
local t = Matrix.new4x4({ 1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1 })
check(t:mulVec3(Vector3.new(1, 2, 3)) == Vector3.new(1, 2, 3), "mulVec3 ignores the translation column")
local v = t:mulVec4(Vector4.new(1, 2, 3, 1))
check(v.x == 11 and v.y == 22 and v.z == 33 and v.w == 1, "mulVec4 applies it")
check(fails(function() t:mulVec3({ x = 1, y = 2, z = 3 }) end, "v has to be of type Vector3"), "plain table refused")
check(tostring(a) == "1\t2\n3\t4", "string form")

-- Complex numbers.
local z = Complex.new(3, 4)
check(z._type == "Complex" and z._isComplex and z:abs() == 5, "markers, modulus")
check(z * Complex.new(1, -2) == Complex.new(11, -2), "product")
check(Complex.new(11, -2) / Complex.new(1, -2) == z, "quotient")
check(z + 1 == Complex.new(4, 4) and 1 - z == Complex.new(-2, -4) and -z == Complex.new(-3, -4), "with numbers")
check(z:conjugate() == Complex.new(3, -4) and Complex.new(-4, 0):sqrt() == Complex.new(0, 2), "conjugate, sqrt")
local e = Complex.new(0, math.pi):exp()
check(near(e.re, -1) and near(e.im, 0), "e^(i pi) = -1")
local i2 = Complex.new(0, 1) ^ 2
check(near(i2.re, -1) and near(i2.im, 0), "i squared")
for _, c in ipairs({ { "2+3i", 2, 3 }, { "-i", 0, -1 }, { "4", 4, 0 }, { "1.5e2-2.5i", 150, -2.5 }, { " i ", 0, 1 } }) do
    local parsed = Complex.to(c[1])
    check(parsed ~= nil and parsed.re == c[2] and parsed.im == c[3], "parse " .. c[1])
end
check(Complex.to("2+3") == nil and Complex.to("x") == nil and Complex:to({ 1, 2 }) == Complex.new(1, 2), "refusals")
check(tostring(Complex.new(2, 3)) == "2+3i" and tostring(Complex.new(0, -1)) == "-i" and tostring(Complex.new(1.5, -0.5)) ==
    "1.5-0.5i", "string forms")
check(fails(function() return z + "nope" end, "operand is not a complex number"), "bad operand")

return true
