// The harass procedure: up to 64 units as skirmishers. Each idles at a rally
// point, fetches items lying on the ground that its kind can carry, and when
// an enemy group comes within range attacks it from a distance, slips round to
// its flank, circles it, or fights back when badly hurt. Units lost run the
// action's 'casu' list; it finishes when none is left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag HARASS_ACTION_TYPE = four_cc("hara");

enum
{
	MAXIMUM_HARASS_UNITS = 64,
	DEFAULT_HARASS_RADIUS = 20480,
	DEFAULT_HARASS_PICK_UP_RANGE = 20480,
	// Beyond a group's reach by this much a unit is out of its way.
	HARASS_REACH_MARGIN = 1024,
	// The least distance of a flank point from the group's centre.
	HARASS_MINIMUM_FLANK_DISTANCE = 3072,
	// A unit this near its rally point is there.
	HARASS_RALLY_DISTANCE = 2560,
	// Arc a circling unit moves on by, each execution.
	HARASS_CIRCLE_STEP = 2048,
	// A hurt unit this near the group's centre turns to fight.
	HARASS_FIGHT_BACK_DISTANCE = 1023,
	// The projectile classes of the items preferred, the first most.
	HARASS_FIRST_ITEM_CLASS = 8,
	HARASS_SECOND_ITEM_CLASS = 6
};

enum harass_state : int16_t
{
	_harass_idle,
	_harass_fetching,
	_harass_rallying,
	_harass_attacking,
	_harass_closing,
	_harass_fighting_back,
	_harass_circling,
	NUMBER_OF_HARASS_STATES
};

enum : int32_t
{
	_harass_has_run_flag = 0x1,
	_globals_has_waypoint_flag = 0x2,
	HARASS_FLAGS = 0x3
};

struct harass_unit_entry
{
	int16_t monster_index;
	int16_t monster_identifier;
	int16_t last_vitality;
	int16_t state;
	int16_t item_object_index; // NONE: no item chosen
};
static_assert(sizeof(harass_unit_entry) == 10);

// Kept in the action's '#glo'.
struct harass_globals
{
	int32_t action_index;
	int32_t radius;
	int32_t pick_up_range;
	int16_t unit_count;
	harass_unit_entry units[MAXIMUM_HARASS_UNITS];
	int16_t unused;
	world_point2d rally_point;
	int16_t team; // of the first unit; NONE when none
	int16_t unused_2;
	int32_t flags;
};
static_assert(sizeof(harass_globals) == 672);
static_assert(offsetof(harass_globals, units) == 14 && offsetof(harass_globals, rally_point) == 656);
static_assert(offsetof(harass_globals, team) == 664 && offsetof(harass_globals, flags) == 668);

bool harass_globals_are_sound(const harass_globals &globals, int16_t action_index);

// The item the unit would fetch: a dormant projectile of its kind within the
// engagement radius and nearer than the pick-up range, that no unit of the
// action has chosen; NONE for none.
int16_t find_harass_item(const harass_globals &globals, int16_t monster_index);

int32_t harass_action_proc(int16_t index);
