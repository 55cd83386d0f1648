error('The module "engine/sceneobjects/sgribbon" is not available: this build of the player has no ribbons yet.', 2)
