-- Controllers: the connected gamepads in the standard layout, by index. Poll them; "controllerConnected" and
-- "controllerDisconnected" events ({id = index}) announce changes.
--   local pad = Controllers.getInfo(0)
--   if pad and pad.buttons[1].pressed then ... end   -- buttons and axes are Lua lists (from 1)
local _internal = require("engine/_internal")

local Controllers = {}

function Controllers.getCount() return _internal.sendMessage("controllers.getCount", {}) or 0 end

-- The indexes of the connected gamepads.
function Controllers.getList() return _internal.sendMessage("controllers.getList", {}) or {} end

-- {id (the device's name), connected, buttons = {{pressed, touched, value}, ...}, axes = {...}, mapping}, or nil
-- for an index without a gamepad.
function Controllers.getInfo(index) return _internal.sendMessage("controllers.getInfo", { id = index }) end

return Controllers
