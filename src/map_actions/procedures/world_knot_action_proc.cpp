/*
 * Runs a gate of models that brings waves of units in around its centre, or trades the units
 * standing in it with another knot. Each execution loads the record kept in the action, or
 * rebuilds it when it is unsound, advances a three-state machine and stores the record again. An
 * idle knot starts its first waiting wave, or an exchange if it is busy; the two other states end
 * once the duration has passed. Containers move between the waiting and free lists, sometimes into
 * another knot's record, which must then be written back too.
 */
#include "map_actions/procedures/world_knot_action_proc.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/data/game_data.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_effects.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag MODELS_FIELD = four_cc("mode");
constexpr tag ANIMATIONS_FIELD = four_cc("anim");
constexpr tag KNOT_BOX_FIELD = four_cc("knce");
constexpr tag WAVE_BOX_FIELD = four_cc("wace");
constexpr tag RADIUS_FIELD = four_cc("radi");
constexpr tag CENTRE_FIELD = four_cc("cent");
constexpr tag STARTS_BUSY_FIELD = four_cc("_out");
constexpr tag NEXT_FIELD = four_cc("next");
constexpr tag WAVES_FIELD = four_cc("wave");
constexpr tag ARRIVALS_FIELD = four_cc("acow");
constexpr tag DURATION_FIELD = four_cc("dura");
constexpr tag START_FIELD = four_cc("strt");
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag GLOBALS_FIELD = four_cc("#glo");

constexpr int16_t ANY = int16_t(NONE);
const map_action_parameter_expectation knot_parameters[] = {{MODELS_FIELD, _parameter_model_identifier, ANY},
	{ANIMATIONS_FIELD, _parameter_model_animation_identifier, ANY}, {RADIUS_FIELD, _parameter_world_distance, ANY},
	{CENTRE_FIELD, _parameter_world_point2d, ANY}, {NEXT_FIELD, _parameter_action_identifier, ANY},
	{WAVES_FIELD, _parameter_action_identifier, ANY}, {ARRIVALS_FIELD, _parameter_action_identifier, ANY},
	{DURATION_FIELD, _parameter_fixed, ANY}, {START_FIELD, _parameter_action_identifier, ANY},
	{GLOBALS_FIELD, _parameter_string, ANY}};

// The index may come from a stored record, so it is held against the array's capacity before the
// datum is looked up.
bool model_is_used(int16_t model_index)
{
	data_array *models = get_model_data_array();
	if (!models || !models->data || models->count == NONE || model_index < 0 || model_index >= models->maximum_count)
		return false;
	return get_datum_if_used(models, model_index) != nullptr;
}

// Indexed by state in set_world_knot_state, so the order must follow the state values.
const char *const knot_state_names[NUMBER_OF_WORLD_KNOT_STATES] = {"idle", "teleporting in", "teleporting out"};

bool is_action_or_none(int16_t action_index)
{
	return action_index == NONE || get_recorded_map_action(action_index) != nullptr;
}

bool containers_are_sound(const wave_container *containers, int16_t count)
{
	// The count is tested first because it bounds the walk over the fixed array. An empty list is
	// sound.
	if (count < 0 || count > MAXIMUM_WAVES_PER_KNOT) return false;
	return std::all_of(containers, containers + count,
		[](const wave_container &container)
		{
			return is_action_or_none(container.wave_action_index) &&
				is_action_or_none(container.arrival_action_index) &&
				is_action_or_none(container.destination_knot_index);
		});
}

// A knot's record as stored, for another knot that reads it; false when it
// has none yet or the one it has is not sound.
bool read_knot_record(int16_t knot_index, world_knot_globals *globals)
{
	if (!get_recorded_map_action(knot_index)) return false;
	// Reading into a local buffer leaves the caller's globals untouched when the parameter cannot
	// be read. After the copy they may still be unsound, so they are to be used only on true.
	char bytes[sizeof(*globals)];
	if (!get_map_action_string_parameter(knot_index, GLOBALS_FIELD, int32_t(sizeof(bytes)), bytes)) return false;
	std::memcpy(globals, bytes, sizeof(bytes));
	return world_knot_globals_are_sound(*globals, knot_index);
}

// The record names its own action, so this serves both the running knot and a remote one it has
// changed.
void write_knot_record(const world_knot_globals &globals)
{
	set_map_action_state_record(globals.action_index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals);
}

// When the list is full the container is not stored, and the caller must still find a place for
// it.
bool add_wave(world_knot_globals *globals, const wave_container &container)
{
	if (globals->wave_container_count >= MAXIMUM_WAVES_PER_KNOT) return false;
	globals->waves[globals->wave_container_count++] = container;
	return true;
}

bool add_free_wave(world_knot_globals *globals, const wave_container &container)
{
	if (globals->free_wave_container_count >= MAXIMUM_WAVES_PER_KNOT) return false;
	globals->free_waves[globals->free_wave_container_count++] = container;
	return true;
}

// Needs a count of at least 1, as it reads the first entry unchecked. The rest move down in order:
// A, B, C returns A and leaves B, C with a count of 2.
wave_container remove_first(wave_container *containers, int16_t *count)
{
	const wave_container first = containers[0];
	std::copy(containers + 1, containers + *count, containers);
	*count -= 1;
	return first;
}

void play_gate_effect(const world_knot_globals &globals, int16_t frame_offset, int32_t value)
{
	for (int32_t n = 0; n < globals.model_count; ++n)
	{
		// A model may have gone since the knot was set up; the others still play.
		if (!model_is_used(globals.model_indices[n])) continue;
		model_effect_request request = {};
		// The request holds 16 bits, so a duration of 40000 is cut to 32767.
		request.duration = int16_t(std::clamp<int32_t>(value, 0, INT16_MAX));
		// The offset is added to the permutation saved at set-up, not to the current one, so
		// repeated effects do not add up and an offset of 0 returns the model to its first look.
		request.final_permutation = int32_t(globals.base_permutations[n]) + frame_offset;
		request.start_permutation = NONE;
		request.material = int16_t(NONE);
		request.start_scale = request.end_scale = 0;
		request.projectile_tag = tag(NONE);
		start_model_effect(globals.model_indices[n], NONE, &request);
	}
}

// The wave's units: where each unit stands, or its marker where it has not
// come yet.
struct wave_member
{
	int16_t identifier;
	int16_t monster_index; // NONE: the marker stands for it
	marker_data *marker;
	world_point2d position;
};

// Fills members, which must have room for MAXIMUM_WAVE_UNITS, and returns how many were set.
// Identifiers without a marker are left out, so the result can be smaller than the 'subj' list.
int16_t gather_wave_members(int16_t wave_index, wave_member *members)
{
	int16_t identifiers[MAXIMUM_WAVE_UNITS];
	int16_t count = int16_t(get_map_action_parameter_array(
		wave_index, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_WAVE_UNITS));
	int16_t members_count = 0;
	for (int16_t n = 0; n < count; ++n)
	{
		marker_data *marker = find_marker(_marker_unit, identifiers[n]);
		if (!marker) continue;
		wave_member &member = members[members_count++];
		member.identifier = identifiers[n];
		member.marker = marker;
		member.monster_index = int16_t(NONE);
		translate_monster_identifiers_to_indices(&identifiers[n], &member.monster_index, 1);
		world_point2d position;
		if (member.monster_index != NONE && get_listed_monster_position(member.monster_index, &position))
			member.position = position;
		else
		{
			// A unit without a usable position is treated as not yet arrived: clearing the index
			// makes bring_wave_in move its marker and not its body.
			member.monster_index = int16_t(NONE);
			member.position = {marker->location.x, marker->location.y};
		}
	}
	return members_count;
}

// Tells whether the object is linked into the list of the mesh cell under its position. An object
// off the map is looked for in the nearest cell's list and normally not found there.
bool object_is_in_its_cell(int16_t object_index)
{
	const object_data *object = get_object_if_present(object_index);
	if (!object) return false;
	const world_point2d at = clamp_point_to_mesh({object->location.location.x, object->location.location.y});
	int32_t steps = 0;
	// The step limit ends the walk even if the links form a loop.
	for (int16_t link = get_mesh_cell(at.x >> MESH_CELL_SHIFT, at.y >> MESH_CELL_SHIFT)->object_list_head;
		 link != NONE && steps < MAXIMUM_OBJECTS_PER_MAP; ++steps)
	{
		if (link == object_index) return true;
		const object_data *entry = get_object_if_present(link);
		if (!entry) return false;
		link = entry->next_object;
	}
	return false;
}

void move_monster_body(int16_t monster_index, int64_t dx, int64_t dy)
{
	const monster_data *monster = get_monster_data(monster_index);
	object_data *object = get_object_if_present(monster->object_index);
	if (!object) return;
	// A body off the map is in no cell's list: it only moves.
	const bool linked = object_is_in_its_cell(monster->object_index);
	// The lists are kept by cell, so the body leaves its list while its old position still leads
	// there, and joins the new one only after the move.
	if (linked) remove_object_from_mesh(monster->object_index);
	world_point2d moved = clamp_point_to_mesh({pin_world_coordinate(object->location.location.x - dx),
		pin_world_coordinate(object->location.location.y - dy)});
	object->location.location.x = moved.x;
	object->location.location.y = moved.y;
	if (linked) add_object_to_mesh(monster->object_index);
}

// Shifts the first waiting wave to the knot and activates its units. If it returns early the knot
// still enters the state, and the empty wave is retired after the duration like any other.
void bring_wave_in(int16_t index, world_knot_globals *globals)
{
	const int16_t wave_index = globals->waves[0].wave_action_index;
	if (wave_index == NONE)
	{
		map_action_message(index, "wave didn't have a subj field!");
		return;
	}
	// Static, so its contents are shared between calls and the function must not be entered again
	// while it is running. Only the first count entries belong to this wave.
	static wave_member members[MAXIMUM_WAVE_UNITS];
	const int16_t count = gather_wave_members(wave_index, members);
	if (count == 0)
	{
		map_action_message(index, "wave has no monsters!");
		return;
	}
	world_point2d positions[MAXIMUM_WAVE_UNITS];
	for (int16_t n = 0; n < count; ++n) positions[n] = members[n].position;
	world_point2d wave_centre;
	int32_t wave_radius;
	compute_points_center_and_radius(positions, count, globals->wave_centre_from_box != 0, &wave_centre, &wave_radius);
	// One offset for the whole wave keeps its formation: with the wave centred at x 5000 and the
	// knot at 2000, dx is 3000 and a unit at 5100 lands at 2100.
	const int64_t dx = int64_t(wave_centre.x) - globals->centre.x, dy = int64_t(wave_centre.y) - globals->centre.y;
	for (int16_t n = 0; n < count; ++n)
	{
		wave_member &member = members[n];
		if (member.monster_index == NONE)
		{
			world_point2d moved = clamp_point_to_mesh({pin_world_coordinate(member.marker->location.x - dx),
				pin_world_coordinate(member.marker->location.y - dy)});
			member.marker->location.x = moved.x;
			member.marker->location.y = moved.y;
		}
		else
			move_monster_body(member.monster_index, dx, dy);
		// Activation follows the move, so the marker or body is already at the knot when the unit
		// appears.
		activate_monster_marker(member.identifier, WORLD_KNOT_UNIT_EFFECT);
	}
	play_gate_effect(*globals, WORLD_KNOT_TELEPORT_FRAME_OFFSET, globals->duration);
}

// Takes the first waiting wave's units off the map through their markers. The gate effect plays
// only when the wave lists units.
void send_wave_out(world_knot_globals *globals)
{
	const int16_t wave_index = globals->waves[0].wave_action_index;
	if (wave_index == NONE) return;
	int16_t identifiers[MAXIMUM_WAVE_UNITS];
	int16_t count = int16_t(get_map_action_parameter_array(
		wave_index, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_WAVE_UNITS));
	for (int16_t n = 0; n < count; ++n) deactivate_monster_marker(identifiers[n], WORLD_KNOT_UNIT_EFFECT);
	if (count > 0) play_gate_effect(*globals, WORLD_KNOT_TELEPORT_FRAME_OFFSET, globals->duration);
}

// Performs the entry work of a state and then records it with the current time, from which
// state_has_run_out measures. Apart from idle, a state needs a waiting wave, because its entry
// work reads waves[0].
void set_world_knot_state(world_knot_globals *globals, int16_t state)
{
	vassert(state >= 0 && state < NUMBER_OF_WORLD_KNOT_STATES, "state>=0 && state<NUMBER_OF_WORLD_KNOT_STATES");
	switch (state)
	{
	// Offset 0 puts the models back to their base permutations.
	case _world_knot_idle: play_gate_effect(*globals, 0, 1); break;
	case _world_knot_bringing_in:
		vassert(globals->wave_container_count > 0, "globals->wave_container_count>0");
		bring_wave_in(globals->action_index, globals);
		break;
	default:
		vassert(globals->wave_container_count > 0, "globals->wave_container_count>0");
		send_wave_out(globals);
		break;
	}
	globals->state = state;
	globals->state_time = get_game_data()->game_time;
	map_action_debug_message(globals->action_index, "state set to: %s", knot_state_names[state]);
}

// The knot's models: 'mode' models, then each 'anim' animation's model.
bool gather_knot_models(int16_t index, world_knot_globals *globals)
{
	int16_t identifiers[MAXIMUM_MODELS_PER_KNOT + 1];
	// Both lists are appended here, each with one entry more than a knot may have, so the array
	// must hold twice that: 2 * (5 + 1) = 12. The limit itself is tested once both are in.
	int16_t models[2 * (MAXIMUM_MODELS_PER_KNOT + 1)];
	int16_t model_count = 0;
	int16_t count = int16_t(get_map_action_parameter_array(
		index, MODELS_FIELD, _parameter_model_identifier, identifiers, MAXIMUM_MODELS_PER_KNOT + 1));
	for (int16_t n = 0; n < count; ++n)
	{
		int16_t model = find_model(identifiers[n]);
		if (model == NONE)
		{
			report_map_action_parameter_error(index, "'mode' #%d names no model of the map", int(identifiers[n]));
			return false;
		}
		models[model_count++] = model;
	}
	count = int16_t(get_map_action_parameter_array(
		index, ANIMATIONS_FIELD, _parameter_model_animation_identifier, identifiers, MAXIMUM_MODELS_PER_KNOT + 1));
	for (int16_t n = 0; n < count; ++n)
	{
		int16_t animation = find_model_animation(identifiers[n]);
		if (animation == NONE)
		{
			report_map_action_parameter_error(
				index, "'anim' #%d names no model animation of the map", int(identifiers[n]));
			return false;
		}
		int16_t model = get_model_animation(animation)->frame_model;
		// An animation without a frame model adds nothing, so the list can still be empty after
		// this loop.
		if (model != NONE) models[model_count++] = model;
	}
	if (model_count == 0)
	{
		report_map_action_parameter_error(index, "no models!");
		return false;
	}
	// The record holds five: a gate of more is the script's mistake.
	if (model_count > MAXIMUM_MODELS_PER_KNOT)
	{
		report_map_action_parameter_error(index, "more than #%d models!", int(MAXIMUM_MODELS_PER_KNOT));
		return false;
	}
	globals->model_count = model_count;
	for (int16_t n = 0; n < model_count; ++n)
	{
		globals->model_indices[n] = models[n];
		// Saved as the base to which play_gate_effect adds its offsets.
		globals->base_permutations[n] = get_model_data(models[n])->permutation;
	}
	return true;
}

// An absent field is no error: it gives NONE and true. False means that the field names an action
// which does not exist.
bool resolve_action(int16_t index, tag field_name, int16_t element, int16_t *action_index)
{
	*action_index = int16_t(NONE);
	int16_t identifier;
	if (!get_map_action_short_parameter(index, field_name, _parameter_action_identifier, &identifier, element))
		return true;
	if (!check_listed_map_actions_exist(index, field_name, &identifier, 1)) return false;
	*action_index = find_map_action_by_identifier(identifier);
	return true;
}

bool gather_waves(int16_t index, world_knot_globals *globals)
{
	map_action_parameter parameter;
	if (!find_map_action_parameter(&parameter, index, 0, WAVES_FIELD, _parameter_action_identifier)) return true;
	// Must come before the copy below, whose size depends on this count.
	if (parameter.count > MAXIMUM_WAVES_PER_KNOT)
	{
		report_map_action_parameter_error(index, "more than #%d waves!", int(MAXIMUM_WAVES_PER_KNOT));
		return false;
	}
	int16_t waves[MAXIMUM_WAVES_PER_KNOT];
	std::memcpy(waves, get_map_action_parameter_data(&parameter), sizeof(int16_t) * size_t(parameter.count));
	for (int16_t n = 0; n < parameter.count; ++n)
	{
		wave_container container = {find_map_action_by_identifier(waves[n]), int16_t(NONE), int16_t(NONE)};
		// A wave that names no action is passed over and takes up no container.
		if (container.wave_action_index == NONE) continue;
		// Arrivals pair with waves by position in the script, so the third wave takes the third
		// 'acow' even when an earlier wave was skipped. A wave without a partner gets NONE.
		if (!resolve_action(index, ARRIVALS_FIELD, n, &container.arrival_action_index)) return false;
		// Without a next knot the waves wait to be brought in. With one, their containers start
		// out free, to be filled with units at an exchange.
		if (globals->next_knot_index == NONE)
			add_wave(globals, container);
		else
			add_free_wave(globals, container);
	}
	return true;
}

bool initialize_world_knot_globals(int16_t index, world_knot_globals *globals)
{
	std::memset(globals, 0, sizeof(*globals));
	globals->action_index = index;
	globals->knot_centre_from_box = map_action_has_flag(index, KNOT_BOX_FIELD);
	globals->wave_centre_from_box = map_action_has_flag(index, WAVE_BOX_FIELD);
	if (!gather_knot_models(index, globals)) return false;
	world_point2d origins[MAXIMUM_MODELS_PER_KNOT];
	for (int32_t n = 0; n < globals->model_count; ++n) get_model_origin(globals->model_indices[n], &origins[n]);
	compute_points_center_and_radius(
		origins, globals->model_count, globals->knot_centre_from_box != 0, &globals->centre, &globals->radius);
	// The centre and radius worked out from the models come first, so that 'radi' and 'cent'
	// replace them when given.
	get_map_action_long_parameter(index, RADIUS_FIELD, _parameter_world_distance, &globals->radius, 0);
	get_map_action_point2d_parameter(index, CENTRE_FIELD, &globals->centre, 0);
	globals->state = _world_knot_idle;
	globals->busy = map_action_has_flag(index, STARTS_BUSY_FIELD);
	if (!resolve_action(index, NEXT_FIELD, 0, &globals->next_knot_index)) return false;
	if (!gather_waves(index, globals)) return false;
	// At this point busy reflects only '_out', as the next knot sets it further down. A knot with
	// neither '_out' nor 'wave' is therefore refused even if it has a next knot.
	if (!find_map_action_parameter(nullptr, index, 0, WAVES_FIELD, _parameter_action_identifier) && !globals->busy)
	{
		report_map_action_parameter_error(index, "nothing to bring in!");
		return false;
	}
	int32_t duration;
	if (!get_map_action_long_parameter(index, DURATION_FIELD, _parameter_fixed, &duration, 0))
	{
		report_map_action_parameter_error(index, "no duration");
		return false;
	}
	// Converts the 16.16 value to game time at 30 units to one: 2.5 is stored as 163840 and gives
	// 75. A negative duration becomes 0, since a sound record needs one of at least 0.
	globals->duration = int32_t(std::clamp<int64_t>((int64_t(duration) * 30) / 65536, 0, INT32_MAX));
	globals->state_time = 0;
	if (!resolve_action(index, START_FIELD, 0, &globals->start_action_index)) return false;
	// A knot with a partner begins by looking for an exchange.
	if (globals->next_knot_index != NONE) globals->busy = 1;
	map_action_debug_message(index, "initialized");
	return true;
}

// Keeps the stored record only if it was already there and passes the soundness test; otherwise
// everything is set up afresh from the parameters and the progress made is lost.
bool load_world_knot(int16_t index, world_knot_globals *globals)
{
	if (!get_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(*globals)), globals) &&
		world_knot_globals_are_sound(*globals, index))
		return true;
	return initialize_world_knot_globals(index, globals);
}

// Fills the knot's first free container with the units, bound for its own
// 'next' knot, and puts it on its wave list.
void hand_over(world_knot_globals *knot, const int16_t *identifiers, int16_t count)
{
	// Needs a free container and room on the waiting list, both of which can_take_part has
	// established.
	wave_container container = remove_first(knot->free_waves, &knot->free_wave_container_count);
	// The units travel as the 'subj' list of the container's wave action, which replaces whatever
	// that action listed before.
	if (container.wave_action_index != NONE)
		set_map_action_parameter(
			container.wave_action_index, SUBJECTS_FIELD, _parameter_monster_identifier, count, identifiers);
	container.destination_knot_index = knot->next_knot_index;
	add_wave(knot, container);
}

// Makes sure that hand_over will find a free container and a place on the waiting list.
bool can_take_part(const world_knot_globals &knot)
{
	return knot.state == _world_knot_idle && knot.free_wave_container_count > 0 &&
		knot.wave_container_count < MAXIMUM_WAVES_PER_KNOT;
}

// The caller's array must hold MAXIMUM_KNOT_EXCHANGE_UNITS entries. Units in the circle beyond
// that number are left where they are.
int16_t collect_identifiers(const world_knot_globals &knot, int16_t *identifiers)
{
	int16_t units[MAXIMUM_KNOT_EXCHANGE_UNITS];
	int16_t count = find_monsters_in_circle(knot.centre, knot.radius, units, MAXIMUM_KNOT_EXCHANGE_UNITS);
	translate_monster_indices_to_identifiers(units, identifiers, count);
	return count;
}

void exchange_world_knot_waves(world_knot_globals *local, world_knot_globals *remote)
{
	// Both knots are tested before either is changed, so an exchange never happens by halves.
	if (!can_take_part(*local) || !can_take_part(*remote)) return;
	int16_t local_units[MAXIMUM_KNOT_EXCHANGE_UNITS], remote_units[MAXIMUM_KNOT_EXCHANGE_UNITS];
	const int16_t local_count = collect_identifiers(*local, local_units);
	const int16_t remote_count = collect_identifiers(*remote, remote_units);
	// One empty side is fine, and its wave then lists no units; with two empty sides there is
	// nothing to trade.
	if (local_count == 0 && remote_count == 0) return;
	hand_over(local, local_units, local_count);
	hand_over(remote, remote_units, remote_count);
	// The states change only after both waves are queued, since entering this state needs a
	// waiting wave.
	set_world_knot_state(local, _world_knot_sending_out);
	set_world_knot_state(remote, _world_knot_sending_out);
}

// Decides what an idle knot does: one that is not busy brings in its next wave, a busy one tries
// to trade units with its next knot.
int32_t run_idle_knot(int16_t index, world_knot_globals *globals)
{
	if (!globals->busy)
	{
		if (globals->wave_container_count == 0)
		{
			map_action_debug_message(index, "no more waves to bring in (success)");
			// Only a knot without a next knot is finished when its waves run out. The others stay
			// alive, because an exchange can still add to their list.
			return globals->next_knot_index == NONE ? _map_action_execution_succeeded_flag | _map_action_finished_flag
													: 0;
		}
		int16_t anyone;
		// A single hit is enough to show that the circle is occupied, and the wave then waits for
		// a later execution.
		if (find_monsters_in_circle(globals->centre, globals->radius, &anyone, 1) == 0)
		{
			set_world_knot_state(globals, _world_knot_bringing_in);
			if (globals->start_action_index != NONE) trigger_map_action(globals->start_action_index);
		}
		return 0;
	}
	world_knot_globals remote;
	// A knot never trades with itself, as that would put two copies of one record at odds.
	if (globals->next_knot_index != NONE && globals->next_knot_index != index &&
		read_knot_record(globals->next_knot_index, &remote))
	{
		exchange_world_knot_waves(globals, &remote);
		// remote is a local copy, so the other knot's half of the exchange would be lost without
		// this.
		write_knot_record(remote);
	}
	return 0;
}

// The state ends only when more than the duration has passed: entered at 100 with a duration of
// 75, it still holds at 175 and has run out at 176. The 64-bit difference cannot overflow.
bool state_has_run_out(const world_knot_globals &globals)
{
	return int64_t(get_game_data()->game_time) - globals.state_time > globals.duration;
}

void finish_bringing_in(world_knot_globals *globals)
{
	vassert(globals->wave_container_count >= 1, "globals.wave_container_count>=1");
	// The arrival action is read before the container leaves the front of the list.
	activate_map_action(globals->waves[0].arrival_action_index);
	wave_container container = remove_first(globals->waves, &globals->wave_container_count);
	add_free_wave(globals, container);
	set_world_knot_state(globals, _world_knot_idle);
	// With units now standing in the gate, a linked knot turns to exchanging.
	if (globals->next_knot_index != NONE) globals->busy = 1;
}

// Passes the first waiting wave to its destination knot, which brings it in later. If that knot
// cannot take it, the container goes to this knot's own free list.
void finish_sending_out(int16_t index, world_knot_globals *globals)
{
	vassert(globals->wave_container_count >= 1, "globals.wave_container_count>=1");
	activate_map_action(globals->waves[0].arrival_action_index);
	wave_container container = remove_first(globals->waves, &globals->wave_container_count);
	world_knot_globals destination;
	const int16_t destination_index = container.destination_knot_index;
	// The wave is added to a copy, and the copy is written only if it had room, so a refusal
	// leaves the destination's record as it was. The test against index matters because this
	// knot's own record is written at the end of the execution and would overwrite the change.
	if (destination_index != NONE && destination_index != index && read_knot_record(destination_index, &destination) &&
		add_wave(&destination, container))
		write_knot_record(destination);
	else if (!add_free_wave(globals, container))
		map_action_message(index, "no room for a wave; it is dropped");
	// No longer busy, the knot next brings in whatever wave its partner has put on its list.
	globals->busy = 0;
	set_world_knot_state(globals, _world_knot_idle);
}
}

// Tests a stored record before its counts and indices are used. The counts are checked ahead of
// the arrays they bound, and a single model that is no longer in use makes the whole record
// unsound.
bool world_knot_globals_are_sound(const world_knot_globals &globals, int16_t action_index)
{
	// A record carrying another action's index does not belong to this knot.
	if (globals.action_index != action_index) return false;
	if (globals.state < 0 || globals.state >= NUMBER_OF_WORLD_KNOT_STATES) return false;
	if (globals.model_count < 1 || globals.model_count > MAXIMUM_MODELS_PER_KNOT) return false;
	if (globals.duration < 0 || globals.radius < 0) return false;
	if (!containers_are_sound(globals.waves, globals.wave_container_count)) return false;
	if (!containers_are_sound(globals.free_waves, globals.free_wave_container_count)) return false;
	// A knot sends out or brings in its first wave: it must have one.
	if (globals.state != _world_knot_idle && globals.wave_container_count < 1) return false;
	if (!is_action_or_none(globals.next_knot_index) || !is_action_or_none(globals.start_action_index)) return false;
	return std::all_of(globals.model_indices, globals.model_indices + globals.model_count, model_is_used);
}

// Finds the middle of the bounding box or the average of the points, and as radius the greatest
// distance along either axis, not the straight-line one. For x values 0, 0 and 90 at one y, the
// box gives centre 45 and radius 45, the average centre 30 and radius 60.
void compute_points_center_and_radius(
	const world_point2d *points, int32_t count, bool from_box, world_point2d *centre, int32_t *radius)
{
	*centre = {0, 0};
	*radius = 0;
	// No points give a zero centre and radius, and the divisions below are never reached.
	if (count <= 0) return;
	int64_t minimum_x = points[0].x, maximum_x = points[0].x, minimum_y = points[0].y, maximum_y = points[0].y;
	int64_t sum_x = 0, sum_y = 0;
	for (int32_t n = 0; n < count; ++n)
	{
		minimum_x = std::min<int64_t>(minimum_x, points[n].x);
		maximum_x = std::max<int64_t>(maximum_x, points[n].x);
		minimum_y = std::min<int64_t>(minimum_y, points[n].y);
		maximum_y = std::max<int64_t>(maximum_y, points[n].y);
		sum_x += points[n].x;
		sum_y += points[n].y;
	}
	int64_t x, y, r;
	if (from_box)
	{
		x = (minimum_x + maximum_x) / 2;
		y = (minimum_y + maximum_y) / 2;
		r = std::max(x - minimum_x, y - minimum_y);
	}
	else
	{
		x = sum_x / count;
		y = sum_y / count;
		r = std::max({maximum_x - x, x - minimum_x, y - minimum_y, maximum_y - y});
	}
	*centre = {int32_t(x), int32_t(y)};
	*radius = pin_world_coordinate(r);
}

// Fills units with up to maximum slots, in slot order, whose visible objects lie strictly inside
// the circle. A radius of 0 finds nobody.
int16_t find_monsters_in_circle(world_point2d centre, int32_t radius, int16_t *units, int16_t maximum)
{
	int16_t count = 0;
	const int16_t slots = get_monster_data_array()->count;
	const int64_t r = radius;
	for (int16_t slot = 0; slot < slots && count < maximum; ++slot)
	{
		const monster_data *monster = get_monster_data_if_used(slot);
		const object_data *object = monster ? get_object_if_present(monster->object_index) : nullptr;
		if (!object || (object->flags & _object_invisible_flag)) continue;
		const int64_t dx = int64_t(object->location.location.x) - centre.x;
		const int64_t dy = int64_t(object->location.location.y) - centre.y;
		// The square is tested first, which bounds dx and dy by the radius, so that the sum of
		// their squares fits in 64 bits.
		if (dx <= -r || dx >= r || dy <= -r || dy >= r || dx * dx + dy * dy >= r * r) continue;
		units[count++] = slot;
	}
	return count;
}

int32_t world_knot_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, knot_parameters, int32_t(number_of_elements(knot_parameters)))) return 0;
	world_knot_globals globals;
	if (!load_world_knot(index, &globals))
	{
		map_action_debug_message(index, "unable to initialize globals!");
		// A knot that cannot be set up is finished at once, and no record is written for it.
		return _map_action_finished_flag;
	}
	int32_t result = 0;
	switch (globals.state)
	{
	case _world_knot_idle: result = run_idle_knot(index, &globals); break;
	case _world_knot_bringing_in:
		if (state_has_run_out(globals)) finish_bringing_in(&globals);
		break;
	default:
		if (state_has_run_out(globals)) finish_sending_out(index, &globals);
		break;
	}
	// The steps above change only the local copy, so each path that loaded a knot must end here
	// for its progress to last.
	write_knot_record(globals);
	return result;
}
