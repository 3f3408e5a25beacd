/*
 * Each execution fires a single projectile from a sound source marker, aimed at the listed unit
 * nearest to it within a radius. The parameters are resolved one after another, and the first that
 * can't be resolved ends the execution before anything is created. Having no unit to aim at is no
 * such failure: the projectile is then created without a target. No state is kept between
 * executions.
 */
#include "map_actions/procedures/lightning_action_proc.h"

#include "engine/map/markers.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag SUBJECTS_FIELD = four_cc("subj");
inline constexpr tag SOUND_SOURCE_FIELD = four_cc("soun");
inline constexpr tag RADIUS_FIELD = four_cc("radi");
inline constexpr tag PROJECTILE_FIELD = four_cc("proj");

// A new projectile of the strike starts at once.
constexpr uint16_t LIGHTNING_PROJECTILE_FLAGS = 0x1;

const map_action_parameter_expectation lightning_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(MAXIMUM_LIGHTNING_ACTION_SUBJECTS)},
	{SOUND_SOURCE_FIELD, _parameter_sound_source_identifier, 1}, {RADIUS_FIELD, _parameter_world_distance, 1},
	{PROJECTILE_FIELD, _parameter_projectile_tag, 1}};

// The living units of 'subj'; false when one names no unit of the map.
bool find_subjects(int16_t index, int16_t *units, int16_t *unit_count)
{
	int16_t identifiers[MAXIMUM_LIGHTNING_ACTION_SUBJECTS];
	// The array and the limit in the parameter table use the same constant, so the identifiers and
	// the translated units both fit.
	int16_t count = int16_t(get_map_action_parameter_array(
		index, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_LIGHTNING_ACTION_SUBJECTS));
	if (!translate_listed_monsters(index, SUBJECTS_FIELD, identifiers, count, units, unit_count)) return false;
	// An empty list is reported but still counts as success, so the strike goes ahead without a
	// victim.
	if (*unit_count == 0) map_action_message(index, "no subjects found!");
	return true;
}

// Where the strike comes from: the sound source marker's place. False, with
// the reason logged or the error reported, when there is none.
bool find_origin(int16_t index, world_point3d *origin)
{
	int16_t identifier;
	if (!get_map_action_short_parameter(index, SOUND_SOURCE_FIELD, _parameter_sound_source_identifier, &identifier, 0))
	{
		map_action_debug_message(index, "no central sound source identifier found!");
		return false;
	}
	const marker_data *marker = find_marker(_marker_sound_source, identifier);
	if (!marker)
	{
		// A missing parameter gets just a debug message above, whereas an identifier that matches
		// no marker is reported as a parameter error. The origin is written only on success.
		report_map_action_parameter_error(index, "'soun' names sound source #%d, which the map lacks", identifier);
		return false;
	}
	*origin = marker->location;
	return true;
}

// The projectile definition the 'proj' tag names, loaded when needed; NONE,
// with the error reported, when the store has no such projectile.
int16_t find_lightning_definition(int16_t index)
{
	int32_t projectile_tag;
	if (!get_map_action_long_parameter(index, PROJECTILE_FIELD, _parameter_projectile_tag, &projectile_tag, 0))
	{
		map_action_debug_message(index, "no lightning tag found!");
		return int16_t(NONE);
	}
	// The tag is checked before loading, so an unknown projectile never reaches the loader.
	if (!check_projectile_tag(index, PROJECTILE_FIELD, tag(projectile_tag))) return int16_t(NONE);
	int32_t definition = load_projectile_definition(tag(projectile_tag));
	// The comparison uses the full 32-bit result, before it is narrowed for the caller.
	if (definition == NONE)
		report_map_action_parameter_error(index, "'proj' names a projectile whose definition can't be loaded");
	return int16_t(definition);
}

// The unit nearest the origin within the radius; the first wins ties.
int16_t choose_victim(const int16_t *units, int16_t count, const world_point3d &origin, int32_t radius)
{
	int16_t victim = int16_t(NONE);
	int64_t best = 0;
	for (int16_t n = 0; n < count; ++n)
	{
		world_point3d position;
		// A unit whose location can't be had is passed over and doesn't end the search.
		if (!get_monster_location(units[n], &position)) continue;
		// Height is left out, so the radius describes an upright cylinder round the origin. The
		// 64-bit type is needed for the squares: a difference of 50000 already gives 2500000000,
		// too much for 32 signed bits.
		int64_t dx = int64_t(position.x) - origin.x, dy = int64_t(position.y) - origin.y;
		int64_t squared = dx * dx + dy * dy;
		// The edge itself is inside. With a radius of 1000, a unit at (600, 800) from the origin
		// gives exactly 1000000 and qualifies, but one at (0, 500) with 250000 is preferred.
		if (squared > int64_t(radius) * radius) continue;
		if (victim == NONE || squared < best) victim = units[n], best = squared;
	}
	return victim;
}
}

int32_t lightning_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, lightning_parameters, int32_t(number_of_elements(lightning_parameters))))
		return 0;
	int16_t units[MAXIMUM_LIGHTNING_ACTION_SUBJECTS];
	int16_t unit_count = 0;
	if (!find_subjects(index, units, &unit_count)) return 0;
	world_point3d origin;
	if (!find_origin(index, &origin)) return 0;
	int32_t radius;
	if (!get_map_action_long_parameter(index, RADIUS_FIELD, _parameter_world_distance, &radius, 0))
	{
		map_action_debug_message(index, "no radius parameter found!");
		return 0;
	}
	int16_t definition = find_lightning_definition(index);
	if (definition == NONE) return 0;
	new_projectile_data request = {};
	request.definition_index = definition;
	request.flags = LIGHTNING_PROJECTILE_FLAGS;
	request.location.location = origin;
	request.damage_scale = LIGHTNING_DAMAGE_SCALE;
	// The request starts zeroed and 0 could be read as a real index, so the absence of an owner
	// and a source has to be written as NONE.
	request.owner_unit_index = request.source_projectile_index = request.owner_object_index = int16_t(NONE);
	// With no unit in the radius this is NONE, and the projectile is still requested.
	request.target_unit_index = choose_victim(units, unit_count, origin, radius);
	if (new_projectile(&request) == NONE)
		map_action_debug_message(index, "no room for the lightning");
	else
		map_action_debug_message(index, "lightning strikes unit #%d", int(request.target_unit_index));
	return 0;
}
