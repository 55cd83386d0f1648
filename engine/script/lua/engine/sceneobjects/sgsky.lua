error('The module "engine/sceneobjects/sgsky" is not available: this build of the player has no skies yet.', 2)
