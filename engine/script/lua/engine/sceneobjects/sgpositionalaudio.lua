-- SgPositionalAudio: a sound placed in the scene (scene objects of type "PositionalAudio").
--   options of SgPositionalAudio.create: those of SgAudio, and Transform, RefDistance (1), MaxDistance (10000),
--   RolloffFactor (1), DistanceModel ("Inverse"; "Linear", "Exponential"), Direction ("Omnidirectional";
--   "Directional"), ConeInnerAngle (90), ConeOuterAngle (180), ConeOuterGain (0.2)
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")
local _internal = require("engine/_internal")

local send = _internal.sendMessage

local SgPositionalAudio = Class.new(SceneObject)
SgPositionalAudio._type = "SgPositionalAudio"
SgPositionalAudio._isSgPositionalAudio = true

function SgPositionalAudio.fromHandle(handleId, nodeId) return SgPositionalAudio.new(handleId, nodeId) end

function SgPositionalAudio.create(options, parent) return SceneObject.create("SgPositionalAudio", options, parent) end

local function obj(self) return rawget(self, "_handle") end

-- Starts the sound; with `force` a playing sound starts over.
function SgPositionalAudio:play(force) send("sgaudio.play", { obj = obj(self), force = force == true }) end
function SgPositionalAudio:stop() send("sgaudio.stop", { obj = obj(self) }) end
function SgPositionalAudio:isPlaying() return send("sgaudio.isPlaying", { obj = obj(self) }) == true end
function SgPositionalAudio:getAudioCollectionEntry()
    return send("sgaudio.getAudioCollectionEntry", { obj = obj(self) })
end
function SgPositionalAudio:setAudioCollectionEntry(name)
    send("sgaudio.setAudioCollectionEntry", { obj = obj(self), name = name })
end

return SgPositionalAudio
