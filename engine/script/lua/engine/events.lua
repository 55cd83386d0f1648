-- Events: listeners for engine events ("keydown", "pointermove", "physicsCollisions", ...). A listener belongs to
-- the script that registered it (a behaviour's listeners go with the behaviour); Events.off(type) removes only the
-- calling script's listeners of that type.
local _internal = require("engine/_internal")
local native = require("engine/_native")

local Events = {}
local listeners = {}
local nextId = 1

local function register(eventType, func, once)
    __assertTrace(type(func) == "function", "func parameter needs to be a function")
    __assertTrace(type(eventType) == "string", "type parameter needs to be a string")
    local id = nextId
    nextId = nextId + 1
    listeners[id] = { id = id, func = func, type = eventType, once = once, owner = native.owner() }
    _internal.sendMessage(once and "events.once" or "events.on", { eventtype = eventType, id = id })
    return id
end

function Events.on(eventType, func) return register(eventType, func, false) end
function Events.once(eventType, func) return register(eventType, func, true) end

function Events.off(eventType)
    local owner = native.owner()
    for id, l in pairs(listeners) do
        if l.type == eventType and l.owner == owner then listeners[id] = nil end
    end
    _internal.sendMessage("events.off", { eventtype = eventType })
end

function Events.emitExternal(eventType, value)
    _internal.sendMessage("events.emitExternal", { eventtype = eventType, value = value })
end

-- The listeners of a script that is going away.
function Events._dropOwner(owner)
    for id, l in pairs(listeners) do
        if l.owner == owner then listeners[id] = nil end
    end
end

-- {event, listenerId} from the engine.
function Events._processIncoming(record)
    local l = listeners[record.listenerId]
    if not l then return end
    local event = record.event
    if type(event) == "table" and type(event.handle) == "table" then
        local ok, object = pcall(require("engine/handle").createObject, event.handle)
        if not ok or object == nil then
            error("events._processIncoming(): Cannot translate handle to object, because it is invalid!")
        end
        event.object = object
    end
    if l.once then listeners[record.listenerId] = nil end
    local previous = native.setOwner(l.owner)
    l.func(event)
    native.setOwner(previous)
end

function Events.__init()
    listeners = {}
    nextId = 1
end
Events.__clear = Events.__init

function Events._debugStats()
    local n = 0
    for _ in pairs(listeners) do n = n + 1 end
    return n, nextId
end

return Events
