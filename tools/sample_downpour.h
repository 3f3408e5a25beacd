// A downpour of the sample rain for measuring and checking the drawing of
// many particles at once.
#pragma once

#include <cstdint>

#include "engine/simulation/world_effects/particle_systems.h"

// The sample rain at full density all the time, seen from any distance and
// without splashes: `number_of_particles` in the grid (up to 256).
particle_system_definition make_sample_downpour(int16_t number_of_particles);
