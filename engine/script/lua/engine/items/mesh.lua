error('The module "engine/items/mesh" is not available: this build of the player has no mesh items yet.', 2)
