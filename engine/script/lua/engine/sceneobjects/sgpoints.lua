error('The module "engine/sceneobjects/sgpoints" is not available: this build of the player has no point clouds yet.', 2)
