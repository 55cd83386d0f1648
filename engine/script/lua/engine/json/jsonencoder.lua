-- Returns a constructor: JsonEncoder() gives an encoder, a function from a Lua value to JSON text.
-- A table is an array when it has a length or a value at index 1 (it then runs to the first nil), otherwise an
-- object whose keys must be strings. Errors: "non-string key", "loop detected" (a table met twice on the current
-- path) and "invalid type value" (functions, userdata, threads).
local format, byte, concat, type, pairs, tostring = string.format, string.byte, table.concat, type, pairs, tostring
local floor, huge, mtype = math.floor, math.huge, math.type

local escapes = {
    ['"'] = '\\"', ["\\"] = "\\\\", ["\b"] = "\\b", ["\f"] = "\\f", ["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t",
}

local function escapeString(s)
    return '"' .. s:gsub('[%c"\\]', function(c) return escapes[c] or format("\\u%04x", byte(c)) end) .. '"'
end

local function encodeNumber(n)
    if n ~= n or n == huge or n == -huge then return "null" end
    if mtype(n) == "integer" then return format("%d", n) end
    if n == floor(n) and n > -2 ^ 53 and n < 2 ^ 53 then return format("%d", n) end
    -- The shortest form that reads back to the same number.
    local text = format("%.14g", n)
    if tonumber(text) ~= n then text = format("%.17g", n) end
    return text
end

local function isArray(t) return #t > 0 or t[1] ~= nil end

return function()
    local encode
    encode = function(value, stack, out)
        local kind = type(value)
        if kind == "nil" then
            out[#out + 1] = "null"
        elseif kind == "boolean" then
            out[#out + 1] = value and "true" or "false"
        elseif kind == "number" then
            out[#out + 1] = encodeNumber(value)
        elseif kind == "string" then
            out[#out + 1] = escapeString(value)
        elseif kind == "table" then
            if stack[value] then error("loop detected", 0) end
            stack[value] = true
            if isArray(value) then
                out[#out + 1] = "["
                local i = 1
                while value[i] ~= nil do
                    if i > 1 then out[#out + 1] = "," end
                    encode(value[i], stack, out)
                    i = i + 1
                end
                out[#out + 1] = "]"
            else
                out[#out + 1] = "{"
                local first = true
                for k, v in pairs(value) do
                    if type(k) ~= "string" then error("non-string key", 0) end
                    if not first then out[#out + 1] = "," end
                    first = false
                    out[#out + 1] = escapeString(k)
                    out[#out + 1] = ":"
                    encode(v, stack, out)
                end
                out[#out + 1] = "}"
            end
            stack[value] = nil
        else
            error("invalid type value", 0)
        end
    end
    return function(value)
        local out = {}
        encode(value, {}, out)
        return concat(out)
    end
end
