/*
 * Steers a group of units that run at enemies and set off their special ability. Each execution
 * loads the record kept in '#glo', or builds it from the parameters, drops the units that are
 * gone, gives each unit on the map at most one order and stores the record again. For one unit the
 * nearby groups are weighed first, then a mode is chosen, then the mode becomes a command. The
 * refresh has to come before the moves, because it puts units on the map and finds the team by
 * which friend and enemy are told apart.
 */
#include "map_actions/procedures/suicide_action_proc.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag RADIUS_FIELD = four_cc("radi");
constexpr tag EVADE_DURATION_FIELD = four_cc("fedu");
constexpr tag DETONATION_COUNT_FIELD = four_cc("deth");
constexpr tag MINIMUM_STRENGTH_FIELD = four_cc("mipt");
constexpr tag DISTANCE_THRESHOLD_FIELD = four_cc("dith");
constexpr tag DANGER_RADIUS_FIELD = four_cc("dera");
constexpr tag RELEASE_FIELD = four_cc("suin");
constexpr tag DELAY_FIELD = four_cc("dela");
constexpr tag DUMB_FIELD = four_cc("dumb");
constexpr tag ON_LOSS_FIELD = four_cc("casu");
constexpr tag GLOBALS_FIELD = four_cc("#glo");

constexpr int16_t ANY = int16_t(NONE);
const map_action_parameter_expectation suicide_parameters[] = {{SUBJECTS_FIELD, _parameter_monster_identifier, ANY},
	{RADIUS_FIELD, _parameter_world_distance, ANY}, {EVADE_DURATION_FIELD, _parameter_integer, ANY},
	{DETONATION_COUNT_FIELD, _parameter_integer, ANY}, {MINIMUM_STRENGTH_FIELD, _parameter_fixed, ANY},
	{DISTANCE_THRESHOLD_FIELD, _parameter_world_distance, ANY}, {DANGER_RADIUS_FIELD, _parameter_world_distance, ANY},
	{RELEASE_FIELD, _parameter_action_identifier, ANY}, {DELAY_FIELD, _parameter_integer, ANY},
	{ON_LOSS_FIELD, _parameter_action_identifier, ANY}, {GLOBALS_FIELD, _parameter_string, ANY}};

// Object flags that keep a unit from its special ability: under water.
constexpr uint32_t SUBMERGED_OBJECT_FLAG = 0x80;
// This flag alone does not settle it: under_water then compares the height of the unit's middle
// with the water of its cell.
constexpr uint32_t IN_MEDIA_OBJECT_FLAG = 0x40;

// Reads the first value of a field; a field that cannot be read gives the fallback, so `value` is
// never used unset.
int32_t read_value(int16_t index, tag field_name, int16_t type, int32_t fallback)
{
	int32_t value;
	return get_map_action_long_parameter(index, field_name, type, &value, 0) ? value : fallback;
}

// Fills a fresh record from the action's parameters. It returns false when the release action or a
// subject does not exist, and the procedure then finishes the action.
bool build_suicide(int16_t index, suicide_globals *globals)
{
	// The record is stored as raw bytes, so unused entries and padding are cleared as well.
	std::memset(globals, 0, sizeof(*globals));
	globals->flags = map_action_has_flag(index, DUMB_FIELD) ? uint32_t(_suicide_dumb_flag) : 0u;
	globals->action_index = index;
	globals->radius = read_value(index, RADIUS_FIELD, _parameter_world_distance, DEFAULT_SUICIDE_RADIUS);
	globals->evade_duration =
		read_value(index, EVADE_DURATION_FIELD, _parameter_integer, DEFAULT_SUICIDE_EVADE_DURATION);
	globals->detonation_count =
		read_value(index, DETONATION_COUNT_FIELD, _parameter_integer, DEFAULT_SUICIDE_DETONATION_COUNT);
	globals->minimum_strength =
		read_value(index, MINIMUM_STRENGTH_FIELD, _parameter_fixed, DEFAULT_SUICIDE_MINIMUM_STRENGTH);
	globals->distance_threshold =
		read_value(index, DISTANCE_THRESHOLD_FIELD, _parameter_world_distance, DEFAULT_SUICIDE_DISTANCE_THRESHOLD);
	globals->danger_radius =
		read_value(index, DANGER_RADIUS_FIELD, _parameter_world_distance, DEFAULT_SUICIDE_DANGER_RADIUS);
	// NONE means no gate: the entry delays then run from the first execution.
	globals->release_action_index = int16_t(NONE);
	int16_t release;
	if (get_map_action_short_parameter(index, RELEASE_FIELD, _parameter_action_identifier, &release, 0))
	{
		// The identifier is checked before it is turned into an index, so a wrong one fails the
		// build instead of leaving a gate that points nowhere.
		if (!check_listed_map_actions_exist(index, RELEASE_FIELD, &release, 1)) return false;
		globals->release_action_index = find_map_action_by_identifier(release);
	}
	const int32_t delay = read_value(index, DELAY_FIELD, _parameter_integer, 0);

	int16_t identifiers[MAXIMUM_SUICIDE_UNITS];
	int16_t count = int16_t(get_map_action_parameter_array(
		index, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_SUICIDE_UNITS));
	for (int16_t n = 0; n < count; ++n)
	{
		if (!monster_identifier_is_known(identifiers[n]))
		{
			report_map_action_parameter_error(index, "'subj' #%d names no unit of the map", int(identifiers[n]));
			return false;
		}
		suicide_unit_entry &entry = globals->units[n];
		// The unit is not on the map yet; refresh_suicide_monsters activates its marker once the
		// entry delay is 0.
		entry.monster_index = int16_t(NONE);
		entry.monster_identifier = identifiers[n];
		entry.evade_counter = 0;
		// A random share of the delay spreads the arrivals: with a delay of 90 and a random value
		// of 32768 the wait is 90 * 32768 / 65536 = 45 executions. The product is taken in 64 bits
		// so that a long delay cannot overflow.
		const int64_t wait = delay != 0 ? (int64_t(delay) * global_random()) / 65536 : 0;
		// The clamp fits the wait into its 16-bit field and keeps it from being negative, which
		// suicide_globals_are_sound would reject on the next load.
		entry.entry_delay = int16_t(std::clamp<int64_t>(wait, 0, INT16_MAX));
	}
	globals->unit_count = count;
	map_action_debug_message(index, "#%d suicide monsters active", int(count));
	return true;
}

// A stored record is used only if it was read and passes the soundness check; otherwise everything
// starts again from the parameters, entry delays included.
bool load_suicide(int16_t index, suicide_globals *globals)
{
	if (!get_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(*globals)), globals) &&
		suicide_globals_are_sound(*globals, index))
		return true;
	return build_suicide(index, globals);
}

// Brings waiting units in and drops those that are gone; the team of the last
// one left.
int16_t refresh_suicide_monsters(int16_t index, suicide_globals *globals)
{
	// Entries are packed in place: `kept` never passes `n`, so no entry is overwritten before it
	// has been read.
	int16_t kept = 0, team = int16_t(NONE);
	for (int16_t n = 0; n < globals->unit_count; ++n)
	{
		suicide_unit_entry entry = globals->units[n];
		if (entry.entry_delay == 0)
		{
			// Tells a unit that was on the map from one whose marker is being activated now. Only
			// the loss of the former counts as a death and activates the 'casu' actions; a unit
			// that fails to come in is dropped silently.
			const bool had_index = entry.monster_index != NONE;
			if (!had_index) entry.monster_index = activate_monster_marker(entry.monster_identifier, int16_t(NONE));
			const monster_data *monster = get_recorded_monster(entry.monster_index);
			// The identifier is compared as well as the index, so another unit that has taken over
			// the same slot is not mistaken for this one.
			if (!monster || monster->identifier != entry.monster_identifier)
			{
				if (had_index)
				{
					map_action_debug_message(index, "suicide unit #%d died", int(n));
					apply_to_listed_map_actions(activate_map_action, index, ON_LOSS_FIELD);
				}
				continue;
			}
			// Waiting units set no team, but every entry kept with a delay of 0 does, so the team
			// is known whenever there is a unit to move.
			team = monster->team_index;
		}
		globals->units[kept++] = entry;
	}
	globals->unit_count = kept;
	return team;
}

// The groups picked for one unit. A null pointer means that none was found, and its distance then
// means nothing. Distances run from a group's edge, so they are negative when the unit is inside
// it.
struct suicide_choices
{
	const spatial_supergroup *enemy = nullptr;
	int64_t enemy_distance = 0;
	const spatial_supergroup *friend_group = nullptr;
	int64_t friend_distance = 0;
	const spatial_group *threat = nullptr;
	int64_t threat_distance = 0;
};

// Makes one pass over the supergroups for the enemy to attack and the friends to stay with, and
// one over the smaller groups for the nearest threat. All comparisons are with the best group so
// far, so the order of the list can affect the enemy chosen.
void choose_groups(const suicide_globals &globals, world_point2d p, int16_t team, suicide_choices *choices)
{
	for (const spatial_supergroup *group = get_first_spatial_supergroup(); group; group = group->next)
	{
		const world_point2d centre = {group->x, group->y};
		const int64_t distance = octagonal_distance(p, centre) - group->radius;
		if (teams_are_enemies(team, group->team))
		{
			// A nearer group replaces the best one, and a stronger one may do so from farther off,
			// within the distance threshold. With the default 3072 and the best at 5000, a
			// stronger group at 8000 wins, as 8000 - 3072 = 4928 is below 5000; at 8100 it would
			// not pass this test.
			const spatial_supergroup *best = choices->enemy;
			if (!best || distance < choices->enemy_distance ||
				(group->strength > globals.minimum_strength / 256 && best->strength < globals.minimum_strength) ||
				(group->strength > best->strength && distance - globals.distance_threshold < choices->enemy_distance))
			{
				choices->enemy = group;
				choices->enemy_distance = distance;
			}
		}
		else if ((centre.x != p.x || centre.y != p.y) &&
			(!choices->friend_group || distance < choices->friend_distance))
		{
			choices->friend_group = group;
			choices->friend_distance = distance;
		}
	}
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
	{
		if (!teams_are_enemies(team, group->team)) continue;
		const monster_definition *definition = get_monster_definition(group->type);
		if (!definition || definition->monster_class != SUICIDE_THREAT_CLASS) continue;
		// The group's reach is taken off along with its radius, so a negative distance means the
		// unit is already within reach; move_suicide_monster tests for that.
		const int64_t distance = exact_distance(p, {group->x, group->y}) - group->radius - group->reach;
		if (distance >= SUICIDE_THREAT_DISTANCE) continue;
		if (!choices->threat || distance < choices->threat_distance)
		{
			choices->threat = group;
			choices->threat_distance = distance;
		}
	}
}

// Whether the unit is kept from its special ability by the water it is in.
bool under_water(const monster_data *monster)
{
	const object_data *object = get_monster_object(monster);
	if (!object) return false;
	if (object->flags & SUBMERGED_OBJECT_FLAG) return true;
	if (!(object->flags & IN_MEDIA_OBJECT_FLAG)) return false;
	// The point is clamped first so that the cell looked up lies on the mesh.
	const world_point2d p = clamp_point_to_mesh({object->location.location.x, object->location.location.y});
	const mesh_cell *cell = get_mesh_cell(p.x >> MESH_CELL_SHIFT, p.y >> MESH_CELL_SHIFT);
	// Half the body's height is added to its base: with z 100, top 200 and bottom 0 the middle is
	// at 200, which is under water if the media height is 250.
	return int64_t(object->location.location.z) + (int64_t(object->top) - object->bottom) / 2 < cell->media_height;
}

// A point on the circle, an arc ahead of the unit (the other way round for
// odd unit slots).
world_point2d circle_point(
	const suicide_globals &globals, int16_t monster_index, world_point2d p, world_point2d centre, int64_t r)
{
	// 1608 / 256 is 6.28125, close to two pi, which keeps the sum in integers.
	const int64_t circumference = (r * 1608) / 256;
	// The step shrinks as the circle grows. A radius of 4096 gives a circumference of 25728 and a
	// step of 2608; a radius of 1024 gives 6432 and 10433, which is cut to 4096. A circumference
	// of 0 takes the cap too, avoiding a division by zero.
	int64_t arc = circumference != 0 ? std::min<int64_t>(0x4000000 / circumference, 4096) : 4096;
	if (monster_index & 1) arc = -arc;
	// A unit closer to the centre than the danger radius takes no step round: it heads for the
	// circle along its own bearing from the centre.
	if (exact_distance(p, centre) < globals.danger_radius) arc = 0;
	const angle theta = angle(
		arctangent(pin_world_coordinate(int64_t(p.x) - centre.x), pin_world_coordinate(int64_t(p.y) - centre.y)) + arc);
	return point_at_angle(centre, theta, r);
}

// Picks a mode for one unit and turns it into a command. Later tests override earlier ones, so the
// special ability can replace running, evading or escorting. The unit must be on the map, as its
// data is fetched without a check.
void move_suicide_monster(int16_t index, suicide_globals *globals, int16_t n, int16_t team)
{
	suicide_unit_entry &entry = globals->units[n];
	const monster_data *monster = get_monster_data(entry.monster_index);
	const world_point2d p = get_monster_position(monster);
	suicide_choices choices;
	choose_groups(*globals, p, team, &choices);

	int16_t mode = int16_t(NONE);
	bool has_target = false;
	world_point2d target = {0, 0}, centre = {0, 0};
	int64_t circle_radius = 0;
	const spatial_supergroup *enemy = choices.enemy;
	const world_point2d enemy_centre = enemy ? world_point2d{enemy->x, enemy->y} : world_point2d{0, 0};
	// With an enemy known, a dumb unit skips both evading and escorting and runs straight at the
	// group's centre.
	if ((globals->flags & _suicide_dumb_flag) && enemy)
	{
		mode = _suicide_mode_run;
		target = enemy_centre;
		has_target = true;
	}
	else if (!choices.friend_group || choices.friend_distance >= globals->danger_radius ||
		(enemy && choices.enemy_distance <= choices.friend_distance))
	{
		// Reached when no friendly group is within the danger radius, or when the enemy is at
		// least as near as the friends. Without an enemy no mode is set here.
		if (enemy)
		{
			const spatial_group *threat = choices.threat;
			if (threat && choices.threat_distance < 0 &&
				globals->danger_radius < choices.enemy_distance + enemy->radius)
			{
				// The dot product of the threat's facing and the line from it to the unit is
				// positive when the unit is in front of it. Only then is the counter set again, so
				// a threat that looks away lets the evasion run out.
				const int64_t dot = int64_t(cosine(threat->facing)) * (int64_t(p.x) - threat->x) +
					int64_t(sine(threat->facing)) * (int64_t(p.y) - threat->y);
				if (dot > 0) entry.evade_counter = int16_t(std::clamp<int32_t>(globals->evade_duration, 0, INT16_MAX));
			}
			// The counter outlasts the test above, so the unit goes on circling for a while after
			// the threat has turned away. It needs a threat to circle, and without one the unit
			// runs at the enemy.
			if (entry.evade_counter != 0 && threat)
			{
				mode = _suicide_mode_evade;
				centre = {threat->x, threat->y};
				circle_radius = int64_t(threat->radius) + threat->reach;
			}
			else
			{
				mode = _suicide_mode_run;
				target = enemy_centre;
				has_target = true;
			}
		}
	}
	else
	{
		mode = _suicide_mode_escort;
		centre = {choices.friend_group->x, choices.friend_group->y};
		circle_radius = int64_t(choices.friend_group->radius) + globals->danger_radius;
	}
	if (enemy)
	{
		const int64_t approach = int64_t(enemy->velocity.x) * (int64_t(enemy_centre.x) - p.x) +
			int64_t(enemy->velocity.y) * (int64_t(enemy_centre.y) - p.y);
		if (approach > 0 && choices.enemy_distance + enemy->radius < int64_t(globals->danger_radius) - 512)
			mode = _suicide_mode_special_ability;
	}
	// The ability is also used when the neighbours are as many as the target group's members: with
	// the default count of 3, a target group of two is enough once two enemies are close.
	const int16_t neighbours = count_enemies_near_point(p, team);
	if (neighbours >= globals->detonation_count || (enemy && neighbours >= enemy->member_count))
		mode = _suicide_mode_special_ability;
	// The ability cannot be used under water, so the unit falls back to running, provided a target
	// was set above.
	if (mode == _suicide_mode_special_ability && under_water(monster)) mode = _suicide_mode_run;

	// Both circling modes end as a run to a point on their circle, so only running and the ability
	// are left to turn into commands.
	if ((mode == _suicide_mode_evade || mode == _suicide_mode_escort) && circle_radius != 0)
	{
		target = circle_point(*globals, entry.monster_index, p, centre, circle_radius);
		has_target = true;
		mode = _suicide_mode_run;
	}
	if (mode == _suicide_mode_run && has_target)
		order_monster_to_point(SCRIPT_COMMAND_ISSUER, entry.monster_index, target, NONE);
	else if (mode == _suicide_mode_special_ability)
	{
		const general_command_data data = {_command_general_flags, _general_command_special_ability};
		issue_general_command(SCRIPT_COMMAND_ISSUER, &data, 1, &entry.monster_index);
	}
	else
		// Also a unit kept from its ability with no point chosen to run to.
		map_action_debug_message(index, "suicide unit #%d idle", int(n));
	// Lowered after use, so the execution that sets the counter counts as the first: a duration of
	// 20 covers that one and the 19 after it.
	if (entry.evade_counter != 0) entry.evade_counter -= 1;
}

void move_suicide_monsters(int16_t index, suicide_globals *globals, int16_t team)
{
	// The gate is open when there is no release action or when that action has succeeded. It holds
	// back only the countdown; units whose delay is 0 are moved whatever its state.
	const map_action *release =
		globals->release_action_index == NONE ? nullptr : get_recorded_map_action(globals->release_action_index);
	const bool released = !release || (release->flags & _map_action_succeeded_flag);
	for (int16_t n = 0; n < globals->unit_count; ++n)
	{
		suicide_unit_entry &entry = globals->units[n];
		if (entry.entry_delay != 0)
		{
			// The unit is skipped even when its delay has just reached 0. It has no monster index
			// until the next execution's refresh activates its marker, so moving it now would look
			// up a unit that is not there.
			if (released) entry.entry_delay -= 1;
			continue;
		}
		move_suicide_monster(index, globals, n, team);
	}
}
}

// The order of the tests matters: the unit count is checked before the entries are walked, so a
// damaged count cannot lead past the end of the array.
bool suicide_globals_are_sound(const suicide_globals &globals, int16_t action_index)
{
	if (globals.action_index != action_index) return false;
	if (globals.unit_count < 0 || globals.unit_count > MAXIMUM_SUICIDE_UNITS) return false;
	if (globals.release_action_index != NONE && !get_recorded_map_action(globals.release_action_index)) return false;
	// A negative entry delay would never count down to 0, and a negative evade counter would keep
	// the unit evading.
	return std::all_of(globals.units, globals.units + globals.unit_count,
		[](const suicide_unit_entry &entry)
		{ return entry.entry_delay >= 0 && entry.evade_counter >= 0 && entry.monster_index >= NONE; });
}

int16_t count_enemies_near_point(world_point2d point, int16_t team)
{
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	const int32_t span = 2 * SUICIDE_NEIGHBOUR_CELLS + 1;
	if (width <= 0 || height <= 0) return 0;
	point = clamp_point_to_mesh(point);
	// The block slides inward at the edges instead of shrinking: on a map 64 cells wide, cell 63
	// gives columns 59 to 63 and cell 1 gives 0 to 4. On a map narrower than the block it starts
	// at 0 and the loop stops at the map's edge.
	const int32_t x0 =
		std::clamp<int32_t>((point.x >> MESH_CELL_SHIFT) - SUICIDE_NEIGHBOUR_CELLS, 0, std::max(0, width - span));
	const int32_t y0 =
		std::clamp<int32_t>((point.y >> MESH_CELL_SHIFT) - SUICIDE_NEIGHBOUR_CELLS, 0, std::max(0, height - span));
	int16_t count = 0;
	for (int32_t y = y0; y < std::min(height, y0 + span); ++y)
		for (int32_t x = x0; x < std::min(width, x0 + span); ++x)
		{
			// Guards the list walk against a damaged chain.
			int32_t steps = 0;
			for (int16_t object_index = get_mesh_cell(x, y)->object_list_head;
				 object_index != NONE && steps < MAXIMUM_OBJECTS_PER_MAP; ++steps)
			{
				const object_data *object = get_object_if_present(object_index);
				if (!object) break;
				// The next index is taken before the filters below, so that skipping an object
				// still moves the walk on.
				object_index = object->next_object;
				if (object->owner != _object_is_unit || (object->flags & _object_invisible_flag)) continue;
				const monster_data *monster = get_recorded_monster(object->owner_index);
				if (monster && teams_are_enemies(team, monster->team_index)) count += 1;
			}
		}
	return count;
}

// Runs one step of the procedure. Wrong parameters return 0 without finishing the action, while a
// record that cannot be built finishes it.
int32_t suicide_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, suicide_parameters, int32_t(number_of_elements(suicide_parameters))))
		return 0;
	suicide_globals globals;
	if (!load_suicide(index, &globals))
	{
		map_action_message(index, "couldn't create globals");
		return _map_action_finished_flag;
	}
	vassert(index == globals.action_index, "action_index==globals.action_index");
	const int16_t team = refresh_suicide_monsters(index, &globals);
	// The finished action leaves without storing its record.
	if (globals.unit_count == 0) return _map_action_finished_flag;
	move_suicide_monsters(index, &globals, team);
	globals.flags |= _suicide_after_first_pass_flag;
	// Stored after the moves, so that the lowered delays and counters, the new monster indices and
	// the shortened list carry over. Without this a dead unit would be reported again on the next
	// execution.
	set_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals);
	return 0;
}
