error('The module "engine/sceneobjects/sgmesh" is not available: this build of the player has no mesh objects yet.', 2)
