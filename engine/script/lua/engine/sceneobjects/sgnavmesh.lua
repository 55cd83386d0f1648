error('The module "engine/sceneobjects/sgnavmesh" is not available: this build of the player has no navigation meshes yet.', 2)
