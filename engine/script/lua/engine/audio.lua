-- Audio: the engine's frequency analysis of everything that plays (FFT of 512 samples, 256 bins from low to
-- high, each 0 to 255).
--   local bins = Audio.getAnalysis()   -- a list of 256 numbers
local _internal = require("engine/_internal")

local Audio = {}

function Audio.getAnalysis() return _internal.sendMessage("audio.getAnalysis", {}) or {} end

return Audio
