error('The module "engine/sceneobjects/sggridmap" is not available: this build of the player has no grid maps yet.', 2)
