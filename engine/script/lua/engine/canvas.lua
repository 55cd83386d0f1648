error('The module "engine/canvas" is not available: this build of the player has no 2D canvas overlay yet.', 2)
