// Puts the world simulation in the hook tables of the map and world model
// below it: what a unit carries and which projectiles survive damage (world
// objects), what model effects launch and which map actions they report to
// (model effects), and who hears of cells that a model or connector blocks or
// frees (mesh). The engine's start-up calls it once its modules have started.
#pragma once

void install_world_model_hooks(void);
