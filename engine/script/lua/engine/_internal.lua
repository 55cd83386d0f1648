-- Bridge primitives. sendMessage(target, payload, buffers) is a direct call into the engine's bridge library
-- "<library>.<function>"; it answers the engine's value, and `true` as a second value when that value is the handle
-- of an asynchronous result (wrap it with Promise:new(handle), or use sendMessageAsync).
local native = require("engine/_native")

local _internal = {}

_internal.sendMessage = native.engineCall
_internal.AWAIT = native.AWAIT

function _internal.sendMessageAsync(target, payload, buffers)
    local Promise = require("engine/promise")
    local value, isAsync = native.engineCall(target, payload, buffers)
    if isAsync then return Promise:new(value) end
    return Promise.resolve(value)
end

-- Queued engine call for finalisers: delivered at the next safe point, never inside the collector.
_internal.queueRelease = native.queueRelease

local function isBuffer(b) return type(b) == "table" and b._isBuffer == true end

function _internal.createBuffer(size, kind)
    kind = kind or 0
    return { _isBuffer = true, type = kind, ptr = native.createBuffer(size, kind), len = 0, size = size }
end

function _internal.freeBuffer(buffer)
    __assertTrace(isBuffer(buffer), "passed argument is not an object of type buffer")
    native.freeBuffer(buffer.ptr)
    buffer.ptr = nil
end

function _internal.writeByte(buffer, value)
    native.pokeByte(buffer.ptr, buffer.len, value)
    buffer.len = buffer.len + 1
end

function _internal.writeFloat(buffer, value)
    native.pokeFloat(buffer.ptr, buffer.len, value)
    buffer.len = buffer.len + 1
end

function _internal.writeVec3(buffer, v)
    _internal.writeFloat(buffer, v.x)
    _internal.writeFloat(buffer, v.y)
    _internal.writeFloat(buffer, v.z)
end

function _internal.createVec3ArrayBuffer(list)
    local buffer = _internal.createBuffer(#list * 12, 1)
    for i = 1, #list do _internal.writeVec3(buffer, list[i]) end
    return buffer
end

function _internal.createFloatArrayBuffer(list)
    local n = 0
    for k in pairs(list) do
        if math.type(k) == "integer" and k > n then n = k end
    end
    local buffer = _internal.createBuffer(n * 4, 1)
    for i = 1, n do _internal.writeFloat(buffer, tonumber(list[i]) or 0) end
    return buffer
end

function _internal.peekString(buffer, offset, len) return native.peekString(buffer.ptr, offset, len) end

function _internal.fetchAndUnpack(buffer, len)
    if buffer == nil then return nil end
    return require("engine/msgpack").unpack(native.peekString(buffer.ptr, 0, len or buffer.len))
end

function _internal.randomHex8() return string.format("%08X", math.random(0, 0xFFFFFFFF)) end

_internal.setOwner = native.setOwner
_internal.owner = native.owner

return _internal
