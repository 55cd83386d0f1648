-- Coroutines that wait: a coroutine whose code awaits a promise passes that wait on to the engine (the outer
-- thread waits), and when the engine resumes the outer thread the coroutine continues. Ordinary yields and errors
-- return as usual. Defines Co(func, options).
local native = require("engine/_native")
local AWAIT = native.AWAIT
local rawresume, rawyield, rawstatus, rawcreate = coroutine.resume, coroutine.yield, coroutine.status, coroutine.create
local pack, unpack = table.pack, table.unpack

local function relay(co, res)
    while res[1] and res[2] == AWAIT and rawstatus(co) == "suspended" do
        rawyield(AWAIT)
        res = pack(rawresume(co))
    end
    return res
end

if not rawget(coroutine, "__patched") then
    coroutine.resume = function(co, ...)
        local res = relay(co, pack(rawresume(co, ...)))
        return unpack(res, 1, res.n)
    end
    coroutine.wrap = function(f)
        local co = rawcreate(f)
        return function(...)
            local res = relay(co, pack(rawresume(co, ...)))
            if not res[1] then error(res[2], 0) end
            return unpack(res, 2, res.n)
        end
    end
    rawset(coroutine, "__patched", true)
end

local CoWrapper = {}
CoWrapper.__index = CoWrapper

function CoWrapper:resume(...)
    local res = pack(coroutine.resume(self._co, self, ...))
    if not res[1] then
        if self._nothrow then
            print("[Coroutine Error]: " .. tostring(res[2]))
            return nil
        end
        error(res[2], 0)
    end
    return unpack(res, 2, res.n)
end
CoWrapper.__call = CoWrapper.resume
function CoWrapper:yield(...) return rawyield(...) end
function CoWrapper:status() return rawstatus(self._co) end
function CoWrapper:raw() return self._co end

function Co(func, options)
    options = options or {}
    local wrapper = require("engine/class").__setmetatable({ _nothrow = options.nothrow and true or false }, CoWrapper)
    wrapper._co = rawcreate(func)
    if options.start then return wrapper:resume() end
    return wrapper
end

return { Co = Co }
