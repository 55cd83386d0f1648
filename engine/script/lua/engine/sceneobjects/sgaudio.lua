-- SgAudio: a sound without position (scene objects of type "Audio").
--   options of SgAudio.create: SourceType ("Single"), AudioItem, AudioCollectionItem, AudioCollectionEntry (""),
--   Autoplay (false), Loop (false), LoopSection (false), LoopStart (0), LoopEnd (1), Volume (1), Panning (0),
--   Duration (0: to the end), Detune (0, cents), PlaybackRate (1), Offset (0, seconds)
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")
local _internal = require("engine/_internal")

local send = _internal.sendMessage

local SgAudio = Class.new(SceneObject)
SgAudio._type = "SgAudio"
SgAudio._isSgAudio = true

function SgAudio.fromHandle(handleId, nodeId) return SgAudio.new(handleId, nodeId) end

function SgAudio.create(options, parent) return SceneObject.create("SgAudio", options, parent) end

local function obj(self) return rawget(self, "_handle") end

-- Starts the sound; with `force` a playing sound starts over. An inactive object ignores it.
function SgAudio:play(force) send("sgaudio.play", { obj = obj(self), force = force == true }) end
function SgAudio:stop() send("sgaudio.stop", { obj = obj(self) }) end
function SgAudio:isPlaying() return send("sgaudio.isPlaying", { obj = obj(self) }) == true end
function SgAudio:setPlaybackRate(rate) send("sgaudio.setPlaybackRate", { obj = obj(self), value = rate }) end
function SgAudio:getPlaybackRate() return send("sgaudio.getPlaybackRate", { obj = obj(self) }) end
function SgAudio:getAudioCollectionEntry() return send("sgaudio.getAudioCollectionEntry", { obj = obj(self) }) end
function SgAudio:setAudioCollectionEntry(name)
    send("sgaudio.setAudioCollectionEntry", { obj = obj(self), name = name })
end

return SgAudio
