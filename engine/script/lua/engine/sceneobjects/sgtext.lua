error('The module "engine/sceneobjects/sgtext" is not available: this build of the player has no text objects yet.', 2)
