error('The module "engine/sceneobjects/sgcircleshadow" is not available: this build of the player has no circle shadows yet.', 2)
