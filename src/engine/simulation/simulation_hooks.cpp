/*
 * Connects the simulation's modules by filling their hook records with the procedures of
 * neighbouring modules. For most records install_simulation_hooks reads the record in force,
 * overwrites selected entries and installs the result, which keeps whatever the other entries
 * held. Where it starts from a fresh record instead, entries it doesn't name are empty. A
 * procedure whose signature already matches goes in directly. The adapters above it cover the rest
 * by reordering arguments, looking up a definition, narrowing a number or dropping a result.
 */
#include "engine/simulation/simulation_hooks.h"

#include "engine/data/data.h"
#include "engine/map/markers.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/projectiles/damage.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/world_effects/fire.h"
#include "engine/simulation/players/game_flags.h"
#include "engine/simulation/world_effects/lightning.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/projectiles/mirror_groups.h"
#include "engine/simulation/units/monster_attacks.h"
#include "engine/simulation/units/monster_damage.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/units/monster_state_effects.h"
#include "engine/simulation/units/monster_targets.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/simulation_interface.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/unit_definitions.h"

// The simulation's modules call each other through small hook records, so
// that each can be tested with a recorder in place of its neighbours. Here
// the real neighbours are put in those places; the adapters translate where
// a caller's view of a call differs from the procedure that answers it.
namespace
{
// Damage --------------------------------------------------------------------------

void interrupt_attack(int16_t monster_index, int16_t mode, int16_t attack_index)
{
	// The hook passes the mode before the attack index and the procedure takes them the other way
	// round. Both are int16_t, so the compiler would accept a mix-up silently.
	execute_monster_attack(monster_index, attack_index, mode);
}

bool offer_target(int16_t monster_index, int16_t target_index, uint16_t options)
{
	// The hook carries the options as a plain 16-bit number; the cast turns it into the option
	// type the procedure expects, with the bits unchanged.
	return set_monster_target(monster_index, target_index, monster_target_options(options));
}

int32_t engagement_distance(int16_t monster_index)
{
	// The hook knows only the unit, while the distance belongs to its definition, so the unit's
	// record is read first to find the definition index. The index must therefore name a unit in
	// use.
	return get_monster_definition_engagement_distance(get_monster_data(monster_index)->monster_definition_index);
}

int32_t search_radius(int16_t monster_index)
{
	return get_monster_definition_search_radius(get_monster_data(monster_index)->monster_definition_index);
}

void activate_marker(marker_data *marker, int16_t arrival_effect)
{
	// The caller already holds the marker record, but activation goes by identifier, so only that
	// field is handed on.
	activate_monster_marker(marker->identifier, arrival_effect);
}

// The damage a unit took, booked for its owner and the aggressor's type.
void record_monster_damage(int16_t monster_index, int16_t aggressor_type, int32_t amount, bool killed)
{
	const monster_data *monster = get_monster_data(monster_index);
	// The statistics take 16 bits. A blow of 40000 is booked as 32767; a bare cast would wrap it
	// to a negative number.
	int16_t damage = int16_t(amount > INT16_MAX ? INT16_MAX : amount);
	// The aggressor's type comes before the victim's. The kill fills two arguments, and the sixth
	// is true just when the blow neither hurt nor killed: amount 0 with killed false gives true,
	// amount 0 with killed true gives false.
	record_damage_statistics(
		aggressor_type, monster->unit_definition_index, damage, killed, killed, amount <= 0 && !killed, int8_t(NONE));
}

void damage_flag(const damage_definition_data *definition, damage_data *damage, int16_t flag_index)
{
	// Starts zeroed, so a field not set below reaches the flag as 0.
	object_damage_record record = {};
	record.damage = definition;
	record.amount = damage->amount;
	record.location = damage->location;
	// The impulse is the damage amount itself, so a blow of 30 also pushes with 30.
	record.impulse = damage->amount;
	record.aggressor_type = damage->aggressor_type;
	// Set explicitly because the zeroed record would otherwise name group 0.
	record.group_index = int16_t(NONE);
	damage_flag_object(definition, &record, flag_index);
}

// Attacks -------------------------------------------------------------------------

void say_monster_sound(int16_t monster_index, int16_t sound)
{
	play_monster_sound(monster_index, sound);
}

bool retreat_point(int16_t monster_index, const world_point2d *from, world_point2d *point)
{
	// The procedure also writes a facing, which the hook has no use for; the local gives it
	// somewhere to go. The result and the point pass through untouched.
	uint16_t facing = 0;
	return compute_monster_retreat_point(monster_index, from, point, &facing);
}

void unhide_monster(int16_t monster_index)
{
	// The hook can only reveal a unit. The damage record below gets set_monster_hidden itself,
	// since its hook has the same parameters.
	set_monster_hidden(monster_index, false);
}

// Game flags: an objective unit that reached its flag leaves the map.
void take_unit_off_the_map(int16_t monster_index, int16_t departure_effect)
{
	marker_iterator iterator;
	// Searches the unit markers for this monster index. Just the first match is taken off, and a
	// unit without a marker is left as it is.
	marker_iterator_new(&iterator, _marker_unit, int16_t(NONE), monster_index);
	if (marker_data *marker = marker_iterator_next(&iterator))
		deactivate_monster_marker(marker->identifier, departure_effect);
}

// Fire ---------------------------------------------------------------------------

int16_t new_flame_mirror(int16_t local_group_index, const world_point3d *point, int32_t lifetime,
	int32_t startup_transition_time, int32_t ending_transition_time)
{
	new_mirror_group_data data = {};
	data.group = local_group_index;
	data.location = *point;
	data.lifetime = lifetime;
	// Both transition times are narrowed to 16 bits, so a caller must keep them at 32767 or less;
	// the lifetime is passed without a cast.
	data.startup_transition_time = int16_t(startup_transition_time);
	data.ending_transition_time = int16_t(ending_transition_time);
	return new_mirror_group(&data);
}

bool flame_mirror_state(int16_t mirror_index, fire_mirror_state *state)
{
	// The index may outlive its mirror group, hence the lookup that yields null for an unused
	// slot. In that case the answer is false and the caller's state is not written.
	const mirror_group_data *mirror =
		static_cast<const mirror_group_data *>(get_datum_if_used(get_mirror_group_data_array(), mirror_index));
	if (!mirror) return false;
	state->state = mirror->state;
	state->ticks_in_state = mirror->ticks_in_state;
	state->ending_transition_time = mirror->ending_transition_time;
	return true;
}

void record_unit_type(int16_t unit_type, int32_t unit_delta, int32_t value_delta)
{
	// The change in units is narrowed to 16 bits while the change in value keeps its 32.
	record_unit_type_statistics(unit_type, int16_t(unit_delta), value_delta);
}

} // namespace

// Each block depends on its own record only. A new entry needs a procedure of exactly the hook's
// type, or an adapter above when the argument order or types differ.
void install_simulation_hooks(void)
{
	monster_damage_hooks damage = *get_monster_damage_hooks();
	damage.execute_monster_attack = interrupt_attack;
	damage.set_monster_target = offer_target;
	damage.search_monster_targets = search_monster_targets;
	damage.get_monster_engagement_distance = engagement_distance;
	damage.get_monster_search_radius = search_radius;
	damage.change_monster_owner = change_monster_owner;
	damage.set_monster_hidden = set_monster_hidden;
	damage.activate_monster_marker = activate_marker;
	damage.record_monster_damage = record_monster_damage;
	damage.get_state_effect_group = get_monster_state_effect;
	damage.delete_state_overlay = remove_monster_state_overlay;
	install_monster_damage_hooks(&damage);

	// Filled by position: damage_flag lands in the first member, so the order of members in the
	// record matters here and in the other brace-filled records below.
	damage_hooks flags = {damage_flag};
	install_damage_hooks(&flags);

	monster_attack_hooks attacks = *get_monster_attack_hooks();
	attacks.say_monster_sound = say_monster_sound;
	attacks.unhide_monster = unhide_monster;
	attacks.set_alliance = set_alliance;
	attacks.compute_retreat_point = retreat_point;
	attacks.get_artifact_attack = get_carried_artifact_attack;
	attacks.spend_artifact_use = spend_carried_artifact_use;
	install_monster_attack_hooks(&attacks);

	game_flag_hooks game_flags = *get_game_flag_hooks();
	game_flags.deactivate_monster_marker = take_unit_off_the_map;
	install_game_flag_hooks(&game_flags);

	player_statistics_hooks statistics = *get_player_statistics_hooks();
	statistics.kill_monsters_of_team = kill_monsters_of_team;
	statistics.break_all_alliances = break_all_alliances;
	install_player_statistics_hooks(&statistics);

	monster_ownership_hooks ownership = *get_monster_ownership_hooks();
	// The same procedure also goes into the movement record below under another name, so a death
	// reported by either module runs the same steps.
	ownership.monster_died = call_monster_died_procedures;
	install_monster_ownership_hooks(&ownership);

	monster_movement_hooks movement = *get_monster_movement_state_hooks();
	movement.run_monster_died_procedures = call_monster_died_procedures;
	install_monster_movement_state_hooks(&movement);

	// Built empty rather than copied, so installing it drops whatever the placement record held
	// before.
	monster_placement_hooks placement = {};
	placement.record_unit_type_statistics = record_unit_type;
	install_monster_placement_hooks(&placement);

	attack_ai_hooks attack_ai = {teams_are_allied};
	install_attack_ai_hooks(&attack_ai);

	// Area damage is the damage module's, whoever deals it: named here, not
	// copied from the projectiles' table, so no start-up row has to come first.
	projectile_hooks projectiles = *get_projectile_hooks();
	projectiles.cause_area_damage = cause_projectile_damage;
	install_projectile_hooks(&projectiles);
	lightning_hooks lightning = {cause_projectile_damage};
	install_lightning_hooks(&lightning);
	fire_hooks fire = *get_fire_hooks();
	// Projectiles, lightning and fire all get the same area damage procedure, so a change to it
	// affects all three.
	fire.cause_area_damage = cause_projectile_damage;
	fire.new_mirror_group = new_flame_mirror;
	fire.get_mirror_group_state = flame_mirror_state;
	install_fire_hooks(&fire);
	// Closes the circle between two modules: fire creates and queries mirror groups through its
	// record, and mirror groups put out fire cells through this one.
	mirror_group_hooks mirrors = {extinguish_fire_cell};
	install_mirror_group_hooks(&mirrors);
}
