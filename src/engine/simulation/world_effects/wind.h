// Wind: one 3D vector per map that drifts a little every tick toward target
// values redrawn at random intervals. Projectiles that ride the wind, local
// projectiles and weather particles add it to their motion. It is synchronised
// game state: its draws come from `global_random` and it advances inside the
// game tick. The map's mesh header names its 'wind' tag (or none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"

inline constexpr tag WIND_DEFINITION_GROUP_TAG = four_cc("wind");

enum
{
	WIND_DEFINITION_VERSION = 1,
	MAXIMUM_WIND_DEFINITIONS = 1,
	SIZEOF_STRUCT_WIND_DEFINITION = 128,
	// Vector values: 0x10000 is one world unit per tick.
	WIND_FIXED_ONE = 0x10000
};

struct wind_vector
{
	int32_t x, y, z;
};

struct wind_definition
{
	uint32_t flags; // not read
	int32_t change_time_base; // ticks
	int32_t change_time_range;
	int32_t rate; // how far each component moves toward its target per tick
	wind_vector target_base;
	wind_vector target_range;
	// Run time.
	int32_t change_countdown;
	wind_vector current;
	wind_vector target;
	uint8_t unused_68[60];
};
static_assert(sizeof(wind_definition) == SIZEOF_STRUCT_WIND_DEFINITION);
static_assert(offsetof(wind_definition, rate) == 12 && offsetof(wind_definition, target_range) == 28);
static_assert(offsetof(wind_definition, change_countdown) == 40 && offsetof(wind_definition, current) == 44);
static_assert(offsetof(wind_definition, target) == 56 && offsetof(wind_definition, unused_68) == 68);

// The stored fields swap; the run-time words and the reserved bytes do not.
inline constexpr bs_data wind_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _4byte, _4byte, _4byte,
	_4byte, _4byte, _4byte, _4byte, _4byte, 4, 24, 60, _bs_array_end};

void initialize_wind(void);
// The mesh header's wind tag: NONE or 0 is a map without wind (false). A tag
// that cannot be loaded is error 11 and no wind. Otherwise the first countdown
// and target are drawn and the vector starts at that target.
bool initialize_wind_for_new_map(tag wind_tag);
void dispose_wind_for_map(void);
definition_group *get_wind_definition_group(void);

// Once per game tick, after the scenery.
void update_wind(void);
// False (and the vector untouched) when the map has no wind.
bool get_wind_vector(wind_vector *vector);
// The loaded definition with its run-time state; null without wind.
const wind_definition *get_wind_definition(void);

const wind_definition *get_default_wind_definition(void);
int16_t get_wind_definition_default_index(int32_t);
