// The world's checksum: one CRC-32 over every record of the running game that
// must agree between machines (the game clock, the synchronised random
// generator, every slot array in use and the unit types' name counters).
// What only one machine sees (the view, the local side's sight) is left out.
#pragma once

#include <cstdint>

uint32_t compute_world_checksum(void);
