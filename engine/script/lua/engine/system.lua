-- System: the current frame's times (milliseconds; 0 before the first frame; game time leaves out pauses), a
-- high-resolution clock, sleeping, interpolations run by the frame ticks, and what the device is.
--   System.sleep(ms)                  a promise fulfilled after ms milliseconds
--   System.interpolate(start, target, seconds, callback, doneCallback)
--       every tick adds its delta to the elapsed time, calls callback(start + (target - start) * t) with
--       t = min(elapsed / seconds, 1), and at t = 1 removes the interpolation and calls doneCallback (if any);
--       the newest interpolation is processed first.
local _internal = require("engine/_internal")
local type, min = type, math.min

---@class System
local System = {}

local times = { time = 0, deltaTime = 0, gameTime = 0, deltaGameTime = 0 }
local interpolations = {}

local function args(a, ...)
    if rawequal(a, System) then return ... end
    return a, ...
end

-- Called by the hook program at every state start.
function System.__init()
    times = { time = 0, deltaTime = 0, gameTime = 0, deltaGameTime = 0 }
    interpolations = {}
end

-- The frame's timing record.
function System.__setTimes(timing)
    if type(timing) ~= "table" then return end
    times.time = timing.time or 0
    times.deltaTime = timing.deltaTime or 0
    times.gameTime = timing.gameTime or 0
    times.deltaGameTime = timing.deltaGameTime or 0
end

-- One frame tick of dt seconds: advances the interpolations, newest first.
function System.__tick(dt)
    for i = #interpolations, 1, -1 do
        local item = interpolations[i]
        if item then
            item.elapsed = item.elapsed + (dt or 0)
            local t = item.duration > 0 and min(item.elapsed / item.duration, 1) or 1
            item.callback(item.start + (item.target - item.start) * t)
            if t >= 1 then
                for j = #interpolations, 1, -1 do
                    if interpolations[j] == item then
                        table.remove(interpolations, j)
                        break
                    end
                end
                if item.done then item.done() end
            end
        end
    end
end

---@return number # milliseconds
function System.getTime() return times.time end
---@return number # milliseconds
function System.getDeltaTime() return times.deltaTime end
---@return number # milliseconds, pauses left out
function System.getGameTime() return times.gameTime end
---@return number # milliseconds
function System.getDeltaGameTime() return times.deltaGameTime end

---@return number # milliseconds
function System.getPerformanceNow() return _internal.sendMessage("system.getPerformanceNow", {}) end

---@param ms number
---@return Promise
function System.sleep(...)
    local ms = args(...)
    __assertTrace(type(ms) == "number", "ms must be a number")
    return _internal.sendMessageAsync("system.sleep", { ms = ms })
end

---@param start number
---@param target number
---@param seconds number
---@param callback fun(value: number)
---@param doneCallback? fun()
function System.interpolate(...)
    local start, target, seconds, callback, doneCallback = args(...)
    __assertTrace(type(start) == "number", "start must be a number")
    __assertTrace(type(target) == "number", "target must be a number")
    __assertTrace(type(seconds) == "number", "seconds must be a number")
    __assertTrace(type(callback) == "function", "callback must be a function")
    __assertTrace(doneCallback == nil or type(doneCallback) == "function", "doneCallback must be a function or nil")
    interpolations[#interpolations + 1] = { start = start, target = target, duration = seconds, elapsed = 0,
        callback = callback, done = doneCallback }
end

---@return string
function System.getUserAgentString() return _internal.sendMessage("system.getUserAgentString", {}) end
---@return string
function System.getUserAgentName() return _internal.sendMessage("system.getUserAgentName", {}) end
---@return boolean
function System.isMobileDevice() return _internal.sendMessage("system.isMobileDevice", {}) end
---@return boolean
function System.isTouchDevice() return _internal.sendMessage("system.isTouchDevice", {}) end
---@return string # "Mobile" or "Desktop"
function System.getDeviceType() return _internal.sendMessage("system.getDeviceType", {}) end

return System
