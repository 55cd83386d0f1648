-- Pointer: the pointer's position and pressed buttons as the game's pointer events reported them, and the pointer
-- lock. Buttons are numbered as in pointer events: 0 primary (left), 1 auxiliary (middle), 2 secondary (right).
--   if Pointer.isButtonPressed(0) then local p = Pointer.getPosition() ... end
local Events = require("engine/events")
local _internal = require("engine/_internal")
local Vector2 = require("engine/math/vector2")

local Pointer = {}

local state = { x = 0, y = 0, buttons = {} }

-- The state table itself: {x, y, buttons = {[button] = true/false}}.
function Pointer.getState() return state end

-- False for a button never seen.
function Pointer.isButtonPressed(button) return state.buttons[button] == true end

function Pointer.getPosition() return Vector2.new(state.x, state.y) end

-- Locks the pointer to the game's view (while playing); the lock may be refused, which the engine logs.
function Pointer.lock() _internal.sendMessage("pointer.lock", {}) end

function Pointer.unlock() _internal.sendMessage("pointer.unlock", {}) end

function Pointer.isLocked() return _internal.sendMessage("pointer.isLocked", {}) == true end

-- Called at every state start: a fresh state and the listeners that keep it.
function Pointer.__init()
    state = { x = 0, y = 0, buttons = {} }
    Events.on("pointerdown", function(event) state.buttons[event.button] = true end)
    Events.on("pointerup", function(event) state.buttons[event.button] = false end)
    Events.on("pointermove", function(event)
        state.x = event.x
        state.y = event.y
    end)
end

return Pointer
