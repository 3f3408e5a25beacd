/*
 * Carries a blow from its damage record to what it does to a unit: timed states, parrying,
 * flinching, routing, confusion, a change of owner, retaliation and death. damage_monster is the
 * way in for a blow. It settles state damage and parries first, applies the rest to the unit's
 * object, lets a survivor react, deals with the aggressor, and then kills the unit or makes it
 * flinch. kill_monster ends a unit and may bring it back from its marker, while
 * handle_monster_died makes the other units let go of one that is gone. The steps call other
 * modules through one shared table of hooks, each tested for null before it is called. Such calls
 * can change unit records, so pointers are fetched again after them.
 */
#include "engine/simulation/units/monster_damage.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "cseries/cseries.h"
#include "engine/data/game_data.h"
#include "engine/map/markers.h"
#include "engine/map/object_motion.h"
#include "engine/map/objects.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/routes/path.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/unit_definitions.h"
#include "platform/hook_tables.h"

namespace
{
// Where the values stand in the 'mons' record: in its unconverted block
// at 540 (big-endian there), and among its converted projectile groups.
enum
{
	// The offsets count from the start of the whole record, so a reader subtracts 540 to index
	// raw_540: the flinch threshold at 580 is bytes 40 and 41 of the block.
	MONSTER_VALUES_BLOCK_OFFSET = 540,
	SOUND_SLOTS_OFFSET = 540, // 10 × (i8 type, 1 byte, i16 sound)
	SOUND_SLOT_SIZE = 4,
	FLINCH_THRESHOLD_OFFSET = 580,
	ROUT_DAMAGE_THRESHOLD_OFFSET = 582,
	ROUT_VITALITY_THRESHOLD_OFFSET = 584,
	VIOLENT_DEATH_THRESHOLD_OFFSET = 586,
	EXPERIENCE_VALUE_OFFSET = 588,
	DAMAGE_IGNORE_CHANCE_OFFSET = 590,
	RECOVERY_FRACTION_OFFSET = 592,
	MANA_RECHARGE_OFFSET = 594,
	SPECIAL_ABILITY_ICON_OFFSET = 596
};
// Should the definition's layout shift, every offset above would read the wrong bytes, so the
// build stops here instead.
static_assert(offsetof(monster_definition, raw_540) == MONSTER_VALUES_BLOCK_OFFSET);
// The last value read, two bytes at 596, has to end inside the 432 bytes of the block.
static_assert(SPECIAL_ABILITY_ICON_OFFSET + 2 <= MONSTER_VALUES_BLOCK_OFFSET + 432);

// Object definition flag: damage of the dying type can start the body's dying.
enum : uint16_t
{
	_object_definition_starts_dying_flag = 0x20
};

enum
{
	// Second argument of the execute_monster_attack hook when an attack is broken off.
	ATTACK_SPOILED = 2,
	// The attack flag that a flinch never interrupts.
	_attack_is_uninterruptible_flag = 0x100,
	// Team flag: the team is out of the game.
	_team_is_eliminated_flag = 0x1,
	// Unit marker flag: the unit leaves play without dying.
	_unit_marker_leaves_quietly_flag = 0x8,
	// Unit palette flag: the team's units are not removed with it.
	_unit_palette_survives_team_flag = 0x10,
	// Net game type whose flagged units count as enemies of everyone.
	_net_game_type_hunting = 12,
	// Applied after the death groups have been fired, so it raises only the strength with which
	// ammunition and the carried object come free.
	MINIMUM_DEATH_GROUP_STRENGTH = 10,
	REMOVAL_EFFECT_BASE_TICKS = 30,
	REMOVAL_EFFECT_RANGE_TICKS = 30,
	STATE_EFFECT_HURT_WHILE_DYING = 7,
	STATE_EFFECT_DEATH_WHILE_DYING = 8,
	ARRIVAL_EFFECT_RETURN = 1
};

// Unit flags a broken unit and a unit losing its target drop.
enum : uint32_t
{
	_routed_clears_flags = _monster_has_target_flag | _monster_has_waypoints_flag | _monster_has_ordered_target_flag |
		_monster_has_valid_target_index_flag | _monster_wants_special_ability_flag |
		_monster_uses_special_ability_flag | _monster_is_retaliating_flag,
	// The has-target flag is left out on purpose of use: handle_monster_died clears it separately,
	// and only for a unit that has no location as its target.
	_lost_target_clears_flags = _monster_has_waypoints_flag | _monster_has_ordered_target_flag |
		_monster_attack_blocked_flag | _monster_avoids_target_flag | _monster_prefers_ranged_attack_flag |
		_monster_is_retaliating_flag | _monster_has_valid_target_index_flag
};

// Projectile group request flags a death sets.
enum : uint32_t
{
	_death_group_of_fire_flag = 0x8,
	// Contains the bit 0x10 as well, so a unit that dies while dying carries the draining flag
	// too.
	_death_group_while_dying_flags = 0x14,
	_death_group_while_draining_flag = 0x10
};

constexpr tag CONFUSION_EFFECT_TAG = four_cc("coef");
constexpr tag REMAINS_EFFECT_TAG = four_cc("nobd");

struct monster_damage_globals_data
{
	monster_damage_hooks hooks;
};
// All hooks start out null, and until a table is installed the code below skips what they would do
// or falls back to zero or NONE.
monster_damage_globals_data monster_damage_globals = {};

// The offset must be at least 540, with both bytes inside raw_540. Putting the high byte first by
// hand gives the same value on any host: bytes 0x01 and 0x2C give 300.
uint16_t read_big_endian_u16(const monster_definition *definition, int32_t offset)
{
	const uint8_t *bytes = definition->raw_540 + (offset - MONSTER_VALUES_BLOCK_OFFSET);
	return uint16_t((bytes[0] << 8) | bytes[1]);
}

// Takes one draw and scales it without a division. The result lies from 0 to n - 1 as long as the
// draw is below 65536: n = 30 and a draw of 32768 give 15. The product is 64 bits wide so that a
// large n does not overflow.
int32_t random_below(int32_t n)
{
	uint32_t draw = global_random();
	return int32_t((int64_t(n) * draw) >> 16);
}

// Gives null for an index outside the map's slots as well as for an unused slot, so callers can
// pass an index that names no object and test just the answer.
object_data *object_if_present(int16_t object_index)
{
	if (object_index < 0 || object_index >= MAXIMUM_OBJECTS_PER_MAP) return nullptr;
	return get_object_if_used(object_index);
}

// The unit, when the index names a used slot of a unit array in use.
monster_data *monster_if_present(int16_t monster_index)
{
	const data_array *units = get_monster_data_array();
	if (monster_index < 0 || monster_index >= MAXIMUM_MONSTERS_PER_MAP || units->count == NONE || !units->data)
		return nullptr;
	return get_monster_data_if_used(monster_index);
}

// Slots are used again, so an index alone may name a later unit. The identifier goes along with
// it, and settle_with_aggressor relies on this to leave a newcomer in a dead aggressor's slot
// alone.
monster_data *monster_with_identifier(int16_t monster_index, int16_t identifier)
{
	if (!monster_if_present(monster_index)) return nullptr;
	return static_cast<monster_data *>(get_datum_with_identifier(get_monster_data_array(), monster_index, identifier));
}

const monster_definition *definition_of(const monster_data *monster)
{
	return get_monster_definition(monster->monster_definition_index);
}

// Both tests are needed: answer_aggressor drops the flag and leaves the old index standing, so the
// index by itself does not prove a target.
bool has_valid_target(const monster_data *monster)
{
	return (monster->flags & _monster_has_valid_target_index_flag) && monster->target_monster_index != NONE;
}

// The attack the unit is making, or null.
const monster_attack_definition *attack_in_progress(const monster_data *monster)
{
	if (monster->action != _monster_action_attack) return nullptr;
	const monster_definition *definition = definition_of(monster);
	// The parameter is an attack index only while the action is an attack, which is why the action
	// is tested first. The index is then held against the definition's own count and against the
	// size of the array.
	int16_t attack = monster->action_parameter;
	if (attack < 0 || attack >= definition->attack_count || attack >= MAXIMUM_ATTACKS_PER_MONSTER) return nullptr;
	return &definition->attacks[attack];
}

// Must run before the unit's action is changed, because the attack is found through the action and
// its parameter. It tells the hook and leaves the action itself to the caller.
void spoil_attack(int16_t monster_index, const monster_data *monster)
{
	if (!attack_in_progress(monster)) return;
	if (monster_damage_globals.hooks.execute_monster_attack)
		monster_damage_globals.hooks.execute_monster_attack(monster_index, ATTACK_SPOILED, monster->action_parameter);
}

// Without the hook the answer is NONE, which fire_death_group takes as nothing to fire.
int16_t state_effect_group(int16_t state_effect)
{
	if (!monster_damage_globals.hooks.get_state_effect_group) return int16_t(NONE);
	return monster_damage_globals.hooks.get_state_effect_group(state_effect);
}

// A local projectile group on the object, following it.
int16_t start_local_effect_on_object(tag effect_tag, int16_t object_index)
{
	const object_data *object = object_if_present(object_index);
	// Each failure gives NONE: no such object, no local group array in use, or a definition that
	// does not load. confuse stores the answer as it comes, and kill_monster tests for NONE before
	// it ends the effect.
	if (!object || get_local_projectile_group_data_array()->count == NONE) return int16_t(NONE);
	int32_t definition = load_local_projectile_group_definition(effect_tag);
	if (definition == NONE) return int16_t(NONE);
	new_local_projectile_group_data request;
	initialize_new_local_projectile_group_data(&request, int16_t(definition), object->location.location);
	request.central_object_index = object_index;
	request.central_object_identifier = object->identifier;
	return new_local_projectile_group(&request);
}

void confuse(int16_t monster_index, monster_data *monster, const damage_data *damage)
{
	// A second confusing blow neither lengthens the timer nor starts another effect, whose index
	// would overwrite that of the first and leave it with nobody to end it.
	if (monster->extra_flags & _monster_is_confused_flag) return;
	monster->extra_flags |= _monster_is_confused_flag | _monster_ignores_targets_flag;
	// Multiplied in 32 bits before the divisions: a secondary amount of 2560 gives 76800, then
	// 300, then 60. Amounts from 0 to 42 come out as 0.
	monster->confusion_timer = int16_t(int32_t(damage->secondary_amount) * 30 / 256 / 5);
	// Target, waypoints, movement flags and path go together, so that the confused unit does not
	// carry on with a movement it had begun.
	clear_monster_target(monster);
	monster->waypoint_count = 0;
	monster->flags &= ~uint32_t(_monster_needs_movement_update_flag | _monster_is_avoiding_obstacle_flag);
	delete_path(&monster->path_index);
	monster->confusion_effect_index = start_local_effect_on_object(CONFUSION_EFFECT_TAG, monster->object_index);
	(void)monster_index;
}

void convert(int16_t monster_index, const damage_data *damage, bool *report)
{
	// The new owner is found through the aggressor's unit type and not through the aggressor
	// itself, so a conversion still works when the unit that struck is already gone.
	if (damage->aggressor_type < 0 || damage->aggressor_type >= get_unit_definition_count()) return;
	const unit_definition *aggressor_unit = get_unit_definition(damage->aggressor_type);
	monster_data *monster = get_monster_data(monster_index);
	int16_t player = aggressor_unit->owner_player_index;
	// A blow from the unit's own player, or from a type without a player, converts nothing and
	// leaves the report as it was. After a real conversion the report is switched off, so
	// finish_damage_report leaves the damage record untouched.
	if (player == NONE || player == monster->owner_player_index) return;
	// The old identity ends before the owner changes: a command that names the old identifier no
	// longer fits, and the died procedures hear of a unit that is gone but, by the false, has not
	// died.
	assign_fresh_monster_identifier(monster_index);
	call_monster_died_procedures(monster_index, false);
	if (monster_damage_globals.hooks.change_monster_owner)
		monster_damage_globals.hooks.change_monster_owner(monster_index, player, false);
	clear_monster_target(get_monster_data(monster_index));
	choose_next_monster_action(monster_index);
	*report = false;
}

// Decides whether a surviving unit turns on the enemy that struck it, and how. The choice depends
// on the unit's class, on whether the blow was a missile and on how far away the aggressor stands.
// What is gathered in charge ends up as the avoids-target flag.
void answer_aggressor(int16_t monster_index, monster_data *monster, monster_data *aggressor, int16_t aggressor_index,
	const damage_definition_data *definition, bool flinch)
{
	const monster_definition *monster_type = definition_of(monster);
	uint16_t options = _monster_target_retaliates_option;
	// A unit in the middle of an attack changes its target only when the blow makes it flinch. In
	// any other action it is free to respond.
	bool respond = flinch || monster->action != _monster_action_attack;
	bool charge = false;
	int16_t monster_class = monster_type->monster_class;
	bool ranged_class = monster_class >= 2 && monster_class <= 6;
	if (definition->flags & _damage_is_missile_flag)
	{
		// Holding ground rules out an answer to missiles only; a blow of another kind is still
		// answered.
		if (monster->flags & _monster_stands_ground_flag)
			respond = false;
		else
		{
			const object_data *body = get_object(monster->object_index);
			const object_data *attacker_body = get_object(aggressor->object_index);
			int32_t d = distance3d(&attacker_body->location.location, &body->location.location);
			const monster_damage_hooks &hooks = monster_damage_globals.hooks;
			if (monster_class == 0)
			{
				// Class 0 answers a missile only from within its engagement distance. Without the
				// hook that distance is 0, so a missile from any distance above 0 goes unanswered.
				int32_t engagement =
					hooks.get_monster_engagement_distance ? hooks.get_monster_engagement_distance(monster_index) : 0;
				if (d > engagement) respond = false;
			}
			else if (monster_class == 1)
			{
				// An unreachable target that nobody ordered is given up before the new one is
				// offered. The has-target flag stays if the unit also aims at a location, since
				// that target is still good.
				if (has_valid_target(monster) && (monster->extra_flags & _monster_target_unreachable_flag) &&
					!(monster->flags & _monster_has_ordered_target_flag))
				{
					monster->flags &= ~uint32_t(_monster_has_valid_target_index_flag);
					if (!(monster->flags & _monster_targets_location_flag))
						monster->flags &= ~uint32_t(_monster_has_target_flag);
				}
				// Class 1 always keeps its response here; the radius decides just the charge.
				// Without the hook the radius is 0, so any aggressor at a distance above 0 sets
				// it.
				int32_t search = hooks.get_monster_search_radius ? hooks.get_monster_search_radius(monster_index) : 0;
				if (d > search) charge = true;
			}
			else if (ranged_class)
				charge = true;
		}
	}
	else
	{
		options |= _monster_target_melee_option;
		if (ranged_class) charge = true;
	}
	if (!respond) return;
	// An ordered target outweighs the class rules above, so such a unit is not given the
	// avoids-target flag here.
	if (monster->flags & _monster_has_ordered_target_flag) charge = false;
	// The flags below describe the new target, so they are set only once the hook has accepted it.
	// With no hook, or when it refuses, the unit keeps the flags it had.
	if (monster_damage_globals.hooks.set_monster_target &&
		monster_damage_globals.hooks.set_monster_target(monster_index, aggressor_index, options))
	{
		monster = get_monster_data(monster_index);
		if (monster_class == 0 && !(definition->flags & _damage_is_missile_flag))
			monster->flags |= _monster_is_retaliating_flag;
		if (charge) monster->flags |= _monster_avoids_target_flag;
	}
}

// Works on a copy, so the caller's request keeps its own group and can be used again for the next
// one.
void fire_death_group(const projectile_group_request &request, int16_t group)
{
	if (group == NONE) return;
	projectile_group_request copy = request;
	copy.group_index = group;
	new_projectile_group(&copy);
}

// The carried object comes free: a new projectile of its definition takes
// the object's slot and identity.
void release_carried_object(monster_data *monster, const projectile_group_request &request)
{
	// The unit gives up its claim before any of the early returns, so it does not go on naming the
	// object even when no projectile comes of it.
	int16_t carried = monster->carried_object_index;
	monster->carried_object_index = int16_t(NONE);
	object_data *object = object_if_present(carried);
	// Only a dormant projectile is released this way. For such an object owner_index names the
	// projectile definition, which is what the new projectile is made from.
	if (!object || object->owner != _object_is_dormant_projectile) return;
	projectile_group_request from_carried = request;
	from_carried.source_object_index = carried;
	int16_t projectile_index =
		new_projectile_group_part_projectiles(&from_carried, 128, 128, object->owner_index, 0, false);
	if (projectile_index == NONE) return;
	projectile_data *projectile = get_projectile(projectile_index);
	// These three steps belong together: the projectile has to name the carried slot and the slot
	// has to name the projectile as its owner, or the two would no longer find each other.
	replace_object(carried, projectile->object_index);
	projectile->object_index = carried;
	set_object_owner(carried, _object_is_projectile, projectile_index);
}

// Names each hook for the visitor. A hook added to the table needs a line here as well, or the
// visitor does not hear of it.
void describe_monster_damage_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "monster_damage_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, execute_monster_attack);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, set_monster_target);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, search_monster_targets);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, get_monster_engagement_distance);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, get_monster_search_radius);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, change_monster_owner);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, set_monster_hidden);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, activate_monster_marker);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, get_state_effect_group);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, delete_state_overlay);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, remains_are_shown);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, monster_damage_globals.hooks, record_monster_damage);
}

// Exists for its initialiser, which registers the table during static initialisation; nothing
// reads the value.
[[maybe_unused]] const bool monster_damage_hooks_described = register_hook_table(describe_monster_damage_hooks);
} // namespace

// The table is copied, so the caller's own need not outlive the call. Null puts back a table with
// every hook empty.
void install_monster_damage_hooks(const monster_damage_hooks *hooks)
{
	monster_damage_globals.hooks = hooks ? *hooks : monster_damage_hooks{};
}

// Points at the live table, so a caller that keeps the pointer sees later installations too.
const monster_damage_hooks *get_monster_damage_hooks(void)
{
	return &monster_damage_globals.hooks;
}

void get_monster_damage_values(const monster_definition *definition, monster_damage_values *values)
{
	values->flinch_threshold = read_big_endian_u16(definition, FLINCH_THRESHOLD_OFFSET);
	values->rout_damage_threshold = read_big_endian_u16(definition, ROUT_DAMAGE_THRESHOLD_OFFSET);
	values->rout_vitality_threshold = read_big_endian_u16(definition, ROUT_VITALITY_THRESHOLD_OFFSET);
	values->violent_death_threshold = read_big_endian_u16(definition, VIOLENT_DEATH_THRESHOLD_OFFSET);
	// Kept signed, unlike the thresholds. reward_killer takes the absolute value, so a stored -5
	// is worth 5.
	values->experience_value = int16_t(read_big_endian_u16(definition, EXPERIENCE_VALUE_OFFSET));
	values->damage_ignore_chance = read_big_endian_u16(definition, DAMAGE_IGNORE_CHANCE_OFFSET);
	// Entry 0 belongs to an ordinary death and entry 1 to a violent one; kill_monster chooses by
	// that order.
	values->death_groups[0] = definition->projectile_group_indices[_monster_group_404];
	values->death_groups[1] = definition->projectile_group_indices[_monster_group_416];
	values->hit_effect_group = definition->projectile_group_indices[_monster_group_420];
	values->brace_effect_group = definition->projectile_group_indices[_monster_group_516];
	values->special_effect_group = definition->projectile_group_indices[_monster_group_528];
	values->recovery_fraction = read_big_endian_u16(definition, RECOVERY_FRACTION_OFFSET);
}

int16_t get_monster_definition_mana_recharge(const monster_definition *definition)
{
	return int16_t(read_big_endian_u16(definition, MANA_RECHARGE_OFFSET));
}

int16_t get_monster_definition_special_ability_icon(const monster_definition *definition)
{
	return int16_t(read_big_endian_u16(definition, SPECIAL_ABILITY_ICON_OFFSET));
}

// The first slot of the wanted type wins, and NONE means the type has no such sound. Slot 3, for
// example, starts at 540 + 3 × 4 = 552, with its type at 552 and its sound at 554.
int16_t get_monster_definition_sound(const monster_definition *definition, int16_t sound_type)
{
	for (int32_t slot = 0; slot < MAXIMUM_SOUNDS_PER_MONSTER_DEFINITION; ++slot)
	{
		int32_t offset = SOUND_SLOTS_OFFSET + slot * SOUND_SLOT_SIZE;
		auto type = int8_t(definition->raw_540[offset - MONSTER_VALUES_BLOCK_OFFSET]);
		if (type == sound_type) return int16_t(read_big_endian_u16(definition, offset + 2));
	}
	return int16_t(NONE);
}

namespace
{
// What a blow shows and whether it is reported back to what dealt it.
struct damage_report
{
	// A projectile group, or NONE for nothing to show. It reaches the damage record only when
	// reported is set.
	int16_t effect;
	bool reported;
};

// Without a report the damage record keeps the flags and the effect group it came with. A report
// with the effect NONE does overwrite the group.
void finish_damage_report(const damage_report &report, damage_data *damage)
{
	if (!report.reported) return;
	damage->flags |= _damage_reported_flag;
	damage->effect_group_index = report.effect;
}

// Damage that puts the unit into a timed state rather than hurting it; true
// when the damage has done all it does.
bool apply_state_damage(const damage_definition_data *definition, const damage_data *damage, int16_t monster_index,
	const object_data *object, damage_report *report)
{
	monster_data *monster = get_monster_data(monster_index);
	switch (definition->type)
	{
	case _damage_type_holds:
		// A unit already held keeps its running timer, so repeated blows do not add up or start
		// the time again.
		if (monster->action != _monster_action_held)
		{
			spoil_attack(monster_index, monster);
			set_monster_action(monster_index, _monster_action_held, -1);
			// The time grows with the amount: 256 gives 30 and 512 gives 60. It is written after
			// the action has been set, into the record fetched anew.
			get_monster_data(monster_index)->action_timer = int16_t(int32_t(damage->amount) * 30 / 256);
		}
		report->reported = true;
		return true;
	case _damage_type_drains:
		// Unlike holding, draining is started again even on a unit that is already draining.
		spoil_attack(monster_index, monster);
		set_monster_action(monster_index, _monster_action_drain, -1);
		report->reported = true;
		return true;
	case _damage_type_starts_dying:
		// The unit's body decides whether this damage can start its dying.
		if (monster->action != _monster_action_dying &&
			(get_object_definition(object->definition)->flags & _object_definition_starts_dying_flag))
			set_monster_action(monster_index, _monster_action_dying, _monster_dying_falling);
		// The blow is used up and reported even when the body cannot start dying or the unit is
		// dying already.
		report->reported = true;
		return true;
	default: return false;
	}
}

// The blow's fraction of the unit's maximum vitality (1/65536).
uint32_t blow_fraction(int32_t amount, int32_t maximum)
{
	// A unit without a maximum counts as struck by a full blow, which also keeps the division
	// below from dividing by zero.
	if (maximum <= 0 || amount > maximum) return 0xFFFFu;
	// An amount of 64 against a maximum of 256 gives 16384, a quarter. An amount equal to the
	// maximum would give 65536 and is cut to 65535, so the result fits the 16-bit thresholds it is
	// compared with; a negative amount counts as 0.
	return uint32_t(std::min<int64_t>((int64_t(std::max(amount, 0)) * 65536) / maximum, 0xFFFF));
}

// A unit bracing against this very aggressor parries the blow, or halves it
// when the damage cannot be parried; true when it was parried.
bool parry_while_bracing(const damage_definition_data *definition, const damage_data *damage,
	const monster_data *monster, const monster_damage_values &values, int32_t *amount, damage_report *report)
{
	if (monster->action != _monster_action_brace || !has_valid_target(monster) ||
		monster->target_monster_index != damage->aggressor_monster_index || damage->aggressor_monster_index == NONE)
		return false;
	// Set before the two outcomes part, so a halved blow starts out with the brace effect as well,
	// unless a later step replaces it.
	report->effect = values.brace_effect_group;
	report->reported = true;
	if (!(definition->flags & _damage_halved_while_bracing_flag)) return true;
	*amount /= 2;
	return false;
}

// On the easier difficulty levels a player's units take less.
int32_t scale_damage_for_difficulty(const monster_data *monster, int32_t amount)
{
	const game_data *game = get_game_data();
	// Scaling needs all of this: the game option, a player as owner, a unit that can be
	// controlled, and an entry_value of 0 for that player. Everyone else takes the full amount.
	if (!game || !(game->option_flags & _game_option_difficulty_scales_damage_flag) ||
		monster->owner_player_index == NONE || (monster->flags & _monster_is_uncontrollable_flag) ||
		get_player_data(monster->owner_player_index)->entry_value != 0)
		return amount;
	// An amount of 100 becomes 50 at level 0 and 75 at level 1, and stays 100 above that. The
	// product with 3 is formed in 64 bits so that a doubled, capped amount does not overflow.
	if (game->difficulty_level == 0) return amount / 2;
	if (game->difficulty_level == 1) return int32_t(int64_t(amount) * 3 / 4);
	return amount;
}

// A unit hurt past its breaking point flees: it loses its target and orders
// and, with a fresh identifier, no command reaches it any more.
void break_monster_if_due(
	int16_t monster_index, const object_data *object, const monster_damage_values &values, uint32_t fraction)
{
	// A unit already routed is left as it is, so it does not get yet another identifier from each
	// further blow.
	if (get_monster_data(monster_index)->extra_flags & _monster_is_routed_flag) return;
	// A threshold of 0 switches its test off, here and for the vitality below.
	bool breaks = values.rout_damage_threshold != 0 && fraction > values.rout_damage_threshold;
	// The vitality is what the blow has left. With a threshold of 16384, a quarter, 24 of 100
	// gives 15728 and breaks the unit, while 30 of 100 gives 19660 and does not.
	if (!breaks && values.rout_vitality_threshold != 0 && object->maximum_vitality != 0)
		breaks =
			(int64_t(object->vitality) * 65536) / object->maximum_vitality < int64_t(values.rout_vitality_threshold);
	if (!breaks) return;
	assign_fresh_monster_identifier(monster_index);
	monster_data *monster = get_monster_data(monster_index);
	monster->extra_flags |= _monster_is_routed_flag;
	monster->flags &= ~uint32_t(_routed_clears_flags);
	monster->target_monster_index = int16_t(NONE);
	start_monster_taunt(monster_index);
}

// What a blow the unit survives does beyond the vitality it takes: knocks it
// down, shows its effect, converts or confuses it, may break it; whether the
// unit should flinch.
bool react_to_blow(const damage_definition_data *definition, const damage_data *damage, int16_t monster_index,
	const monster_damage_values &values, uint32_t results, int32_t dealt, uint32_t fraction, damage_report *report)
{
	monster_data *monster = get_monster_data(monster_index);
	// The range test leans on the order of the action values: a unit in any action from drain to
	// knocked down is not knocked down again. A new action value put among them would fall under
	// the same rule.
	if ((results & _damage_report_fifth_modifier) &&
		!(monster->action >= _monster_action_drain && monster->action <= _monster_action_knocked_down))
		set_monster_action(monster_index, _monster_action_knocked_down, _monster_down_falling);
	// An ignored blow shows the special effect. One that took nothing for another reason shows
	// none, yet a report already asked for still goes back, with NONE as its effect.
	if (results & _damage_report_ignored)
	{
		report->effect = values.special_effect_group;
		report->reported = true;
	}
	else if (dealt == 0)
		report->effect = int16_t(NONE);
	if (results & _damage_report_converted) convert(monster_index, damage, &report->reported);
	// The conversion runs hooks and other procedures, so the record is fetched again before
	// confusion is written into it.
	monster = get_monster_data(monster_index);
	if (results & _damage_report_eighth_modifier) confuse(monster_index, monster, damage);

	// Read after the knockdown and the conversion, so a unit this blow has just thrown down does
	// not flinch as well. Routing follows later and has no say in the answer.
	int8_t action = monster->action;
	// The unit flinches when none of the listed reasons holds. The first lets a weak blow pass
	// unless the results say it is reported back: with a threshold of 6553, 10 of 100 gives 6553
	// and can cause a flinch, while 9 gives 5898 and cannot. A blow that took nothing counts only
	// if it was ignored.
	bool flinch = !((fraction < values.flinch_threshold && !(results & _damage_report_reported_back)) ||
		action == _monster_action_knocked_down || action == _monster_action_held || action == _monster_action_dying ||
		(dealt == 0 && !(results & _damage_report_ignored)) ||
		(action == _monster_action_drain && (monster->flags & _monster_state_is_lasting_flag)) ||
		(definition->flags & _damage_causes_no_flinch_flag));
	break_monster_if_due(monster_index, get_object(monster->object_index), values, fraction);
	return flinch;
}

// A flinch spoils the attack in progress, unless the attack or the damage
// says it goes on; whether the unit still flinches.
bool interrupt_attack_by_flinch(const damage_definition_data *definition, int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	const monster_attack_definition *attack = attack_in_progress(monster);
	if (!attack) return true;
	// False keeps damage_monster from setting the flinch action, which would take the place of the
	// attack that is meant to go on.
	if ((attack->flags & _attack_is_uninterruptible_flag) ||
		(definition->flags & _damage_does_not_interrupt_attacks_flag))
		return false;
	spoil_attack(monster_index, monster);
	return true;
}

// An enemy's killing blow: the killer may boast, a broken killer may taunt,
// and it gains the victim's worth in experience.
void reward_killer(int16_t aggressor_index, const monster_definition *monster_type, const monster_damage_values &values,
	int16_t *speaker, int16_t *sound)
{
	if (!(monster_type->flags & _monster_definition_leaves_no_remains_flag))
	{
		*speaker = aggressor_index;
		*sound = (monster_type->flags & _monster_definition_loud_killer_flag) ? _monster_sound_killed_enemy_loudly
																			  : _monster_sound_killed_enemy;
	}
	if (get_monster_data(aggressor_index)->extra_flags & _monster_is_routed_flag)
	{
		// Three of the four values of the low two bits start the taunt. The draw is made only for
		// a routed killer.
		uint32_t draw = global_random();
		if (draw & 3) start_monster_taunt(aggressor_index);
	}
	// Fetched again because the taunt may have changed the killer's record.
	monster_data *aggressor = get_monster_data(aggressor_index);
	// Added up in 32 bits and capped before it is stored, because the field is a signed byte and a
	// large sum would wrap round to a negative value.
	int32_t experience = aggressor->experience + std::abs(int32_t(values.experience_value));
	aggressor->experience = int8_t(std::min<int32_t>(experience, MAXIMUM_MONSTER_EXPERIENCE));
	aggressor->display_dirty_flags |= _monster_experience_changed_flag;
}

// The aggressor learns what its blow did: an enemy is rewarded for a kill or
// answered; a friend of the same team, or the unit, complains.
void settle_with_aggressor(const damage_definition_data *definition, const damage_data *damage, int16_t monster_index,
	const monster_definition *monster_type, const monster_damage_values &values, bool special, bool killed, bool flinch)
{
	// Index and identifier must both fit, so an aggressor that has died since it dealt the blow
	// gets neither reward nor answer.
	int16_t aggressor_index = damage->aggressor_monster_index;
	monster_data *aggressor = monster_with_identifier(aggressor_index, damage->aggressor_monster_identifier);
	if (!aggressor) return;
	monster_data *monster = get_monster_data(monster_index);
	int16_t speaker = int16_t(NONE), sound = int16_t(NONE);
	// The special case treats the struck unit as an enemy even of its own team, so killing it
	// brings experience and hurting it brings an answer.
	if (special || aggressor->team_index != monster->team_index)
	{
		if (killed)
			reward_killer(aggressor_index, monster_type, values, &speaker, &sound);
		else
			answer_aggressor(monster_index, monster, aggressor, aggressor_index, definition, flinch);
	}
	else if (global_random() & 1)
	{
		// One draw decides which of the two speaks, the unit that struck or the unit that was hit,
		// so they do not talk over each other.
		speaker = aggressor_index;
		sound = killed ? _monster_sound_killed_own_team : _monster_sound_hurt_own_team;
	}
	else
	{
		speaker = monster_index;
		sound = _monster_sound_hurt_by_own_team;
	}
	// The victim can still speak after a killing blow, because damage_monster settles with the
	// aggressor before it deletes the unit.
	if (speaker != NONE) play_monster_sound(speaker, sound);
}

// How a killed unit dies: violently when the blow was heavy enough, always
// for crushing, piercing and fire damage and when it was dying already.
int16_t choose_death_kind(
	const damage_definition_data *definition, const monster_damage_values &values, uint32_t fraction, bool dying)
{
	// The comparison is strict, and the fraction goes no higher than 0xFFFF, so with a threshold
	// of 0xFFFF weight alone does not make a death violent.
	int16_t kind = fraction > values.violent_death_threshold ? _monster_death_violent : _monster_death_ordinary;
	if (definition->type == _damage_type_area_units_only) kind = _monster_death_ordinary;
	// Comes last so that it overrides the line before: a unit that was already dying dies
	// violently even from damage that would otherwise make the death ordinary.
	if (definition->type == 0 || definition->type == 1 || definition->type == 8 || dying) kind = _monster_death_violent;
	return kind;
}
} // namespace

void damage_monster(const damage_definition_data *definition, damage_data *damage, int16_t monster_index)
{
	monster_data *monster = monster_if_present(monster_index);
	if (!monster) return;
	object_data *object = object_if_present(monster->object_index);
	if (!object) return;
	const monster_definition *monster_type = definition_of(monster);
	monster_damage_values values;
	get_monster_damage_values(monster_type, &values);
	const monster_damage_hooks &hooks = monster_damage_globals.hooks;

	// Noted before the blow is judged, so it holds for parried and state damage too.
	// handle_monster_died takes the index out again when that unit goes.
	monster->last_aggressor_index = damage->aggressor_monster_index;
	damage_report report = {int16_t(NONE), false};
	// State damage ends here: no vitality is lost, a hidden unit stays hidden and the aggressor is
	// not answered.
	if (apply_state_damage(definition, damage, monster_index, object, &report))
	{
		finish_damage_report(report, damage);
		return;
	}
	if (definition->type == _damage_type_hits_with_effect || definition->type == _damage_type_hits_with_effect_too)
	{
		report.effect = values.hit_effect_group;
		report.reported = true;
	}

	int32_t amount = damage->amount;
	// Measured before bracing, dying and difficulty change the amount, so flinching, routing and
	// the kind of death go by the blow as it was struck.
	uint32_t fraction = blow_fraction(amount, object->maximum_vitality);
	// A parried blow goes no further, but it is reported, so the brace effect is shown.
	if (parry_while_bracing(definition, damage, monster, values, &amount, &report))
	{
		finish_damage_report(report, damage);
		return;
	}

	const game_data *game = get_game_data();
	bool special =
		game && game->net_game_type == _net_game_type_hunting && (monster->extra_flags & _monster_palette_flag_b);
	// A blow that gets this far brings a hidden unit into the open.
	if ((monster->extra_flags & _monster_is_hidden_flag) && hooks.set_monster_hidden)
		hooks.set_monster_hidden(monster_index, false);

	monster = get_monster_data(monster_index);
	// Read before the unit may start dying below, so the blow that sets it dying is not doubled.
	// That test looks at the vitality left by earlier blows: with a maximum of 100, 24 starts the
	// dying and 25 does not.
	bool dying = monster->action == _monster_action_dying;
	if (dying)
	{
		// Doubled in 64 bits and capped, since a very large amount would otherwise overflow and
		// turn negative.
		amount = int32_t(std::min<int64_t>(int64_t(amount) * 2, INT32_MAX));
		report.effect = state_effect_group(STATE_EFFECT_HURT_WHILE_DYING);
		report.reported = true;
	}
	else if ((monster_type->flags & _monster_definition_starts_dying_when_weak_flag) &&
		int32_t(object->vitality) < int32_t(object->maximum_vitality) / 4)
		set_monster_action(monster_index, _monster_action_dying, _monster_dying_falling);
	amount = scale_damage_for_difficulty(get_monster_data(monster_index), amount);

	damage_definition object_damage = {definition->type, definition->flags};
	uint32_t results = 0;
	int32_t dealt = 0;
	bool killed = apply_object_damage(
		monster->object_index, &object_damage, amount, values.damage_ignore_chance, &results, &dealt);
	// Told of the vitality really taken and not of the amount struck, and before kill_monster
	// deletes the unit it names.
	if (hooks.record_monster_damage) hooks.record_monster_damage(monster_index, damage->aggressor_type, dealt, killed);

	// A kill skips the reactions but counts as a flinch, so that an attack in progress is spoiled,
	// under the same exceptions, while the unit still exists.
	bool flinch = killed || react_to_blow(definition, damage, monster_index, values, results, dealt, fraction, &report);
	if (flinch) flinch = interrupt_attack_by_flinch(definition, monster_index);

	monster = get_monster_data(monster_index);
	// Read after the reactions, so a unit broken or confused by this very blow does not turn on
	// its aggressor. A kill is settled whatever state the victim was in.
	bool routed_or_confused = monster->extra_flags & (_monster_is_routed_flag | _monster_is_confused_flag);
	if (damage->aggressor_monster_index != NONE && (killed || !routed_or_confused))
		settle_with_aggressor(definition, damage, monster_index, monster_type, values, special, killed, flinch);

	if (killed)
	{
		// The action is read afresh here, so a unit that started dying earlier in this same call
		// also dies violently.
		kill_monster(monster_index, definition, damage,
			choose_death_kind(
				definition, values, fraction, get_monster_data(monster_index)->action == _monster_action_dying));
		// The report still goes back to what dealt the blow, but without an effect of its own.
		if (report.reported) report.effect = int16_t(NONE);
	}
	else if (flinch)
		set_monster_action(monster_index, _monster_action_flinch, 0);
	finish_damage_report(report, damage);
}

// The damage record is required for every kind except removal, where it may be null; the
// definition may be null in any case. The unit must exist. It is deleted here, so a caller must
// not use pointers to its record afterwards.
void kill_monster(
	int16_t monster_index, const damage_definition_data *definition, const damage_data *damage, int16_t death_kind)
{
	monster_data *monster = get_monster_data(monster_index);
	const monster_definition *monster_type = definition_of(monster);
	const monster_damage_hooks &hooks = monster_damage_globals.hooks;
	// Taken first because the action is overwritten for some removals, and the object index is
	// needed after calls that may change the record.
	bool dying = monster->action == _monster_action_dying;
	int16_t object_index = monster->object_index;

	if (death_kind != _monster_death_removed)
	{
		vassert(damage, "damage_data");
		monster_damage_values values;
		get_monster_damage_values(monster_type, &values);
		// A type with just one death group uses it for both kinds. With neither, the kind switches
		// once, the group stays NONE and nothing is fired for it.
		if (death_kind == _monster_death_ordinary && values.death_groups[0] == NONE)
			death_kind = _monster_death_violent;
		else if (death_kind == _monster_death_violent && values.death_groups[1] == NONE)
			death_kind = _monster_death_ordinary;
		int16_t group = values.death_groups[death_kind == _monster_death_ordinary ? 0 : 1];

		projectile_group_request request;
		initialize_projectile_group_request(&request, group);
		request.location = damage->location;
		request.strength = damage->amount;
		request.source_object_index = request.place_object_index = object_index;
		request.owner_unit_index = int16_t(NONE);
		int16_t type = definition ? definition->type : int16_t(_damage_type_none);
		if (type == 8 || type == _damage_type_fire) request.flags |= _death_group_of_fire_flag;
		if (type == _damage_type_area_units_only) request.flags |= _projectile_group_skip_scorching_flag;
		if (definition && (definition->flags & _damage_marks_death_burst_flag))
			request.flags |= _projectile_group_ammunition_detonates_flag;
		if (dying) request.flags |= _death_group_while_dying_flags;
		if (monster->action == _monster_action_drain) request.flags |= _death_group_while_draining_flag;
		if (monster->action == _monster_action_knocked_down)
			if (object_data *body = object_if_present(object_index)) body->flags &= ~_object_motion_state_flags;
		fire_death_group(request, group);
		if (dying) fire_death_group(request, state_effect_group(STATE_EFFECT_DEATH_WHILE_DYING));
		// The groups above were fired with the blow's own strength. From here on a blow of 3
		// counts as 10, so the ammunition and the carried object are thrown with at least that
		// much.
		request.strength = std::max<int16_t>(request.strength, MINIMUM_DEATH_GROUP_STRENGTH);

		monster = get_monster_data(monster_index);
		int16_t ammunition = monster_type->projectile_index;
		if (ammunition != NONE)
		{
			bool release = true;
			if (monster_type->flags & _monster_definition_ammunition_only_in_bursts_flag)
			{
				int16_t projectile_class = get_projectile_definition(ammunition)->class_;
				// Such a unit releases its ammunition only when the damage marks the death burst
				// and the projectile is of class 8 or 9; otherwise the ammunition goes with the
				// unit.
				release = (request.flags & _projectile_group_ammunition_detonates_flag) &&
					(projectile_class == 8 || projectile_class == 9);
			}
			while (release && monster->ammunition_count > 0)
			{
				// Counted down before the projectile is made, so the loop ends even if none can be
				// created. The record is fetched again each round because the call may have
				// changed it.
				monster->ammunition_count = int8_t(monster->ammunition_count - 1);
				new_projectile_group_part_projectiles(&request, 128, 128, ammunition, 0, false);
				monster = get_monster_data(monster_index);
			}
		}
		release_carried_object(monster, request);
	}
	else if (!dying && !(monster->flags & _monster_is_inactive_flag))
	{
		set_monster_action(monster_index, _monster_action_flinch, 0);
		// A removed unit leaves a copy of its object behind, since its own goes with it. An effect
		// projectile takes charge of the copy, and if there is none the copy is deleted at once so
		// that it does not stay on the map without an owner.
		int16_t copy = copy_object(object_index);
		if (copy != NONE)
		{
			// Gives 30 to 59 ticks: a draw of 32768 adds 15 and makes 45.
			int32_t lifetime = REMOVAL_EFFECT_BASE_TICKS + random_below(REMOVAL_EFFECT_RANGE_TICKS);
			if (new_object_effect_projectile(1, copy, int16_t(lifetime), 0) == NONE) delete_object(copy);
		}
	}

	monster = get_monster_data(monster_index);
	// The effect may have ended before the unit did, so its slot is tested before it is told to
	// end.
	if (monster->confusion_effect_index != NONE)
	{
		if (get_local_projectile_group_data_array()->count != NONE &&
			get_datum_if_used(get_local_projectile_group_data_array(), monster->confusion_effect_index))
			end_local_projectile_group(monster->confusion_effect_index);
		monster->confusion_effect_index = int16_t(NONE);
	}
	const object_data *body = object_if_present(object_index);
	if (body && body->parasitic_object_index != NONE && hooks.delete_state_overlay)
		hooks.delete_state_overlay(monster_index);

	monster = get_monster_data(monster_index);
	// Whatever the return below needs is copied now, and the marker is looked up by the unit's
	// index, because the record is gone after delete_monster.
	uint32_t flags = monster->flags;
	uint16_t extra_flags = monster->extra_flags;
	int16_t owner = monster->owner_player_index;
	int16_t team = monster->team_index;
	marker_data *marker = find_marker_by_instance(_marker_unit, monster_index);
	delete_monster(monster_index, true);

	const game_data *game = get_game_data();
	// The unit comes back only with patch level 3 or higher, the option switched on, its palette
	// flag clear, a team and a marker. For everyone else the death ends here.
	if (!game || patch_level_from_options(game->option_flags) < 3 ||
		!(game->option_flags & _game_option_units_return_flag) || (extra_flags & _monster_palette_flag_a) ||
		team == NONE || !marker)
		return;
	const team_data *team_record = get_team_data(team);
	// A team that is out of the game, or has no members left, gets no units back.
	if (!team_record || (team_record->flags & _team_is_eliminated_flag) || team_record->member_count <= 0) return;
	int16_t returned = new_monster_from_marker(marker);
	if (returned == NONE) return;
	monster_data *fresh = get_monster_data(returned);
	// The new unit takes these two properties from the old one and not from its marker: each bit
	// is cleared first and then copied, so a flag that was off is switched off as well.
	uint32_t kept = flags & _monster_is_uncontrollable_flag;
	fresh->flags = (fresh->flags & ~uint32_t(_monster_is_uncontrollable_flag)) | kept | _monster_stop_requested_flag;
	fresh->extra_flags =
		uint16_t((fresh->extra_flags & ~_monster_has_no_sight_flag) | (extra_flags & _monster_has_no_sight_flag));
	// Hands the unit to the player who owned it at its death, so one that had been converted does
	// not go back to its first owner.
	if (hooks.change_monster_owner) hooks.change_monster_owner(returned, owner, true);
	if (hooks.activate_monster_marker) hooks.activate_monster_marker(marker, ARRIVAL_EFFECT_RETURN);
}

// Needs the unit's slot to be still in use, so it has to run before the record is released. With
// false it also serves a unit that merely changes hands: the other units drop it just the same,
// and only the remains effect is left out.
void handle_monster_died(int16_t monster_index, bool died)
{
	const monster_data *gone = get_monster_data_if_used(monster_index);
	if (!gone) return;
	const marker_data *marker = find_marker(_marker_unit, gone->identifier);
	if (marker && (marker->flags & _unit_marker_leaves_quietly_flag)) died = false;
	const monster_damage_hooks &hooks = monster_damage_globals.hooks;
	if (died && !(definition_of(gone)->flags & _monster_definition_leaves_no_remains_flag) && hooks.remains_are_shown &&
		hooks.remains_are_shown())
		start_local_effect_on_object(REMAINS_EFFECT_TAG, gone->object_index);

	const data_array *units = get_monster_data_array();
	for (int16_t q = 0; q < units->count; ++q)
	{
		if (q == monster_index) continue;
		monster_data *other = get_monster_data_if_used(q);
		if (!other || (other->flags & _monster_is_inactive_flag)) continue;
		// Cleared for every active unit, whether or not it had the gone unit as its target, since
		// the slot may later belong to someone else.
		if (other->last_aggressor_index == monster_index) other->last_aggressor_index = int16_t(NONE);
		if (!has_valid_target(other) || other->target_monster_index != monster_index) continue;

		int16_t next = int16_t(NONE);
		if (hooks.search_monster_targets)
		{
			// The second kind of search is tried only when the first finds nothing. Both run while
			// the unit still has its old target; the flags are cleared afterwards.
			next = hooks.search_monster_targets(q, 1);
			if (next == NONE) next = hooks.search_monster_targets(q, 2);
		}
		other = get_monster_data(q);
		other->flags &= ~uint32_t(_lost_target_clears_flags);
		other->extra_flags &= uint16_t(~(_monster_target_unreachable_flag | _monster_attack_committed_flag));
		// A unit that also aims at a location still has a target, so its flag stays.
		if (!(other->flags & _monster_targets_location_flag)) other->flags &= ~uint32_t(_monster_has_target_flag);
		other->flags |= _monster_target_unaimed_flag;
		other->target_monster_index = int16_t(NONE);
		// The search can still find the unit that is leaving, because its record is in place, so
		// that answer counts as no target.
		if (next == NONE || next == monster_index)
		{
			// A unit in an attack, or in an action from pick up to flinch, finishes what it is
			// doing; any other goes idle. The range depends on the order of the action values.
			bool busy = other->action == _monster_action_attack ||
				(other->action >= _monster_action_pick_up && other->action <= _monster_action_flinch);
			if (!busy) set_monster_action(q, _monster_action_idle, 0);
			other = get_monster_data(q);
			other->waypoint_count = 0;
			other->flags &= ~uint32_t(_monster_has_final_facing_flag);
			// With nobody left to flee from the rout ends, and it ends too when the new target is
			// refused. Where a new target is accepted, this code leaves the flag alone.
			other->extra_flags &= uint16_t(~_monster_is_routed_flag);
		}
		else if (!(hooks.set_monster_target && hooks.set_monster_target(q, next, 0)))
			get_monster_data(q)->extra_flags &= uint16_t(~_monster_is_routed_flag);
	}
}

void play_monster_sound(int16_t monster_index, int16_t sound_type)
{
	const monster_data *monster = get_monster_data_if_used(monster_index);
	if (!monster || monster->object_index == NONE) return;
	int16_t sound = get_monster_definition_sound(definition_of(monster), sound_type);
	if (sound == NONE) return;
	// The object module plays a sound at the object it looks up.
	get_object(monster->object_index, sound);
}

// Lets a group speak with one voice: it finds the most common unit type among those named, and
// only units of that type play the sound.
void play_monsters_sound(const int16_t *monster_indexes, int16_t count, int16_t sound_type)
{
	vassert(sound_type >= 0 && sound_type < NUMBER_OF_MONSTER_DEFINITION_SOUNDS,
		"sound_type>=0 && sound_type<NUMBER_OF_MONSTER_DEFINITION_SOUNDS");
	std::array<int32_t, MAXIMUM_MONSTER_DEFINITIONS> counts = {};
	for (int16_t i = 0; i < count; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(monster_indexes[i]);
		if (!monster) continue;
		int32_t definition = monster->monster_definition_index;
		if (definition >= 0 && definition < MAXIMUM_MONSTER_DEFINITIONS) counts[size_t(definition)] += 1;
	}
	int32_t shared = NONE, most = 0;
	// The strict comparison gives a tie to the lowest index: with three units each of types 4 and
	// 7, type 4 speaks.
	for (int32_t definition = 0; definition < MAXIMUM_MONSTER_DEFINITIONS; ++definition)
		if (counts[size_t(definition)] > most)
		{
			most = counts[size_t(definition)];
			shared = definition;
		}
	// Happens when none of the indices names a unit in use, or when the count is 0.
	if (shared == NONE) return;
	// A larger group uses the sound type that follows: 0 becomes 1, 3 becomes 4 and 5 becomes 6.
	// The threshold is held against the number of units of the shared type and not against the
	// whole group.
	if (most > MONSTER_GROUP_SOUND_THRESHOLD && (sound_type == 0 || sound_type == 3 || sound_type == 5))
		sound_type = int16_t(sound_type + 1);
	for (int16_t i = 0; i < count; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(monster_indexes[i]);
		if (monster && monster->monster_definition_index == shared) play_monster_sound(monster_indexes[i], sound_type);
	}
}

// Removes the team's units without a death: no damage record is passed, so no death groups are
// fired and no ammunition or carried object is released.
void kill_monsters_of_team(int16_t team_index)
{
	const data_array *units = get_monster_data_array();
	for (int16_t i = 0; i < units->count; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(i);
		if (!monster || monster->team_index != team_index) continue;
		// A unit with a fresh identifier has no marker of its own and stays.
		marker_data *marker = find_marker(_marker_unit, monster->identifier);
		if (!marker) continue;
		const marker_palette_entry *entry = get_marker_palette_entry(_marker_unit, marker->palette_index);
		// A palette entry can keep its units in play after their team; a unit without an entry is
		// removed.
		if (entry && (entry->flags & _unit_palette_survives_team_flag)) continue;
		kill_monster(i, nullptr, nullptr, _monster_death_removed);
		// The marker outlasts the unit, so its link is emptied lest it name an object slot that
		// something else may take over.
		marker->object_index = marker->object_identifier = int16_t(NONE);
	}
}
