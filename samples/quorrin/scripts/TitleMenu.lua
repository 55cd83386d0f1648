-- The title's menu: Enter, Space or a click starts the game. The playfield scene is shown and the title scene
-- (with this behaviour) is hidden.
local Keys = require("engine/keys")
local Pointer = require("engine/pointer")
local Project = require("engine/project")

local TitleMenu = Class.new(Behaviour)
TitleMenu:addProperty("playScene", Property.String, "Playfield", "The scene the game is played in")
TitleMenu:addProperty("titleScene", Property.String, "Title", "The scene this menu belongs to")

function TitleMenu:init()
    self.started = false
    print("Press Enter, Space or click to play")
end

function TitleMenu:update()
    if self.started then return end
    if not (Keys.isOnePressed({ Keys.Enter, Keys.Space }) or Pointer.isButtonPressed(0)) then return end
    local play = Project.getSceneByName(self.playScene)
    if not play then
        Console.error("TitleMenu: the project has no scene named " .. self.playScene)
        self.started = true
        return
    end
    self.started = true
    play:activate()
    local title = Project.getSceneByName(self.titleScene)
    if title then title:deactivate() end
end

return TitleMenu
