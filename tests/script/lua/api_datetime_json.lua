-- Dates and JSON. check(cond, message) raises on failure.
local DateTime = require("engine/datetime")
local json = require("engine/json")
local JsonEncoder = require("engine/json/jsonencoder")
local JsonDecoder = require("engine/json/jsondecoder")

local function fails(fn, text)
    local ok, err = pcall(fn)
    return not ok and tostring(err):find(text, 1, true) ~= nil
end

-- Formatting and calendar rules.
local d = DateTime.new(2024, 2, 29, 23, 59, 59)
check(d:toString() == "2024-02-29 23:59:59", "toString")
check(tostring(DateTime.new(7, 1, 2, 3, 4, 5)) == "0007-01-02 03:04:05", "zero padding")
check(d:isLeapYear() and d:getDaysInMonth() == 29, "2024 is a leap year")
for year, leap in pairs({ [1900] = false, [2000] = true, [2023] = false, [2100] = false, [2400] = true }) do
    check(DateTime.new(year, 1, 1, 0, 0, 0):isLeapYear() == leap, "leap year " .. year)
end
check(d:addSeconds(1):toString() == "2024-03-01 00:00:00", "seconds normalise")
check(DateTime.new(2023, 12, 31, 23, 0, 0):addHours(2):toString() == "2024-01-01 01:00:00", "hours")
check(DateTime.new(2023, 3, 1, 12, 0, 0):addDays(-1):toString() == "2023-02-28 12:00:00", "negative days")
check(DateTime.new(2023, 1, 31, 8, 0, 0):addMonths(1):toString() == "2023-02-28 08:00:00", "day clamped")
check(DateTime.new(2024, 1, 31, 8, 0, 0):addMonths(1):toString() == "2024-02-29 08:00:00", "clamped to 29")
check(DateTime.new(2023, 11, 15, 0, 0, 0):addMonths(3):toString() == "2024-02-15 00:00:00", "year carried")
check(DateTime.new(2023, 2, 15, 0, 0, 0):addMonths(-3):toString() == "2022-11-15 00:00:00", "backwards")
check(DateTime.new(2024, 2, 29, 0, 0, 0):addYears(1):toString() == "2025-02-28 00:00:00", "addYears")
local a, b = DateTime.new(2020, 5, 5, 5, 5, 5), DateTime.new(2020, 5, 5, 5, 5, 6)
check(a:compare(b) == -1 and b:compare(a) == 1 and a:compare(a) == 0, "compare")
check(a:equals(DateTime.new(2020, 5, 5, 5, 5, 5)) and not a:equals(b), "equals")
check(DateTime.fromTimestamp(a:toTimestamp()):toString() == a:toString(), "timestamp round trip")
local now = DateTime.now()
check(now.year >= 2024 and DateTime.new(2001).year == 2001 and DateTime.new(2001).month == now.month,
    "missing parts come from now")

-- JSON round trips.
local value = { name = "Ada \"Lovelace\"\n", level = 3, ratio = 0.1, big = 2 ^ 53, neg = -7, ok = true,
    off = false, list = { 1, "two", { three = 3 } }, nested = { deeper = { "x" } }, unicode = "naïve ✓" }
local back = json.decode(json.encode(value))
check(back.name == value.name and back.level == 3 and back.ratio == 0.1 and back.big == 2 ^ 53, "scalars")
check(back.neg == -7 and back.ok == true and back.off == false and back.unicode == value.unicode, "more scalars")
check(back.list[1] == 1 and back.list[2] == "two" and back.list[3].three == 3, "arrays")
check(back.nested.deeper[1] == "x", "nesting")
check(json.encode({ 1, 2, nil, 4 }) == "[1,2]", "arrays run to the first nil")
check(json.encode({}) == "{}", "an empty table is an object")
check(json.encode("a/b\t\1") == '"a/b\\t\\u0001"', "escapes")
check(json.decode(json.encode(1 / 3)) == 1 / 3, "fractions read back exactly: " .. json.encode(1 / 3))
check(json.decode(json.encode(0.1 + 0.2)) == 0.1 + 0.2, "shortest exact form")
check(fails(function() json.encode({ [true] = 1 }) end, "non-string key"), "non-string key")
local loop = {}
loop.self = loop
check(fails(function() json.encode(loop) end, "loop detected"), "loop detected")
local shared = { 1 }
check(json.encode({ a = shared, b = { shared } }):find("[1]", 1, true), "a table met twice off the path is fine")
check(fails(function() json.encode({ f = print }) end, "invalid type value"), "functions")
local decoded = json.decode(' { "a" : [ 1 , 2.5e2 , -0.5, true, null, "\\u00e9\\ud83d\\ude00" ] } ')
check(decoded.a[2] == 250 and decoded.a[3] == -0.5 and decoded.a[4] == true and decoded.a[5] == nil, "decode")
check(decoded.a[6] == "é😀", "unicode escapes and surrogate pairs")
for _, bad in ipairs({ "", "{", "[1,]", '{"a" 1}', "tru", '"open', "1 2" }) do
    check(fails(function() json.decode(bad) end, "Invalid JSON"), "malformed: " .. bad)
end
local encoder, decoder = JsonEncoder(), JsonDecoder()
check(decoder(encoder({ x = { 1, 2 } })).x[2] == 2, "constructors give working encoders and decoders")
return true
