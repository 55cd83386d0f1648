-- Returns a constructor: JsonDecoder() gives a decoder, a function from JSON text to a Lua value (objects and
-- arrays become tables, null becomes nil). Malformed text raises "Invalid JSON at position <n>: <reason>".
local byte, sub, char, find, tonumber, error, concat = string.byte, string.sub, string.char, string.find, tonumber,
    error, table.concat
local utf8char = utf8.char

return function()
    local text, pos

    local function fail(reason) error(string.format("Invalid JSON at position %d: %s", pos, reason), 0) end

    local function skip()
        local _, e = find(text, "^[ \t\r\n]*", pos)
        pos = e + 1
    end

    local value

    local function readString()
        pos = pos + 1 -- the opening quote
        local parts = {}
        while true do
            local s, e = find(text, '^[^"\\%c]+', pos)
            if s then
                parts[#parts + 1] = sub(text, s, e)
                pos = e + 1
            end
            local c = byte(text, pos)
            if c == nil then fail("unterminated string") end
            if c == 34 then -- "
                pos = pos + 1
                return concat(parts)
            elseif c == 92 then -- backslash
                local e2 = sub(text, pos + 1, pos + 1)
                local simple = ({ ['"'] = '"', ["\\"] = "\\", ["/"] = "/", b = "\b", f = "\f", n = "\n", r = "\r",
                    t = "\t" })[e2]
                if simple then
                    parts[#parts + 1] = simple
                    pos = pos + 2
                elseif e2 == "u" then
                    local hex = sub(text, pos + 2, pos + 5)
                    if not hex:match("^%x%x%x%x$") then fail("bad unicode escape") end
                    local code = tonumber(hex, 16)
                    pos = pos + 6
                    if code >= 0xD800 and code <= 0xDBFF and sub(text, pos, pos + 1) == "\\u" then
                        local low = tonumber(sub(text, pos + 2, pos + 5), 16)
                        if low and low >= 0xDC00 and low <= 0xDFFF then
                            code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00)
                            pos = pos + 6
                        end
                    end
                    parts[#parts + 1] = utf8char(code)
                else
                    fail("bad escape")
                end
            else
                fail("control character in string")
            end
        end
    end

    local function readNumber()
        local s, e = find(text, "^-?%d+%.?%d*[eE]?[-+]?%d*", pos)
        if not s then fail("unexpected character '" .. sub(text, pos, pos) .. "'") end
        local n = tonumber(sub(text, s, e))
        if not n then fail("bad number") end
        pos = e + 1
        return n
    end

    local function literal(word, result)
        if sub(text, pos, pos + #word - 1) ~= word then fail("unexpected character '" .. sub(text, pos, pos) .. "'") end
        pos = pos + #word
        return result
    end

    value = function(depth)
        if depth > 512 then fail("nesting too deep") end
        skip()
        local c = byte(text, pos)
        if c == nil then fail("unexpected end") end
        if c == 123 then -- {
            pos = pos + 1
            local out = {}
            skip()
            if byte(text, pos) == 125 then
                pos = pos + 1
                return out
            end
            while true do
                skip()
                if byte(text, pos) ~= 34 then fail("expected a string key") end
                local key = readString()
                skip()
                if byte(text, pos) ~= 58 then fail("expected ':'") end
                pos = pos + 1
                out[key] = value(depth + 1)
                skip()
                local d = byte(text, pos)
                pos = pos + 1
                if d == 125 then return out end
                if d ~= 44 then pos = pos - 1 fail("expected ',' or '}'") end
            end
        elseif c == 91 then -- [
            pos = pos + 1
            local out = {}
            skip()
            if byte(text, pos) == 93 then
                pos = pos + 1
                return out
            end
            local n = 0
            while true do
                n = n + 1
                out[n] = value(depth + 1)
                skip()
                local d = byte(text, pos)
                pos = pos + 1
                if d == 93 then return out end
                if d ~= 44 then pos = pos - 1 fail("expected ',' or ']'") end
            end
        elseif c == 34 then
            return readString()
        elseif c == 116 then
            return literal("true", true)
        elseif c == 102 then
            return literal("false", false)
        elseif c == 110 then
            return literal("null", nil)
        end
        return readNumber()
    end

    return function(input)
        if type(input) ~= "string" then error("Invalid JSON: expected a string, got " .. type(input), 0) end
        text, pos = input, 1
        local result = value(0)
        skip()
        if pos <= #text then fail("trailing characters") end
        text = nil
        return result
    end
end
