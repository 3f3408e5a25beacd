// Formations: the places a group of units takes around a point with a facing.
// Ten shapes (three row depths, staggered rows, a box, a loose scatter, two
// arcs, a wedge and a circle) read their spacings from the player's formation
// record; players exchange their records with formation data commands. The
// layout is integer arithmetic only, so every machine places the same slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag FORMATION_DEFINITION_GROUP_TAG = four_cc("form");
inline constexpr tag FORMATION_NAMES_TAG = four_cc("infn");

enum
{
	FORMATION_DEFINITION_VERSION = 1,
	MAXIMUM_FORMATION_DEFINITIONS = 1,
	MAXIMUM_NUMBER_OF_FORMATIONS = 10,
	NUMBER_OF_FORMATION_DEFINITION_VALUES = 19,
	SIZEOF_STRUCT_FORMATION_DEFINITION = 40,
	MAXIMUM_FORMATION_PLAYERS = 16,
	// An arc's radius is held below this, far beyond any map, so that a
	// record's extreme values cannot overflow a slot's coordinates.
	MAXIMUM_FORMATION_RADIUS = 0x1000000
};

// The value slots of a formation record.
enum formation_value : int16_t
{
	_formation0_units_per_row,
	_formation0_spacing,
	_formation1_units_per_row,
	_formation1_spacing,
	_formation2_units_per_row,
	_formation2_spacing,
	_formation3_units_per_row,
	_formation3_spacing,
	_formation4_spacing,
	_formation5_least_distance,
	_formation5_unused_value,
	_arc_least_radius,
	_arc_spacing,
	_formation6_arc_angle,
	_formation7_arc_angle,
	_wedge_half_gap,
	_wedge_lateral_spacing,
	_wedge_depth_spacing,
	_circle_spacing
};

// The 40-byte record of a 'form' tag and of a formation data command.
struct formation_definition
{
	int16_t values[NUMBER_OF_FORMATION_DEFINITION_VALUES];
	uint8_t unused[2];
};
static_assert(sizeof(formation_definition) == SIZEOF_STRUCT_FORMATION_DEFINITION);

inline constexpr bs_data formation_definition_bs_data[] = {_bs_array_start, 1, _bs_array_start,
	NUMBER_OF_FORMATION_DEFINITION_VALUES, _2byte, _bs_array_end, 2, _bs_array_end};

void initialize_formations(void);
void initialize_formations_for_new_game(void);
void dispose_formations_for_game(void);

// The formation's name, string `formation_index` of 'infn'.
const char *get_formation_name(int16_t formation_index);

// A map's own formation record, a 'form' tag: the group is started with the
// formations; a new map that names one loads it, and the local player can
// send it to the others as a formation data command (queued outgoing).
void initialize_formation_definitions(void);
bool load_formation_definition(tag formation_tag);
bool issue_map_formation_data(void);

const formation_definition *get_default_formation_definition(void);
// The record the player's formations read; the built-in one for NONE.
const formation_definition *get_player_formation_definition(int16_t player_index);
// True when every value a build reads is usable: counts, spacings and
// distances at least 1, arc angles not 0 (the 16-bit angle 0 spans nothing).
bool formation_definition_is_valid(const formation_definition *definition);
// Copies the record for the player; a record that is not valid, or a player
// outside 0..15, is refused with error 10 and false.
bool set_player_formation_data(int16_t player_index, const formation_definition *definition);

bool formation_is_available(int16_t formation_index);
int16_t get_default_formation_index(void);
// The next serial of a rebuilt formation: 0..0x7FFF, then 0 again.
int16_t next_formation_serial(void);
bool formation_is_single_line(int16_t player_index, int16_t formation_index, int16_t unit_count);

// What one of the ten formation types builds from: the record, the type's
// index, and the slots to fill.
struct formation_build_request
{
	const formation_definition *definition;
	int16_t type;
	world_point2d centre;
	angle facing;
	int16_t count;
	world_point2d *points;
	angle *facings;
};
struct formation_type_data
{
	const char *shape;
	void (*build)(const formation_build_request &request);
};
// The type's entry; an index outside 0..9 is a fault of the caller.
const formation_type_data *get_formation_type(int16_t formation_index);

// Writes `count` slot positions and facings around the centre (an index that
// is not 0..9 builds formation 0).
void build_formation(int16_t player_index, int16_t formation_index, const world_point2d *centre, world_point2d *points,
	angle *facings, angle facing, int16_t count);
