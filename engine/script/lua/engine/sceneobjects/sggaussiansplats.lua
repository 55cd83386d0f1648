error('The module "engine/sceneobjects/sggaussiansplats" is not available: this build of the player has no Gaussian splats yet.', 2)
