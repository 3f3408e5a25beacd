/*
 * Picks a unit's attack, aims it, starts it and lets it go, and answers the range, line-of-fire
 * and interception questions around it. An attack passes through execute_monster_attack more than
 * once: the start mode aims, tests the way and begins the aim action, and a call in another mode
 * works the shot out again and releases it. Between those calls the plan lives in the unit's
 * record, as launch_speed, launch_elevation, lead_ticks and the fired and unaimed flags. What the
 * attacks need from elsewhere, such as sounds, artifacts and alliances, comes through the
 * attack_hooks table.
 */
#include "engine/simulation/units/monster_attacks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/data/game_data.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/models.h"
#include "engine/map/object_shapes.h"
#include "engine/map/objects.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_targets.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "platform/hook_tables.h"

namespace
{
// Value-initialised, so each entry is null until install_monster_attack_hooks fills it. The calls
// below test their entry first; a new call must do the same.
monster_attack_hooks attack_hooks = {};

enum
{
	// World units along a cell's side. The distances below use the same units: LINE_OF_FIRE_RANGE
	// spans 4 cells, GROUND_TEST_DISTANCE 5, and SHOOT_DOWN_DEPTH one and a half.
	CELL_SIZE = 512,
	NEAR_DISTANCE = 2047,
	LINE_OF_FIRE_RANGE = 2048,
	LINE_OF_FIRE_LOCATION_RANGE = 768,
	SHOOT_DOWN_DEPTH = 768,
	SHOOT_DOWN_DISTANCE = 2048,
	LINE_OF_FIRE_MARGIN = 256,
	LINE_OF_FIRE_WIDE_MARGIN = 512,
	STEP_ASIDE_MARGIN = 85,
	GROUND_TEST_DISTANCE = 2560,
	GROUND_TEST_SAMPLES = 15,
	IMPASSABLE_TERRAIN = 15,
	MOVEMENT_ATTACK_DELAY = 15,
	BRACE_DELAY = 30,
	// This bound and the next are exclusive: finish_monster_aim lets the target brace for 5 to 29
	// ticks.
	BRACE_LONGEST = 30,
	BRACE_SHORTEST = 4,
	BRACE_LATEST_TIMER = 10,
	// Units back off when too close.
	BACK_OFF_RANGE = INT32_MIN
};

// The stored words of an attack, by their use.
struct attack_values
{
	// Both words are unsigned on purpose: the misfire chance is compared with a draw of 0 to
	// 65535, and as a signed word its upper half would turn negative.
	uint16_t flags, misfire_chance;
	int16_t minimum_range, maximum_range;
	int16_t repetitions, speed_base, speed_range, spread_base, reload_base, reload_reduction, spread_reduction,
		mana_cost;
	uint16_t extra_flags;
	int16_t projectile_index;
};

// Gives the definition's numbered words their names in one place, so that the rest of the code
// never indexes values_8 or values_44 itself. The result is a copy; writing to it leaves the unit
// type untouched.
attack_values values_of(const monster_attack_definition *attack)
{
	attack_values v;
	v.flags = uint16_t(attack->flags);
	// Out of 65536: 0x4000 makes one shot in four misfire, and 0 makes none.
	v.misfire_chance = uint16_t(attack->value_2);
	v.minimum_range = attack->values_8[0];
	v.maximum_range = attack->values_8[1];
	v.repetitions = attack->values_44[0];
	v.speed_base = attack->values_44[1];
	v.speed_range = attack->values_44[2];
	v.spread_base = attack->values_44[3];
	v.reload_base = attack->values_44[4];
	// Taken off reload_base once per experience level, as spread_reduction is taken off
	// spread_base.
	v.reload_reduction = attack->values_44[5];
	v.spread_reduction = attack->values_44[6];
	v.mana_cost = attack->values_44[7];
	v.extra_flags = uint16_t(attack->values_44[8]);
	v.projectile_index = attack->projectile_index;
	return v;
}

int32_t random16(void)
{
	return int32_t(global_random() & 0xFFFF);
}

int32_t random_below(int32_t n)
{
	// Scales a 16-bit draw instead of taking a remainder: for n = 10 a draw of 0x8000 gives 5, and
	// the largest draw still gives 9. With n at zero or below nothing is drawn and the answer is
	// 0.
	if (n <= 0) return 0;
	return int32_t((int64_t(random16()) * n) >> 16);
}

// The stored index counts only while its flag is set, and the unit it names must still be in use.
// Callers have to expect null even for a unit that was given a target.
const monster_data *valid_target(const monster_data *monster)
{
	if (!(monster->flags & _monster_has_valid_target_index_flag) || monster->target_monster_index == NONE)
		return nullptr;
	return get_monster_data_if_used(monster->target_monster_index);
}

// Accepts null so that it can be chained as body_of(valid_target(monster)) with a single test at
// the end.
const object_data *body_of(const monster_data *monster)
{
	return monster ? get_object_if_present(monster->object_index) : nullptr;
}

// Ignores height. The squares need 64 bits: a difference of 46341 along one axis already overflows
// a signed 32-bit product.
int64_t horizontal_distance(const world_point3d &a, const world_point3d &b)
{
	int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
	return integer_square_root64(uint64_t(dx * dx + dy * dy));
}

const projectile_definition *projectile_of(int16_t projectile_index)
{
	return projectile_index == NONE ? nullptr : get_projectile_definition(projectile_index);
}

// Null both for no projectile and for one without an object. Callers then treat the shot as free
// of gravity.
const object_definition *projectile_object_definition(const projectile_definition *definition)
{
	if (!definition || definition->object_definition_index == NONE) return nullptr;
	return get_object_definition(definition->object_definition_index);
}

bool projectile_is_melee(const projectile_definition *definition)
{
	return definition && (definition->flags & _projectile_is_melee_flag);
}

// The range of an attack (whose projectile is given) from the unit's body to
// the target point, height-adjusted.
void attack_range(const object_data *body, const attack_values &v, const projectile_definition *projectile,
	const world_point3d &target, int64_t distance, int32_t *minimum, int32_t *maximum)
{
	*minimum = v.minimum_range;
	*maximum = v.maximum_range;
	// Positive when the unit stands higher than its target, which lengthens the range; negative
	// when it must shoot uphill. Without a body the shot counts as level.
	int32_t dz = body ? pin_world_coordinate(int64_t(body->location.location.z) - target.z) : 0;
	const object_definition *object = projectile_object_definition(projectile);
	// The upper end of the launch speeds: prepare_monster_attack draws from speed_base up to one
	// less than this sum.
	int32_t speed = int32_t(v.speed_base) + v.speed_range;
	// Height changes the reach of things that fly only. Melee, lightning and ground-following
	// projectiles keep the range of their definition.
	if (projectile && !(projectile->flags & (uint32_t(_projectile_is_melee_flag) | _projectile_is_lightning_flag)) &&
		object && !(object->flags & _object_definition_follows_ground_flag) && speed != 0)
		*maximum = adjust_range_for_height(dz, speed, *minimum, *maximum);
	if ((v.flags & _attack_shoots_down_flag) && dz < -SHOOT_DOWN_DEPTH && distance < SHOOT_DOWN_DISTANCE) *minimum = 0;
}

uint16_t half_angle(int32_t a)
{
	// Signed half of an angle, so that a downward angle stays downward.
	int32_t s = int16_t(uint16_t(a));
	// 0xF000 is -4096 and halves to 0xF800, which is -2048. Halving the unsigned value would give
	// 0x7800 and point the shot backward.
	return uint16_t(s / 2);
}

// Without an installed hook the unit simply stays silent.
void say(int16_t monster_index, int16_t sound)
{
	if (attack_hooks.say_monster_sound) attack_hooks.say_monster_sound(monster_index, sound);
}

// A hook added to the table needs its own entry here too, or the visitor is never told of it.
void describe_monster_attack_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "monster_attack_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, attack_hooks, say_monster_sound);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, attack_hooks, unhide_monster);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, attack_hooks, set_alliance);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, attack_hooks, get_artifact_attack);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, attack_hooks, spend_artifact_use);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, attack_hooks, compute_retreat_point);
}

// Initialised for the side effect: the registration runs with the static initialisers, and nothing
// reads the value afterwards.
[[maybe_unused]] const bool monster_attack_hooks_described = register_hook_table(describe_monster_attack_hooks);
} // namespace

void install_monster_attack_hooks(const monster_attack_hooks *hooks)
{
	// The table is copied, so the caller's need not outlive the call. Null puts every entry back
	// to null.
	attack_hooks = hooks ? *hooks : monster_attack_hooks{};
}

const monster_attack_hooks *get_monster_attack_hooks(void)
{
	// Points at the live table, so a later install shows through a pointer obtained earlier.
	return &attack_hooks;
}

// Lengthens or shortens the maximum by the height difference, more so for slow projectiles. At
// speed 204 the factor is 0x10000, so standing 512 higher adds 512; at speed 102 it adds 1024. The
// result never falls below the minimum, however far uphill the target is.
int32_t adjust_range_for_height(int32_t dz, int32_t speed, int32_t minimum, int32_t maximum)
{
	if (speed == 0) return std::max(minimum, maximum);
	// 0xCC0000 / g reaches 2^23 for slow projectiles: the product needs 64 bits.
	int64_t extra = (int64_t(dz) * (int64_t(0xCC0000) / speed)) >> 16;
	int64_t adjusted = std::clamp<int64_t>(int64_t(maximum) + extra, INT32_MIN, INT32_MAX);
	return int32_t(std::max<int64_t>(minimum, adjusted));
}

bool projectile_has_gravity(const projectile_definition *definition)
{
	const object_definition *object = projectile_object_definition(definition);
	// Gravity is negative for things that fall, so zero or a positive value counts as none.
	return object && object->gravity < 0;
}

const monster_attack_definition *get_monster_attack_definition(int16_t monster_index, int16_t attack_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	// The artifact's attack is not part of the unit type's list, so its index must be caught
	// before the range check. The answer is null when no hook is installed.
	if (attack_index == MONSTER_ARTIFACT_ATTACK_INDEX)
		return attack_hooks.get_artifact_attack ? attack_hooks.get_artifact_attack(monster_index) : nullptr;
	const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
	// An index outside the list is reported and answered with null rather than stopping the game,
	// so callers must test the result.
	if (attack_index < 0 || attack_index >= definition->attack_count)
	{
		char reason[96];
		std::snprintf(reason, sizeof(reason), "monster attack definition index #%d not in [0,#%d)", int(attack_index),
			int(definition->attack_count));
		vwarn(false, reason);
		return nullptr;
	}
	return &definition->attacks[attack_index];
}

int16_t get_monster_experience_level(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	int32_t level = monster->experience;
	const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
	const object_data *body = body_of(monster);
	// Units with this flag fight better as they are hurt: each full 256 points of lost vitality
	// counts as one more level. With a maximum of 1024 and 500 left, 524 / 256 adds 2.
	if ((definition->flags & _monster_definition_wounds_give_experience_flag) && body)
		level += (int32_t(body->maximum_vitality) - body->vitality) / 256;
	return int16_t(std::clamp(level, 0, int32_t(MAXIMUM_MONSTER_EXPERIENCE_LEVEL)));
}

// Answers where to aim. A ground target takes precedence over a unit and is returned as stored,
// without regard to mode or lead. When there is no usable target the answer is false and the point
// is left unwritten.
bool get_monster_target_point(int16_t monster_index, world_point3d *point, int16_t mode, int16_t lead_ticks)
{
	const monster_data *monster = get_monster_data(monster_index);
	if (monster->flags & _monster_targets_location_flag)
	{
		*point = {monster->target_point.x, monster->target_point.y, monster->target_point_z};
		return true;
	}
	const object_data *target = body_of(valid_target(monster));
	if (!target) return false;
	*point = target->location.location;
	switch (mode)
	{
	case 0: point->z = pin_world_coordinate(int64_t(point->z) - target->bottom); break;
	case 1:
		// Three quarters of the way up the body: with bottom 0 and top 400 the point lies 300
		// above the target's location.
		point->z = pin_world_coordinate(int64_t(point->z) + (3 * (int32_t(target->top) - target->bottom)) / 4);
		break;
	default:
	{
		char reason[64];
		std::snprintf(reason, sizeof(reason), "what is get_object_point() mode #%d?", int(mode));
		vhalt(reason);
	}
	}
	// Predicts in a straight line from the present velocity: a target at x 1000 moving 8 a tick is
	// aimed at x 1160 for a lead of 20. Zero or a negative lead gives its present place.
	if (lead_ticks > 0)
	{
		point->x = pin_world_coordinate(point->x + int64_t(lead_ticks) * target->location.velocity.x);
		point->y = pin_world_coordinate(point->y + int64_t(lead_ticks) * target->location.velocity.y);
		point->z = pin_world_coordinate(point->z + int64_t(lead_ticks) * target->location.velocity.z);
	}
	return true;
}

// Walks the attacks in order and stops at the first usable one that is in range. Failing that, it
// keeps the last usable one, so that the caller can move toward its range. The two special ability
// kinds skip the range question and take the first match. NONE means that nothing can be used at
// all.
int16_t choose_monster_attack(int16_t monster_index, int16_t kind)
{
	const monster_data *monster = get_monster_data(monster_index);
	const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
	const monster_data *target = valid_target(monster);
	world_point3d point = {};
	int64_t distance = 0;
	bool large = false;
	const object_data *body = body_of(monster);
	// Only these kinds judge the distance. For the others, or without a target, point and distance
	// stay zero.
	if (kind == _attack_choice_normal || kind == _attack_choice_from_movement)
	{
		if (body && get_monster_target_point(monster_index, &point, 0, 0))
			distance = horizontal_distance(body->location.location, point);
		large = target &&
			(get_monster_definition(target->monster_definition_index)->flags & _monster_definition_is_large_flag);
	}
	int16_t best = int16_t(NONE);
	int32_t best_bits = 0;
	const bool wants_special = (monster->flags & _monster_wants_special_ability_flag) != 0;
	// Index -1 stands for the artifact's attack, which is thereby tried ahead of the type's own.
	for (int16_t index = -1; index < definition->attack_count; ++index)
	{
		int16_t attack_index = index < 0 ? int16_t(MONSTER_ARTIFACT_ATTACK_INDEX) : index;
		const monster_attack_definition *attack = index < 0
			? (attack_hooks.get_artifact_attack ? attack_hooks.get_artifact_attack(monster_index) : nullptr)
			: &definition->attacks[index];
		if (!attack) continue;
		attack_values v = values_of(attack);
		const projectile_definition *projectile = projectile_of(v.projectile_index);
		bool usable = true;
		int32_t bits = 0;
		switch (kind)
		{
		case _attack_choice_special_ability_query: usable = (v.flags & _attack_special_ability_flag) != 0; break;
		case _attack_choice_special_ability_use:
			usable = (v.flags & (_attack_special_ability_flag | _attack_needs_no_target_flag)) ==
				(_attack_special_ability_flag | _attack_needs_no_target_flag);
			break;
		default:
		{
			int32_t minimum, maximum;
			attack_range(body, v, projectile, point, distance, &minimum, &maximum);
			int64_t d = distance;
			// A retreating unit turns to shoot only if the enemy will still be far enough away
			// afterwards. The distance is cut by what the enemy covers during a half turn and 45
			// more ticks: at turn rate 1024 the half turn takes 32 ticks, so an enemy of speed 10
			// costs 77 * 10 = 770.
			if (kind == _attack_choice_from_movement && (monster->flags & _monster_is_backing_off_flag))
			{
				int32_t turn_rate = get_monster_definition_turn_rate(monster->monster_definition_index);
				// A unit that turns at once needs no time to turn round.
				int64_t turning = turn_rate > 0 ? 0x8000 / turn_rate : 0;
				int64_t speed = target ? target->speed : monster->speed;
				d -= (turning + 45) * speed;
			}
			// bits tells how the range fails: 1 for too close, 2 for too far, 0 for in range.
			if (d < minimum)
				bits = 1;
			else if (d > maximum)
				bits = 2;
			if (target && (target->extra_flags & _monster_is_confused_flag) && projectile &&
				(projectile->damage.flags & 0x8000))
				usable = false;
			// A unit wishing for its special ability considers nothing else, and one without the
			// wish never spends the ability by accident.
			if (((v.flags & _attack_special_ability_flag) != 0) != wants_special) usable = false;
			// The ranged class needs the preference flag in both kinds of choice. The melee class
			// is held back by the same flag only in the normal choice, so from movement it may
			// still strike.
			if (!(v.flags & _attack_ignores_class_flag))
			{
				bool prefers_ranged = (monster->flags & _monster_prefers_ranged_attack_flag) != 0;
				if (definition->monster_class == _monster_class_melee && kind == _attack_choice_normal &&
					prefers_ranged)
					usable = false;
				if (definition->monster_class == _monster_class_ranged && !prefers_ranged) usable = false;
			}
			// Walking up to use an attack that is too far beats backing away to use one that is
			// too close, so the earlier candidate stays.
			if (kind == _attack_choice_normal && best != NONE && bits == 1 && best_bits == 2) usable = false;
			// A moving unit will not adjust its distance for this attack, so anything out of range
			// is dropped here.
			if (kind == _attack_choice_from_movement && bits != 0) usable = false;
			if ((v.flags & _attack_only_large_targets_flag) && !large) usable = false;
			if ((v.flags & _attack_never_large_targets_flag) && large) usable = false;
			break;
		}
		}
		// The tests from here on hold for every kind of choice: what the attack would use up must
		// be at hand.
		if ((v.flags & _attack_throws_carried_object_flag) && monster->carried_object_index == NONE) usable = false;
		if ((v.flags & _attack_uses_ammunition_flag) && monster->ammunition_count < 1) usable = false;
		if (v.mana_cost > monster->mana) usable = false;
		// A point on the ground is no use to an attack that takes no target, nor to a melee blow
		// that must land on a unit.
		if ((monster->flags & _monster_targets_location_flag) &&
			((v.flags & _attack_needs_no_target_flag) ||
				(projectile_is_melee(projectile) && (projectile->flags & _projectile_melee_needs_unit_flag))))
			usable = false;
		if (!usable) continue;
		best = attack_index;
		best_bits = bits;
		if (kind == _attack_choice_special_ability_query || kind == _attack_choice_special_ability_use || bits == 0)
			break;
	}
	return best;
}

// Tells the movement code how far to go: 0 to stay, a positive number to close in, a negative one
// to back off. With a range of 512 to 2048, a distance of 2500 gives 452 and one of 300 gives
// -212. It also answers 0 when the body, the target or a usable attack is missing, and it updates
// the near and backing-off flags on the way.
int32_t check_monster_attack_range(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	const object_data *body = body_of(monster);
	world_point3d point;
	// The action timer serves as the lead, so the distance is judged at the place the target will
	// have reached when the timer runs out.
	if (!body || !get_monster_target_point(monster_index, &point, 0, monster->action_timer)) return 0;
	int64_t distance = horizontal_distance(body->location.location, point);
	if (distance <= NEAR_DISTANCE)
		monster->flags |= _monster_target_is_near_flag;
	else
		monster->flags &= ~uint32_t(_monster_target_is_near_flag);
	// A unit that avoids its target picks no attack here. It backs off until the target type's
	// keep-away distance lies between them, and then drops the backing-off flag.
	if (monster->flags & _monster_avoids_target_flag)
	{
		const monster_data *target = valid_target(monster);
		if (target && distance >= get_monster_definition_keep_away_distance(target->monster_definition_index))
		{
			monster->flags &= ~uint32_t(_monster_is_backing_off_flag);
			return 0;
		}
		return BACK_OFF_RANGE;
	}
	int16_t attack_index = choose_monster_attack(monster_index, _attack_choice_normal);
	const monster_attack_definition *attack =
		attack_index == NONE ? nullptr : get_monster_attack_definition(monster_index, attack_index);
	if (!attack) return 0;
	int32_t minimum, maximum;
	const attack_values values = values_of(attack);
	attack_range(body, values, projectile_of(values.projectile_index), point, distance, &minimum, &maximum);
	// The ground the unit would cover before its timer runs out.
	int64_t walked = int64_t(monster->speed) * monster->action_timer;
	// Besides being in range, a unit just outside it also stops when walking on would carry it
	// past the near limit. With a range of 1000 to 1200, a distance of 1300 and 400 to walk, it
	// would end at 900, so it stays.
	if (distance >= minimum && (distance < maximum || distance - walked < minimum))
	{
		// Its own place as destination ends the walk.
		monster->destination = {body->location.location.x, body->location.location.y};
		return 0;
	}
	int64_t answer = distance < minimum ? distance - minimum : distance - maximum;
	// INT32_MIN is kept for BACK_OFF_RANGE, so an ordinary answer stops one short of it.
	return int32_t(std::clamp<int64_t>(answer, INT32_MIN + 1, INT32_MAX));
}

// An entry counts when it shares a bit with the mask and names a sequence. The list must have room
// for MAXIMUM_NUMBER_OF_ATTACK_SEQUENCES entries, and it keeps the order of the definition.
int16_t get_valid_attack_sequences(const monster_attack_definition *attack, uint16_t elevation_mask, int16_t *list)
{
	int16_t count = 0;
	for (const monster_attack_sequence &sequence : attack->sequences)
		if ((uint16_t(sequence.value_0) & elevation_mask) && sequence.sequence != NONE)
			list[count++] = sequence.sequence;
	vassert(count <= MAXIMUM_NUMBER_OF_ATTACK_SEQUENCES, "valid_sequence_count<= MAXIMUM_NUMBER_OF_ATTACK_SEQUENCES");
	return count;
}

int16_t choose_attack_sequence(const monster_attack_definition *attack, uint16_t elevation)
{
	int16_t list[MAXIMUM_NUMBER_OF_ATTACK_SEQUENCES];
	int16_t count = 0;
	// 0x1000 to 0x7FFF asks for an upward sequence, 0x8000 to 0xFBFF for a downward one. The
	// thresholds differ: a shot must rise by 4096 to look upward, but fall by more than 1024 to
	// look downward. So 0xFE00, which is -512, still plays a level one.
	if (elevation >= 0x1000 && elevation < 0xFC00)
		count = get_valid_attack_sequences(
			attack, elevation < 0x8000 ? _attack_sequence_upward_flag : _attack_sequence_downward_flag, list);
	// Also the fallback for a type that has no sequence for the steep angle.
	if (count == 0) count = get_valid_attack_sequences(attack, _attack_sequence_level_flag, list);
	// The sequences come from the unit type's tag: one without a level
	// sequence keeps showing what it shows.
	if (count == 0)
	{
		vwarn(false, "valid_sequence_count>0");
		return int16_t(NONE);
	}
	// Each sequence in the list has practically the same chance. The return above keeps the
	// divisor from being zero.
	return list[random16() % count];
}

// Solves for the speed of a lob whose elevation is already fixed. On entry speed is the launch
// speed before the projectile's scale; on success it is the needed speed after that scale, which
// the caller has to convert back. On failure neither output is written.
bool aim_ballistic_projectile(int16_t projectile_definition_index, const world_point3d *origin,
	const world_point3d *target, int16_t *speed, int16_t *flight_ticks, uint16_t elevation)
{
	const projectile_definition *projectile = projectile_of(projectile_definition_index);
	const object_definition *object = projectile_object_definition(projectile);
	int32_t gravity = object ? object->gravity : 0;
	// The lob needs a falling projectile; anything else has no lob.
	if (gravity >= 0) return false;
	// The most the launch can give: the speed scale is in 256ths, so 512 doubles it.
	int64_t h = int64_t(*speed) * projectile->speed_scale_base / 256;
	int64_t dx = int64_t(target->x) - origin->x, dy = int64_t(target->y) - origin->y;
	int64_t l = integer_square_root64(uint64_t(dx * dx + dy * dy));
	int64_t dz = int64_t(target->z) - origin->z;
	int64_t c = cosine(elevation), s = sine(elevation);
	// Straight up or backward there is no forward speed to solve for, and the divisions below need
	// a positive cosine.
	if (c <= 0) return false;
	// How far the target lies below the straight line of sight at this elevation. Gravity has to
	// make up exactly this drop, so a target on or above the line cannot be hit.
	int64_t e = dz - l * s / c;
	if (e >= 0) return false;
	// The time to fall that far. At 45 degrees, with the target 1000 away on the level and gravity
	// -5, e is -1000 and t is the root of 400, which is 20 ticks.
	int64_t t = integer_square_root64(uint64_t(2 * e / gravity));
	if (t < 1) return false;
	// The speed that covers the distance in that time; the cosine is scaled by 0x4000. The same
	// example gives 70.
	int64_t n = l * 0x4000 / (c * t);
	// The speed may neither exceed the launch nor fall below about a tenth of it (26 / 256), which
	// would be a limp toss.
	if (n > h || n < h * 26 / 256) return false;
	*flight_ticks = int16_t(std::min<int64_t>(t, INT16_MAX));
	*speed = int16_t(std::min<int64_t>(n, INT16_MAX));
	return true;
}

// Solves for the elevation of a shot whose speed is fixed. False means that the target is out of
// reach: the outputs then describe the longest shot, and the target point itself is moved to where
// that shot comes down.
bool aim_direct_projectile(int16_t projectile_definition_index, const world_point3d *origin, world_point3d *target,
	int16_t speed, int16_t *flight_ticks, uint16_t *elevation, bool high)
{
	const projectile_definition *projectile = projectile_of(projectile_definition_index);
	const object_definition *object = projectile_object_definition(projectile);
	int64_t g = object ? object->gravity : 0;
	int64_t h = projectile ? int64_t(speed) * projectile->speed_scale_base / 256 : speed;
	int64_t dx = int64_t(target->x) - origin->x, dy = int64_t(target->y) - origin->y;
	int64_t l = integer_square_root64(uint64_t(dx * dx + dy * dy));
	int64_t dz = int64_t(target->z) - origin->z;
	// Without gravity the shot is a straight line to the target and always arrives.
	if (g >= 0)
	{
		*elevation = arctangent(int32_t(std::clamp<int64_t>(l, 0, INT32_MAX)), int32_t(dz));
		*flight_ticks =
			h == 0 ? 0 : int16_t(std::min<int64_t>(integer_square_root64(uint64_t(l * l + dz * dz)) / h, INT16_MAX));
		return true;
	}
	// With u as the square of the flight time, a hit means h * h * u = l * l + (dz - g * u / 2)
	// squared. These are the terms of that quadratic; a negative discriminant means that no angle
	// reaches the target at this speed.
	int64_t m = -h * h - dz * g, o = g * g;
	int64_t discriminant = m * m - o * (dz * dz + l * l);
	if (discriminant >= 0)
	{
		int64_t t = integer_square_root64(uint64_t(discriminant));
		// The smaller root is the flat trajectory, the larger the high one. For speed 100, gravity
		// -10 and a level target 800 away, the roots are 80 and 320, flights of 8 and 17 ticks.
		int64_t u1 = 2 * (-m - t) / o, u2 = 2 * (t - m) / o;
		// A first root below 1 would leave no whole tick of flight, so the high trajectory takes
		// its place.
		int64_t u = (u1 < 1 || high) ? u2 : u1;
		if (u >= 0)
		{
			int64_t flight = integer_square_root64(uint64_t(u));
			*flight_ticks = int16_t(std::min<int64_t>(flight, INT16_MAX));
			if (flight == 0 || h == 0)
				*elevation = 0;
			else
			{
				// The climb the launch must supply is the height difference plus what gravity
				// takes away in flight, as a share of the whole path. In the 8 tick example that
				// is 320 of 800, a sine of 6553 out of 16384. Rounding the flight time down can
				// push the share past 1, hence the clamp.
				int64_t sine_value = ((dz - flight * g * flight / 2) * 0x4000) / (h * flight);
				*elevation = uint16_t(arcsine(int32_t(std::clamp<int64_t>(sine_value, -0x4000, 0x4000))));
			}
			return true;
		}
	}
	// Out of reach: the longest shot, at half the angle, toward the target.
	*elevation = half_angle(arctangent(int32_t(std::clamp<int64_t>(l, 0, INT32_MAX)), int32_t(-dz)));
	*flight_ticks = 0;
	// The level range of a shot at this angle. Sine and cosine each carry a factor of 0x4000,
	// which the division by 2^28 removes; at speed 100, gravity -10 and 45 degrees it comes to
	// about 1000. Gravity is negative here, so the result has the sign of the sine.
	int64_t reach = -2 * h * cosine(*elevation) * h * sine(*elevation) / g / (int64_t(1) << 28);
	if (l > 0)
	{
		target->x = int32_t(origin->x + dx * reach / l);
		target->y = int32_t(origin->y + dy * reach / l);
	}
	return false;
}

namespace
{
// One line-of-fire test: the segment, and the nearest object found across it
// so far. Objects are ranked by their distance along the segment; of two at
// the same distance the one met first in the cells' row order and their
// lists' order wins, so `order` is the cell's place in the box and the
// object's place in the cell's list.
struct line_test
{
	const world_point3d *start;
	int16_t own_object_index;
	// dx and dy are the segment after it has been cut to the range, and squared and segment_length
	// follow from them. The margin is added to each object's radius.
	int64_t dx, dy, squared, segment_length, margin;
	uint16_t elevation;
	// units_exempt spares units the height test alone: they still count as in the way, at whatever
	// height they stand.
	bool height_test, units_exempt;
	int16_t best;
	int64_t best_distance;
	// The cell's place fills the upper 32 bits, the object's place in its list the lower.
	int64_t best_order;
};

void test_object_on_line(line_test *test, int16_t object_index, const object_data *object, int64_t order)
{
	// The test for a zero segment belongs here because the divisions below use squared and
	// segment_length.
	if (object_index == test->own_object_index || !(object->flags & _object_solid_flag) ||
		(object->flags & _object_invisible_flag) || test->squared == 0)
		return;
	const int64_t ox = int64_t(object->location.location.x) - test->start->x;
	const int64_t oy = int64_t(object->location.location.y) - test->start->y;
	// The foot on the segment, as a fraction of it; the end point itself
	// (where the shot arrives) is not in the way.
	const int64_t dot = ox * test->dx + oy * test->dy;
	// Negative means behind the start. For a segment of 1000 along x and an object at (400, 100),
	// dot is 400000 of 1000000, so its foot lies at 400.
	if (dot < 0 || dot >= test->squared) return;
	const int64_t along = dot / test->segment_length;
	// The cheap comparison comes before the exact distance. The order makes ties independent of
	// the sequence in which walk_cells_on_line happens to visit the lists.
	if (along > test->best_distance || (along == test->best_distance && order > test->best_order)) return;
	const int64_t fx = test->dx * dot / test->squared, fy = test->dy * dot / test->squared;
	const int64_t off_x = ox - fx, off_y = oy - fy;
	// In the way means closer to the line than radius plus margin. An object of radius 50 with the
	// narrow margin blocks anything passing within 306; at exactly that distance it does not.
	const int64_t limit = object->radius + test->margin;
	if (off_x * off_x + off_y * off_y >= limit * limit) return;
	if (test->height_test && !(object->owner == _object_is_unit && test->units_exempt))
	{
		// The signed cast keeps a downward elevation downward when it is divided.
		const int64_t z = test->start->z + along * sine(uint16_t(int16_t(test->elevation) / 4)) / 0x4000;
		if (z < int64_t(object->location.location.z) + object->bottom ||
			z > int64_t(object->location.location.z) + object->top)
			return;
	}
	test->best = object_index;
	test->best_distance = along;
	test->best_order = order;
}

// A cell's list as the test walks it.
struct cell_walk
{
	// The next object to test, the number of the cell within the box, and how many objects of its
	// list have been tested so far.
	int16_t next;
	int32_t place;
	int32_t position;
};

// The size of one batch. A larger box is walked in several batches, with the best object so far
// carried over in the line_test.
constexpr int32_t INTERLEAVED_CELLS = 64;

// The cells' lists are chains through the objects' array, long where items
// lie on the ground: walked one object of each in turn, their loads wait
// together instead of one after another.
void walk_cells_on_line(line_test *test, cell_walk *walks, int32_t count)
{
	// A list that has ended is replaced by the last one and the index stays put, so the list moved
	// in still gets its turn in this round.
	while (count > 0)
		for (int32_t i = 0; i < count;)
		{
			cell_walk &walk = walks[i];
			// An index without a present object ends its list, just as NONE does.
			const object_data *object = get_object_if_present(walk.next);
			if (!object)
			{
				walks[i] = walks[--count];
				continue;
			}
			const int16_t current = walk.next;
			walk.next = object->next_object;
			// Keeps the rank as if the cells were walked one after another: the fourth object of
			// the third cell gets place 2 and position 3.
			test_object_on_line(test, current, object, int64_t(walk.place) << 32 | walk.position++);
			if (walk.next == NONE)
				walks[i] = walks[--count];
			else
				++i;
		}
}
} // namespace

// Returns the solid, visible object nearest to the start that the line passes too closely, or NONE
// when the way is free. The object given as own_object_index is left out.
int16_t find_object_on_line(int16_t own_object_index, const world_point3d *start, const world_point3d *end,
	int32_t range, uint16_t elevation, bool height_test, bool units_exempt, bool wide)
{
	int64_t dx = int64_t(end->x) - start->x, dy = int64_t(end->y) - start->y, dz = int64_t(end->z) - start->z;
	int64_t length = integer_square_root64(uint64_t(dx * dx + dy * dy + dz * dz));
	int64_t reach = std::min<int64_t>(range, length);
	if (length > 0 && reach < length)
	{
		dx = dx * reach / length;
		dy = dy * reach / length;
	}
	line_test test = {};
	test.start = start;
	test.own_object_index = own_object_index;
	test.dx = dx, test.dy = dy;
	test.squared = dx * dx + dy * dy;
	test.segment_length = integer_square_root64(uint64_t(test.squared));
	test.margin = wide ? LINE_OF_FIRE_WIDE_MARGIN : LINE_OF_FIRE_MARGIN;
	test.elevation = elevation;
	test.height_test = height_test, test.units_exempt = units_exempt;
	test.best = int16_t(NONE);
	// Only an object nearer than the reach is in the way: one at the reach
	// itself never beats this.
	test.best_distance = reach;
	test.best_order = -1;
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	// Objects are listed by cell, so the box takes in one more cell on each side to catch those
	// standing beside the line whose radius and margin reach across it.
	int64_t x0 = std::min<int64_t>(start->x, start->x + dx) / CELL_SIZE - 1;
	int64_t x1 = std::max<int64_t>(start->x, start->x + dx) / CELL_SIZE + 1;
	int64_t y0 = std::min<int64_t>(start->y, start->y + dy) / CELL_SIZE - 1;
	int64_t y1 = std::max<int64_t>(start->y, start->y + dy) / CELL_SIZE + 1;
	x0 = std::max<int64_t>(0, x0), y0 = std::max<int64_t>(0, y0);
	x1 = std::min<int64_t>(width - 1, x1), y1 = std::min<int64_t>(height - 1, y1);
	cell_walk walks[INTERLEAVED_CELLS];
	int32_t count = 0, place = 0;
	for (int64_t y = y0; y <= y1; ++y)
		for (int64_t x = x0; x <= x1; ++x, ++place)
		{
			const mesh_cell *cell = get_mesh_cell(int32_t(x), int32_t(y));
			if (!cell || cell->object_list_head == NONE) continue;
			walks[count++] = {cell->object_list_head, place, 0};
			// A full batch is walked at once to make room for more lists.
			if (count == INTERLEAVED_CELLS)
			{
				walk_cells_on_line(&test, walks, count);
				count = 0;
			}
		}
	// The remainder, which may be empty.
	walk_cells_on_line(&test, walks, count);
	return test.best;
}

// Answers whether the ground stops the shot and, if hit is given, where. Maps with objects in the
// air ask only about impassable terrain under the path; other maps compare the height of the path
// with the ground.
bool trajectory_hits_ground(
	const world_point3d *start, const world_point3d *end, uint16_t elevation, world_point3d *hit)
{
	int64_t dx = int64_t(end->x) - start->x, dy = int64_t(end->y) - start->y;
	int64_t length = integer_square_root64(uint64_t(dx * dx + dy * dy));
	const mesh_header *header = get_mesh_header();
	// There the path has no height: either of a cell's two terrain types being impassable stops
	// the shot.
	if (header && (header->map_flags & _map_objects_in_the_air_flag))
	{
		// Walk the cells the segment crosses, half a cell at a time.
		int64_t steps = length / (CELL_SIZE / 2) + 1;
		for (int64_t i = 0; i <= steps; ++i)
		{
			int64_t x = start->x + dx * i / steps, y = start->y + dy * i / steps;
			const mesh_cell *cell = get_mesh_cell(int32_t(x / CELL_SIZE), int32_t(y / CELL_SIZE));
			// The division truncates toward zero, so x = -100 would pass for cell 0. The sign test
			// keeps such points out.
			if (!cell || x < 0 || y < 0) continue;
			if ((cell->flags & _mesh_cell_second_terrain_mask) == IMPASSABLE_TERRAIN ||
				((cell->flags & _mesh_cell_first_terrain_mask) >> 4) == IMPASSABLE_TERRAIN)
			{
				if (hit) *hit = {int32_t(x), int32_t(y), start->z};
				return true;
			}
		}
		return false;
	}
	// Only the first five cells' length is looked at. At the full 2560 the samples lie about 170
	// apart and the last is at 2389, so the end point itself is not tested.
	int64_t reach = std::min<int64_t>(length, GROUND_TEST_DISTANCE);
	// The path is taken as a straight line at half the launch elevation, not as the true curve.
	uint16_t rise = half_angle(elevation);
	int64_t c = cosine(rise), s = sine(rise);
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	for (int32_t i = 0; i < GROUND_TEST_SAMPLES; ++i)
	{
		int64_t along = reach * i / GROUND_TEST_SAMPLES;
		int64_t x = length ? start->x + dx * along / length : start->x;
		int64_t y = length ? start->y + dy * along / length : start->y;
		// Points beyond the map have no ground to ask for and are skipped, without ending the
		// walk.
		if (x < 0 || y < 0 || x >= int64_t(width) * CELL_SIZE || y >= int64_t(height) * CELL_SIZE) continue;
		int64_t z = start->z + (c > 0 ? along * s / c : 0);
		world_point2d point = {int32_t(x), int32_t(y)};
		if (z < get_mesh_point_height(&point, _mesh_height_ground))
		{
			if (hit) *hit = {int32_t(x), int32_t(y), int32_t(z)};
			return true;
		}
	}
	return false;
}

// Weighs units by vitality, not by number, in a square of cells round the point. A unit of any
// other team counts as an enemy, and so does a routed one of the own team.
bool enemies_outweigh_allies(const world_point2d *point, int16_t team_index, int32_t radius)
{
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	// Rounded so that the neighbouring cells are always included: a radius of 0 gives 1, a radius
	// of 600 gives 2.
	const int32_t reach = (std::max(0, radius) + CELL_SIZE) / CELL_SIZE;
	const int32_t cx = point->x / CELL_SIZE, cy = point->y / CELL_SIZE;
	int64_t allies = 0, enemies = 0;
	const mesh_cell_units *cells = get_mesh_cell_units();
	for (int32_t y = std::max(0, cy - reach); y <= std::min(height - 1, cy + reach); ++y)
		for (int32_t x = std::max(0, cx - reach); x <= std::min(width - 1, cx + reach); ++x)
		{
			if (!get_mesh_cell(x, y)) continue;
			visit_cell_unit_bodies(cells[int64_t(y) * width + x],
				[&](int16_t, const object_data *object)
				{
					if (object->flags & _object_invisible_flag) return;
					const monster_data *unit = get_monster_data_if_used(object->owner_index);
					if (!unit) return;
					bool allied = unit->team_index == team_index && !(unit->extra_flags & _monster_is_routed_flag);
					(allied ? allies : enemies) += object->vitality;
				});
		}
	// The enemies must weigh three times as much: against 1000 points of friends it takes 3000.
	// With nobody there the answer is true.
	return enemies >= 3 * allies;
}

// Turns the unit square to the blocker and sends it sideways by one gap, as a moving action of its
// own. It does nothing when either body is missing or the blocker is not ahead.
void step_around_blocker(int16_t monster_index, int16_t object_index)
{
	monster_data *monster = get_monster_data(monster_index);
	const object_data *body = body_of(monster);
	const object_data *blocker = get_object_if_present(object_index);
	if (!body || !blocker) return;
	uint16_t a = arctangent(blocker->location.location.x - body->location.location.x,
		blocker->location.location.y - body->location.location.y);
	// More than a quarter turn off the facing means that the blocker is beside or behind the unit.
	if (absolute_angle_difference(a, monster->facing) > 0x4000) return;
	// A unit already stepping aside keeps to the side it chose before; choosing anew each time
	// could send it back and forth in front of the blocker.
	if (monster->flags & _monster_is_repositioning_flag)
		monster->facing = uint16_t((monster->extra_flags & _monster_passes_on_left_flag) ? a - 0x4000 : a + 0x4000);
	else if (signed_angle_difference(monster->facing, a) >= 1)
	{
		monster->facing = uint16_t(a - 0x4000);
		monster->extra_flags |= _monster_passes_on_left_flag;
	}
	else
	{
		monster->facing = uint16_t(a + 0x4000);
		monster->extra_flags &= uint16_t(~_monster_passes_on_left_flag);
	}
	// Enough to bring the two bodies clear of each other: radii of 100 and 120 give 305.
	int32_t gap = int32_t(body->radius) + blocker->radius + STEP_ASIDE_MARGIN;
	monster->distance_to_destination = int16_t(std::min<int32_t>(gap, INT16_MAX));
	monster->flags &= ~uint32_t(_monster_is_avoiding_obstacle_flag);
	world_point2d destination = {body->location.location.x, body->location.location.y};
	translate_point2d(&destination, gap, monster->facing);
	bool moving = monster->action == _monster_action_moving;
	int8_t parameter = moving ? monster->action_parameter : int8_t(0);
	set_monster_action(monster_index, _monster_action_moving, parameter);
	// Switching action ends any repositioning: the side step starts after it.
	monster->flags |= _monster_is_repositioning_flag | _monster_repositioning_leg_flag;
	// Stored after the switch of action, so that the side step's point is the one that holds.
	monster->destination = destination;
}

namespace
{
// What one call of execute_monster_attack works out as it goes: where the
// shot leaves from, where it goes, at what angles, and whether it can be made.
struct attack_attempt
{
	int16_t monster_index, attack_index, mode;
	monster_data *monster;
	const monster_attack_definition *attack;
	object_data *body;
	attack_values values;
	const monster_data *target;
	// The attack works on the unit itself (no target, no projectile).
	bool self;
	// Starts as the attack's own projectile; for a thrown object it becomes that object's. NONE
	// turns the attempt into one on the unit itself.
	int16_t projectile_index;
	// Whether the shot can reach its target. Outside the start mode a false value does not stop
	// the shot, it only replaces the fresh aim by the stored one.
	bool success;
	// When the target is out of reach, aim_direct_projectile moves point to where the shot would
	// land.
	world_point3d origin, point;
	uint16_t facing, elevation;
	// Ticks until the shot arrives; begin_aiming keeps it as the lead for the next reckoning.
	int16_t flight;
	// The sequence whose shape points give the origin.
	int16_t shape_sequence;
};

// The shot leaves from the attack sequence's point for the facing, or from
// the body's place when the sequence has none.
void place_attack_origin(attack_attempt *attempt, uint16_t facing)
{
	attempt->origin = attempt->body->location.location;
	if (attempt->shape_sequence != NONE)
		get_object_shape_point(attempt->monster->object_index, attempt->shape_sequence, NONE, facing, &attempt->origin);
}

// Aims a ballistic (gravity-bound) projectile: lobbed at half the sight angle,
// or straight along the flattest trajectory that reaches.
void aim_falling_projectile(attack_attempt *attempt, const projectile_definition *projectile, int64_t distance)
{
	monster_data *monster = attempt->monster;
	const attack_values &values = attempt->values;
	int32_t minimum, maximum;
	attack_range(
		body_of(monster), values, projectile_of(values.projectile_index), attempt->point, distance, &minimum, &maximum);
	// The minimum can be zero for an attack that has one only when attack_range lifted it because
	// of the height difference. A lob is then replaced by the direct shot.
	bool straight_down = (values.flags & _attack_shoots_down_flag) && minimum == 0 && values.minimum_range != 0;
	if ((values.flags & _attack_is_lobbed_flag) && !straight_down)
	{
		attempt->elevation = half_angle(arctangent(int32_t(distance), attempt->point.z - attempt->origin.z));
		int16_t speed = monster->launch_speed;
		attempt->success = aim_ballistic_projectile(
			attempt->projectile_index, &attempt->origin, &attempt->point, &speed, &attempt->flight, attempt->elevation);
		// The solved speed includes the projectile's scale, and launch_speed is kept without it:
		// 70 at a scale of 512 is stored as 35.
		if (attempt->success && projectile && projectile->speed_scale_base > 0)
			monster->launch_speed = int16_t(int32_t(speed) * 256 / projectile->speed_scale_base);
	}
	else
		attempt->success =
			aim_direct_projectile(attempt->projectile_index, &attempt->origin, &attempt->point, monster->launch_speed,
				&attempt->flight, &attempt->elevation, (values.flags & _attack_high_trajectory_flag) != 0);
}

// Aims at the target (a unit or a ground point): the facing, the elevation,
// the flight time, and whether the projectile can reach.
void aim_at_target(attack_attempt *attempt, const projectile_definition *projectile)
{
	monster_data *monster = attempt->monster;
	const object_data *body = attempt->body;
	const attack_values &values = attempt->values;
	// The lead is the flight time stored by the last aiming, so it is not yet known to this
	// reckoning. A target that has not moved is aimed at where it stands.
	int16_t lead = 0;
	if ((values.flags & _attack_leads_target_flag) && attempt->target &&
		(attempt->target->extra_flags & _monster_moved_flag))
		lead = monster->lead_ticks;
	get_monster_target_point(
		attempt->monster_index, &attempt->point, (values.flags & _attack_aims_at_feet_flag) ? 0 : 1, lead);
	// The origin depends on the facing, so a first facing is taken from the body's place. When
	// firing it is then refined from the real origin.
	attempt->facing =
		arctangent(attempt->point.x - body->location.location.x, attempt->point.y - body->location.location.y);
	place_attack_origin(attempt, attempt->facing);
	if (attempt->mode == _attack_mode_fire)
		attempt->facing = arctangent(attempt->point.x - attempt->origin.x, attempt->point.y - attempt->origin.y);
	int64_t distance = horizontal_distance(attempt->origin, attempt->point);
	const object_data *target_body = body_of(attempt->target);
	if (projectile_is_melee(projectile))
	{
		// Reach is measured on the ground from the origin; an attack that needs no target always
		// reaches.
		attempt->success = (values.flags & _attack_needs_no_target_flag) || distance <= values.maximum_range;
		// A submerged unit cannot strike one that floats.
		if ((body->flags & _object_submerged_flag) && target_body && (target_body->flags & _object_floats_flag))
			attempt->success = false;
		attempt->elevation = 0;
	}
	else if (!projectile_has_gravity(projectile))
	{
		attempt->success = true;
		// Reckoned with the base speed, not the drawn one, and zero when there is no base speed to
		// divide by.
		attempt->flight =
			values.speed_base > 0 ? int16_t(std::min<int64_t>(distance / values.speed_base, INT16_MAX)) : 0;
		attempt->elevation = arctangent(int32_t(distance), attempt->point.z - attempt->origin.z);
	}
	else
		aim_falling_projectile(attempt, projectile, distance);
	// The blocked flag is raised even when the attack may fire blind and goes ahead regardless.
	if (!attempt->success)
	{
		monster->flags |= _monster_attack_blocked_flag;
		if ((values.flags & _attack_fires_blind_flag) && !(monster->flags & _monster_prefers_ranged_attack_flag))
			attempt->success = true;
	}
	// Failing here makes prepare_monster_attack fall back on the elevation and facing stored when
	// the aim began.
	if (attempt->mode == _attack_mode_fire && (monster->flags & _monster_target_unaimed_flag)) attempt->success = false;
}

// Without a target to aim at, the attack goes straight ahead, level, to its
// longest range, landing on the ground there when that lies on the map.
void aim_straight_ahead(attack_attempt *attempt)
{
	// success is left as it was. Unless the attack is on the unit itself it is still false, so a
	// start is refused and the other modes use the stored aim.
	attempt->elevation = 0;
	attempt->facing = attempt->monster->facing;
	place_attack_origin(attempt, attempt->facing);
	attempt->point = attempt->origin;
	world_point2d ahead = {attempt->origin.x, attempt->origin.y};
	translate_point2d(&ahead, attempt->values.maximum_range, attempt->facing);
	attempt->point.x = ahead.x, attempt->point.y = ahead.y;
	// The ground height can be asked for only on the map; beyond it the point keeps the height of
	// the origin.
	if (ahead.x >= 0 && ahead.y >= 0 && ahead.x < get_mesh_width() * CELL_SIZE &&
		ahead.y < get_mesh_height() * CELL_SIZE)
		attempt->point.z = get_mesh_point_height(&ahead, _mesh_height_surface);
}

// A unit standing in the line of fire: a walking friend is told to move, a
// standing one or anything else is stepped around; false when the attack
// must wait for that.
bool nothing_stands_in_the_way(attack_attempt *attempt, const world_point3d &from, bool wide)
{
	monster_data *monster = attempt->monster;
	// A shot at the ground looks only a cell and a half ahead, one at a unit four cells. Heights
	// matter only for projectiles that fall.
	int16_t blocker = find_object_on_line(monster->object_index, &from, &attempt->point,
		(monster->flags & _monster_targets_location_flag) ? LINE_OF_FIRE_LOCATION_RANGE : LINE_OF_FIRE_RANGE,
		attempt->elevation, projectile_has_gravity(projectile_of(attempt->projectile_index)),
		(attempt->values.flags & _attack_line_of_fire_ignores_units_flag) != 0, wide);
	const object_data *in_the_way = get_object_if_present(blocker);
	if (!in_the_way) return true;
	const monster_data *other =
		in_the_way->owner == _object_is_unit ? get_monster_data_if_used(in_the_way->owner_index) : nullptr;
	if (other && monsters_are_friendly(monster, other))
	{
		if (other->action == _monster_action_moving)
			say(attempt->monster_index, _monster_sound_friend_in_the_way);
		else
			step_around_blocker(attempt->monster_index, blocker);
		return false;
	}
	// Also taken for a unit's body whose record is no longer in use.
	if (!other)
	{
		step_around_blocker(attempt->monster_index, blocker);
		return false;
	}
	// What remains is a unit that is not a friend; hitting it instead of the target is acceptable.
	return true;
}

// Looking back from the target: only enemies of the unit may stand between.
bool only_enemies_shield_the_target(const attack_attempt *attempt, bool wide)
{
	const monster_data *monster = attempt->monster, *target = attempt->target;
	// An explicit order to attack this target overrides the caution.
	if (!target || target == monster || (monster->flags & _monster_has_ordered_target_flag)) return true;
	int16_t back = find_object_on_line(
		target->object_index, &attempt->point, &attempt->origin, LINE_OF_FIRE_RANGE, 0, false, false, wide);
	const object_data *between = get_object_if_present(back);
	if (!between) return true;
	const monster_data *other =
		between->owner == _object_is_unit ? get_monster_data_if_used(between->owner_index) : nullptr;
	// The search leaves out only the target's own body, so it may well find the attacker at the
	// far end, which means that nothing stood between.
	return back == monster->object_index || (other && !monsters_are_friendly(monster, other));
}

// An area attack that needs more enemies than friends where it lands: an
// ordered one goes ahead with a word of warning.
bool area_attack_is_welcome(const attack_attempt *attempt, const projectile_definition *projectile)
{
	if (!(attempt->values.flags & _attack_needs_enemy_majority_flag)) return true;
	world_point2d at = {attempt->point.x, attempt->point.y};
	// Taken at its widest, the lower bound plus the full spread. Without a projectile only the
	// cells next to the point are weighed.
	int32_t radius = projectile ? int32_t(projectile->damage.radius_lower_bound) + projectile->damage.radius_delta : 0;
	if (enemies_outweigh_allies(&at, attempt->monster->team_index, radius)) return true;
	if (!(attempt->monster->flags & _monster_has_ordered_target_flag)) return false;
	say(attempt->monster_index, _monster_sound_ordered_attack_in_crowd);
	return true;
}

// A shot whose way out or way in passes through a placed model (a wall, a
// roof) is not made, unless the order to attack the ground said to ignore them.
bool trajectory_clears_models(const attack_attempt *attempt)
{
	if (attempt->monster->extra_flags & _monster_ignores_models_flag) return true;
	bool first_leg = false, second_leg = false;
	test_models_along_trajectory(&attempt->origin, &attempt->point, angle(attempt->elevation), &first_leg, &second_leg);
	return !first_leg && !second_leg;
}

// Before an attack starts: the trajectory must clear the models and the
// ground, and the line of fire its friends.
bool attack_can_start(attack_attempt *attempt, const projectile_definition *projectile)
{
	// An attack on the unit itself has no path, and a melee blow does not travel, so none of the
	// tests apply.
	if (attempt->self || projectile_is_melee(projectile)) return true;
	const world_point3d &origin = attempt->origin, &point = attempt->point;
	if (!trajectory_clears_models(attempt)) return false;
	if (projectile_has_gravity(projectile) && projectile && !(projectile->flags & _projectile_is_lightning_flag) &&
		trajectory_hits_ground(&origin, &point, attempt->elevation, nullptr))
		return false;
	// The line starts behind the body, so that nothing at the unit's side is missed.
	world_point3d from = origin;
	int64_t dx = int64_t(point.x) - origin.x, dy = int64_t(point.y) - origin.y;
	int64_t span = integer_square_root64(uint64_t(dx * dx + dy * dy));
	// Backs the start up by one body radius along the line: from x 1000 with radius 64 and a shot
	// along +x it begins at 936. With the target on the spot there is no direction to back up in.
	if (span > 0)
	{
		from.x = int32_t(origin.x - dx * attempt->body->radius / span);
		from.y = int32_t(origin.y - dy * attempt->body->radius / span);
	}
	bool wide = projectile && (projectile->flags & _projectile_is_homing_flag);
	// The order matters: the first test may speak or begin a side step and the last may speak, so
	// the warning about a crowd comes only once the line is clear.
	return nothing_stands_in_the_way(attempt, from, wide) && only_enemies_shield_the_target(attempt, wide) &&
		area_attack_is_welcome(attempt, projectile);
}

// The unit turns to aim: what was worked out is kept for the shot.
void begin_aiming(attack_attempt *attempt)
{
	monster_data *monster = attempt->monster;
	monster->facing = attempt->self ? attempt->body->location.facing : attempt->facing;
	monster->launch_elevation = attempt->elevation;
	// From now on the shot leads a moving target by the flight time just found.
	monster->lead_ticks = attempt->flight;
	// Cleared together so that the coming shot may be released and may use its target.
	monster->flags &= ~uint32_t(_monster_has_fired_flag | _monster_target_unaimed_flag);
	// The attack index travels as the action's parameter, from which finish_monster_aim reads it.
	set_monster_action(attempt->monster_index, _monster_action_aim, int8_t(attempt->attack_index));
}

// Works out the shot; in the start mode also checks that it may start and
// starts the aim. False when the attack does not start.
bool prepare_monster_attack(attack_attempt *attempt)
{
	monster_data *monster = attempt->monster;
	const attack_values &values = attempt->values;
	const int16_t mode = attempt->mode;
	const bool has_target_point = (monster->flags & _monster_targets_location_flag) || attempt->target;
	if (values.flags & _attack_throws_carried_object_flag)
	{
		// For a dormant projectile the object's owner_index names the projectile definition to
		// launch.
		const object_data *carried = get_object_if_present(monster->carried_object_index);
		// The carried object is the unit's own state: it must lie dormant and unseen.
		vassert(carried && carried->owner == _object_is_dormant_projectile,
			"carried_object->owner==_object_is_dormant_projectile");
		vassert(carried->flags & _object_invisible_flag, "OBJECT_IS_INVISIBLE(carried_object)");
		attempt->projectile_index = carried->owner_index;
	}
	if (attempt->projectile_index == NONE) attempt->self = true;
	if (attempt->self)
	{
		monster->flags &= ~uint32_t(_monster_target_unaimed_flag);
		attempt->success = true;
	}
	int16_t sequence = int16_t(NONE);
	// A start without anything to aim at will be refused below, so it draws neither a sequence nor
	// a speed.
	if (!(mode == _attack_mode_start && !has_target_point && !attempt->self))
	{
		sequence = choose_attack_sequence(attempt->attack, 0);
		// The speed is drawn once, at the start. Later modes fire with the speed that the aim was
		// worked out for.
		if (mode == _attack_mode_start)
		{
			int32_t speed = values.speed_base + random_below(values.speed_range);
			monster->launch_speed = int16_t(std::clamp<int32_t>(speed, INT16_MIN, INT16_MAX));
		}
	}
	// Once the attack is under way the body already shows its sequence, and the shot must leave
	// from the shape on screen.
	attempt->shape_sequence = mode == _attack_mode_start ? sequence : int16_t(attempt->body->sequence);
	const projectile_definition *projectile = projectile_of(attempt->projectile_index);
	// An interrupted attack no longer follows its target; it goes off where the unit faces.
	if (mode != _attack_mode_interrupted && !attempt->self && has_target_point)
		aim_at_target(attempt, projectile);
	else
		aim_straight_ahead(attempt);
	// A start without a possible shot ends here. In the other modes the shot goes off regardless,
	// with the aim kept from the start.
	if (!attempt->success)
	{
		if (mode == _attack_mode_start) return false;
		attempt->elevation = monster->launch_elevation;
		attempt->facing = monster->facing;
	}
	if (mode != _attack_mode_start) return true;
	if (!attack_can_start(attempt, projectile)) return false;
	begin_aiming(attempt);
	return true;
}

// The velocity of the shot: the launch speed (a random lesser one, and a
// random wobble of the angles, when the attack was interrupted), spread by a
// random amount that experience narrows.
world_vector3d attack_velocity(attack_attempt *attempt)
{
	int32_t speed = attempt->monster->launch_speed;
	if (attempt->mode == _attack_mode_interrupted)
	{
		// The half must be at least 1 to serve as a divisor. A speed of 100 becomes 50 to 99.
		if (speed > 1)
		{
			int32_t half = speed / 2;
			speed = half + random16() % half;
		}
		// Turns the angle by -4095 to +4096, up to a sixteenth of a circle either way.
		attempt->facing = uint16_t(attempt->facing + 4096 - (random16() & 0x1FFF));
		attempt->elevation = uint16_t(attempt->elevation + 4096 - (random16() & 0x1FFF));
	}
	world_vector3d velocity;
	build_world_vector3d(
		&velocity, int16_t(std::clamp<int32_t>(speed, INT16_MIN, INT16_MAX)), attempt->facing, attempt->elevation);
	const attack_values &values = attempt->values;
	// With a base of 20, a reduction of 3 and level 4 the spread is 8. Enough experience brings it
	// to 0, never below.
	int32_t spread = std::max<int32_t>(0,
		int32_t(values.spread_base) -
			int32_t(values.spread_reduction) * get_monster_experience_level(attempt->monster_index));
	int16_t *components[3] = {&velocity.x, &velocity.y, &velocity.z};
	for (int16_t *component : components)
	{
		// One of 2 * spread + 1 values, so a spread of 8 moves each component by -8 to 8 and a
		// spread of 0 leaves it alone.
		int32_t offset = random_below(2 * spread + 1) - spread;
		*component = int16_t(std::clamp<int32_t>(*component + offset, INT16_MIN, INT16_MAX));
	}
	return velocity;
}

// The projectile of the shot; a thrown object's projectile keeps its identity.
void launch_attack_projectile(
	const attack_attempt *attempt, int16_t definition_index, const world_vector3d &velocity, const object_data *carried)
{
	const monster_data *monster = attempt->monster;
	new_projectile_data request;
	initialize_new_projectile_data(&request, definition_index);
	request.location.location = attempt->origin;
	request.location.velocity = velocity;
	request.location.facing = attempt->facing;
	request.owner_unit_index = attempt->monster_index;
	request.owner_object_index = carried ? monster->carried_object_index : monster->object_index;
	// The projectile is told of a target only when it was really aimed at one. An interrupted or
	// unaimed shot goes without.
	request.target_unit_index = int16_t(NONE);
	if (attempt->self)
		request.target_unit_index = attempt->monster_index;
	else if (attempt->target && attempt->mode != _attack_mode_interrupted &&
		!(monster->flags & _monster_target_unaimed_flag))
		request.target_unit_index = monster->target_monster_index;
	int16_t made = new_projectile(&request);
	if (carried)
	{
		// The projectile may not have been made, and it may have no object, so both are looked up
		// before the identifier is carried over.
		if (projectile_data *thrown = get_projectile_if_used(made))
			if (object_data *object = get_object_if_present(thrown->object_index))
				object->identifier = carried->identifier;
	}
}

// What the shot costs: an artifact use, the thrown object, a round, mana; a
// ground target and the order to ignore models are used up.
void pay_for_attack(attack_attempt *attempt, bool throws)
{
	monster_data *monster = attempt->monster;
	const attack_values &values = attempt->values;
	if (attempt->attack_index == MONSTER_ARTIFACT_ATTACK_INDEX && attack_hooks.spend_artifact_use)
		attack_hooks.spend_artifact_use(attempt->monster_index);
	if (throws && monster->carried_object_index != NONE)
	{
		// Comes after the launch, which still reads the identifier and owner of this object.
		delete_object(monster->carried_object_index);
		monster->carried_object_index = int16_t(NONE);
		monster->artifact_index = int16_t(NONE);
		monster->display_dirty_flags |= _monster_carried_object_changed_flag;
		// The artifact's attack went with the object, so the running action must not refer to it
		// any more.
		if (monster->action_parameter == MONSTER_ARTIFACT_ATTACK_INDEX) monster->action_parameter = -1;
	}
	if (values.flags & _attack_uses_ammunition_flag)
	{
		monster->ammunition_count = int8_t(monster->ammunition_count - 1);
		monster->display_dirty_flags |= _monster_ammunition_changed_flag;
	}
	monster->mana = int16_t(std::max<int32_t>(0, int32_t(monster->mana) - values.mana_cost));
	monster->flags &= ~uint32_t(_monster_targets_location_flag);
	monster->extra_flags &= uint16_t(~_monster_ignores_models_flag);
	// A unit that is still a valid target keeps the flag; a ground target is spent with the shot.
	if (!valid_target(monster)) monster->flags &= ~uint32_t(_monster_has_target_flag);
}

// Releases the shot (once per repetition, unless it misfires).
void release_monster_attack(attack_attempt *attempt)
{
	monster_data *monster = attempt->monster;
	const attack_values &values = attempt->values;
	// execute_monster_attack releases only while this flag is clear. It is set before the
	// projectile is made, and begin_aiming clears it for the next attack.
	monster->flags |= _monster_has_fired_flag;
	monster->extra_flags &= uint16_t(~_monster_attack_committed_flag);
	const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
	bool throws = (values.flags & _attack_throws_carried_object_flag) != 0;
	const object_data *carried = throws ? get_object_if_present(monster->carried_object_index) : nullptr;
	int16_t definition_index = carried ? carried->owner_index : values.projectile_index;
	// An interrupted shot that uses ammunition lets go the unit type's own projectile in place of
	// the attack's.
	if (attempt->mode == _attack_mode_interrupted && (values.flags & _attack_uses_ammunition_flag))
		definition_index = definition->projectile_index;
	world_vector3d velocity = attack_velocity(attempt);
	// The launch must precede the payment, which deletes the carried object.
	if (definition_index != NONE) launch_attack_projectile(attempt, definition_index, velocity, carried);
	pay_for_attack(attempt, throws);
}

// After the attempt: the reload time (shorter with experience), and an attack
// on an allied team's unit ends the alliance.
void reload_monster_attack(const attack_attempt *attempt)
{
	monster_data *monster = attempt->monster;
	const attack_values &values = attempt->values;
	// With a base of 60, a reduction of 5 and level 4 it is 40 ticks, plus 0 to 5 at random so
	// that units do not fire in step.
	int32_t reload = int32_t(values.reload_base) -
		int32_t(values.reload_reduction) * get_monster_experience_level(attempt->monster_index);
	int32_t extra = (6 * random16()) >> 16;
	// Added to what is left on the timer, not put in its place.
	monster->action_timer = int16_t(std::clamp<int32_t>(monster->action_timer + reload + extra, INT16_MIN, INT16_MAX));
	const monster_data *victim = valid_target(monster);
	// Reached from the start mode too, so the alliance already ends when the unit begins to aim.
	if (attempt->success && victim && victim->team_index != monster->team_index &&
		monsters_are_friendly(monster, victim))
	{
		const game_data *game = get_game_data();
		// A special ability marked in extra_flags leaves the alliance standing from patch level 3
		// on.
		bool spared = (values.flags & _attack_special_ability_flag) && (values.extra_flags & 0x1) && game &&
			patch_level_from_options(game->option_flags) >= 3;
		if (!spared && attack_hooks.set_alliance)
			attack_hooks.set_alliance(monster->team_index, victim->team_index, false);
	}
}
} // namespace

// The one way through which an attack is made. In the start mode true means that the aim has
// begun; in the others the answer tells whether the shot could be aimed, and the unit's timer is
// charged in either case.
bool execute_monster_attack(int16_t monster_index, int16_t attack_index, int16_t mode)
{
	if (attack_index == NONE) return false;
	monster_data *monster = get_monster_data(monster_index);
	const monster_attack_definition *attack = get_monster_attack_definition(monster_index, attack_index);
	object_data *body = get_object_if_present(monster->object_index);
	if (!attack || !body) return false;
	attack_attempt attempt = {};
	attempt.monster_index = monster_index;
	attempt.attack_index = attack_index;
	attempt.mode = mode;
	attempt.monster = monster;
	attempt.attack = attack;
	attempt.body = body;
	attempt.values = values_of(attack);
	attempt.target = valid_target(monster);
	// A unit that targets itself, or an attack that takes no target, skips the aiming and the
	// tests of the way.
	attempt.self = attempt.target == monster || (attempt.values.flags & _attack_needs_no_target_flag);
	attempt.projectile_index = attempt.values.projectile_index;
	attempt.origin = attempt.point = body->location.location;
	attempt.facing = monster->facing;
	attempt.elevation = monster->launch_elevation;
	attempt.shape_sequence = int16_t(NONE);
	// Done before any test, so even an attempt that comes to nothing brings the unit out of
	// hiding.
	if ((monster->extra_flags & _monster_is_hidden_flag) && attack_hooks.unhide_monster)
		attack_hooks.unhide_monster(monster_index);
	// An interrupted attack that has already fired only counts its reload.
	const bool already_fired = mode == _attack_mode_interrupted && (monster->flags & _monster_has_fired_flag);
	// Preparation is refused in the start mode only, so nothing has been released or charged at
	// this point.
	if (!already_fired && !prepare_monster_attack(&attempt)) return false;
	// A misfire skips the projectile and its costs and leaves the fired flag clear, but the reload
	// below still counts.
	if (mode != _attack_mode_start && !(monster->flags & _monster_has_fired_flag) &&
		random16() >= attempt.values.misfire_chance)
		release_monster_attack(&attempt);
	// Releasing the shot may have removed the unit itself, after which its record must not be
	// written.
	if (!get_monster_data_if_used(monster_index)) return attempt.success;
	reload_monster_attack(&attempt);
	return attempt.success;
}

// Serves abilities that need no target. The wish is cleared whether or not one was found, so it is
// tried once and not again each tick.
void start_monster_special_ability(int16_t monster_index)
{
	int16_t attack_index = choose_monster_attack(monster_index, _attack_choice_special_ability_use);
	if (attack_index != NONE)
	{
		execute_monster_attack(monster_index, attack_index, _attack_mode_start);
		get_monster_data(monster_index)->flags |= _monster_uses_special_ability_flag;
	}
	get_monster_data(monster_index)->flags &= ~uint32_t(_monster_wants_special_ability_flag);
}

bool try_monster_attack_from_movement(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	// Cleared first, so that afterwards the flag speaks of this attempt alone; aim_at_target
	// raises it.
	monster->flags &= ~uint32_t(_monster_attack_blocked_flag);
	// A side step is finished before the next attempt, with the timer left as it is.
	if (monster->flags & _monster_is_repositioning_flag) return false;
	int16_t attack_index = choose_monster_attack(monster_index, _attack_choice_from_movement);
	bool started = attack_index != NONE && execute_monster_attack(monster_index, attack_index, _attack_mode_start);
	// Replaces whatever reload_monster_attack has just added, whether or not the attack started.
	monster->action_timer = MOVEMENT_ATTACK_DELAY;
	const game_data *game = get_game_data();
	if (game && (game->option_flags & _game_option_kept_at_end_flag))
	{
		const player_data *owner =
			monster->owner_player_index == NONE ? nullptr : get_player_data(monster->owner_player_index);
		// For such a player the two lowest difficulty levels stretch the delay from 15 to 45 and
		// 30 ticks.
		if (owner && owner->entry_value == 1)
		{
			if (game->difficulty_level == 0)
				monster->action_timer += 30;
			else if (game->difficulty_level == 1)
				monster->action_timer += 15;
		}
	}
	if (started)
		monster->flags &= ~uint32_t(_monster_is_backing_off_flag);
	else
	{
		monster->flags &= ~uint32_t(_monster_is_retaliating_flag);
		// Read after the attempt, because a side step round a blocker may have switched the
		// action. A unit still pursuing is asked to work out its way afresh.
		if (monster->action == _monster_action_pursue)
		{
			monster->flags |= _monster_needs_movement_update_flag;
			monster->flags &= ~uint32_t(_monster_is_avoiding_obstacle_flag);
		}
	}
	// Of these two flags exactly one is set afterwards, so both branches must write both.
	if (started)
	{
		monster->extra_flags &= uint16_t(~_monster_target_unreachable_flag);
		monster->extra_flags |= _monster_attack_committed_flag;
	}
	else
	{
		monster->extra_flags |= _monster_target_unreachable_flag;
		monster->extra_flags &= uint16_t(~_monster_attack_committed_flag);
	}
	return started;
}

void finish_monster_aim(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	// Read before the switch of action, which takes the parameter over.
	int8_t attack_index = monster->action_parameter;
	set_monster_action(monster_index, _monster_action_attack, attack_index);
	if (monster->flags & _monster_wants_special_ability_flag)
	{
		monster->flags &= ~uint32_t(_monster_wants_special_ability_flag);
		monster->flags |= _monster_uses_special_ability_flag;
	}
	const monster_attack_definition *attack = get_monster_attack_definition(monster_index, attack_index);
	if (!attack) return;
	const attack_values v = values_of(attack);
	// Past this point the attack is a melee blow at a unit, the only kind a target can brace
	// against.
	if (!projectile_is_melee(projectile_of(v.projectile_index)) || (monster->flags & _monster_targets_location_flag) ||
		(v.flags & _attack_needs_no_target_flag))
		return;
	monster_data *target = const_cast<monster_data *>(valid_target(monster));
	const object_data *body = body_of(monster);
	if (!target || target == monster || !body) return;
	const monster_definition *target_definition = get_monster_definition(target->monster_definition_index);
	bool can_brace = target_definition->sequences[_monster_sequence_brace] != NONE;
	bool targets_back =
		(target->flags & _monster_has_valid_target_index_flag) && target->target_monster_index == monster_index;
	// The ticks until the blow lands, with 4 to spare: a key frame 12 ticks away makes the target
	// brace for 16.
	int32_t b = get_object_sequence_length(monster->object_index, _sequence_length_to_key_frame) + 4;
	// The target braces only if it is coming for this very unit and is nearly ready to strike
	// itself. A blow landing too soon or too late gives no brace.
	if (can_brace && targets_back && target->action == _monster_action_pursue &&
		target->action_timer < BRACE_LATEST_TIMER && b > BRACE_SHORTEST && b < BRACE_LONGEST)
	{
		// The brace costs the target 30 ticks before its own next attack.
		target->action_timer = int16_t(target->action_timer + BRACE_DELAY);
		set_monster_action(monster->target_monster_index, _monster_action_brace, int8_t(b));
	}
}

namespace
{
// Whether fewer than 4 cells of the 5 × 5 block round the target (clamped
// into the map) hold terrain it cannot walk.
bool target_can_keep_moving(const monster_data *target, const object_data *target_body)
{
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	const uint16_t mask = get_monster_definition(target->monster_definition_index)->impassable_terrain_mask;
	int32_t tx = target_body->location.location.x / CELL_SIZE, ty = target_body->location.location.y / CELL_SIZE;
	// Shifts the block inward at the edges: on a map 64 cells wide a target in column 63 is judged
	// by columns 59 to 63. On a map narrower than 5 it starts at 0 and the loops stop at the edge.
	int32_t x0 = std::max(0, std::min(tx - 2, width - 5)), y0 = std::max(0, std::min(ty - 2, height - 5));
	int32_t blocked = 0;
	// The block is clamped into the map: its cells are read in place.
	const mesh_cell *cells = get_mesh_cells();
	for (int32_t y = y0; cells && y < std::min(height, y0 + 5); ++y)
		for (int32_t x = x0; x < std::min(width, x0 + 5); ++x)
		{
			const mesh_cell *cell = &cells[int64_t(y) * width + x];
			// A cell holds two terrain types, and either one being barred to the target makes the
			// cell count as blocked.
			int32_t a = (cell->flags & _mesh_cell_first_terrain_mask) >> 4,
					b = cell->flags & _mesh_cell_second_terrain_mask;
			if ((mask >> a) & 1 || (mask >> b) & 1)
				if (++blocked == 4) return false;
		}
	return true;
}
} // namespace

// Finds where the unit, walking straight at its own speed, meets the target if that keeps its
// course. False means that the caller gets no point: a body is missing, the target is too far off
// or cannot be caught, or the two are about to meet anyway.
bool compute_monster_intercept_point(int16_t monster_index, int16_t target_index, world_point2d *point)
{
	const monster_data *monster = get_monster_data(monster_index);
	const monster_data *target = get_monster_data_if_used(target_index);
	const object_data *body = body_of(monster), *target_body = body_of(target);
	if (!body || !target_body) return false;
	int64_t dx = int64_t(target_body->location.location.x) - body->location.location.x;
	int64_t dy = int64_t(target_body->location.location.y) - body->location.location.y;
	// Just under 20 cells along either axis; farther off the prediction is not attempted.
	if (dx > 10239 || dx < -10239 || dy > 10239 || dy < -10239) return false;
	int64_t vx = target_body->location.velocity.x, vy = target_body->location.velocity.y;
	// The velocity counts only when the target is not hemmed in by terrain it
	// cannot walk (it would turn soon). Offsets compare signed, as they always
	// have. A target standing still is not looked around.
	if ((vx != 0 || vy != 0) && !(dx <= 7680 && dy <= 7680 && target_can_keep_moving(target, target_body))) vx = vy = 0;
	// The meeting time t satisfies |offset + velocity * t| = s * t; a, b and g are the terms of
	// that quadratic. The offsets are divided by 8, so t comes out in units of 8 ticks.
	int64_t s = monster->speed;
	int64_t a = vx * vx + vy * vy - s * s;
	int64_t ex = dx >> 3, ey = dy >> 3;
	int64_t b = 2 * (vx * ex + vy * ey);
	int64_t g = ex * ex + ey * ey;
	int64_t discriminant = b * b - 4 * a * g;
	// A negative discriminant means that the target outruns the unit. With equal speeds a is zero
	// and there would be nothing to divide by.
	if (discriminant < 0 || a == 0) return false;
	int64_t r = integer_square_root64(uint64_t(discriminant));
	// For a target standing 800 away and speed 10, a is -100, b is 0 and g is 10000. The roots are
	// -10 and 10, and 10 units make 80 ticks.
	int64_t t = (r - b) / (2 * a);
	int64_t other = (-b - r) / (2 * a);
	// Takes the earlier of the meetings that lie ahead; a negative root lies in the past.
	if (t < 0)
		t = other;
	else if (other >= 0 && other < t)
		t = other;
	// Less than one unit means that they meet within 8 ticks, or that both roots were negative.
	if (t < 1) return false;
	t *= 8;
	// Looks no further ahead than 300 ticks. Since t is a multiple of 8, 296 is the largest value
	// that stays as it is.
	if (t > 296) t = 300;
	// The last point on the map. The inner maximum below keeps the upper bound from dropping under
	// the lower one on an empty mesh.
	const int64_t limit_x = int64_t(get_mesh_width()) * CELL_SIZE - 1,
				  limit_y = int64_t(get_mesh_height()) * CELL_SIZE - 1;
	point->x =
		int32_t(std::clamp<int64_t>(target_body->location.location.x + t * vx, 0, std::max<int64_t>(0, limit_x)));
	point->y =
		int32_t(std::clamp<int64_t>(target_body->location.location.y + t * vy, 0, std::max<int64_t>(0, limit_y)));
	return true;
}
