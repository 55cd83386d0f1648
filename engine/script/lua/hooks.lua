-- The hook program: every fresh Lua state runs it first. It loads the library's core and defines the global
-- functions through which the engine calls into Lua. Modules that are not part of this build (pointer, system,
-- renderer, ...) are optional: their hooks are skipped until they exist.
require("engine/class")
require("engine/property")
require("engine/tools")
require("engine/behaviour")
require("engine/promise")
require("engine/_coroutine")
local _internal = require("engine/_internal")
local Events = require("engine/events")
local Keys = require("engine/keys")
local Promise = require("engine/promise")

local function optional(name)
    local ok, module = pcall(require, name)
    if ok and type(module) == "table" then return module end
    return nil
end

local function call(module, name, ...)
    if module and type(module[name]) == "function" then return module[name](...) end
    return nil
end

function __init()
    Events.__init()
    Keys.__init()
    call(optional("engine/pointer"), "__init")
    call(optional("engine/system"), "__init")
    Promise.__init()
end

-- {timing = {deltaGameTime, deltaGameTimeSmooth, ...}, renderer = {width, height}}
function __update(record)
    record = record or {}
    local timing = record.timing or {}
    call(optional("engine/system"), "__setTimes", timing)
    call(optional("engine/renderer"), "__setData", record.renderer)
    return Behaviour._updateAll(timing.deltaGameTime or 0, timing.deltaGameTimeSmooth or 0)
end

function __render()
    local count = Behaviour._renderAll()
    local canvas = package.loaded["engine/canvas"]
    if type(canvas) == "table" and type(canvas.commit) == "function" then canvas.commit() end
    return count
end

function __rendergui() return Behaviour._renderguiAll() end
function __setActiveBehaviours(map) Behaviour._setActive(map) end
function __event(record) Events._processIncoming(record) end
function __promise(record) Promise._externalResult(record) end

function __tick(ms)
    Promise._processQueue()
    call(optional("engine/system"), "__tick", (ms or 0) / 1000)
end

function __promiseQueue() Promise._processQueue() end
function __clearBehaviours() Behaviour._clearBehaviours() end
function __clearEvents() Events.__clear() end

function __testmemory()
    collectgarbage("collect")
    print(string.format("Lua memory: %.2f MiB", collectgarbage("count") / 1024))
end

function __printResetStats(record)
    local phase = type(record) == "table" and record.phase or "unknown"
    local behaviours, nodes = Behaviour._debugStats()
    local listeners, nextId = Events._debugStats()
    local managed, pending, fulfilled, rejected, handles = Promise._debugStats()
    print(string.format("Lua reset stats (%s): behaviours=%d nodes=%d events(listeners=%d nextId=%d) " ..
        "promises(managed=%d pending=%d fulfilled=%d rejected=%d handles=%d)", tostring(phase), behaviours, nodes,
        listeners, nextId, managed, pending, fulfilled, rejected, handles))
end

function __helloworld() print("Hello World!") end

function __assertTraceHook(condition, message) return __assertTrace(condition, message) end

-- Instance creation: runs a script's prepared chunk in its environment and keeps the instance of the class it
-- returns in env.__instance.
function __instantiate(chunk, env)
    local class = chunk()
    if type(class) ~= "table" then error("LUA ERROR: Script does not return a table!", 0) end
    if type(class.new) ~= "function" then error("LUA ERROR: Script returns a table which lacks a 'new' method!", 0) end
    local object = class:new()
    if type(object) ~= "table" then error("LUA ERROR: Creating class instance did not return a table.", 0) end
    rawset(env, "__instance", object)
    return true
end

-- The declared properties of a script: its chunk run in a scratch environment, one instance made.
function __scriptProperties(chunk)
    local ok, result = pcall(function()
        local cls = chunk()
        if type(cls) ~= "table" or type(cls.new) ~= "function" then return {} end
        local object = cls:new()
        if type(object) ~= "table" or type(object.getProperties) ~= "function" then return {} end
        return object:getProperties()
    end)
    if not ok then
        print(tostring(result))
        return {}
    end
    return result
end

function __methodExists(object, name)
    local ok, value = pcall(function() return object[name] end)
    return ok and type(value) == "function"
end

function __callMethod(object, name, ...)
    local f = object[name]
    if type(f) ~= "function" then error("script_method_call: requested method not found: " .. tostring(name), 0) end
    return f(object, ...)
end
