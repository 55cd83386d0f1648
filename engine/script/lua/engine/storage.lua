-- Persistent key-value storage of the game, kept across runs: Storage.get(key) and Storage.keys() answer promises;
-- Storage.set(key, value), Storage.remove(key) and Storage.clear() are queued in order, so a get after a set sees
-- the set. Keys are strings ("/" is stored as "_"); values are nil, booleans, numbers, strings and tables of them.
-- A value that would not come back as it was (a function, userdata, a thread, a table that contains itself)
-- fails the call.
local _internal = require("engine/_internal")
local type, pairs, tostring = type, pairs, tostring

---@class Storage
local Storage = {}

local function args(a, ...)
    if rawequal(a, Storage) then return ... end
    return a, ...
end

local function checkKey(fn, key)
    __assertTrace(type(key) == "string", "Storage." .. fn .. ": key must be a string (got " .. type(key) .. ")")
end

-- The reason a value cannot be stored, or nil.
local function unstorable(value, path, onPath)
    local kind = type(value)
    if kind == "nil" or kind == "boolean" or kind == "number" or kind == "string" then return nil end
    if kind ~= "table" then return path .. " is a " .. kind end
    if onPath[value] then return path .. " contains itself" end
    onPath[value] = true
    for k, v in pairs(value) do
        local kk = type(k)
        if kk ~= "string" and kk ~= "number" then
            onPath[value] = nil
            return path .. " has a key that is a " .. kk
        end
        local reason = unstorable(v, path .. "[" .. (kk == "string" and string.format("%q", k) or tostring(k)) .. "]",
            onPath)
        if reason then
            onPath[value] = nil
            return reason
        end
    end
    onPath[value] = nil
    return nil
end

---@param key string
---@return Promise # fulfilled with the stored value, or nil when the key is absent
function Storage.get(...)
    local key = args(...)
    checkKey("get", key)
    return _internal.sendMessageAsync("storage.get", { key = key })
end

---@param key string
---@param value nil|boolean|number|string|table
function Storage.set(...)
    local key, value = args(...)
    checkKey("set", key)
    local reason = unstorable(value, "the value", {})
    __assertTrace(reason == nil, "Storage.set: cannot store the value of \"" .. key .. "\": " .. tostring(reason))
    _internal.sendMessage("storage.set", { key = key, value = value })
end

---@param key string
function Storage.remove(...)
    local key = args(...)
    checkKey("remove", key)
    _internal.sendMessage("storage.remove", { key = key })
end

function Storage.clear() _internal.sendMessage("storage.clear", {}) end

---@return Promise # fulfilled with the list of stored keys
function Storage.keys() return _internal.sendMessageAsync("storage.keys", {}) end

return Storage
