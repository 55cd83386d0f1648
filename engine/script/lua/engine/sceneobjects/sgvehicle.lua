error('The module "engine/sceneobjects/sgvehicle" is not available: this build of the player has no vehicles yet.', 2)
