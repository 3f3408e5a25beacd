/*
 * Runs what a unit is doing from tick to tick: it starts actions, advances the current one,
 * chooses the next and walks the body over the mesh. The per-tick entry animates the body, plans a
 * new leg when the movement-update flag asks for one, counts timers down and then runs the handler
 * of the current action. Walking actions turn the body, set a velocity and let the collision check
 * resolve and commit the new position. Changes of action go through set_monster_action, which
 * settles route, target, counter and sequence together. These steps talk to each other through the
 * unit's flags, action_timer and action_counter and the body's animation events, so the body is
 * animated before its action is handled.
 */
#include "engine/simulation/units/monster_actions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/object_shapes.h"
#include "engine/map/objects.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/game_flags.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/units/monster_attacks.h"
#include "engine/simulation/units/monster_damage.h"
#include "engine/simulation/projectiles/damage.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_targets.h"
#include "engine/simulation/units/monster_state_effects.h"
#include "engine/simulation/routes/monster_terrain.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/routes/path.h"
#include "engine/simulation/world_effects/scenery.h"

namespace
{
enum
{
	TURN_RATE_OFFSET = 108 - 108, // values_108[0]
	TERRAIN_FACTORS_OFFSET = 92 - 92, // raw_92[0..15]
	// Shape flags of walking and standing sequences: a random start frame
	// and tick phase, so that a group does not step in lock-step.
	SHAPE_RANDOM_START = _shape_random_start_frame_flag | _shape_random_tick_phase_flag,
	SHAPE_IDLE_FLAGS = _shape_random_start_frame_flag | _shape_restart_flag,
	SHAPE_CELEBRATE_FLAGS = _shape_start_at_loop_frame_flag | _shape_restart_flag,
	CAMERA_INTEREST_NONE = 0,
	CAMERA_INTEREST_MOVING = 25,
	CAMERA_INTEREST_AIMING = 75,
	CAMERA_INTEREST_FIGHTING = 100,
	DRAIN_TICKS = 75,
	// The netgame type in which units of the second palette flag are everyone's enemies.
	NET_GAME_TYPE_HUNTING = 12,
	HELD_TICKS = 1590,
	DYING_TICKS = 45,
	KNOCKED_DOWN_TICKS = 30,
	// Flags a unit drops with its target.
	DROP_TARGET_FLAGS = _monster_has_target_flag | _monster_has_valid_target_index_flag | _monster_targets_location_flag
};

// The message of an assertion or a warning with one value.
const char *reason_with(const char *format, int32_t value, const void *pointer = nullptr)
{
	// One static buffer serves all callers, so a message holds only until the next call. snprintf
	// cuts longer text at 95 characters.
	static char reason[96];
	if (pointer)
		std::snprintf(reason, sizeof(reason), format, int(value), pointer);
	else
		std::snprintf(reason, sizeof(reason), format, int(value));
	return reason;
}

// Scales a 16-bit random value to the range 0 to n - 1 by multiplying and shifting: with n = 210,
// a draw of 0x8000 gives 105 and 0xFFFF gives 209. The product is taken in 64 bits, so a large n
// does not overflow.
int32_t random_below(int32_t n)
{
	uint32_t r = global_random() & 0xFFFF;
	return int32_t((int64_t(r) * n) >> 16);
}

int32_t random16(void)
{
	return int32_t(global_random() & 0xFFFF);
}

monster_definition *definition_of(const monster_data *monster)
{
	return get_monster_definition(monster->monster_definition_index);
}

bool definition_has_sequence(const monster_definition *definition, int32_t slot)
{
	return slot >= 0 && slot < NUMBER_OF_MONSTER_SEQUENCES && definition->sequences[slot] != NONE;
}

// The sequence of a slot, falling back to the idle slot; NONE when neither exists.
int16_t sequence_for_slot(const monster_definition *definition, int32_t slot)
{
	if (definition_has_sequence(definition, slot)) return definition->sequences[slot];
	return definition->sequences[_monster_sequence_idle];
}

int16_t turn_rate_of(const monster_definition *definition)
{
	return definition->values_108[TURN_RATE_OFFSET];
}

// The sequence slot for a gait. An unknown parameter, or a gait the type has no sequence for, ends
// up at the plain move slot; if that is empty too, show_slot falls back to idle.
int32_t move_slot_for_parameter(const monster_definition *definition, int8_t parameter)
{
	int32_t slot = _monster_sequence_move;
	if (parameter == _monster_move_runs)
		slot = _monster_sequence_run;
	else if (parameter == _monster_move_alternate_gait)
		slot = _monster_sequence_alternate_gait;
	return definition_has_sequence(definition, slot) ? slot : int32_t(_monster_sequence_move);
}

// Leaves the body's current sequence running when neither the slot nor the idle slot has one.
void show_slot(int16_t object_index, const monster_definition *definition, int32_t slot, int32_t rate, uint32_t flags)
{
	int16_t sequence = sequence_for_slot(definition, slot);
	if (sequence != NONE) set_object_shape(object_index, sequence, rate, 0, 0, flags);
}

bool monster_is_active(const monster_data *monster)
{
	return !(monster->flags & _monster_is_inactive_flag);
}

// The target's record, or null unless the flag is set, the index is not NONE and the record is
// still in use. It does not test whether the target is active; drop_lost_target does that.
const monster_data *valid_target_of(const monster_data *monster)
{
	if (!(monster->flags & _monster_has_valid_target_index_flag) || monster->target_monster_index == NONE)
		return nullptr;
	return get_monster_data_if_used(monster->target_monster_index);
}

// Clears flags only: target_monster_index keeps its old value, so the index must not be used
// without testing the flag, as valid_target_of does.
void drop_target(monster_data *monster)
{
	monster->flags &= ~uint32_t(DROP_TARGET_FLAGS);
}

void head_toward_destination(monster_data *monster, const object_data *object)
{
	// The differences are squared in 64 bits, the sum is capped for the 32-bit square root, and
	// the root is capped again to fit the field. A leg of (3000, 4000) gives 5000; anything beyond
	// 32767 is stored as 32767. A unit already on the spot keeps its facing, since a zero vector
	// has no direction.
	int64_t dx = int64_t(monster->destination.x) - object->location.location.x;
	int64_t dy = int64_t(monster->destination.y) - object->location.location.y;
	int64_t distance =
		std::min<int64_t>(INT16_MAX, integer_square_root(uint32_t(std::min<int64_t>(UINT32_MAX, dx * dx + dy * dy))));
	monster->distance_to_destination = int16_t(distance);
	if (dx || dy) monster->facing = arctangent(int32_t(dx), int32_t(dy));
}

bool ignore_each_other_hook(int16_t a, int16_t b)
{
	return monsters_ignore_each_other(a, b);
}

bool teams_allied_hook(int16_t team_a, int16_t team_b)
{
	return teams_are_allied(team_a, team_b);
}

// Has static storage, so the pointer that install_monster_movement_hooks hands over stays good for
// the life of the program.
const path_steering_hooks movement_steering_hooks = {ignore_each_other_hook, teams_allied_hook};

// The celebrated flag, which set_monster_action sets when a celebration starts, keeps a unit from
// choosing to celebrate again after each action that ends.
bool team_has_won(const monster_data *monster, const monster_definition *definition)
{
	const game_data *game = get_game_data();
	return game && game->winning_team_index != NONE && game->winning_team_index == monster->team_index &&
		definition->monster_class != 5 && !(monster->flags & _monster_has_celebrated_flag);
}

// Idling goes round four states: the first stance, the passage to the second, the second stance,
// and the passage back. The stances are left by chance when a frame advances, the passages when
// their sequence ends.
void update_idle(int16_t monster_index, monster_data *monster, object_data *object)
{
	const monster_definition *definition = definition_of(monster);
	uint32_t events = object->flags & _object_animation_events_mask;
	switch (monster->action_parameter)
	{
	case _monster_idle_first:
	case _monster_idle_second:
		if (events & _object_frame_advanced_event)
		{
			// A draw below 0x4000 out of 0x10000 is one chance in four, taken at each frame
			// advance, so a stance may be left in the middle of its sequence. A type without a
			// second idle sequence just restarts its stance at the sequence's end.
			int32_t chance = random16();
			if (chance < 0x4000 && definition_has_sequence(definition, _monster_sequence_second_idle))
			{
				bool first = monster->action_parameter == _monster_idle_first;
				// A missing passage sequence shows the idle one instead, whose end then carries
				// the unit into the next stance.
				show_slot(monster->object_index, definition,
					first ? _monster_sequence_idle_to_second : _monster_sequence_idle_to_first, SHAPE_RATE_ONE,
					SHAPE_IDLE_FLAGS);
				monster->action_parameter = first ? _monster_idle_to_second : _monster_idle_to_first;
			}
			else if (events & _object_sequence_ended_event)
			{
				// The shift leaves 0 to 127, so the rate lies between 0x300 and 0x37F and changes
				// with each restart, which lets units that idle side by side drift apart.
				int32_t rate = 0x300 + (random16() >> 9);
				if (object->sequence != NONE)
					set_object_shape(monster->object_index, object->sequence, rate, 0, 0, SHAPE_IDLE_FLAGS);
			}
		}
		break;
	case _monster_idle_to_first:
		if (events & _object_sequence_ended_event)
		{
			show_slot(monster->object_index, definition, _monster_sequence_idle, SHAPE_RATE_ONE, SHAPE_IDLE_FLAGS);
			monster->action_parameter = _monster_idle_first;
		}
		break;
	case _monster_idle_to_second:
		if (events & _object_sequence_ended_event)
		{
			show_slot(
				monster->object_index, definition, _monster_sequence_second_idle, SHAPE_RATE_ONE, SHAPE_IDLE_FLAGS);
			monster->action_parameter = _monster_idle_second;
		}
		break;
	default: vwarn(false, reason_with("what is idle action permutation #%d?", monster->action_parameter)); break;
	}
	(void)monster_index;
}

// The attack action: the projectile leaves on the key frame, and the
// sequence runs again for each repetition the attack has left.
void update_attack(int16_t monster_index, monster_data *monster, uint32_t events)
{
	if (events & _object_key_frame_event)
		execute_monster_attack(monster_index, monster->action_parameter, _attack_mode_fire);
	// Checked again after the shot: a unit whose record is no longer in use, or whose action is no
	// longer the attack, must not be advanced here.
	if (!get_monster_data_if_used(monster_index) || !(events & _object_sequence_ended_event)) return;
	if (monster->action != _monster_action_attack) return;
	const monster_attack_definition *attack = monster->action_parameter == NONE
		? nullptr
		: get_monster_attack_definition(monster_index, monster->action_parameter);
	if (attack &&
		((monster->flags & _monster_has_target_flag) || (uint16_t(attack->flags) & _attack_needs_no_target_flag)) &&
		!(monster->flags & _monster_target_unaimed_flag))
	{
		// set_monster_action loaded the counter with the attack's repetitions. With 3, the first
		// two sequence ends leave 2 and 1 and the attack goes on; the third leaves 0 and falls
		// through to the next action. A count of 0 or 1 ends after the first run.
		monster->action_counter = int16_t(monster->action_counter - 1);
		if (monster->action_counter > 0)
		{
			monster->flags &= ~uint32_t(_monster_has_fired_flag);
			return;
		}
	}
	choose_next_monster_action(monster_index);
}

// The leg toward (or away from) the unit's target: where it goes and in
// which action, by the range check.
int8_t plan_target_leg(int16_t monster_index, monster_data *monster, const monster_definition *definition,
	const monster_data *target, world_point2d *d)
{
	// A negative range means the unit has to back off; zero and positive ranges keep it heading
	// for the target.
	int32_t range = check_monster_attack_range(monster_index);
	bool walks_away = false;
	if (monster->flags & _monster_targets_location_flag)
		*d = monster->target_point;
	else if (target)
	{
		// Without an intercept point the leg goes to where the target stands now. If its body is
		// not present either, `d` keeps the caller's value, the unit's own position.
		if (!compute_monster_intercept_point(monster_index, monster->target_monster_index, d))
			if (const object_data *body = get_object_if_present(target->object_index))
				*d = {body->location.location.x, body->location.location.y};
		walks_away = target->action == _monster_action_moving &&
			absolute_angle_difference(target->facing, monster->facing) > 0x3FFF;
	}
	if (range < 0)
	{
		const monster_attack_hooks *hooks = get_monster_attack_hooks();
		// The retreat hook is optional. When it is absent or finds no point, the leg ends where
		// the unit already stands, so it does not walk on into the target.
		world_point2d away = *d;
		if (!hooks->compute_retreat_point || !hooks->compute_retreat_point(monster_index, d, &away))
			if (const object_data *body = get_object_if_present(monster->object_index))
				away = {body->location.location.x, body->location.location.y};
		*d = away;
		// choose_next_monster_action reads this flag later to keep the unit moving instead of
		// sending it back into pursuit.
		monster->flags |= _monster_is_backing_off_flag;
		return _monster_action_moving;
	}
	int8_t action = _monster_action_moving;
	if (const object_data *body = get_object_if_present(monster->object_index))
	{
		int64_t dx = int64_t(d->x) - body->location.location.x, dy = int64_t(d->y) - body->location.location.y;
		if (dx || dy) monster->facing = arctangent(int32_t(dx), int32_t(dy));
	}
	// Only the ranged class can turn the leg into a pursuit here. An unordered target is enough
	// for that; for an ordered one the range check must have given 0 and the attack must not be
	// blocked, or the heading test above must hold. Other cases walk.
	if (definition->monster_class == _monster_class_ranged &&
		((range == 0 && (!(monster->flags & _monster_attack_blocked_flag) || walks_away)) ||
			!(monster->flags & _monster_has_ordered_target_flag)))
		action = _monster_action_pursue;
	// A unit told to avoid its target forgets it and turns on the spot, or takes the moving action
	// when its type has no turn sequence. The avoid flag itself is cleared below, so it works for
	// one leg.
	if (monster->flags & _monster_avoids_target_flag)
	{
		action = definition_has_sequence(definition, _monster_sequence_turn) ? int8_t(_monster_action_turn)
																			 : int8_t(_monster_action_moving);
		monster->flags &= ~(uint32_t(DROP_TARGET_FLAGS) | _monster_has_looped_waypoints_flag);
	}
	monster->flags &= ~uint32_t(_monster_avoids_target_flag | _monster_is_backing_off_flag);
	return action;
}

uint16_t drain_recovery_fraction(const monster_data *monster)
{
	monster_damage_values values;
	get_monster_damage_values(definition_of(monster), &values);
	return values.recovery_fraction;
}

// A drain moves the body's vitality a 75th of the way each tick: down to
// nothing for a type that does not recover (the drain then kills), up to the
// type's recovery share of its maximum for one that does (unless the drain
// lasts). Whether the drain has run its course.
bool drain_vitality(const monster_data *monster, object_data *object, uint16_t recovery_fraction)
{
	// With a recovery share of 0 and a maximum of 300, the loss is 4 a tick: a full body is at 0
	// after 75 ticks and at -1 on the next, which ends the drain. A maximum of 50 would give 50 /
	// 75 = 0, hence the floor of one point.
	const int32_t maximum = object->maximum_vitality;
	if (recovery_fraction == 0)
	{
		// At least a point a tick, or a small body would drain for ever.
		int32_t loss = std::max<int32_t>(1, maximum / DRAIN_TICKS);
		object->vitality = int16_t(std::max<int32_t>(-1, object->vitality - loss));
		return object->vitality < 0;
	}
	if (monster->flags & _monster_state_is_lasting_flag) return true;
	// The share counts in 256ths: a maximum of 300 with a share of 128 gives a level of 150,
	// approached by 2 points a tick. A body already at or above the level is not lowered and
	// counts as done.
	const int32_t level = int32_t(int64_t(maximum) * recovery_fraction / 256);
	if (object->vitality >= level) return true;
	int32_t gain = std::max<int32_t>(1, level / DRAIN_TICKS);
	object->vitality = int16_t(std::min<int32_t>(level, object->vitality + gain));
	return object->vitality >= level;
}

// A drain that kills: the unit that drained it, when an enemy, earns its
// worth, and the unit dies where it stands.
void die_of_drain(int16_t monster_index, const monster_data *monster, const monster_damage_values &values)
{
	if (const monster_data *aggressor = get_monster_data_if_used(monster->last_aggressor_index))
	{
		const game_data *game = get_game_data();
		// In this game type, units with the second palette flag give experience even to a unit of
		// their own team.
		bool hunted =
			game && game->net_game_type == NET_GAME_TYPE_HUNTING && (monster->extra_flags & _monster_palette_flag_b);
		if (hunted || aggressor->team_index != monster->team_index)
		{
			monster_data *killer = get_monster_data(monster->last_aggressor_index);
			// The sum is made in 32 bits and capped before it goes into the 8-bit field, which
			// could otherwise wrap to a negative value. The sign of the type's experience value is
			// ignored.
			int32_t experience = killer->experience + std::abs(int32_t(values.experience_value));
			killer->experience = int8_t(std::min<int32_t>(experience, MAXIMUM_MONSTER_EXPERIENCE));
			killer->display_dirty_flags |= _monster_experience_changed_flag;
		}
	}
	world_point3d where;
	get_object_point(_object_point_middle, monster->object_index, &where);
	damage_data damage;
	initialize_damage_data(&damage, &where);
	kill_monster(monster_index, nullptr, &damage, _monster_death_ordinary);
}

void update_drain(int16_t monster_index, monster_data *monster, object_data *object)
{
	monster_damage_values values;
	get_monster_damage_values(definition_of(monster), &values);
	bool drained = drain_vitality(monster, object, values.recovery_fraction);
	play_monster_state_effect(monster_index, _state_effect_draining);
	// Both conditions must hold. A body that needs longer than the timer goes on draining after it
	// has run out, and one that reaches its level early waits for the timer.
	if (!drained || monster->action_timer >= 0) return;
	if (values.recovery_fraction != 0)
		choose_next_monster_action(monster_index);
	else
		die_of_drain(monster_index, monster, values);
}

// How long a knocked-down unit lies scales with its vitality record's down
// time: the carried artifact's, else its body's.
int32_t monster_down_time_scale(const monster_data *monster, const object_data *object)
{
	if (monster->artifact_index != NONE)
		return effective_down_time_scale(get_artifact_definition(monster->artifact_index)->down_time_scale);
	return effective_down_time_scale(get_object_definition(object->definition)->down_time_scale);
}

int16_t monster_lying_ticks(const monster_data *monster, const object_data *object)
{
	// The base is 150 to 359 ticks and the scale counts in 256ths: 256 leaves it alone, 512 gives
	// 300 to 718. The clamp keeps a large scale from wrapping in the 16-bit timer.
	int64_t ticks = int64_t(150 + random_below(210)) * monster_down_time_scale(monster, object) / 256;
	return int16_t(std::clamp<int64_t>(ticks, INT16_MIN, INT16_MAX));
}

// move_monster for a unit, its type and its body already in hand.
void move_monster_body(
	int16_t monster_index, monster_data *monster, const monster_definition *definition, object_data *object);

void run_action_handler(
	int16_t monster_index, monster_data *monster, const monster_definition *definition, object_data *object)
{
	uint32_t events = object->flags & _object_animation_events_mask;
	switch (monster->action)
	{
	case _monster_action_idle: update_idle(monster_index, monster, object); break;
	case _monster_action_celebrate:
		if (events & _object_sequence_ended_event)
		{
			// The parameter counts the runs left. Each new run gets its own rate from 0x100 to
			// 0x1FF, so that a cheering crowd does not move in step.
			monster->action_parameter = int8_t(monster->action_parameter - 1);
			if (monster->action_parameter < 1)
				choose_next_monster_action(monster_index);
			else if (object->sequence != NONE)
			{
				int32_t rate = 0x100 + (random16() >> 8);
				set_object_shape(monster->object_index, object->sequence, rate, 0, 0, SHAPE_CELEBRATE_FLAGS);
			}
		}
		break;
	case _monster_action_taunt:
		if (events & _object_sequence_ended_event)
		{
			monster->action_parameter = int8_t(monster->action_parameter - 1);
			if (monster->action_parameter <= 0) choose_next_monster_action(monster_index);
		}
		break;
	case _monster_action_moving:
	case _monster_action_turn:
	case _monster_action_pursue:
	case _monster_action_aim: move_monster_body(monster_index, monster, definition, object); break;
	case _monster_action_attack: update_attack(monster_index, monster, events); break;
	case _monster_action_pick_up:
		// The key frame is handled before the sequence's end, because both events can arrive in
		// the same tick and the object must be taken before the action is left.
		if (events & _object_key_frame_event) monster_pick_up_key_frame(monster_index);
		if (events & _object_sequence_ended_event) choose_next_monster_action(monster_index);
		break;
	case _monster_action_flinch:
		if (events & _object_sequence_ended_event) choose_next_monster_action(monster_index);
		break;
	case _monster_action_brace:
		// Bracing is timed by ticks, not by its sequence: the parameter counts down and the action
		// ends below 0, so a parameter of 2 lasts until the third tick.
		monster->action_parameter = int8_t(monster->action_parameter - 1);
		if (monster->action_parameter < 0) choose_next_monster_action(monster_index);
		break;
	case _monster_action_drain: update_drain(monster_index, monster, object); break;
	case _monster_action_held:
		play_monster_state_effect(monster_index, _state_effect_held);
		if (monster->action_timer < 0) choose_next_monster_action(monster_index);
		break;
	case _monster_action_dying:
		// A saved game carries the record as it was: a state the unit cannot
		// be in is reported, and the unit is left as it is.
		vwarn(monster->action_parameter == _monster_dying_falling || monster->action_parameter == _monster_dying_dead,
			reason_with("what is dying state #%d?", monster->action_parameter));
		if (monster->action_parameter == _monster_dying_falling)
		{
			play_monster_state_effect(monster_index, _state_effect_dying);
			// Dead is where this action comes to rest: no step here takes the unit out of it.
			if (monster->action_timer < 0) monster->action_parameter = _monster_dying_dead;
		}
		break;
	case _monster_action_knocked_down:
		play_monster_state_effect(monster_index, _state_effect_knocked_down);
		// Three stages share one timer: falling, lying and rising. Each stage waits for it to go
		// below 0 and loads it for the next, and the last one hands over to the next action.
		switch (monster->action_parameter)
		{
		case _monster_down_falling:
			if (monster->action_timer < 0)
			{
				monster->action_parameter = _monster_down_lying;
				monster->action_timer = monster_lying_ticks(monster, object);
			}
			break;
		case _monster_down_lying:
			if (monster->action_timer < 0)
			{
				apply_monster_state_overlay(monster_index, _state_overlay_normal, KNOCKED_DOWN_OVERLAY_TICKS);
				play_monster_state_effect(monster_index, _state_effect_knocked_down_start);
				monster->action_parameter = _monster_down_rising;
				monster->action_timer = KNOCKED_DOWN_TICKS;
			}
			break;
		case _monster_down_rising:
			if (monster->action_timer < 0) choose_next_monster_action(monster_index);
			break;
		default: vwarn(false, reason_with("what is knocked down state #%d?", monster->action_parameter)); break;
		}
		break;
	default: vwarn(false, reason_with("what is monster action #%d (%p)", monster->action, monster)); break;
	}
}

// Fast units leave a fading copy of themselves at every frame they walk.
void leave_afterimage_if_due(int16_t monster_index)
{
	// Looks the unit and its body up again instead of taking pointers, since it runs after a step
	// that may have changed the action or taken the body away.
	const monster_data *monster = get_monster_data(monster_index);
	if (monster->action != _monster_action_moving) return;
	const object_data *object = get_object_if_present(monster->object_index);
	if (object && (object->flags & _object_frame_advanced_event) &&
		(definition_of(monster)->flags & _monster_definition_leaves_afterimages_flag))
		leave_monster_afterimage(monster_index);
}

} // namespace

void install_monster_movement_hooks(void)
{
	install_path_steering_hooks(&movement_steering_hooks);
}

int16_t get_monster_definition_turn_rate(int16_t monster_definition_index)
{
	return turn_rate_of(get_monster_definition(monster_definition_index));
}

int32_t get_monster_definition_terrain_factor(int16_t monster_definition_index, int16_t terrain_type)
{
	// A terrain type outside 0 to 15 answers 0, which keeps the index inside the table.
	// step_monster adds 1 to the factor, so 0 means a crawl and not a full stop.
	if (terrain_type < 0 || terrain_type > 15) return 0;
	return get_monster_definition(monster_definition_index)->raw_92[TERRAIN_FACTORS_OFFSET + terrain_type];
}

// Whether two friends may pass closer than their bodies allow. The answer depends on the order of
// the arguments once either one fights: only the target of `monster_a` is asked for, and it must
// exist and be someone other than `monster_b`. A walker without a target therefore does not ignore
// a fighting friend, while that friend, aiming elsewhere, ignores the walker.
bool monsters_ignore_each_other(int16_t monster_a, int16_t monster_b)
{
	const monster_data *a = get_monster_data_if_used(monster_a);
	const monster_data *b = get_monster_data_if_used(monster_b);
	if (!a || !b || !monsters_are_friendly(a, b)) return false;
	if ((a->flags | b->flags) & _monster_targets_location_flag) return false;
	auto fighting = [](const monster_data *m)
	{
		return m->action == _monster_action_pursue || m->action == _monster_action_aim ||
			m->action == _monster_action_attack;
	};
	if (!fighting(a) && !fighting(b)) return true;
	const monster_data *target = valid_target_of(a);
	return target && a->target_monster_index != monster_b;
}

// Starts an action. Flags that forbid or replace the request are settled first, the switch then
// gathers what the action needs, and the record and the body are changed at the end. What
// `parameter` means depends on the action: a gait, an attack's index, a number of runs or a number
// of ticks.
void set_monster_action(int16_t monster_index, int8_t action, int8_t parameter)
{
	vassert(action >= 1 && action < NUMBER_OF_MONSTER_ACTIONS, reason_with("what is monster action #%d?", action));
	monster_data *monster = get_monster_data(monster_index);
	const monster_definition *definition = definition_of(monster);
	object_data *object = get_object_if_present(monster->object_index);
	// A unit that holds its position never walks: an order to move becomes pursuit if it has a
	// target and idling if not.
	if ((monster->flags & _monster_holds_position_flag) && action == _monster_action_moving)
		action = (monster->flags & _monster_has_valid_target_index_flag) ? int8_t(_monster_action_pursue)
																		 : int8_t(_monster_action_idle);
	// While the body is marked blocked, a request to move is dropped before anything has been
	// changed; settle_monster_collision lifts the mark when the wait is over. Any other action
	// lifts it at once.
	if (object && (object->flags & _object_blocked_flag))
	{
		if (action == _monster_action_moving) return;
		object->flags &= ~uint32_t(_object_blocked_flag);
	}
	int32_t rate = SHAPE_RATE_ONE, slot = NONE;
	uint32_t shape_flags = 0;
	uint8_t interest = CAMERA_INTEREST_MOVING;
	// The switch only notes what has to be cleared. The clearing is done after it, because the
	// special-ability flag can still force both.
	bool clear_route = false, clear_target = false, keep_sequence = false;
	int16_t attack_sequence = int16_t(NONE), attack_repetitions = 0;
	monster->action_counter = 0;
	switch (action)
	{
	case _monster_action_idle:
		slot = _monster_sequence_idle;
		rate = 0x300 + (random16() >> 9);
		shape_flags = SHAPE_RANDOM_START;
		// Replaces the caller's parameter, since the idle handler accepts only its own four
		// states.
		parameter = _monster_idle_first;
		interest = CAMERA_INTEREST_NONE;
		clear_route = clear_target = true;
		break;
	case _monster_action_celebrate:
		slot = _monster_sequence_celebrate;
		rate = 0x100 + (random16() >> 8);
		monster->flags |= _monster_has_celebrated_flag;
		clear_route = clear_target = true;
		break;
	case _monster_action_taunt:
		slot = _monster_sequence_taunt;
		rate = 0x100 + (random16() >> 8);
		clear_route = clear_target = true;
		break;
	case _monster_action_moving:
	case _monster_action_aim:
		// Moving and aiming share the sequence of the gait, so a unit can turn its walk into an
		// aim without a visible break in kind.
		slot = move_slot_for_parameter(definition, parameter);
		shape_flags = SHAPE_RANDOM_START;
		if (action == _monster_action_aim) interest = CAMERA_INTEREST_AIMING;
		break;
	case _monster_action_turn:
		slot = _monster_sequence_turn;
		shape_flags = SHAPE_RANDOM_START;
		break;
	case _monster_action_pursue:
		slot = _monster_sequence_pursue;
		shape_flags = SHAPE_RANDOM_START;
		break;
	case _monster_action_attack:
		keep_sequence = true;
		interest = CAMERA_INTEREST_FIGHTING;
		clear_route = true;
		// The route is given up but the target is kept, because update_attack needs it for the
		// repetitions. If there is no such attack, the action still starts, with no repetitions
		// and no new sequence.
		if (const monster_attack_definition *attack = get_monster_attack_definition(monster_index, parameter))
		{
			attack_sequence = choose_attack_sequence(attack, monster->launch_elevation);
			attack_repetitions = attack->values_44[0];
		}
		break;
	case _monster_action_brace: slot = _monster_sequence_brace; break;
	case _monster_action_pick_up: slot = _monster_sequence_pick_up; break;
	case _monster_action_drain:
		// Tests the action being left, which is why monster->action is written only after the
		// switch. A dying unit keeps the sequence it shows instead of changing to the hurt one.
		if (monster->action == _monster_action_dying)
			keep_sequence = true;
		else
			slot = _monster_sequence_hurt;
		interest = CAMERA_INTEREST_FIGHTING;
		// A type that does not recover is drained for good.
		monster->flags &= ~uint32_t(_monster_state_is_lasting_flag);
		if (drain_recovery_fraction(monster) == 0) monster->flags |= _monster_state_is_lasting_flag;
		play_monster_state_effect(monster_index, _state_effect_drain_start);
		// The timer matches the divisor in drain_vitality, so it runs for about as long as a full
		// body takes to empty.
		monster->action_timer = DRAIN_TICKS;
		break;
	case _monster_action_held:
		slot = _monster_sequence_hurt;
		interest = CAMERA_INTEREST_FIGHTING;
		monster->action_timer = HELD_TICKS;
		break;
	case _monster_action_dying:
		play_monster_state_effect(monster_index, _state_effect_dying_start);
		keep_sequence = true;
		monster->action_timer = DYING_TICKS;
		break;
	case _monster_action_knocked_down:
		slot = _monster_sequence_hurt;
		play_monster_state_effect(monster_index, _state_effect_knocked_down_start);
		interest = CAMERA_INTEREST_FIGHTING;
		monster->action_timer = KNOCKED_DOWN_TICKS;
		break;
	case _monster_action_flinch:
		slot = _monster_sequence_hurt;
		interest = CAMERA_INTEREST_FIGHTING;
		break;
	}
	if (monster->flags & _monster_uses_special_ability_flag) clear_route = clear_target = true;
	monster->flags &= ~uint32_t(_monster_is_repositioning_flag);
	if (clear_route)
	{
		// Count, flags and path go together: a path left behind would belong to a route the unit
		// no longer has.
		monster->waypoint_count = 0;
		monster->flags &= ~uint32_t(_monster_needs_movement_update_flag | _monster_is_avoiding_obstacle_flag);
		delete_path(&monster->path_index);
	}
	if (clear_target) clear_monster_target(monster);
	monster->action = action;
	monster->action_parameter = parameter;
	// The record has changed by now even if the unit has no body in play; everything below
	// concerns the body alone.
	if (!object) return;
	// A new action starts from a standstill; a walking unit gets its velocity again from its next
	// step.
	object->location.velocity = {0, 0, 0};
	if (!keep_sequence && slot != NONE) show_slot(monster->object_index, definition, slot, rate, shape_flags);
	if (action == _monster_action_attack)
	{
		// Loads the repetitions only now, as the counter was reset before the switch for all
		// actions.
		monster->action_counter = attack_repetitions;
		if (attack_sequence != NONE) set_object_shape(monster->object_index, attack_sequence, rate, 0, 0, 0);
	}
	object->importance = interest;
	// Such a type can be walked through only while it moves or turns. Any other action, pursuing
	// and aiming included, makes it solid again.
	if (definition->flags & _monster_definition_not_solid_while_moving_flag)
	{
		if (action == _monster_action_moving || action == _monster_action_turn)
			object->flags &= ~uint32_t(_object_solid_flag);
		else
			object->flags |= _object_solid_flag;
	}
	show_monster_action_state_overlay(monster_index, action);
}

// Decides what follows a finished action, the first matching case winning: the end of a special
// ability, a victory to celebrate, an object to pick up, a target, a friend's fight when the route
// is used up, and otherwise the rest of the route. With nothing to do the unit idles.
void choose_next_monster_action(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	const monster_definition *definition = definition_of(monster);
	int8_t next = _monster_action_idle;
	bool moving = monster->action == _monster_action_moving || monster->action == _monster_action_turn;
	if (monster->flags & _monster_uses_special_ability_flag)
	{
		// The flag has to go before set_monster_action is called, which treats a unit that still
		// carries it as one whose route and target must be cleared.
		monster->flags &= ~uint32_t(
			_monster_uses_special_ability_flag | _monster_has_target_flag | _monster_has_valid_target_index_flag);
		monster->waypoint_count = 0;
	}
	else if (team_has_won(monster, definition))
		next = _monster_action_celebrate;
	else if (monster->flags & _monster_is_picking_up_flag)
		next = _monster_action_moving;
	else if (monster->flags & _monster_has_target_flag)
	{
		next = _monster_action_pursue;
		if (monster->flags & _monster_is_backing_off_flag)
		{
			next = _monster_action_moving;
			if (!moving)
			{
				// Only a unit that is not yet moving needs a new leg; one already on its way keeps
				// the leg it has.
				monster->flags |= _monster_needs_movement_update_flag;
				monster->flags &= ~uint32_t(_monster_is_avoiding_obstacle_flag);
			}
		}
	}
	else if (monster->waypoint_count < 1 || monster->waypoint_index >= monster->waypoint_count)
	{
		// Nothing left to do: join a fight a friend of the same kind is in.
		int16_t target = search_monster_targets(monster_index, _target_search_friends_targets);
		if (target != NONE && set_monster_target(monster_index, target, _target_option_alerts_friends))
		{
			// The target has just been set, so the next update plans the leg toward it in
			// follow_monster_waypoints.
			monster->flags |= _monster_needs_movement_update_flag;
			monster->flags &= ~uint32_t(_monster_is_avoiding_obstacle_flag);
			next = _monster_action_moving;
		}
	}
	else
	{
		if (!moving)
		{
			monster->flags |= _monster_needs_movement_update_flag;
			monster->flags &= ~uint32_t(_monster_is_avoiding_obstacle_flag);
		}
		next = _monster_action_moving;
	}
	int8_t parameter = 0;
	if (next == _monster_action_moving)
	{
		// Keeps the gait across the change: a walk continues as it was, and a turn goes over into
		// a run if the unit runs.
		if (monster->action == _monster_action_turn && (monster->extra_flags & _monster_runs_flag))
			parameter = _monster_move_runs;
		else if (monster->action == _monster_action_moving)
			parameter = monster->action_parameter;
	}
	// A celebration chosen here gets the parameter 0 and so ends after a single run of its
	// sequence, while start_monster_celebration asks for 30 to 49.
	set_monster_action(monster_index, next, parameter);
}

void start_monster_taunt(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	// Relies on the order of the action values: everything from drain to knocked down is a state
	// the unit suffers, and a taunt must not break it off.
	if (monster->action >= _monster_action_drain && monster->action <= _monster_action_knocked_down) return;
	// Gives 3 to 5 runs, counted down by the action handler.
	int8_t loops = int8_t(3 + random_below(3));
	set_monster_action(monster_index, _monster_action_taunt, loops);
}

void start_monster_celebration(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	if (monster->action >= _monster_action_drain && monster->action <= _monster_action_knocked_down) return;
	// Gives 30 to 49 runs, which fits the signed 8-bit parameter.
	int8_t loops = int8_t(30 + random_below(20));
	set_monster_action(monster_index, _monster_action_celebrate, loops);
}

void start_monster_movement_action(int16_t monster_index, int8_t parameter)
{
	set_monster_action(monster_index, _monster_action_moving, parameter);
}

void update_monster_actions(int16_t monster_index)
{
	update_present_monster_actions(monster_index, get_monster_data(monster_index));
}

void update_present_monster_actions(int16_t monster_index, monster_data *monster)
{
	// Repairs the flag first, so that the steps below may take it to mean that there is an index.
	if (monster->target_monster_index == NONE) monster->flags &= ~uint32_t(_monster_has_valid_target_index_flag);
	object_data *body = get_object_if_present(monster->object_index);
	if (!body) return;
	forget_finished_body_overlay(body);
	// Has to come before the action handler, which acts on the animation events found in the
	// body's flags.
	animate_present_object(monster->object_index, body);
	const monster_definition *definition = definition_of(monster);
	// The steps below that run only now and then may take the body from play;
	// after one of them it is looked up again (`body` null).
	if (monster->action < _monster_action_attack)
	{
		// A route update or a stop request waits while the attack or an action of a higher value
		// runs: its flag stays set until the action is one of the lower ones again.
		if (monster->flags & _monster_needs_movement_update_flag)
		{
			follow_monster_waypoints(monster_index);
			body = nullptr;
		}
		if (monster->flags & _monster_stop_requested_flag)
		{
			body = nullptr;
			// Read before the unit goes idle and put back afterwards, so that the wish for the
			// special ability outlives whatever the stop resets.
			bool wanted_special_ability = (monster->flags & _monster_wants_special_ability_flag) != 0;
			set_monster_action(monster_index, _monster_action_idle, 0);
			if (wanted_special_ability)
			{
				monster->flags |= _monster_wants_special_ability_flag;
				start_monster_special_ability(monster_index);
			}
			monster->flags &= ~uint32_t(_monster_stop_requested_flag | _monster_has_final_facing_flag);
			monster->waypoint_count = 0;
		}
	}
	// Aiming, attacking and picking up leave the timer alone. It stops at -1, the value the
	// handlers wait for, so a timer of 30 has run out after 31 counted ticks.
	if (monster->action != _monster_action_aim && monster->action != _monster_action_attack &&
		monster->action != _monster_action_pick_up && monster->action_timer >= 0)
		monster->action_timer = int16_t(monster->action_timer - 1);
	if (monster->extra_flags & _monster_is_confused_flag)
	{
		body = nullptr;
		monster->confusion_timer = int16_t(monster->confusion_timer - 1);
		if (monster->confusion_timer <= 0)
		{
			// The flags are cleared before the next action is chosen, so that the choice is made
			// for a unit back in control of itself.
			monster->extra_flags &= uint16_t(~(_monster_is_confused_flag | _monster_ignores_targets_flag));
			monster->flags &= ~uint32_t(_monster_is_uncontrollable_flag);
			choose_next_monster_action(monster_index);
			if (monster->confusion_effect_index != NONE) end_local_projectile_group(monster->confusion_effect_index);
			// Forgetting the index keeps the same effect from being ended a second time.
			monster->confusion_effect_index = int16_t(NONE);
		}
		else if (monster->action == _monster_action_idle)
			wander_confused_monster(monster_index);
	}
	object_data *object = body ? body : get_object_if_present(monster->object_index);
	// Kept to recognise the unit after its handler has run; the record's slot alone does not prove
	// that it is still the same one.
	const int16_t identifier = monster->identifier;
	if (object) run_action_handler(monster_index, monster, definition, object);
	// Only a type with mana recharges, and a unit that died of its action (a
	// drain) has nothing left to recharge.
	if (definition->maximum_mana == 0) return;
	// The slot may be empty or hold a different unit by now; either way the mana is not to be
	// touched.
	if (get_monster_data_if_used(monster_index) != monster || monster->identifier != identifier) return;
	if (monster->mana < definition->maximum_mana)
		monster->mana = int16_t(std::min<int32_t>(
			definition->maximum_mana, monster->mana + get_monster_definition_mana_recharge(definition)));
}

// Plans the next leg and starts the action for it. A target comes first, then the current
// waypoint, then a final facing still to be taken; with none of these the action stays NONE and
// the unit carries on as it is.
void follow_monster_waypoints(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	const monster_definition *definition = definition_of(monster);
	object_data *object = get_object_if_present(monster->object_index);
	if (!object) return;
	world_point2d d = {object->location.location.x, object->location.location.y};
	int8_t action = NONE;
	const monster_data *target = valid_target_of(monster);
	if ((monster->flags & _monster_has_target_flag) && ((monster->flags & _monster_targets_location_flag) || target))
		action = plan_target_leg(monster_index, monster, definition, target, &d);
	else
	{
		// A route from a peer's record or a script can carry any count: a bad
		// one ends the route instead of halting the game.
		if (monster->waypoint_count < 0 || monster->waypoint_count > MAXIMUM_WAYPOINTS_PER_MONSTER ||
			(monster->waypoint_count > 0 &&
				(monster->waypoint_index < 0 || monster->waypoint_index >= monster->waypoint_count)))
			monster->waypoint_count = 0;
		if (monster->waypoint_count == 0)
		{
			if (monster->flags & _monster_has_final_facing_flag)
			{
				monster->flags &= ~uint32_t(_monster_has_final_facing_flag);
				monster->facing = monster->final_facing;
				action = definition_has_sequence(definition, _monster_sequence_turn) ? int8_t(_monster_action_turn)
																					 : int8_t(_monster_action_moving);
			}
		}
		else
		{
			d = monster->waypoints[monster->waypoint_index];
			action = _monster_action_moving;
		}
	}
	// Cleared before the leg is planned, because finish_movement_leg below may set it again for
	// the waypoint after this one. Clearing it later would lose that request and strand the unit.
	monster->flags &= ~uint32_t(_monster_needs_movement_update_flag);
	int8_t parameter = 0;
	if (action == _monster_action_moving &&
		!(monster->flags & _monster_has_final_facing_flag && d.x == object->location.location.x &&
			d.y == object->location.location.y && monster->waypoint_count == 0))
	{
		// The gait of a walk in progress is kept, but the runs flag overrides it.
		if (monster->action == _monster_action_moving) parameter = monster->action_parameter;
		if (monster->extra_flags & _monster_runs_flag) parameter = _monster_move_runs;
		monster->destination = d;
		monster->flags &= ~uint32_t(_monster_repositioning_leg_flag);
		// The old path is given back before a new one is asked for, as path_index can hold only
		// one.
		delete_path(&monster->path_index);
		path_variables request = {};
		request.impassable_terrain_mask = definition->impassable_terrain_mask;
		request.object_index = monster->object_index;
		request.start = {object->location.location.x, object->location.location.y};
		request.goal = d;
		// A refused route pulls its goal back to the start, so the second
		// request always answers.
		int16_t path = new_path(monster_index, &request);
		// At most three requests are made in all. If none gives a path, the index is NONE and the
		// unit heads straight for its destination.
		for (int32_t tries = 0; path == PATH_NOT_FOUND && tries < 2; ++tries) path = new_path(monster_index, &request);
		monster->path_index = path < 0 ? int16_t(NONE) : path;
		if (monster->path_index != NONE) update_monster_path_target(monster_index);
		head_toward_destination(monster, object);
		int64_t dx = int64_t(d.x) - object->location.location.x, dy = int64_t(d.y) - object->location.location.y;
		// Nearness is measured to the leg's own goal, not to the next point of the path, and in
		// squares to save the root. A unit going round an obstacle is not counted as arrived,
		// however close it is.
		if (dx * dx + dy * dy < int64_t(MONSTER_ARRIVAL_DISTANCE) * MONSTER_ARRIVAL_DISTANCE &&
			!(monster->flags & _monster_is_avoiding_obstacle_flag))
		{
			finish_movement_leg(monster_index);
			// finish_movement_leg has already chosen what comes next; setting the planned action
			// as well would overwrite it.
			action = NONE;
		}
	}
	if (action != NONE) set_monster_action(monster_index, action, parameter);
}

void finish_movement_leg(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	monster->flags &= ~uint32_t(_monster_is_repositioning_flag);
	if (monster->flags & _monster_is_picking_up_flag)
	{
		// Cleared before the choice below, which would otherwise see the flag and send the unit
		// walking to the object again.
		monster->flags &= ~uint32_t(_monster_is_picking_up_flag);
		if (monster_pick_up_object_within_reach(monster_index))
			set_monster_action(monster_index, _monster_action_pick_up, 0);
		else
			choose_next_monster_action(monster_index);
		return;
	}
	advance_looped_waypoints(monster_index);
}

// Moves on from a finished leg: to the pursuit of a valid target if there is one, else to the next
// waypoint in the route's manner (once through, round and round, or back and forth), else to the
// end of the route.
void advance_looped_waypoints(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	monster->flags &= ~uint32_t(_monster_targets_location_flag);
	monster->extra_flags &= uint16_t(~_monster_ignores_models_flag);
	if (valid_target_of(monster))
	{
		set_monster_action(monster_index, _monster_action_pursue, 0);
		monster->flags |= _monster_has_target_flag;
		monster->flags &= ~uint32_t(_monster_is_avoiding_obstacle_flag);
		return;
	}
	monster->flags &= ~uint32_t(_monster_has_target_flag);
	// A route of one point cannot loop. Dropping the flags here also keeps the step back to
	// waypoint_count - 2 below from going under 0.
	if (monster->waypoint_count <= 1)
		monster->flags &= ~uint32_t(_monster_has_looped_waypoints_flag | _monster_is_going_back_flag);
	if (monster->flags & _monster_is_going_back_flag)
	{
		// Only a back-and-forth route goes back; anything else starts forward again.
		if (!(monster->flags & _monster_has_back_and_forth_looped_waypoints_flag))
		{
			monster->flags &= ~uint32_t(_monster_is_going_back_flag);
			monster->waypoint_index = 0;
		}
		else if (--monster->waypoint_index < 0)
		{
			// Point 0 has just been visited, so the way forward starts at 1. Three points on a
			// back-and-forth route are walked as 0, 1, 2, 1, 0, 1.
			monster->waypoint_index = 1;
			monster->flags &= ~uint32_t(_monster_is_going_back_flag);
		}
	}
	else if (++monster->waypoint_index >= monster->waypoint_count)
	{
		if ((monster->flags & _monster_has_looped_waypoints_flag) &&
			(monster->flags & _monster_has_back_and_forth_looped_waypoints_flag))
		{
			monster->flags |= _monster_is_going_back_flag;
			// The last point has just been visited, so the way back starts at the one before it:
			// with 3 points, index 1.
			monster->waypoint_index = int8_t(monster->waypoint_count - 2);
		}
		else if (monster->flags & _monster_has_looped_waypoints_flag)
			monster->waypoint_index = 0;
		else
		{
			monster->waypoint_count = 0;
			// Reported while the waypoints flag is still set; it is cleared together with the
			// final facing just before the return.
			if ((monster->flags & _monster_has_waypoints_flag) && monster->map_action_identifier != NONE)
				report_monster_map_action_success(monster);
			if (monster->flags & _monster_has_final_facing_flag)
			{
				monster->facing = monster->final_facing;
				// A unit without a turn sequence turns too (showing its idle
				// sequence), so that its move still ends when it faces the
				// final facing.
				set_monster_action(monster_index, _monster_action_turn, 0);
			}
			else
				choose_next_monster_action(monster_index);
			monster->flags &= ~uint32_t(_monster_has_final_facing_flag | _monster_has_waypoints_flag);
			// Leaves without asking for another leg, as the route is over.
			return;
		}
	}
	monster->flags |= _monster_needs_movement_update_flag;
	monster->flags &= ~uint32_t(_monster_is_avoiding_obstacle_flag);
}

namespace
{
// A target that left play (or that a melee unit cannot reach) is dropped and
// the unit goes idle; true when that happened.
bool drop_lost_target(int16_t monster_index, monster_data *monster, const monster_definition *definition)
{
	if (!(monster->flags & _monster_has_valid_target_index_flag)) return false;
	const monster_data *target = get_monster_data_if_used(monster->target_monster_index);
	if (target && monster_is_active(target) &&
		!(definition->monster_class == _monster_class_melee &&
			(definition_of(target)->flags & _monster_definition_no_model_collisions_flag)))
		return false;
	drop_target(monster);
	// Going idle also clears the route, so the unit does not take up an earlier walk again.
	set_monster_action(monster_index, _monster_action_idle, 0);
	return true;
}

// Turns the body toward `facing` by at most the turn rate over the frame's
// ticks; the difference left (0 once the body faces that way). A large turn
// shows the turn sequence; a finished one ends a turn or an aim. `stop` is set
// when the aim was finished and nothing more happens this tick.
int32_t turn_monster_body(int16_t monster_index, monster_data *monster, const monster_definition *definition,
	object_data *object, int32_t frame_ticks, bool *stop)
{
	int32_t difference = signed_angle_difference(object->location.facing, monster->facing);
	// A walker on course has nothing to do. Turning and aiming units go on even at 0, since they
	// must reach the code below that ends their action.
	if (difference == 0 && monster->action == _monster_action_moving) return 0;
	int32_t turn_rate = turn_rate_of(definition);
	// A rate of 500 over a frame of 3 ticks allows 1500: a difference of 4000 turns the body by
	// 1500, a difference of 1200 puts it on its heading at once. A rate of 0 or less also turns at
	// once.
	int64_t step = int64_t(turn_rate) * frame_ticks;
	if (turn_rate > 0 && std::abs(difference) > step)
	{
		object->location.facing = angle(object->location.facing + (difference > 0 ? step : -step));
		if (std::abs(difference) > 16384 && definition_has_sequence(definition, _monster_sequence_turn))
			set_monster_action(monster_index, _monster_action_turn, monster->action_parameter);
		// This is the difference measured before the step was taken; move_monster_body only asks
		// whether it is 0.
		return difference;
	}
	object->location.facing = monster->facing;
	if (monster->action == _monster_action_turn)
		choose_next_monster_action(monster_index);
	else if (monster->action == _monster_action_aim)
	{
		finish_monster_aim(monster_index);
		*stop = true;
	}
	return 0;
}

// The step's length and the body's velocity for it: along the facing, or
// straight onto the destination when that is nearer than a step.
void set_monster_step_velocity(monster_data *monster, object_data *object, int64_t step, int64_t dx, int64_t dy)
{
	// The range tests come first so that the 16-bit casts in the other branch cannot cut a value.
	// With a step of 20, a destination 5 units away along x gives the velocity (5, 0) and a
	// remaining distance of 0, so the unit does not overshoot.
	if (dx < -32767 || dx > 32766 || dy < -32767 || dy > 32766 || dx * dx + dy * dy >= step * step)
	{
		// The shift by 14 takes a cosine of 16384 as 1, so a body facing straight along x moves
		// the full step.
		object->location.velocity.x = int16_t((step * cosine(object->location.facing)) >> 14);
		object->location.velocity.y = int16_t((step * sine(object->location.facing)) >> 14);
		monster->distance_to_destination = int16_t(std::max<int64_t>(0, monster->distance_to_destination - step));
	}
	else
	{
		object->location.velocity.x = int16_t(dx);
		object->location.velocity.y = int16_t(dy);
		monster->distance_to_destination = 0;
	}
}

// Bumping into a unit: a friend walking on is waited for; an enemy (or anyone
// while fighting) is offered as a target. True when the bump is resolved.
bool resolve_bump_into_unit(int16_t monster_index, monster_data *monster, const monster_definition *definition,
	const object_data *object, const object_data *other, uint32_t result, bool *wait)
{
	const monster_data *bumped = get_monster_data_if_used(other->owner_index);
	if (!bumped) return false;
	if (monsters_are_friendly(monster, bumped) && !valid_target_of(monster))
	{
		// A friend that walks on clears the way itself: wait for it.
		*wait = bumped->action == _monster_action_moving && !(other->flags & _object_blocked_flag);
		return *wait;
	}
	// The target is forced only when the unit was caught between two objects while its body
	// already points nearly along its heading; a glancing touch just offers it.
	bool head_on = (result & _movement_hit_second_object) &&
		absolute_angle_difference(object->location.facing, monster->facing) < 0x2000;
	monster_target_options kind =
		head_on ? _target_option_by_contact | _target_option_forced : _target_option_by_contact;
	const monster_attack_hooks *hooks = get_monster_attack_hooks();
	// Contact between enemies gives both away: whichever of the two is hidden is shown, if the
	// hook is installed.
	if (!monsters_are_friendly(monster, bumped) && hooks->unhide_monster)
		for (int16_t unit : {monster_index, other->owner_index})
			if (get_monster_data(unit)->extra_flags & _monster_is_hidden_flag) hooks->unhide_monster(unit);
	// A refused target leaves the bump unresolved, so it counts toward the unit being stuck.
	if (!set_monster_target(monster_index, other->owner_index, kind)) return false;
	monster->action_parameter = 0;
	// Melee units and other classes close in at once; a ranged unit keeps its action and takes the
	// new target from there.
	if (definition->monster_class != _monster_class_ranged)
		set_monster_action(monster_index, _monster_action_pursue, 0);
	return true;
}

// A walking unit pushes a ball flag it runs into at twice its walking speed;
// true when the flag took the push (fixed flags stand in the way). `speed`
// counts 1/256 world units a tick and the push is a velocity in world units a
// tick, so the push is (2 × speed) / 256, at least 1.
bool touch_game_flag(int16_t monster_index, const monster_data *monster, int16_t flag_object_index)
{
	int32_t strength = std::clamp<int32_t>((2 * int32_t(monster->speed)) >> 8, 1, INT16_MAX);
	return kick_flag_object(monster_index, flag_object_index, int16_t(strength));
}

// What a collision means for the walk: a unit stuck against something for
// long enough shows its blocked sequence; one waiting for a friend shows it
// at once; a blocked one walks again once its timer runs out.
void settle_monster_collision(int16_t monster_index, monster_data *monster, const monster_definition *definition,
	object_data *object, uint32_t result)
{
	bool wait = false, resolved = false;
	if (result & _movement_hit_object)
	{
		// The collision result carries the index of the first object hit in its upper 16 bits and
		// the flags in its lower ones.
		const object_data *other = get_object_if_present(int16_t(result >> 16));
		if (other && other->owner == _object_is_unit)
			resolved = resolve_bump_into_unit(monster_index, monster, definition, object, other, result, &wait);
		else if (other && other->owner == _object_is_projectile)
			resolved = true;
		else if (other && other->owner == _object_is_game_flag)
			resolved = touch_game_flag(monster_index, monster, int16_t(result >> 16));
		if (!resolved)
		{
			// Counts steps that end against something unresolved. A step without a hit sets it
			// back to 0, while a resolved bump leaves it as it is. A unit with a valid target is
			// not stopped, whatever the count.
			monster->action_counter = int16_t(monster->action_counter + 1);
			if (monster->action_counter >= MONSTER_BLOCKED_FRAMES && !valid_target_of(monster))
			{
				show_slot(monster->object_index, definition, _monster_sequence_blocked, SHAPE_RATE_ONE, 0);
				object->flags |= _object_blocked_flag;
				monster->action_timer = MONSTER_BLOCKED_FRAMES;
				monster->action_counter = 0;
			}
		}
	}
	else
		monster->action_counter = 0;
	if (wait && !(object->flags & _object_blocked_flag))
	{
		show_slot(monster->object_index, definition, _monster_sequence_blocked, SHAPE_RATE_ONE, 0);
		object->flags |= _object_blocked_flag;
		// Waiting for a friend is short, 10 ticks, after which the unit tries its walk again.
		monster->action_timer = 10;
	}
	else if (!wait && (object->flags & _object_blocked_flag) && monster->action_timer < 0)
	{
		// A blocked body gets a result of 0 from the collision check, so its later steps come
		// through here with no hit, and the walk resumes once the timer has gone below 0.
		show_slot(monster->object_index, definition, _monster_sequence_move, SHAPE_RATE_ONE, SHAPE_RANDOM_START);
		object->flags &= ~uint32_t(_object_blocked_flag);
	}
}

// A unit that walked into the map's border band leaves play.
void leave_play_at_border(int16_t monster_index, monster_data *monster, object_data *object)
{
	// The body is hidden and the unit marked inactive, not deleted. Units that had it as their
	// target drop it in drop_lost_target.
	object->flags |= _object_invisible_flag;
	monster->flags |= _monster_is_inactive_flag;
	if (const monster_movement_hooks *hooks = get_monster_movement_state_hooks(); hooks->run_monster_died_procedures)
		hooks->run_monster_died_procedures(monster_index, false);
}

// One step of a walking unit: its speed over the terrain it stands on, the
// move with its collisions, footprints, and what it bumped into.
void step_monster(int16_t monster_index, monster_data *monster, const monster_definition *definition,
	bool free_stepping, int32_t frame_ticks)
{
	object_data *object = get_object(monster->object_index);
	int64_t dx = int64_t(monster->destination.x) - object->location.location.x;
	int64_t dy = int64_t(monster->destination.y) - object->location.location.y;
	world_point2d here = {object->location.location.x, object->location.location.y};
	int32_t terrain = get_mesh_point_terrain_type(&here);
	// The factor plus 1 counts in 256ths: a speed of 20 stays 20 with a factor of 255 and becomes
	// 10 with 127.
	int64_t speed = int64_t(monster->speed) *
		(get_monster_definition_terrain_factor(monster->monster_definition_index, int16_t(terrain)) + 1);
	// Running doubles the speed only for a type that can show a run; others would slide over the
	// ground in their walk.
	if (monster->action_parameter == _monster_move_runs && definition_has_sequence(definition, _monster_sequence_run))
		speed *= 2;
	int64_t per_tick = speed >> 8;
	// Multiplied by the ticks before the shift, so fractions add up over a frame: a scaled speed
	// of 640 is 2 a tick but 7 over three ticks, not 6.
	int64_t step = free_stepping ? per_tick : (speed * frame_ticks) >> 8;
	// For the collision check the velocity stands for the whole step, because the check adds it to
	// the position once.
	set_monster_step_velocity(monster, object, std::min<int64_t>(step, INT16_MAX), dx, dy);
	uint32_t result = check_monster_movement_collisions(monster->object_index);
	object = get_object(monster->object_index);
	if (!free_stepping)
	{
		// The move has been made, so the velocity goes back to what the body covers in one tick.
		object->location.velocity.x = int16_t((per_tick * cosine(object->location.facing)) >> 14);
		object->location.velocity.y = int16_t((per_tick * sine(object->location.facing)) >> 14);
	}
	// Marks are left only by a step that went through unhindered, and with the terrain the unit
	// stood on before it.
	if (!(definition->flags &
			(_monster_definition_no_ground_marks_flag | _monster_definition_no_model_collisions_flag)) &&
		!(result & (_movement_hit_object | _movement_position_corrected)))
		leave_monster_ground_mark(monster->object_index, int16_t(terrain));
	settle_monster_collision(monster_index, monster, definition, object, result);
	if (result & _movement_reached_border) leave_play_at_border(monster_index, monster, object);
}
} // namespace

void move_monster(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	if (object_data *object = get_object_if_present(monster->object_index))
		move_monster_body(monster_index, monster, definition_of(monster), object);
}

namespace
{
void move_monster_body(
	int16_t monster_index, monster_data *monster, const monster_definition *definition, object_data *object)
{
	// A lost target is dealt with before the attack attempt below can use it.
	if (drop_lost_target(monster_index, monster, definition)) return;
	// An attack may begin in the middle of a walk or pursuit, once the timer allows it. When one
	// does, it has taken over the unit and this tick's move is off.
	if ((monster->action == _monster_action_moving || monster->action == _monster_action_pursue) &&
		(monster->flags & _monster_has_target_flag) && monster->action_timer < 1 &&
		!(monster->flags & _monster_avoids_target_flag) && try_monster_attack_from_movement(monster_index))
		return;
	bool free_stepping = monster->action_parameter == _monster_move_alternate_gait ||
		(definition->flags & _monster_definition_steps_every_tick_flag);
	// An exhausted distance does not end the walk here; it asks the next update to plan on from
	// this point.
	if (monster->action == _monster_action_moving && monster->distance_to_destination < 1)
		monster->flags |= _monster_needs_movement_update_flag;
	bool heading_due = false;
	// Counts down every tick, although the heading is refreshed only when a frame advances. It
	// stays at 0 until then, so a refresh that falls between two frames is put off, not skipped.
	if (monster->heading_countdown > 0)
		monster->heading_countdown = int8_t(monster->heading_countdown - 1);
	else
		heading_due = true;
	// An ordinary walker moves only when its frame changes, which keeps its feet in step with the
	// ground.
	if (!(object->flags & _object_frame_advanced_event) && !free_stepping) return;
	// The ticks the frame lasted: a step covers them all.
	int32_t frame_ticks = free_stepping ? 1 : std::max<int32_t>(1, object->ticks_per_frame);
	if (heading_due)
	{
		int64_t dx = int64_t(monster->destination.x) - object->location.location.x;
		int64_t dy = int64_t(monster->destination.y) - object->location.location.y;
		if (monster->action == _monster_action_moving && dx != 0 && dy != 0)
			monster->facing = arctangent(int32_t(dx), int32_t(dy));
		monster->heading_countdown = MONSTER_HEADING_PERIOD;
	}
	bool aim_finished = false;
	int32_t difference = turn_monster_body(monster_index, monster, definition, object, frame_ticks, &aim_finished);
	if (aim_finished) return;
	// The action is read again here because turning can change it, for a wide turn to the turn
	// action itself. A unit still on its way walks while it turns; one with no distance left walks
	// only if it faces its heading.
	bool walks = monster->action == _monster_action_moving &&
		((monster->flags & _monster_is_avoiding_obstacle_flag) || monster->distance_to_destination > 0 ||
			difference == 0);
	if (walks)
		step_monster(monster_index, monster, definition, free_stepping, frame_ticks);
	else if (monster->action == _monster_action_moving)
		object->location.velocity = {0, 0, 0};
	// Only a walking unit leaves afterimages.
	if (monster->action == _monster_action_moving) leave_afterimage_if_due(monster_index);
}
} // namespace

// Tries to move a unit's body by its velocity, writes the new position if nothing forbids it, and
// returns what happened as flags, with the first object hit in the upper 16 bits. An early return
// leaves the body where it was. Objects are tested first, then terrain, then media, each on the
// point the one before has left.
uint32_t check_monster_movement_collisions(int16_t object_index)
{
	object_data *object = get_object_if_present(object_index);
	if (!object || object->owner != _object_is_unit) return 0;
	monster_data *monster = get_monster_data_if_used(object->owner_index);
	if (!monster) return 0;
	monster->extra_flags &= uint16_t(~_monster_moved_flag);
	if ((object->flags & _object_blocked_flag) ||
		(object->location.velocity.x == 0 && object->location.velocity.y == 0))
		return 0;
	uint32_t result = 0;
	int32_t width = get_mesh_width(), height = get_mesh_height();
	int64_t nx = int64_t(object->location.location.x) + object->location.velocity.x;
	int64_t ny = int64_t(object->location.location.y) + object->location.velocity.y;
	// A cell is 512 units wide. The band along each edge is kept free: a point in it is moved to
	// the nearest coordinate outside it and the result says so, which makes step_monster take the
	// unit out of play.
	auto clamp_to_border = [&](int64_t &c, int32_t cells)
	{
		int64_t high = int64_t(cells) * 512 - MONSTER_BORDER_BAND;
		if (c < MONSTER_BORDER_BAND)
			c = MONSTER_BORDER_BAND, result |= _movement_reached_border;
		else if (c >= high)
			c = high - 1, result |= _movement_reached_border;
	};
	clamp_to_border(nx, width);
	clamp_to_border(ny, height);
	// Floating units ride on media; flyers keep their height above the ground.
	const bool on_media = (object->flags & _object_floats_flag) != 0;
	const bool follows_ground =
		(get_object_definition(object->definition)->flags & _object_definition_follows_ground_flag) != 0;
	// A body that follows the ground keeps the height it has above the surface now. Where the
	// surface is blocked there is no height to measure from, and the body's own ground offset is
	// used.
	int32_t height_offset = 0;
	if (follows_ground)
	{
		world_point2d here = {object->location.location.x, object->location.location.y};
		int16_t surface = get_mesh_point_height(&here, _mesh_height_surface);
		height_offset =
			surface == BLOCKED_MESH_CELL_HEIGHT ? object->ground_offset : object->location.location.z - surface;
	}
	auto ground_height = [&](int64_t x, int64_t y)
	{
		world_point3d point = {int32_t(x), int32_t(y), 0};
		place_point_on_ground(&point, on_media, follows_ground, height_offset, nullptr);
		return point.z;
	};
	int32_t nz = ground_height(nx, ny);
	// Other solid objects in the 2 x 2 cells around the new point.
	int32_t cx = int32_t(nx >> 9), cy = int32_t(ny >> 9);
	// Bit 0x100 tells which half of its cell the point is in, and the neighbour on that side is
	// taken. For x = 1300, cell 2 starts at 1024 and the point is 276 into it, so cell 3 is
	// searched too; for x = 1100 it would be cell 1.
	int32_t cells_x[2] = {cx, cx + ((nx & 0x100) ? 1 : -1)};
	int32_t cells_y[2] = {cy, cy + ((ny & 0x100) ? 1 : -1)};
	// Tests one object that may stop the unit; true when the move ends there.
	auto stops_at = [&](int16_t other_index, const object_data *other)
	{
		// The distance at which the two bodies touch. Setting it to 0 below takes the object out
		// of the test.
		int64_t r = int64_t(object->radius) + other->radius + MONSTER_COLLISION_MARGIN;
		if (scenery_object_blocks_cells(other))
			r = 0;
		else if (other->owner == _object_is_unit)
		{
			const monster_data *e = get_monster_data_if_used(other->owner_index);
			if (e)
			{
				int16_t fly_a = get_monster_definition_flying_height(monster->monster_definition_index);
				int16_t fly_b = get_monster_definition_flying_height(e->monster_definition_index);
				// A flying unit and one on the ground pass each other freely.
				if ((fly_a > 0 && fly_b == 0) || (fly_a == 0 && fly_b > 0))
					r = 0;
				else if (monsters_ignore_each_other(object->owner_index, other->owner_index))
					r = int64_t(get_monster_definition_crowd_radius(monster->monster_definition_index)) +
						get_monster_definition_crowd_radius(e->monster_definition_index);
			}
		}
		int64_t ox = int64_t(other->location.location.x) - nx;
		int64_t oy = int64_t(other->location.location.y) - ny;
		// Only what overlaps the unit's height at the new point is in its way.
		int64_t oz = int64_t(other->location.location.z) - nz;
		// Both ranges must overlap: for two bodies reaching from 0 to 100, the height difference
		// must lie strictly between -100 and 100.
		bool level = oz > int64_t(object->bottom) - other->top && oz < int64_t(object->top) - other->bottom;
		// The box test comes first and bounds both differences by r before the squares are
		// compared.
		if (r > 0 && std::abs(ox) < r && std::abs(oy) < r && level && ox * ox + oy * oy < r * r)
		{
			// A second hit means the push away from the first object ran into another. There is no
			// room, so the move is given up and the unit stays where it was.
			if (result & _movement_hit_object)
			{
				result |= _movement_hit_second_object;
				return true;
			}
			// Pushed out to distance r along the line from the other object.
			int64_t d = integer_square_root(uint32_t(ox * ox + oy * oy));
			if (d == 0)
			{
				// Two bodies on the same point give no direction, so the unit is pushed toward
				// lower x.
				nx = other->location.location.x - r;
				ny = other->location.location.y;
			}
			else
			{
				// With the other object 30 and 40 units away and r = 100, d is 50, and the unit
				// ends 60 and 80 units from it on the same line.
				nx = other->location.location.x - ox * r / d;
				ny = other->location.location.y - oy * r / d;
			}
			// The push can lead into the border band, and the later height tests need the ground
			// at the new point, so both are worked out again.
			clamp_to_border(nx, width);
			clamp_to_border(ny, height);
			nz = ground_height(nx, ny);
			result |= _movement_hit_object | (uint32_t(uint16_t(other_index)) << 16);
			// Running into a projectile ends the move at once, without a push.
			if (other->owner == _object_is_projectile) return true;
		}
		return false;
	};
	int16_t heads[STOPPER_CELLS];
	int32_t cell_count = 0;
	for (int32_t j = 0; j < 2; ++j)
		for (int32_t i = 0; i < 2; ++i)
		{
			const mesh_cell *cell = get_mesh_cell(cells_x[i], cells_y[j]);
			// Near the map's edge some of the four cells do not exist; they are left out, so
			// cell_count can be less than 4.
			if (!cell || cells_x[i] < 0 || cells_y[j] < 0 || cells_x[i] >= width || cells_y[j] >= height) continue;
			heads[cell_count++] = cell->object_list_head;
		}
	// The first object hit decides where the unit is pushed: the tests run in
	// the cells' order and each list's.
	cell_stoppers stoppers;
	// When the stoppers cannot be gathered, the cells' lists are walked directly, with
	// object_may_stop picking the candidates one by one.
	if (gather_cell_stoppers(heads, cell_count, object_index, object, &stoppers))
	{
		for (int32_t c = 0; c < cell_count; ++c)
			for (int32_t k = 0; k < stoppers.count[c]; ++k)
				if (stops_at(stoppers.index[c][k], get_object(stoppers.index[c][k]))) return result;
	}
	else
		for (int32_t c = 0; c < cell_count; ++c)
			for (int16_t other_index = heads[c]; other_index != NONE;)
			{
				const object_data *other = get_object_if_present(other_index);
				if (!other) break;
				if (object_may_stop(object_index, object, other_index, other) && stops_at(other_index, other))
					return result;
				other_index = other->next_object;
			}
	// Terrain: no step across into shut triangles, no standing in one.
	int32_t ux = object->location.location.x >> 9, uy = object->location.location.y >> 9;
	world_point2d from = {object->location.location.x, object->location.location.y};
	world_point2d n2 = {int32_t(nx), int32_t(ny)};
	// The check may move `n2`, so from here on it is the point to use and not nx and ny.
	monster_terrain_step terrain =
		check_monster_terrain_step(monster->impassable_terrain_mask, monster->blocked_neighbour_mask, &from, &n2);
	if (terrain.refused) return result | _movement_position_corrected;
	if (terrain.corrected)
	{
		result |= _movement_position_corrected;
		// The point was pushed by an object and then corrected by the terrain, which may have put
		// it back against that object; the unit stays where it was.
		if (result & _movement_hit_object) return result;
	}
	int32_t new_cx = n2.x >> 9, new_cy = n2.y >> 9;
	int32_t z = ground_height(n2.x, n2.y);
	// Media: wading in, or stepping out.
	world_point3d standing = {n2.x, n2.y, z};
	uint32_t media_flags = get_monster_point_media_flags(&standing, object->top);
	// Compares the media under the new point with the flags the body still has from its last one,
	// so each crossing is reported on the step that makes it.
	if ((media_flags & _object_in_media_flag) && !(object->flags & _object_in_media_flag))
		result |= _movement_entered_media;
	else if (!(media_flags & _object_in_media_flag) && (object->flags & _object_in_media_flag))
		result |= _movement_left_media;
	bool cell_changes = new_cx != ux || new_cy != uy;
	if (n2.x != object->location.location.x || n2.y != object->location.location.y)
		monster->extra_flags |= _monster_moved_flag;
	// The body leaves its old cell while its location still lies in it and joins the new cell only
	// after the location has been written; this order keeps the cell lists in agreement with the
	// positions.
	if (cell_changes) remove_object_from_mesh(object_index);
	object->location.location.x = n2.x;
	object->location.location.y = n2.y;
	object->location.location.z = z;
	// An object attached to the body is carried along to the same point.
	if (object->parasitic_object_index != NONE)
		if (object_data *parasite = get_object_if_present(object->parasitic_object_index))
			parasite->location.location = object->location.location;
	if (cell_changes)
	{
		add_object_to_mesh(object_index);
		result |= _movement_changed_cell;
		// The mask describes the neighbours of one cell, so it is renewed only on entering
		// another; the next terrain check reads it.
		monster->blocked_neighbour_mask = compute_blocked_neighbour_mask(monster->impassable_terrain_mask, &n2);
	}
	// The bits in 0x1F0 are cleared first, so that nothing from the last position lingers; the
	// other flags are kept.
	object->flags = (object->flags & ~uint32_t(0x1F0)) | _object_on_ground_flag | media_flags;
	return result;
}
