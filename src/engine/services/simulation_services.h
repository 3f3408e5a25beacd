// What the engine below the simulation reads of its players: the local
// player's team, which the players module sets for each game (and clears
// with it); NONE without a game.
#pragma once

#include <cstdint>

// NONE when there is no local team.
int16_t get_local_team_index(void);
void set_local_team_index(int16_t team_index);
