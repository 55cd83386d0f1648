error('The module "engine/sceneobjects/sgparticles" is not available: this build of the player has no particle systems yet.', 2)
