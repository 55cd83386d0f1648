-- Colours, sets, lists and their iterators. check(cond, message) raises on failure.
local Color = require("engine/data/color")
local Set = require("engine/data/set")
local List = require("engine/data/list")
local data = require("engine/data")
check(data.Color == Color and data.Set == Set and data.List == List, "engine/data gathers the classes")

local function near(a, b, eps) return math.abs(a - b) < (eps or 1e-9) end
local function fails(fn, text)
    local ok, err = pcall(fn)
    return not ok and tostring(err):find(text, 1, true) ~= nil
end

-- Colour markers, defaults, string form.
local c = Color.new(255, 128, 0)
check(c._type == "Color" and c._isColor == true, "markers")
check(c.a == 1, "alpha defaults to 1")
check(tostring(c) == "RGBA(255.000000,128.000000,0.000000,1.000000)", "string form: " .. tostring(c))
check(fails(function() Color.new("x", 0, 0) end, "r is not a number"), "r is checked")
check(fails(function() Color.new(0, 0, 0, {}) end, "a is not a number"), "a is checked")
check(Color:new(1, 2, 3) == Color.new(1, 2, 3), "colon call")

-- Hex both ways.
local h = Color.fromHex("#ff8000")
check(h.r == 255 and h.g == 128 and h.b == 0 and h.a == 1, "fromHex")
check(h:toHex() == "#FF8000", "toHex upper case")
check(Color.fromHex("00ff7F") == Color.new(0, 255, 127, 1), "without #")
check(fails(function() Color.fromHex("#fff") end, "Hex string must be 6 characters (RRGGBB)"), "short hex")
check(fails(function() Color.fromHex("#gg0000") end, "Hex string must be 6 characters (RRGGBB)"), "not hex")

-- HSV, grey, hue shift, lerp, operators.
local hh, s, v = Color.new(255, 0, 0):toHsv()
check(hh == 0 and s == 1 and v == 1, "red in hsv")
hh, s, v = Color.new(0, 128, 255):toHsv()
check(near(hh, 209.88235294117646, 1e-9) and s == 1 and v == 1, "azure in hsv: " .. hh)
local fromHsv = Color.new(0, 0, 0):setFromHsv(120, 1, 0.5)
check(fromHsv.r == 0 and fromHsv.g == 128 and fromHsv.b == 0, "setFromHsv rounds to integers")
local shifted = Color.new(255, 0, 0):shiftHue(240)
check(shifted.r == 0 and shifted.g == 0 and shifted.b == 255, "shiftHue")
check(near(Color.new(100, 150, 200):toGreyScale(), 0.299 * 100 + 0.587 * 150 + 0.114 * 200), "grey")
check(Color.lerp(Color.new(0, 0, 0, 0), Color.new(100, 200, 50, 1), 2) == Color.new(100, 200, 50, 1), "lerp clamps t")
check(Color.lerp(Color.new(0, 0, 0, 0), Color.new(100, 200, 50, 1), 0.5) == Color.new(50, 100, 25, 0.5), "lerp")
check(Color.new(1, 2, 3, 0.5) + Color.new(1, 1, 1, 0.25) == Color.new(2, 3, 4, 0.75), "+")
check(Color.new(4, 6, 8, 1) * 0.5 == Color.new(2, 3, 4, 0.5), "* number")
check(Color.new(4, 6, 8, 1) * Color.new(2, 2, 2, 1) == Color.new(8, 12, 16, 1), "* colour")
check(Color.new(4, 6, 8, 1) / 2 == Color.new(2, 3, 4, 0.5), "/")
check(Color.new(4, 6, 8, 1) - Color.new(1, 1, 1, 1) == Color.new(3, 5, 7, 0), "-")
check(Color.new(10, 20, 30, 0.5):premultiplyAlpha() == Color.new(5, 10, 15, 1), "premultiplyAlpha")
check(Color.new(10, 20, 30, 0.5):invert() == Color.new(245, 235, 225, 0.5), "invert keeps alpha")
check(Color.new(300, -5, 20, 2):clamp() == Color.new(255, 0, 20, 1), "clamp")
local red = Color.red
check(red == Color.new(255, 0, 0, 255), "red constant has alpha 255")
red.g = 99
check(Color.red.g == 0, "constants are fresh")
check(Color.clear == Color.new(0, 0, 0, 0) and Color.gray == Color.new(128, 128, 128, 255), "clear and gray")
local d = Color.new(1, 2, 3, 0.5):toData()
check(d.r == 1 and d.g == 2 and d.b == 3 and d.a == 0.5 and getmetatable(d) == nil, "toData is plain")

-- Sets: order, no duplicates, deferred removal while visiting.
local set = Set.new({ "a", "b", "a", "c" })
check(set:size() == 3 and set:contains("b") and not set:contains("z"), "membership")
local seen = {}
set:forEach(function(value)
    seen[#seen + 1] = value
    set:remove(value)
    check(set:contains(value), "a removal waits while visiting")
end)
check(table.concat(seen) == "abc" and set:size() == 0, "visited in order, removed afterwards")
set = Set.new({ 1, 2, 3, 4 })
seen = {}
set:forEach(function(value)
    seen[#seen + 1] = value
    return value == 2
end)
check(#seen == 2, "forEach stops when the function returns true")
check(table.concat(set:union(Set.new({ 5, 1 })):toList(), ",") == "1,2,3,4,5", "union")
check(table.concat(set:intersection(Set.new({ 4, 2, 9 })):toList(), ",") == "2,4", "intersection")
set:removeIf(function(value) return value % 2 == 0 end)
check(table.concat(set:toList(), ",") == "1,3", "removeIf")
check(not Set.new():contains("add"), "a method name is no member")

-- Lists and iterators.
local list = List.new()
check(list._type == "List" and list:empty() and list:popFront() == nil, "empty list")
list:pushBack(2):pushBack(3):pushFront(1)
check(list:size() == 3 and list:front() == 1 and list:back() == 3, "push")
local it = list:begin()
check(it._type == "ListIterator" and it:value() == 1, "begin")
check(it:next() and it:value() == 2, "next")
check(not it:next(5) and not it:valid(), "leaving the list")
local found = list:find(2)
list:insert(found, 2.5)
list:insertBefore(found, 1.5)
local values = {}
for value in ilist(list) do values[#values + 1] = value end
check(table.concat(values, ",") == "1,1.5,2,2.5,3", "ilist: " .. table.concat(values, ","))
values = {}
for value, iter in rilist(list) do
    values[#values + 1] = value
    check(iter:value() == value, "rilist yields the iterator")
end
check(table.concat(values, ",") == "3,2.5,2,1.5,1", "rilist")
local after = list:erase(list:find(2))
check(after:value() == 2.5 and list:size() == 4, "erase returns the next node")
local other = List.new()
other:pushBack(7)
local foreign = other:begin()
check(list:erase(foreign) == foreign and other:size() == 1, "a foreign iterator comes back unchanged")
list:pushBack(1)
check(list:findLast(1):prev() and list:eraseAll(1) == 2 and list:size() == 3, "findLast and eraseAll")
local copy = list:clone()
list:clear()
check(copy:size() == 3 and copy:front() == 1.5 and list:size() == 0, "clone is independent")
check(copy:popBack() == 3 and copy:popFront() == 1.5 and copy:size() == 1, "pop")
return true
