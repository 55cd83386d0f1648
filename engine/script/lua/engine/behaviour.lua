-- Behaviour (also Entity): the base class of scripts attached to scene objects.
--   local Spin = Class.new(Behaviour)
--   Spin:addProperty("speed", Property.Number, 90)
--   function Spin:update(dt) self.node:rotate(0, self.speed * dt / 1000, 0) end
--   return Spin
-- Callbacks (all optional): init (may await), update(deltaGameTime, smoothDeltaGameTime) in milliseconds,
-- prerender, render, rendergui, onenable, ondisable, ondestroy, onpause, onresume. Errors in them are printed as
-- "<script name>:<callback>() failed: <error>" and the behaviour keeps being called.
local Class = require("engine/class")
local Property = require("engine/property")
local native = require("engine/_native")

local Behaviour = Class.new()
Behaviour._isBehaviour = true
Behaviour._type = "Behaviour"

local byNode = {}   -- node id -> instance id -> {node, scriptName, behaviour}
local byId = {}     -- instance id -> behaviour
local order = {}    -- instance ids in registration order
local orderDirty = false

function Behaviour.__new(self)
    rawset(self, "_nodeId", nil)
    rawset(self, "_scriptName", "")
    rawset(self, "_scriptId", nil)
    rawset(self, "_isActive", true)
    rawset(self, "_isInitialized", false)
    local cls = self:getClass()
    if Class._findProperty(cls, "node") == nil then
        local p = cls:addProperty("node", Property.Node, nil)
        p.order = -1
    end
end

function Behaviour:getNodeId() return rawget(self, "_nodeId") end
function Behaviour:getScriptName() return rawget(self, "_scriptName") end
function Behaviour:isActive() return rawget(self, "_isActive") == true end
function Behaviour:isInitialized() return rawget(self, "_isInitialized") == true end

function Behaviour:getProperties()
    local list = {}
    local seen = {}
    local c = self:getClass()
    while c do
        for name, p in pairs(rawget(c, "properties") or {}) do
            if not seen[name] then
                seen[name] = true
                list[#list + 1] = { name = name, defaultValue = p.defaultValue, type = p.datatype, order = p.order,
                                    info = p.info }
            end
        end
        c = rawget(c, "super")
    end
    table.sort(list, function(a, b)
        if a.order ~= b.order then return a.order < b.order end
        return a.name < b.name
    end)
    return list
end

function Behaviour:_getPropsJson()
    return require("engine/json").encode({ props = self:getProperties() })
end

function Behaviour:_setNode(msg)
    __assertTrace(type(msg) == "table", "_setNode() called with nil or a non-table.")
    __assertTrace(rawget(self, "_nodeId") == nil, "Node is already set on behaviour!")
    __assertTrace(type(msg.value) == "string", "_setNode() needs a nodeId of type string.")
    __assertTrace(msg.scriptName ~= nil, "_setNode() needs a scriptName")
    __assertTrace(msg.scriptId ~= nil, "_setNode() needs a scriptId")
    local node = require("engine/sceneobject").findById(msg.value)
    __assertTrace(node ~= nil, "_setNode() node not found")
    self.node = node
    rawset(self, "_nodeId", msg.value)
    rawset(self, "_scriptName", msg.scriptName)
    rawset(self, "_scriptId", msg.scriptId)
    local perNode = byNode[msg.value]
    if not perNode then
        perNode = {}
        byNode[msg.value] = perNode
    end
    perNode[msg.scriptId] = { node = node, scriptName = msg.scriptName, behaviour = self }
    byId[msg.scriptId] = self
    order[#order + 1] = msg.scriptId
end

local traceback = debug.traceback
local sendMessage = native.engineCall

-- The traceback of the failure being handled: the error handler is one shared function, so a protected call
-- allocates no closure (update runs for every behaviour in every frame).
local failureTrace
local function keepTrace(e)
    -- The frames below the callback are the engine's own: authors need the script's part only.
    failureTrace = traceback(nil, 2):gsub("\n%s*%[C%]: in function 'xpcall'.*$", "")
    return e
end

local function reportFailure(self, name, err)
    local trace = failureTrace
    failureTrace = nil
    local scriptName = tostring(rawget(self, "_scriptName"))
    print(scriptName .. ":" .. name .. "() failed: " .. tostring(err))
    sendMessage("console.reportFailure",
        { script = scriptName, callback = name, message = tostring(err), traceback = trace or "" })
end

-- Runs a callback; a failure is printed and reported to the engine with the traceback of where it happened.
local function protected(self, name, ...)
    local f = self[name]
    if type(f) ~= "function" then return false end
    local ok, err = xpcall(f, keepTrace, self, ...)
    if not ok then reportFailure(self, name, err) end
    return true
end

function Behaviour:_init()
    protected(self, "init")
    rawset(self, "_isInitialized", true)
    rawset(self, "_isActive", true)
end

function Behaviour:_onenable()
    rawset(self, "_isActive", true)
    protected(self, "onenable")
end

function Behaviour:_ondisable()
    rawset(self, "_isActive", false)
    protected(self, "ondisable")
end

function Behaviour:_ondestroy()
    protected(self, "ondestroy")
    rawset(self, "_isActive", false)
    rawset(self, "_isInitialized", false)
end

function Behaviour:_disposeBehaviour()
    local id = rawget(self, "_scriptId")
    local nodeId = rawget(self, "_nodeId")
    if id ~= nil then
        byId[id] = nil
        orderDirty = true
        require("engine/events")._dropOwner(id)
    end
    if nodeId ~= nil and byNode[nodeId] then
        byNode[nodeId][id] = nil
        if next(byNode[nodeId]) == nil then byNode[nodeId] = nil end
    end
end

local function compact()
    if not orderDirty then return end
    local kept = {}
    for i = 1, #order do
        if byId[order[i]] then kept[#kept + 1] = order[i] end
    end
    order = kept
    orderDirty = false
end

-- Calls `name` of every active, initialised behaviour (and prerender after each update); returns the number of
-- calls made. This runs for every behaviour in every frame, so the protected call is written out here.
local function callAll(name, ...)
    compact()
    local count = 0
    local setOwner = native.setOwner
    local previous = native.owner()
    local ids = order
    local isUpdate = name == "update"
    for i = 1, #ids do
        local id = ids[i]
        local b = byId[id]
        -- Both flags are fields of every instance (set in __new), so reading them never reaches the class.
        if b and b._isActive and b._isInitialized then
            setOwner(id)
            local f = b[name]
            if type(f) == "function" then
                count = count + 1
                local ok, err = xpcall(f, keepTrace, b, ...)
                if not ok then reportFailure(b, name, err) end
            end
            if isUpdate then
                f = b.prerender
                if type(f) == "function" then
                    count = count + 1
                    local ok, err = xpcall(f, keepTrace, b)
                    if not ok then reportFailure(b, "prerender", err) end
                end
            end
        end
    end
    setOwner(previous)
    return count
end

function Behaviour._updateAll(deltaTime, deltaTimeSmooth) return callAll("update", deltaTime, deltaTimeSmooth) end
function Behaviour._renderAll() return callAll("render") end
function Behaviour._renderguiAll() return callAll("rendergui") end

-- {[instance id] = active} (ids as numbers or as their text).
function Behaviour._setActive(map)
    for key, active in pairs(map or {}) do
        local id = tonumber(key)
        local b = id and byId[id]
        if b then
            rawset(b, "_isActive", active and true or false)
        else
            print("ERROR: Behaviour._setActive() cannot find script: " .. tostring(key))
        end
    end
end

function Behaviour._clearBehaviours()
    if next(byNode) ~= nil then print("WARNING: Some behaviours did not get cleaned properly. This is an engine bug!") end
    for k in pairs(byNode) do byNode[k] = nil end
    for k in pairs(byId) do byId[k] = nil end
    order = {}
end

function Behaviour.getByNodeId(a, b)
    local nodeId = a
    if rawequal(a, Behaviour) then nodeId = b end
    local list = {}
    for _, entry in pairs(byNode[nodeId] or {}) do list[#list + 1] = entry.behaviour end
    return list
end

function Behaviour.getByNodeIdAndScriptName(a, b, c)
    local nodeId, scriptName = a, b
    if rawequal(a, Behaviour) then nodeId, scriptName = b, c end
    for _, entry in pairs(byNode[nodeId] or {}) do
        if entry.scriptName == scriptName then return entry.behaviour end
    end
    return nil
end

function Behaviour._debugStats()
    local nodes, behaviours = 0, 0
    for _ in pairs(byNode) do nodes = nodes + 1 end
    for _ in pairs(byId) do behaviours = behaviours + 1 end
    return behaviours, nodes
end

rawset(_G, "Behaviour", Behaviour)
rawset(_G, "Entity", Behaviour)
return Behaviour
