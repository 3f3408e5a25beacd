/*
 * Chooses a selection colour and a mark for a monster, starting from the enemy colour and letting
 * the first matching test replace it.
 */
#include "world_drawing/unit_selection_styles.h"

#include "engine/data/game_data.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monsters.h"

unit_selection_style get_monster_selection_style(int16_t monster_index)
{
	const monster_data *monster = get_monster_data_if_used(monster_index);
	if (!monster) return {_object_selection_color, false};
	const game_data *game = get_game_data();
	int16_t net_game_type = game ? game->net_game_type : int16_t(NONE);
	uint16_t control = get_monster_control_flags(monster_index);
	unit_selection_style style = {_enemy_selection_color, false};
	bool out_of_hand = (monster->flags & _monster_is_uncontrollable_flag) ||
		(monster->extra_flags & (_monster_is_routed_flag | _monster_is_confused_flag));
	// The order matters: an owned unit that is routed, confused or uncontrollable fails the first
	// test and falls through to the later ones, and in a hunting game palette flag b gives the
	// enemy colour even to a unit on an allied team.
	if ((control & _monster_owned_by_local_player) && !out_of_hand)
		style.color_index = _unit_selection_color;
	else if ((monster->extra_flags & _monster_palette_flag_b) && net_game_type == _net_game_hunting)
		style.color_index = _enemy_selection_color;
	else if ((control & _monster_on_local_or_allied_team) || (monster->extra_flags & _monster_palette_flag_a))
		style.color_index = _ally_selection_color;
	// Without the NONE test, an unowned monster would count as the local player's whenever the
	// local player index was NONE too.
	style.marked = (monster->extra_flags & _monster_is_objective_flag) &&
		(net_game_type == _net_game_stampede || net_game_type == _net_game_assassination) &&
		monster->owner_player_index != NONE && monster->owner_player_index == get_local_player_index();
	return style;
}
