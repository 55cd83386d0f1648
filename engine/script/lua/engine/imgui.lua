error('The module "engine/imgui" is not available: this build of the player has no immediate-mode GUI yet.', 2)
