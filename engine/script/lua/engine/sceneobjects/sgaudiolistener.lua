-- SgAudioListener: where the game hears from (scene objects of type "AudioListener"; one per scene).
--   options of SgAudioListener.create: Transform, Gain (1)
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

local SgAudioListener = Class.new(SceneObject)
SgAudioListener._type = "SgAudioListener"
SgAudioListener._isSgAudioListener = true

function SgAudioListener.fromHandle(handleId, nodeId) return SgAudioListener.new(handleId, nodeId) end

function SgAudioListener.create(options, parent) return SceneObject.create("SgAudioListener", options, parent) end

return SgAudioListener
