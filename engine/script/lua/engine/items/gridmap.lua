error('The module "engine/items/gridmap" is not available: this build of the player has no grid maps yet.', 2)
