/*
 * Ties each four-character action type to the function that carries it out, and hands the pairs to
 * the map action engine. The table is constant data, and the one function at the end walks it from
 * top to bottom, passing each row to one of two registration calls. The procedures share one
 * signature, taking an action index and returning result flags, so the engine can call any of them
 * through the same kind of pointer. Adding a procedure takes its header among the includes and a
 * row in the table; the loop itself needs no change.
 */
#include "map_actions/procedures/game_action_procedures.h"

#include "engine/simulation/units/ambient_life.h"
#include "map_actions/engine/map_action_procedures.h"
#include "map_actions/procedures/activate_others_action_proc.h"
#include "map_actions/procedures/cd_music_action_proc.h"
#include "map_actions/procedures/sound_action_proc.h"
#include "map_actions/procedures/sound_source_action_proc.h"
#include "map_actions/procedures/dormant_projectile_action_proc.h"
#include "map_actions/procedures/lightning_action_proc.h"
#include "map_actions/procedures/local_projectile_group_action_proc.h"
#include "map_actions/procedures/mesh_cell_action_proc.h"
#include "map_actions/procedures/model_animation_action_proc.h"
#include "map_actions/procedures/model_effect_action_proc.h"
#include "map_actions/procedures/particle_system_action_proc.h"
#include "map_actions/procedures/succeed_action_proc.h"
#include "map_actions/procedures/team_flag_area_action_proc.h"
#include "map_actions/procedures/find_projectiles_action_proc.h"
#include "map_actions/procedures/game_state_test_action_proc.h"
#include "map_actions/procedures/general_command_action_proc.h"
#include "map_actions/procedures/geometry_filter_action_proc.h"
#include "map_actions/procedures/invisible_action_proc.h"
#include "map_actions/procedures/lock_action_proc.h"
#include "map_actions/procedures/monster_modification_action_proc.h"
#include "map_actions/procedures/munger_action_proc.h"
#include "map_actions/procedures/null_action_proc.h"
#include "map_actions/procedures/observer_movement_action_proc.h"
#include "map_actions/procedures/player_count_test_action_proc.h"
#include "map_actions/procedures/random_movement_action_proc.h"
#include "map_actions/procedures/score_test_action_proc.h"
#include "map_actions/procedures/staggered_release_action_proc.h"
#include "map_actions/procedures/suicide_action_proc.h"
#include "map_actions/procedures/surround_action_proc.h"
#include "map_actions/procedures/test_action_proc.h"
#include "map_actions/procedures/tutorial_test_action_proc.h"
#include "map_actions/procedures/victory_action_proc.h"
#include "map_actions/procedures/world_knot_action_proc.h"
#include "map_actions/procedures/group_action_proc.h"
#include "map_actions/procedures/guard_action_proc.h"
#include "map_actions/procedures/legion_action_proc.h"
#include "map_actions/procedures/melee_action_proc.h"
#include "map_actions/procedures/move_action_proc.h"
#include "map_actions/procedures/pick_up_action_proc.h"
#include "map_actions/procedures/relocate_action_proc.h"
#include "map_actions/procedures/heal_action_proc.h"
#include "map_actions/procedures/platoon_action_proc.h"
#include "map_actions/procedures/platoon_movement_action_proc.h"
#include "map_actions/procedures/split_group_action_proc.h"
#include "map_actions/procedures/squad_action_proc.h"
#include "map_actions/procedures/assassin_action_proc.h"
#include "map_actions/procedures/attack_action_proc.h"
#include "map_actions/procedures/follow_action_proc.h"
#include "map_actions/procedures/harass_action_proc.h"
#include "map_actions/procedures/lead_action_proc.h"
#include "map_actions/procedures/meander_action_proc.h"
#include "map_actions/procedures/rout_action_proc.h"

namespace
{

// One entry of the table. The type tells rows apart, not the name or the function: the platoon
// move and platoon scout types both lead to platoon_movement_action_proc under the same name.
// Names are string literals, which live as long as the program, so a pointer to one stays valid
// after registration. The last two fields are alternatives. Every row now has a procedure and a
// null `waiting_for`; a row without a procedure would need that text, as it is passed on in the
// function's place.
struct game_procedure_row
{
	// The tag under which the row is registered. Some rows take it from a constant in the
	// procedure's header, as 'cdmu' and 'foll' do, and others spell it out in the table, as 'acto'
	// and 'lock' do. For the second kind, a change of tag has to be made in the row itself.
	tag type;
	const char *name;
	map_action_procedure procedure; // NULL: waits for `waiting_for`
	const char *waiting_for;
};

// The four ambient-life tags exist under two sets of names, and the rows below use the second. If
// one of a pair were changed alone, the procedure would be registered under a different tag from
// the one the other name stands for. The comparison is made while compiling, so such a mismatch
// stops the build and costs nothing at run time.
static_assert(AMBIENT_LIFE_CHICKEN == CHICKEN_ACTION_TYPE && AMBIENT_LIFE_DEER == DEER_ACTION_TYPE &&
	AMBIENT_LIFE_PEASANT == PEASANT_ACTION_TYPE && AMBIENT_LIFE_SOARING == SOARING_ACTION_TYPE);

// One row per procedure. The ambient-life tags are the unit code's; the
// others are the tags our maps and templates use.
const game_procedure_row game_procedure_rows[] = {
	{CHICKEN_ACTION_TYPE, "chicken_action_proc", chicken_action_proc, nullptr},
	{DEER_ACTION_TYPE, "deer_action_proc", deer_action_proc, nullptr},
	{PEASANT_ACTION_TYPE, "peasant_action_proc", peasant_action_proc, nullptr},
	{SOARING_ACTION_TYPE, "soaring_action_proc", soaring_action_proc, nullptr},
	{GROUP_ACTION_TYPE, "group_action_proc", group_action_proc, nullptr},
	{PLATOON_ACTION_TYPE, "platoon_action_proc", platoon_action_proc, nullptr},
	{SQUAD_ACTION_TYPE, "squad_action_proc", squad_action_proc, nullptr},
	{PLATOON_MOVE_ACTION_TYPE, "platoon_movement_action_proc", platoon_movement_action_proc, nullptr},
	{PLATOON_SCOUT_ACTION_TYPE, "platoon_movement_action_proc", platoon_movement_action_proc, nullptr},
	{LEGION_ACTION_TYPE, "legion_action_proc", legion_action_proc, nullptr},
	{OBSERVER_MOVEMENT_ACTION_TYPE, "observer_movement_action_proc", observer_movement_action_proc, nullptr},
	{four_cc("acto"), "activate_others_action_proc", activate_others_action_proc, nullptr},
	{four_cc("tute"), "tutorial_test_action_proc", tutorial_test_action_proc, nullptr},
	{ASSASSIN_ACTION_TYPE, "assassin_action_proc", assassin_action_proc, nullptr},
	{ATTACK_ACTION_TYPE, "attack_action_proc", attack_action_proc, nullptr},
	{CD_MUSIC_ACTION_TYPE, "cd_music_action_proc", cd_music_action_proc, nullptr},
	{four_cc("stag"), "staggered_release_action_proc", staggered_release_action_proc, nullptr},
	{four_cc("vict"), "victory_action_proc", victory_action_proc, nullptr},
	{FIND_PROJECTILES_ACTION_TYPE, "find_projectiles_action_proc", find_projectiles_action_proc, nullptr},
	{FOLLOW_ACTION_TYPE, "follow_action_proc", follow_action_proc, nullptr},
	{GENERAL_COMMAND_ACTION_TYPE, "general_command_action_proc", general_command_action_proc, nullptr},
	{GEOMETRY_FILTER_ACTION_TYPE, "geometry_filter_action_proc", geometry_filter_action_proc, nullptr},
	{GUARD_ACTION_TYPE, "guard_action_proc", guard_action_proc, nullptr},
	{HARASS_ACTION_TYPE, "harass_action_proc", harass_action_proc, nullptr},
	{NULL_PLATOON_ACTION_TYPE, "null_platoon_action_proc", null_platoon_action_proc, nullptr},
	{SPLIT_GROUP_ACTION_TYPE, "split_group_action_proc", split_group_action_proc, nullptr},
	{MELEE_ACTION_TYPE, "melee_action_proc", melee_action_proc, nullptr},
	{MEANDER_ACTION_TYPE, "meander_action_proc", meander_action_proc, nullptr},
	{ROUT_ACTION_TYPE, "rout_action_proc", rout_action_proc, nullptr},
	{LEAD_ACTION_TYPE, "lead_action_proc", lead_action_proc, nullptr},
	{INVISIBLE_ACTION_TYPE, "invisible_action_proc", invisible_action_proc, nullptr},
	{MOVE_ACTION_TYPE, "move_action_proc", move_action_proc, nullptr},
	{PICK_UP_ACTION_TYPE, "pick_up_action_proc", pick_up_action_proc, nullptr},
	{RELOCATE_ACTION_TYPE, "relocate_action_proc", relocate_action_proc, nullptr},
	{HEAL_ACTION_TYPE, "heal_action_proc", heal_action_proc, nullptr},
	{MUNGER_ACTION_TYPE, "munger_action_proc", munger_action_proc, nullptr},
	{SUICIDE_ACTION_TYPE, "suicide_action_proc", suicide_action_proc, nullptr},
	{SURROUND_ACTION_TYPE, "surround_action_proc", surround_action_proc, nullptr},
	{ENEMY_PROXIMITY_ACTION_TYPE, "enemy_proximity_action_proc", enemy_proximity_action_proc, nullptr},
	{TEST_ACTION_TYPE, "test_action_proc", test_action_proc, nullptr},
	{MONSTER_MODIFICATION_ACTION_TYPE, "monster_modification_action_proc", monster_modification_action_proc, nullptr},
	{RANDOM_MOVEMENT_ACTION_TYPE, "random_movement_action_proc", random_movement_action_proc, nullptr},
	{WORLD_KNOT_ACTION_TYPE, "world_knot_action_proc", world_knot_action_proc, nullptr},
	{four_cc("scte"), "score_test_action_proc", score_test_action_proc, nullptr},
	{four_cc("gste"), "game_state_test_action_proc", game_state_test_action_proc, nullptr},
	{four_cc("pcte"), "player_count_test_action_proc", player_count_test_action_proc, nullptr},
	{four_cc("null"), "null_action_proc", null_action_proc, nullptr},
	{MESH_CELL_ACTION_TYPE, "mesh_cell_action_proc", mesh_cell_action_proc, nullptr},
	{MODEL_ANIMATION_ACTION_TYPE, "model_animation_action_proc", model_animation_action_proc, nullptr},
	{SUCCEED_ACTION_TYPE, "succeed_action_proc", succeed_action_proc, nullptr},
	{MODEL_EFFECT_ACTION_TYPE, "model_effect_action_proc", model_effect_action_proc, nullptr},
	{TEAM_FLAG_AREA_ACTION_TYPE, "team_flag_area_action_proc", team_flag_area_action_proc, nullptr},
	{DORMANT_PROJECTILE_ACTION_TYPE, "dormant_projectile_action_proc", dormant_projectile_action_proc, nullptr},
	{PARTICLE_SYSTEM_ACTION_TYPE, "particle_system_action_proc", particle_system_action_proc, nullptr},
	{LIGHTNING_ACTION_TYPE, "lightning_action_proc", lightning_action_proc, nullptr},
	{LOCAL_PROJECTILE_GROUP_ACTION_TYPE, "local_projectile_group_action_proc", local_projectile_group_action_proc,
		nullptr},
	{SOUND_SOURCE_ACTION_TYPE, "sound_source_action_proc", sound_source_action_proc, nullptr},
	{SOUND_ACTION_TYPE, "sound_action_proc", sound_action_proc, nullptr},
	{four_cc("lock"), "lock_action_proc", lock_action_proc, nullptr},
};
} // namespace

// Registers the whole table in one call. It takes nothing, returns nothing and keeps no state of
// its own, so a second call simply offers the same rows again.
void register_game_map_action_procedures(void)
{
	// Rows are offered in table order, and the loop goes on whatever a call returns, so one row
	// that isn't added doesn't hold back those after it.
	for (const game_procedure_row &row : game_procedure_rows)
	{
		// The procedure pointer alone decides the call. The 'foll' row has follow_action_proc and
		// goes to the first; a row with a null procedure would go to the second, which receives
		// the `waiting_for` text and no function. A null pointer therefore never reaches the
		// ordinary registration. Both calls return a bool, so the choice fits in one expression.
		bool added = row.procedure ? register_map_action_procedure(row.type, row.name, row.procedure)
								   : register_waiting_map_action_procedure(row.type, row.name, row.waiting_for);
		// Registering again finds the rows there already.
		(void)added;
	}
}
