// Puts the simulation's modules in each other's hook records (each keeps
// hooks so that its tests can record what it asks of its neighbours).
#pragma once

void install_simulation_hooks(void);
