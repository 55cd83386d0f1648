error('The module "engine/sceneobjects/sgscriptedmesh" is not available: this build of the player has no scripted meshes yet.', 2)
