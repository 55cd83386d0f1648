error('The module "engine/sceneobjects/sgbillboard" is not available: this build of the player has no billboards yet.', 2)
