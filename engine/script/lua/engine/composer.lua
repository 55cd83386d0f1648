error('The module "engine/composer" is not available: this build of the player has no compositions yet.', 2)
