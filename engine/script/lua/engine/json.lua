-- JSON text from Lua values and back: { encode = function(value), decode = function(text) }.
local JsonEncoder = require("engine/json/jsonencoder")
local JsonDecoder = require("engine/json/jsondecoder")

return { encode = JsonEncoder(), decode = JsonDecoder() }
