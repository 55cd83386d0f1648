-- Promise: settled by a function (Promise.new(function(resolve, reject) ... end), which runs at once in a thread of
-- its own and may await; raising in it rejects the promise) or by the engine (Promise:new(handle) for an engine
-- call's asynchronous answer). Callbacks run from the promise queue, after the current call, each in a thread of
-- its own. await(promise) suspends the calling code until the promise settles.
local Class = require("engine/class")
local native = require("engine/_native")
local AWAIT = native.AWAIT
local rawyield = coroutine.yield

local Promise = {}
Promise.__index = Promise
Promise._type = "Promise"
Promise._isPromise = true

local handles = {}
local queue = {}
local stats = { managed = 0, fulfilled = 0, rejected = 0 }

local function isPromise(v) return type(v) == "table" and rawget(getmetatable(v) or {}, "_isPromise") == true end
Promise.isPromise = isPromise

local function enqueue(p)
    queue[#queue + 1] = p
    native.requestQueue()
end

local function settle(p, state, value)
    if p._state ~= "pending" then return end
    p._state = state
    p._value = value
    if state == "fulfilled" then stats.fulfilled = stats.fulfilled + 1 else stats.rejected = stats.rejected + 1 end
    if p._handle then handles[p._handle] = nil end
    enqueue(p)
    local waiters = p._waiters
    p._waiters = {}
    for i = 1, #waiters do native.wake(waiters[i]) end
end

local function resolvePromise(p, value)
    if p._state ~= "pending" then return end
    if value == p then
        settle(p, "rejected", "A promise cannot be resolved with itself")
    elseif isPromise(value) then
        value._handled = true
        value:next(function(v) resolvePromise(p, v) end, function(e) settle(p, "rejected", e) end)
    else
        settle(p, "fulfilled", value)
    end
end

local function make()
    stats.managed = stats.managed + 1
    return Class.__setmetatable({ _state = "pending", _callbacks = {}, _waiters = {} }, Promise)
end

-- Promise.new(executor) / Promise:new(executor) / Promise:new(engineHandle)
function Promise.new(a, b)
    if rawequal(a, Promise) then a = b end
    local p = make()
    if type(a) == "string" then
        p._handle = a
        handles[a] = p
    elseif type(a) == "function" then
        local function resolve(v) resolvePromise(p, v) end
        local function reject(e) settle(p, "rejected", e) end
        native.spawn(function()
            local ok, err = pcall(a, resolve, reject)
            if not ok then reject(err) end
        end)
    end
    return p
end

function Promise.resolve(value)
    local p = make()
    resolvePromise(p, value)
    return p
end

function Promise.reject(reason)
    local p = make()
    settle(p, "rejected", reason)
    return p
end

function Promise:_resolve(value) resolvePromise(self, value) end
function Promise:_reject(reason) settle(self, "rejected", reason) end

function Promise:next(onFulfilled, onRejected)
    local child = make()
    self._callbacks[#self._callbacks + 1] = { onFulfilled, onRejected, child }
    if onRejected then self._handled = true end
    if self._state ~= "pending" then enqueue(self) end
    return child
end
Promise.andThen = Promise.next

function Promise:catch(onRejected) return self:next(nil, onRejected) end

function Promise:isPending() return self._state == "pending" end
function Promise:getState() return self._state end

local function runCallback(cb, p)
    local f = p._state == "fulfilled" and cb[1] or cb[2]
    local child = cb[3]
    if type(f) ~= "function" then
        if p._state == "fulfilled" then resolvePromise(child, p._value) else settle(child, "rejected", p._value) end
        return
    end
    local value = p._value
    native.spawn(function()
        local ok, result = pcall(f, value)
        if ok then resolvePromise(child, result) else settle(child, "rejected", result) end
    end)
end

function Promise._processQueue()
    while #queue > 0 do
        local current = queue
        queue = {}
        for i = 1, #current do
            local p = current[i]
            local callbacks = p._callbacks
            p._callbacks = {}
            if p._state == "rejected" and not p._handled and not p._reported and #callbacks == 0 then
                p._reported = true
                print("Uncaught rejection! -> " .. tostring(p._value))
            end
            for j = 1, #callbacks do runCallback(callbacks[j], p) end
        end
    end
end

function Promise.all(a, b)
    local list = a
    if rawequal(a, Promise) then list = b end
    local result = make()
    local n = #list
    if n == 0 then
        resolvePromise(result, nil)
        return result
    end
    local values, remaining = {}, n
    for i = 1, n do
        list[i]:next(function(v)
            values[i] = v
            remaining = remaining - 1
            if remaining == 0 then resolvePromise(result, values) end
        end, function(e) settle(result, "rejected", e) end)
    end
    return result
end

function await(p)
    __assertTrace(isPromise(p), "A valid promise needs to be passed to await.")
    p._handled = true
    if p._state == "pending" then
        local thread = native.currentThread()
        if thread == nil then error("await can only be used in code that the engine runs", 2) end
        p._waiters[#p._waiters + 1] = thread
        repeat rawyield(AWAIT) until p._state ~= "pending"
    end
    if p._state == "rejected" then error(p._value, 0) end
    return p._value
end

function Promise:await() return await(self) end
function Promise.awaitAll(list) return await(Promise.all(list)) end

-- The engine's answer for a handle: {type = "resolved"|"rejected", _handle, value | error}.
function Promise._externalResult(record)
    local p = handles[record._handle]
    if not p then return end
    handles[record._handle] = nil
    if record.type == "resolved" then
        local value = record.value
        if type(value) == "table" and value._isHandle then value = require("engine/handle").createObject(value) end
        resolvePromise(p, value)
    else
        settle(p, "rejected", record.error)
    end
    Promise._processQueue()
end

function Promise.__init()
    handles = {}
    queue = {}
    stats = { managed = 0, fulfilled = 0, rejected = 0 }
end

function Promise._debugStats()
    local pending, nhandles = 0, 0
    for _ in pairs(handles) do nhandles = nhandles + 1 end
    pending = stats.managed - stats.fulfilled - stats.rejected
    return stats.managed, pending, stats.fulfilled, stats.rejected, nhandles
end

rawset(_G, "Promise", Promise)
rawset(_G, "await", await)
return Promise
