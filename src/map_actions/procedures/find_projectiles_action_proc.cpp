/*
 * Searches the object array for dormant projectiles of one type inside a circle and writes their
 * identifiers back into the running action. The inputs are settled first, in the order centre,
 * radius, type, and the first one missing or wrong ends the run with 0 before anything is searched
 * or written. The search fills a local array, which is then stored under 'obje' as the action's
 * result.
 */
#include "map_actions/procedures/find_projectiles_action_proc.h"

#include "cseries/formatting.h"
#include "engine/data/data.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag CENTER_FIELD = four_cc("cent");
inline constexpr tag CENTER_MONSTER_FIELD = four_cc("cemo");
inline constexpr tag RADIUS_FIELD = four_cc("radi");
inline constexpr tag PROJECTILE_TYPE_FIELD = four_cc("type");
// Written by this action rather than read, and so absent from the table of checked parameters
// below.
inline constexpr tag FOUND_OBJECTS_FIELD = four_cc("obje");

const map_action_parameter_expectation find_projectiles_parameters[] = {
	{CENTER_FIELD, _parameter_world_point2d, int16_t(NONE)},
	{CENTER_MONSTER_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{RADIUS_FIELD, _parameter_world_distance, int16_t(NONE)},
	{PROJECTILE_TYPE_FIELD, _parameter_field_name, int16_t(NONE)}};

// Keeps a centre that can't be found apart from a failed lookup: the procedure adds its own debug
// message for the first and returns without one for the second.
enum find_centre_result
{
	_centre_found,
	_centre_missing,
	_centre_error
};

// The circle's centre: 'cent', else where the unit 'cemo' stands.
find_centre_result find_centre(int16_t action_index, world_point2d *centre)
{
	// A given point wins; the unit is looked at only when there is none.
	if (get_map_action_point2d_parameter(action_index, CENTER_FIELD, centre, 0)) return _centre_found;
	int16_t identifier;
	if (!get_map_action_short_parameter(
			action_index, CENTER_MONSTER_FIELD, _parameter_monster_identifier, &identifier, 0))
		return _centre_missing;
	int16_t monster_index;
	if (!find_listed_monster(action_index, CENTER_MONSTER_FIELD, identifier, &monster_index)) return _centre_error;
	world_point3d position;
	// The lookup can succeed and still yield NONE, so the index is tested before the location is
	// asked for.
	if (monster_index == NONE || !get_monster_location(monster_index, &position)) return _centre_missing;
	*centre = {position.x, position.y};
	return _centre_found;
}

// Compares squares, which avoids a square root, and counts points on the rim as inside. The sums
// are in 64 bits because a difference of 60000 squared is already 3600000000, too big for 32
// signed bits. Height is ignored.
bool within_circle(const world_point3d &point, const world_point2d &centre, int32_t radius)
{
	int64_t dx = int64_t(point.x) - centre.x, dy = int64_t(point.y) - centre.y;
	return dx * dx + dy * dy <= int64_t(radius) * radius;
}

// The identifiers of the first dormant projectiles of that type within the
// circle, in slot order; their number.
int16_t find_dormant_projectiles(const world_point2d &centre, int32_t radius, tag projectile_tag, int16_t *identifiers)
{
	data_array *objects = get_object_data_array();
	int16_t found = 0;
	for (int32_t i = 0; i < objects->count && found < MAXIMUM_FOUND_PROJECTILES; ++i)
	{
		// The slot index serves only to reach the object; what is kept is the object's identifier.
		const object_data *object = get_object_if_used(int16_t(i));
		if (object && object_is_dormant_projectile_of_type(object, projectile_tag) &&
			within_circle(object->location.location, centre, radius))
			identifiers[found++] = object->identifier;
	}
	return found;
}
}

int32_t find_projectiles_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, find_projectiles_parameters, int32_t(number_of_elements(find_projectiles_parameters))))
		return 0;

	world_point2d centre;
	switch (find_centre(index, &centre))
	{
	case _centre_found: break;
	case _centre_missing: map_action_debug_message(index, "unable to find centerpoint!"); return 0;
	case _centre_error: return 0;
	}
	int32_t radius;
	if (!get_map_action_long_parameter(index, RADIUS_FIELD, _parameter_world_distance, &radius, 0))
	{
		map_action_debug_message(index, "no radius found!");
		return 0;
	}
	// Squaring would hide the sign, so a radius of -512 would otherwise search the same circle as
	// 512.
	if (radius < 0)
	{
		report_map_action_parameter_error(index, "'radi' is negative (#%d)", radius);
		return 0;
	}
	int32_t projectile_tag;
	if (!get_map_action_long_parameter(index, PROJECTILE_TYPE_FIELD, _parameter_field_name, &projectile_tag, 0))
	{
		map_action_debug_message(index, "no projectile type found!");
		return 0;
	}
	if (!check_projectile_tag(index, PROJECTILE_TYPE_FIELD, tag(projectile_tag))) return 0;

	int16_t identifiers[MAXIMUM_FOUND_PROJECTILES];
	int16_t found = find_dormant_projectiles(centre, radius, tag(projectile_tag), identifiers);
	// This is done before the count is tested, so a search that finds nothing also makes the call,
	// with a count of 0.
	if (!set_map_action_parameter(index, FOUND_OBJECTS_FIELD, _parameter_object_identifier, found, identifiers))
	{
		report_map_action_parameter_error(index, "no room for the #%d objects found", found);
		return 0;
	}
	map_action_debug_message(index, "%d objects of type %s found!", found, tag_to_string(tag(projectile_tag)));
	return found > 0 ? _map_action_execution_succeeded_flag : 0;
}
