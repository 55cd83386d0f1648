-- Console: lines on the engine console. warning and error add "[LUA]: " and show script lines as written.
local _internal = require("engine/_internal")

local Console = {}

local function text(...)
    local n = select("#", ...)
    local parts = {}
    for i = 1, n do parts[i] = tostring((select(i, ...))) end
    return table.concat(parts, " ")
end

function Console.log(...) _internal.sendMessage("console.log", { text = text(...) }) end
function Console.debug(...) _internal.sendMessage("console.debug", { text = text(...) }) end
function Console.warning(...) _internal.sendMessage("console.warning", { text = text(...) }) end
Console.warn = Console.warning
function Console.error(...) _internal.sendMessage("console.error", { text = text(...) }) end
function Console.inspect(value) _internal.sendMessage("console.log", { text = require("engine/tools").dump(value) }) end

rawset(_G, "Console", Console)
return Console
