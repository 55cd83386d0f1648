-- Helpers shared by the library and scripts; also the globals dump, printDump, inspect, toType, __assertTrace,
-- capitalizeFirstLetter and tableLength.
local tools = {}

local function dumpValue(value, indent, level, maxLevel, seen, out)
    if type(value) ~= "table" then
        out[#out + 1] = type(value) == "string" and string.format("%q", value) or tostring(value)
        return
    end
    if seen[value] then
        out[#out + 1] = "<loop>"
        return
    end
    if level >= maxLevel then
        out[#out + 1] = "{...}"
        return
    end
    seen[value] = true
    local keys = {}
    for k in pairs(value) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b)
        if type(a) == type(b) and (type(a) == "number" or type(a) == "string") then return a < b end
        return type(a) < type(b)
    end)
    out[#out + 1] = "{\n"
    for _, k in ipairs(keys) do
        out[#out + 1] = indent .. "  " .. (type(k) == "string" and k or "[" .. tostring(k) .. "]") .. " = "
        dumpValue(value[k], indent .. "  ", level + 1, maxLevel, seen, out)
        out[#out + 1] = ",\n"
    end
    out[#out + 1] = indent .. "}"
    seen[value] = nil
end

function tools.dump(obj, format, maxLevel)
    local out = {}
    dumpValue(obj, "", 0, maxLevel or 8, {}, out)
    return table.concat(out)
end

function tools.printDump(obj, format, maxLevel) print(tools.dump(obj, format, maxLevel)) end

function tools.inspect(obj) require("engine/_internal").sendMessage("console.log", { text = tools.dump(obj) }) end

function tools.isValueInTable(list, value)
    for _, v in pairs(list or {}) do
        if v == value then return true end
    end
    return false
end

function tools.validateArrayOfStrings(list)
    if type(list) ~= "table" then return false end
    for i, v in ipairs(list) do
        if type(v) ~= "string" then return false, "Element at index " .. i .. " is not a string (got " .. type(v) .. ")" end
    end
    return true
end

function tools.capitalizeFirstLetter(s) return (tostring(s):gsub("^%l", string.upper)) end

function tools.tableLength(t)
    local n = 0
    for _ in pairs(t or {}) do n = n + 1 end
    return n
end

-- Converts an engine field value by its datatype.
function tools.toType(value, datatype)
    if value == nil then return nil end
    if datatype == "Float" or datatype == "Integer" then return tonumber(value) end
    if datatype == "String" then return tostring(value) end
    if datatype == "Boolean" then return value and true or false end
    if type(value) ~= "table" then return value end
    if datatype == "Vector2d" then
        return require("engine/math/vector2").new(value.x or 0, value.y or 0)
    elseif datatype == "Vector3d" then
        return require("engine/math/vector3").new(value.x or 0, value.y or 0, value.z or 0)
    elseif datatype == "Vector4d" then
        return require("engine/math/vector4").new(value.x or 0, value.y or 0, value.z or 0, value.w or 0)
    elseif datatype == "Quaternion" then
        return require("engine/math/quaternion").new(value.x or 0, value.y or 0, value.z or 0, value.w or 0)
    elseif datatype == "Transform" then
        return require("engine/math/transform").fromData(value)
    elseif datatype == "Color" then
        local ok, Color = pcall(require, "engine/data/color")
        if ok and Color then return Color.new(value.r or 0, value.g or 0, value.b or 0, value.a or 1) end
        return value
    elseif datatype == "Item" then
        return require("engine/handle").createObject(value)
    end
    return value
end

-- The assertion of the library's argument checks: raises `message` with a traceback from the caller's level.
function __assertTrace(condition, message)
    if not condition then error(debug.traceback(tostring(message), 2), 2) end
    return condition
end

rawset(_G, "dump", tools.dump)
rawset(_G, "printDump", tools.printDump)
rawset(_G, "inspect", tools.inspect)
rawset(_G, "toType", tools.toType)
rawset(_G, "capitalizeFirstLetter", tools.capitalizeFirstLetter)
rawset(_G, "tableLength", tools.tableLength)
return tools
