error('The module "engine/items/font" is not available: this build of the player has no fonts yet.', 2)
