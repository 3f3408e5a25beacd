// What the engine reads of the world simulation's players: the local
// player's team. The players module takes it over when it is built; until
// then there is no local team unless someone sets one.
#pragma once

#include <cstdint>

// NONE when there is no local team.
int16_t get_local_team_index(void);
void set_local_team_index(int16_t team_index);
