/*
 * Applies one scripted change to a list of units, in stages that each run only if the action holds
 * their parameters. All listed identifiers are confirmed to be on the map before anything changes.
 * Marker heights and bringing on or taking off work on identifiers, since those units may not be
 * active yet; the list is then translated into unit indices for handing out objects, setting flags
 * and editing each unit. Deleting and changing owner come after all other edits, because those
 * edits still need every unit. Starting a body's fade is a routine of its own, also open to other
 * callers.
 */
#include "map_actions/procedures/monster_modification_action_proc.h"

#include <algorithm>
#include <cstring>

#include "engine/data/world.h"
#include "engine/map/markers.h"
#include "engine/map/objects.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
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
constexpr tag PLAYER_COMMANDED_FIELD = four_cc("user");
constexpr tag IGNORES_TARGETS_FIELD = four_cc("dnat");
constexpr tag NOT_TARGETED_FIELD = four_cc("cnba");
constexpr tag UNCONTROLLABLE_FIELD = four_cc("igno");
constexpr tag HEIGHT_FIELD = four_cc("heig");
constexpr tag BRING_IN_FIELD = four_cc("visi");
constexpr tag BRING_IN_TOO_FIELD = four_cc("moso");
constexpr tag REINFORCEMENT_FIELD = four_cc("rein");
constexpr tag TAKE_OFF_FIELD = four_cc("invi");
// The position in this table is the effect number handed to activation and deactivation. 'fade'
// must stay last, because chosen_effect leaves it out by stopping one entry early.
constexpr tag EFFECT_FIELDS[] = {four_cc("moen"), four_cc("drem"), four_cc("tain"), four_cc("fade")};
constexpr tag OBJECTS_FIELD = four_cc("proj");
constexpr tag REMOVE_CARRIED_FIELD = four_cc("remo");
constexpr tag VITALITY_FIELD = four_cc("hefr");
constexpr tag AMMUNITION_FIELD = four_cc("ammo");
constexpr tag NAME_FIELD = four_cc("nena");
constexpr tag EXPERIENCE_FIELD = four_cc("expe");
constexpr tag RANK_FIELD = four_cc("lesu");
constexpr tag HIDDEN_FIELD = four_cc("majk");
constexpr tag SEE_THROUGH_FIELD = four_cc("tran");
constexpr tag FADE_FIELD = four_cc("onii");
constexpr tag DELETE_FIELD = four_cc("dele");
constexpr tag DETACH_FIELD = four_cc("deta");

// 'tran': the body drawn see-through.
constexpr uint32_t SEE_THROUGH_OBJECT_FLAG = 0x10000000;
// A player that takes no units ('deta' passes it over).
constexpr uint16_t PLAYER_TAKES_NO_UNITS_FLAG = 0x4;

constexpr int16_t ANY = int16_t(NONE);
// Switches that are read only by their presence, such as 'visi', 'invi', 'remo' and 'dele', have
// no entry here.
const map_action_parameter_expectation modification_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, ANY}, {PLAYER_COMMANDED_FIELD, _parameter_flag, ANY},
	{IGNORES_TARGETS_FIELD, _parameter_flag, ANY}, {NOT_TARGETED_FIELD, _parameter_flag, ANY},
	{UNCONTROLLABLE_FIELD, _parameter_flag, ANY}, {HEIGHT_FIELD, _parameter_world_distance, ANY},
	{OBJECTS_FIELD, _parameter_object_identifier, ANY}, {VITALITY_FIELD, _parameter_fixed, ANY},
	{AMMUNITION_FIELD, _parameter_integer, ANY}, {NAME_FIELD, _parameter_integer, ANY},
	{EXPERIENCE_FIELD, _parameter_integer, ANY}, {RANK_FIELD, _parameter_integer, ANY},
	{HIDDEN_FIELD, _parameter_flag, ANY}, {SEE_THROUGH_FIELD, _parameter_flag, ANY}, {FADE_FIELD, _parameter_flag, ANY},
	{DETACH_FIELD, _parameter_integer, ANY}};

// A bit stands in a clear mask, in a set mask, or in neither, and in the last case each unit keeps
// the value it had. Two pairs are needed because a unit keeps its flags in two words of different
// width.
struct flag_masks
{
	uint32_t clear_flags, set_flags;
	uint16_t clear_extra_flags, set_extra_flags;
};

// A byte parameter: a flag whose first element is its value.
bool read_byte(int16_t index, tag field_name, bool *on)
{
	uint8_t value;
	// An absent parameter leaves the caller's value alone and returns false, so "not given" stays
	// distinct from "given as 0".
	if (!get_map_action_byte_parameter(index, field_name, _parameter_flag, &value, 0)) return false;
	*on = value != 0;
	return true;
}

// Takes element 0; the result tells whether the parameter was there, and the value may be used
// only when it is true.
bool read_integer(int16_t index, tag field_name, int32_t *value)
{
	return get_map_action_long_parameter(index, field_name, _parameter_integer, value, 0);
}

// Built once and then applied to every unit. For example, 'user' present with 0 puts its bit in
// clear_flags, with 1 in set_flags, and an absent 'user' touches neither.
flag_masks read_flag_masks(int16_t index)
{
	flag_masks masks = {};
	bool on;
	if (read_byte(index, PLAYER_COMMANDED_FIELD, &on))
		(on ? masks.set_flags : masks.clear_flags) |= _monster_is_player_commanded_flag;
	if (read_byte(index, IGNORES_TARGETS_FIELD, &on))
		(on ? masks.set_extra_flags : masks.clear_extra_flags) |= _monster_ignores_targets_flag;
	if (read_byte(index, NOT_TARGETED_FIELD, &on))
		(on ? masks.set_extra_flags : masks.clear_extra_flags) |= _monster_is_not_targeted_flag;
	if (read_byte(index, UNCONTROLLABLE_FIELD, &on))
	{
		// The two directions are not mirror images: a value of 1 sets only the uncontrollable bit,
		// while 0 clears it and also the no-sight bit, which lives in the other flag word and is
		// not set by this procedure.
		if (on)
			masks.set_flags |= _monster_is_uncontrollable_flag;
		else
		{
			masks.clear_flags |= _monster_is_uncontrollable_flag;
			masks.clear_extra_flags |= _monster_has_no_sight_flag;
		}
	}
	return masks;
}

// The effect of the last of 'moen', 'drem', 'tain', 'fade' present; 'fade'
// only when taking off.
int16_t chosen_effect(int16_t index, bool taking_off)
{
	// NONE stands when no effect is named. Later kinds overwrite earlier ones, so 'moen' together
	// with 'tain' gives 2.
	int16_t effect = int16_t(NONE);
	// With both 'drem' and 'fade' present, a unit arrives with effect 1 but leaves with effect 3.
	const int16_t kinds = taking_off ? 4 : 3;
	for (int16_t kind = 0; kind < kinds; ++kind)
		if (map_action_has_flag(index, EFFECT_FIELDS[kind])) effect = kind;
	return effect;
}

// Runs before units are brought on, so a marker already has its new height when its unit is
// activated.
void raise_markers(int16_t index, const int16_t *identifiers, int16_t count)
{
	// One height is a fixed raise and two are a range; without the parameter no marker moves.
	int32_t heights[2];
	int16_t height_count =
		int16_t(get_map_action_parameter_array(index, HEIGHT_FIELD, _parameter_world_distance, heights, 2));
	if (height_count == 0) return;
	for (int16_t n = 0; n < count; ++n)
	{
		marker_data *marker = find_marker(_marker_unit, identifiers[n]);
		if (!marker) continue;
		// Each marker draws its own random part. With heights 512 and 1024 the raise is 512 plus a
		// remainder below 512, so 1024 itself is never reached. The sums are done in 64 bits so
		// that two far apart heights cannot overflow.
		int64_t raise = heights[0];
		// Only a range that has room gives a random part: no modulo by zero.
		if (height_count == 2 && heights[1] > heights[0])
			raise += int64_t(global_random()) % (int64_t(heights[1]) - heights[0]);
		// The raise is added to the height the marker has now, so running the action again lifts
		// it further, up to the pinned limit.
		marker->location.z = pin_world_coordinate(marker->location.z + raise);
	}
}

// Bringing on comes before taking off, so an action with both 'visi' and 'invi' does the two in
// that order. 'visi' and 'moso' have the same effect here.
void bring_units_on_and_off(int16_t index, const int16_t *identifiers, int16_t count)
{
	if (map_action_has_flag(index, BRING_IN_FIELD) || map_action_has_flag(index, BRING_IN_TOO_FIELD))
	{
		const int16_t effect = chosen_effect(index, false);
		const bool reinforcement = map_action_has_flag(index, REINFORCEMENT_FIELD);
		for (int16_t n = 0; n < count; ++n)
		{
			// Activation need not yield a unit, so its result is looked up again before the team
			// is read. The sound is queued once per unit gained, and only for the local team.
			int16_t monster_index = activate_monster_marker(identifiers[n], effect);
			const monster_data *monster = get_recorded_monster(monster_index);
			const monster_ownership_hooks *hooks = get_monster_ownership_hooks();
			if (reinforcement && monster && monster->team_index == get_local_team_index() && hooks &&
				hooks->queue_game_sound)
				hooks->queue_game_sound(_game_sound_unit_gained);
		}
	}
	if (map_action_has_flag(index, TAKE_OFF_FIELD))
	{
		const int16_t effect = chosen_effect(index, true);
		for (int16_t n = 0; n < count; ++n) deactivate_monster_marker(identifiers[n], effect);
	}
}

// The used object with that identifier, or NONE.
int16_t find_object_with_identifier(int16_t identifier)
{
	// A linear scan over the slots that skips empty ones and returns the first match; it runs once
	// for each object handed out.
	const data_array *objects = get_object_data_array();
	for (int16_t slot = 0; slot < objects->count; ++slot)
	{
		const object_data *object = get_object_if_present(slot);
		if (object && object->identifier == identifier) return slot;
	}
	return int16_t(NONE);
}

// Pairs the lists by position: the first object goes to the first unit, and so on up to the
// shorter length. With three units and two objects the third unit gets nothing.
void give_objects(int16_t index, const int16_t *units, int16_t count)
{
	int16_t objects[MAXIMUM_MONSTER_MODIFICATION_SUBJECTS];
	int16_t object_count = int16_t(get_map_action_parameter_array(
		index, OBJECTS_FIELD, _parameter_object_identifier, objects, MAXIMUM_MONSTER_MODIFICATION_SUBJECTS));
	for (int16_t n = 0; n < std::min(count, object_count); ++n)
	{
		int16_t object_index = find_object_with_identifier(objects[n]);
		// The pick-up is tried only when the object was found. Either failure is just reported in
		// the debug output, and the remaining pairs are still served.
		if (object_index == NONE || !(monster_pick_up_object(units[n], object_index) & _pick_up_allowed_bit))
			map_action_debug_message(index, "couldn't give object #%d to monster #%d", int(objects[n]), int(units[n]));
	}
}

void apply_flag_masks(const flag_masks &masks, const int16_t *units, int16_t count)
{
	for (int16_t n = 0; n < count; ++n)
	{
		monster_data *monster = get_monster_data(units[n]);
		monster->flags = (monster->flags & ~masks.clear_flags) | masks.set_flags;
		monster->extra_flags = uint16_t((monster->extra_flags & ~masks.clear_extra_flags) | masks.set_extra_flags);
		// A unit without a body still gets its flags; only the deselection is skipped.
		object_data *object = get_monster_object(monster);
		// An uncontrollable unit leaves the player's selection.
		if ((masks.set_flags & _monster_is_uncontrollable_flag) && object) object->flags &= ~_object_selected_flag;
	}
}

// The carried object is deleted before its index is reset, since the index is the only way to
// reach it. The fields are reset even if no object was there.
void remove_carried_object(monster_data *monster)
{
	if (get_object_if_present(monster->carried_object_index)) delete_object(monster->carried_object_index);
	monster->carried_object_index = int16_t(NONE);
	monster->artifact_index = int16_t(NONE);
	monster->display_dirty_flags |= _monster_carried_object_changed_flag;
	if (monster->action_parameter == MONSTER_MODIFICATION_PICKING_UP_PARAMETER)
		monster->action_parameter = int8_t(NONE);
}

// Maximum × f ÷ 256, f being element 0 ÷ 256 plus a random part below
// (element 1 − element 0) ÷ 256 when there is room for one.
void set_vitality_fraction(object_data *object, const int32_t *fractions, int16_t count)
{
	// f counts in 256ths of the maximum. An element of 32768 gives 128, so a maximum of 200 yields
	// 200 × 128 ÷ 256 = 100; 65536 gives the full 200.
	int64_t f = fractions[0] / 256;
	// Elements 32768 and 65536 give a range of 128, so f runs from 128 to 255 and stays just short
	// of full. Elements less than 256 apart give a range of 0 and no random part.
	const int64_t range = count > 1 ? (int64_t(fractions[1]) - fractions[0]) / 256 : 0;
	if (range > 0) f += int64_t(global_random()) % range;
	const int64_t vitality = int64_t(object->maximum_vitality) * f / 256;
	// The clamp guards only the 16-bit field: a fraction above one gives more than the maximum
	// vitality.
	object->vitality = int16_t(std::clamp<int64_t>(vitality, INT16_MIN, INT16_MAX));
}

// The n-th player (from 1) of the team that is not its captain and takes
// units; the captain for 0; NONE when there is none.
int16_t find_detach_player(int16_t team_index, int32_t n)
{
	const team_data *team = team_index >= 0 && team_index < get_team_count() ? get_team_data(team_index) : nullptr;
	if (!team) return int16_t(NONE);
	// The captain is returned without looking at the takes-no-units flag, which is tested only for
	// the other players.
	if (n == 0) return team->captain;
	// Only eligible players are counted. If a team has players 2, 3 and 5, with 2 as captain and 3
	// taking no units, then n = 1 finds player 5 and n = 2 finds nobody.
	int32_t seen = 0;
	for (int16_t player = 0; player < get_player_count(); ++player)
	{
		const player_data *data = get_player_data(player);
		if (data->team_index != team_index || player == team->captain || (data->flags & PLAYER_TAKES_NO_UNITS_FLAG))
			continue;
		if (++seen == n) return player;
	}
	return int16_t(NONE);
}

// The statistics are recorded first because they read the unit's definition, owner and remaining
// vitality, which are gone after deletion. A unit without a body counts with vitality 0.
void delete_with_statistics(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	const object_data *object = get_monster_object(monster);
	record_damage_statistics(int16_t(NONE), monster->unit_definition_index, object ? object->vitality : 0, true, false,
		false, monster->owner_player_index);
	delete_monster(monster_index, false);
}

// The parameters are read once, ahead of the loop, so each unit gets the same values; only the
// random part of the vitality is drawn anew per unit.
void modify_each_unit(int16_t index, const int16_t *units, int16_t count)
{
	const bool remove = map_action_has_flag(index, REMOVE_CARRIED_FIELD);
	int32_t fractions[2];
	const int16_t fraction_count =
		int16_t(get_map_action_parameter_array(index, VITALITY_FIELD, _parameter_fixed, fractions, 2));
	// These stay unset when their parameter is absent, so each may be read only behind its own
	// has_ value.
	int32_t ammunition, name, experience, rank, detach;
	const bool has_ammunition = read_integer(index, AMMUNITION_FIELD, &ammunition);
	const bool has_name = read_integer(index, NAME_FIELD, &name);
	const bool has_experience = read_integer(index, EXPERIENCE_FIELD, &experience);
	const bool has_rank = read_integer(index, RANK_FIELD, &rank);
	const bool has_detach = read_integer(index, DETACH_FIELD, &detach);
	bool hide = false, see_through = false, fade_in = false;
	const bool has_hide = read_byte(index, HIDDEN_FIELD, &hide);
	const bool has_see_through = read_byte(index, SEE_THROUGH_FIELD, &see_through);
	const bool has_fade = read_byte(index, FADE_FIELD, &fade_in);
	const bool remove_units = map_action_has_flag(index, DELETE_FIELD);
	// Saturates instead of wrapping: 300 becomes 127, where a plain cast would give 44.
	auto narrow = [](int32_t value) { return int8_t(std::clamp<int32_t>(value, INT8_MIN, INT8_MAX)); };

	for (int16_t n = 0; n < count; ++n)
	{
		monster_data *monster = get_monster_data(units[n]);
		// The body may be missing; changes to it are then skipped while those to the unit record
		// still apply.
		object_data *object = get_monster_object(monster);
		if (remove) remove_carried_object(monster);
		if (fraction_count > 0 && object) set_vitality_fraction(object, fractions, fraction_count);
		if (has_ammunition)
		{
			monster->ammunition_count = narrow(ammunition);
			monster->display_dirty_flags |= _monster_ammunition_changed_flag;
		}
		if (has_name)
		{
			monster->name_index = narrow(name);
			monster->display_dirty_flags |= _monster_name_changed_flag;
		}
		if (has_experience)
			monster->experience = int8_t(std::clamp<int32_t>(experience, 0, MAXIMUM_MONSTER_EXPERIENCE));
		if (has_rank) monster->rank = narrow(rank);
		if (has_hide) set_monster_hidden(units[n], hide);
		if (has_see_through && object)
			object->flags =
				see_through ? object->flags | SEE_THROUGH_OBJECT_FLAG : object->flags & ~SEE_THROUGH_OBJECT_FLAG;
		if (has_fade && object) start_object_transition(monster->object_index, fade_in);
	}
	// Removing and handing over last: the earlier steps saw every unit.
	for (int16_t n = 0; n < count; ++n)
	{
		// Deletion wins over handing over when both are asked, since a deleted unit must not be
		// touched again.
		if (remove_units)
			delete_with_statistics(units[n]);
		else if (has_detach)
		{
			monster_data *monster = get_monster_data(units[n]);
			// Looked up for each unit, because the listed units may belong to different teams and
			// so need different players.
			int16_t player = find_detach_player(monster->team_index, detach);
			if (player != NONE && player != monster->owner_player_index) change_monster_owner(units[n], player, false);
		}
	}
}
}

void start_object_transition(int16_t object_index, bool fade_in)
{
	object_data *object = get_object_if_present(object_index);
	if (!object) return;
	const int8_t target = fade_in ? _monster_modification_fade_in_state : _monster_modification_fade_out_state;
	const int8_t other = fade_in ? _monster_modification_fade_out_state : _monster_modification_fade_in_state;
	// A fade already heading this way is left alone, so repeating the action does not restart it.
	if (object->transfer_mode == target) return;
	// A fade-out at tick 10 of 30 turns into a fade-in that starts at tick 20, so the body does
	// not jump. This must be worked out before transfer_mode is overwritten below, as it depends
	// on the old mode.
	object->transfer_phase = object->transfer_mode == other
		? int8_t(MONSTER_MODIFICATION_TRANSITION_TICKS -
			  std::clamp<int32_t>(object->transfer_phase, 0, MONSTER_MODIFICATION_TRANSITION_TICKS))
		: int8_t(0);
	object->transfer_period = MONSTER_MODIFICATION_TRANSITION_TICKS;
	object->transfer_mode = target;
}

int32_t monster_modification_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, modification_parameters, int32_t(number_of_elements(modification_parameters))))
		return 0;
	int16_t identifiers[MAXIMUM_MONSTER_MODIFICATION_SUBJECTS];
	int16_t identifier_count = int16_t(get_map_action_parameter_array(
		index, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_MONSTER_MODIFICATION_SUBJECTS));
	// The whole list is checked before the first change, so a wrong identifier cannot leave the
	// group half modified.
	for (int16_t n = 0; n < identifier_count; ++n)
		if (!monster_identifier_is_known(identifiers[n]))
		{
			report_map_action_parameter_error(index, "'subj' #%d names no unit of the map", int(identifiers[n]));
			return 0;
		}
	const flag_masks masks = read_flag_masks(index);
	raise_markers(index, identifiers, identifier_count);
	bring_units_on_and_off(index, identifiers, identifier_count);

	int16_t units[MAXIMUM_MONSTER_MODIFICATION_SUBJECTS];
	int16_t unit_count;
	// Translation has to follow bringing on, or units activated by this same action would have no
	// index to find. If it fails, marker and activation changes already made remain, and the later
	// stages do not run.
	if (!translate_listed_monsters(index, SUBJECTS_FIELD, identifiers, identifier_count, units, &unit_count)) return 0;
	give_objects(index, units, unit_count);
	apply_flag_masks(masks, units, unit_count);
	modify_each_unit(index, units, unit_count);
	return _map_action_execution_succeeded_flag;
}
