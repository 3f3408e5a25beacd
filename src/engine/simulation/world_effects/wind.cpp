/*
 * Keeps one wind vector per map, drifting toward randomly chosen targets. The map's wind
 * definition is loaded when a map starts, and the countdown, target and current vector live inside
 * that loaded record, so a single pointer to it is all the shared state. Each update counts down,
 * picks a new target when the time is up, then moves the vector a limited step. A null pointer
 * means no wind, and updates and queries then do nothing.
 */
#include "engine/simulation/world_effects/wind.h"

#include <algorithm>
#include <limits>

#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "tag_files/tag_files.h"

namespace
{
const wind_definition default_wind_definition = {
	.flags = 0,
	.change_time_base = 60,
	.change_time_range = 150,
	.rate = 0x2000,
	.target_base = {-0xA0000, -0xA0000, 0},
	.target_range = {0x140000, 0x140000, 0},
	.change_countdown = 0,
	.current = {},
	.target = {},
	.unused_68 = {},
};

definition_group wind_definition_group = {"wind", WIND_DEFINITION_GROUP_TAG, WIND_DEFINITION_VERSION,
	MAXIMUM_WIND_DEFINITIONS, SIZEOF_STRUCT_WIND_DEFINITION, nullptr, nullptr, nullptr, nullptr,
	wind_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

// The record belongs to the definition group, so this pointer has to be cleared whenever the group
// is disposed.
struct wind_globals_data
{
	wind_definition *definition = nullptr; // null: the map has no wind
};

wind_globals_data wind_globals;

int32_t clamp_to_32_bits(int64_t value)
{
	return int32_t(
		std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The stored values are the map maker's: a large base or range must not wrap.
void choose_next_wind_change_time(wind_definition *wind)
{
	// With base 60 and range 150 the result runs from 60 to 209, since the largest r, 65535, gives
	// 149. A range below 1 draws no random number.
	int64_t countdown = wind->change_time_base;
	if (wind->change_time_range >= 1)
	{
		int64_t r = global_random() & 0xFFFF;
		countdown += (int64_t(wind->change_time_range) * r) / 65536;
	}
	wind->change_countdown = clamp_to_32_bits(countdown);
}

int32_t choose_wind_target_component(int32_t base, int32_t range)
{
	// Works in steps of 256. Base -0xA0000 and range 0x140000 give -2560 plus 0 to 5119 steps, so
	// targets run from -0xA0000 to 0x9FF00. A range under 256, or a negative one, yields the base
	// alone without a random draw.
	int64_t step_range = range >> 8;
	int64_t d = 0;
	if (step_range >= 1)
	{
		int64_t r = global_random() & 0xFFFF;
		d = (step_range * r) >> 16;
	}
	// The low 8 bits of a target are zero, also where it is clamped.
	int64_t target = ((int64_t(base >> 8) + d) * 256);
	return clamp_to_32_bits(target) & ~int32_t(0xFF);
}

void choose_wind_target(wind_definition *wind)
{
	wind->target.x = choose_wind_target_component(wind->target_base.x, wind->target_range.x);
	wind->target.y = choose_wind_target_component(wind->target_base.y, wind->target_range.y);
	wind->target.z = choose_wind_target_component(wind->target_base.z, wind->target_range.z);
}

int32_t step_wind_component(int32_t current, int32_t target, int32_t rate)
{
	// The 64-bit sum cannot wrap, and stopping at the target prevents overshoot, so the result
	// always fits 32 bits.
	if (current > target) return int32_t(std::max<int64_t>(int64_t(current) - rate, target));
	if (current < target) return int32_t(std::min<int64_t>(int64_t(current) + rate, target));
	return current;
}
} // namespace

void initialize_wind(void)
{
	if (!wind_definition_group.definitions) initialize_definition_group(&wind_definition_group);
	wind_globals.definition = nullptr;
}

bool initialize_wind_for_new_map(tag wind_tag)
{
	// Cleared first so that every failure below leaves the map without wind.
	wind_globals.definition = nullptr;
	if (wind_tag == tag(NONE) || wind_tag == 0) return false;
	initialize_definition_group_for_new_map(&wind_definition_group);
	// A tag the store lacks is missing data; a damaged one keeps the load's own error.
	int32_t wind_index = tag_file_find(WIND_DEFINITION_GROUP_TAG, wind_tag) == NONE
		? NONE
		: load_definition(&wind_definition_group, wind_tag);
	if (wind_index == NONE)
	{
		if (get_pending_error() == _error_none) report_error_here(_error_data_missing, "wind definition missing.");
		dispose_definition_group_for_map(&wind_definition_group);
		return false;
	}
	vassert(wind_index == 0, "wind_index==0");
	auto *wind = static_cast<wind_definition *>(get_definition(&wind_definition_group, wind_index));
	// A negative rate would push the vector away from its target without end.
	if (wind->rate < 0)
	{
		report_error_here(_error_data_corrupted, "wind definition moves by %d a tick.", wind->rate);
		dispose_definition_group_for_map(&wind_definition_group);
		return false;
	}
	choose_next_wind_change_time(wind);
	choose_wind_target(wind);
	// The map starts with its wind already at the first target instead of building up from the
	// stored value.
	wind->current = wind->target;
	wind_globals.definition = wind;
	return true;
}

void dispose_wind_for_map(void)
{
	// A failed load has already disposed the group, so there is nothing left to release.
	if (!wind_globals.definition) return;
	wind_globals.definition = nullptr;
	dispose_definition_group_for_map(&wind_definition_group);
}

definition_group *get_wind_definition_group(void)
{
	return &wind_definition_group;
}

void update_wind(void)
{
	wind_definition *wind = wind_globals.definition;
	if (!wind) return;
	wind->change_countdown = clamp_to_32_bits(int64_t(wind->change_countdown) - 1);
	// The count drops before this test, so a countdown of 60 brings the new target on the 60th
	// update; a countdown of 1 or less brings it on the next.
	if (wind->change_countdown < 1)
	{
		choose_next_wind_change_time(wind);
		choose_wind_target(wind);
	}
	wind->current.x = step_wind_component(wind->current.x, wind->target.x, wind->rate);
	wind->current.y = step_wind_component(wind->current.y, wind->target.y, wind->rate);
	wind->current.z = step_wind_component(wind->current.z, wind->target.z, wind->rate);
}

bool get_wind_vector(wind_vector *vector)
{
	// The caller's vector is left untouched when there is no wind.
	if (!wind_globals.definition) return false;
	*vector = wind_globals.definition->current;
	return true;
}

const wind_definition *get_wind_definition(void)
{
	return wind_globals.definition;
}

const wind_definition *get_default_wind_definition(void)
{
	return &default_wind_definition;
}

int16_t get_wind_definition_default_index(int32_t)
{
	return int16_t(NONE);
}
