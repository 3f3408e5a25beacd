/*
 * Answers questions about units from their index: who may command them, whether a special ability
 * can be used, their names, a group's centre and a marker's look. Most answers go from the monster
 * record to its type definition or its body object, so the index has to name a unit in use. Sight
 * is the part that writes: build_initial_monster_visibility runs stamp_monster_sight over the used
 * units once for each visibility buffer, and it needs a loaded mesh and the visibility maps ready
 * first.
 */
#include "engine/simulation/units/monster_queries.h"

#include <algorithm>

#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/units/monster_attacks.h"
#include "engine/simulation/units/monster_damage.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_visibility.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/unit_definitions.h"

namespace
{
enum : int16_t
{
	SPECIAL_ABILITY_USABLE_ON_ALLIES = 0x1
};

monster_definition *definition_of(const monster_data *monster)
{
	return get_monster_definition(monster->monster_definition_index);
}

// The local team's own units and those of the teams allied with it.
bool team_is_local_or_allied(int16_t team_index)
{
	// Without a local team nobody counts as allied, and the range test keeps an invalid team index
	// away from the alliance lookup.
	int16_t local = get_local_team_index();
	if (local == NONE || team_index < 0 || team_index >= MAXIMUM_TEAMS_PER_MAP) return false;
	return teams_are_allied(team_index, local);
}
}

// Returns 0 for a unit of any other side, so the team bit is set in every non-zero answer. For
// example, the local player's own unit first gets 0x1 and 0x4; during playback 0x1 is taken away
// again, and with the team bit the answer is 0x6.
uint16_t get_monster_control_flags(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	if (!team_is_local_or_allied(monster->team_index)) return 0;
	uint16_t flags = 0;
	if (monster->owner_player_index != NONE && monster->owner_player_index == get_local_player_index())
		flags |= _monster_commandable_by_local_player | _monster_owned_by_local_player;
	// A captain may command units without owning them, so this sets the commandable bit alone and
	// leaves the owned bit as it was.
	if (local_player_is_captain()) flags |= _monster_commandable_by_local_player;
	const game_data *game = get_game_data();
	// Has to follow both places that grant command, because it takes the bit back whoever granted
	// it. The owned bit stays.
	if ((monster->flags & _monster_is_uncontrollable_flag) || (game && game->type == _game_type_playback))
		flags &= uint16_t(~_monster_commandable_by_local_player);
	return uint16_t(flags | _monster_on_local_or_allied_team);
}

namespace
{
// The unit's first special ability, whether or not it can pay for it now:
// the carried artifact's attack first, then the type's in order.
int16_t first_special_ability_attack(int16_t monster_index)
{
	const monster_definition *definition =
		get_monster_definition(get_monster_data(monster_index)->monster_definition_index);
	// Index -1 stands for the artifact's attack, which puts it ahead of the type's own. That
	// lookup can give null when there is no such attack, hence the test before the flags are read.
	for (int16_t index = -1; index < definition->attack_count; ++index)
	{
		int16_t attack_index = index < 0 ? int16_t(MONSTER_ARTIFACT_ATTACK_INDEX) : index;
		const monster_attack_definition *attack =
			index < 0 ? get_monster_attack_definition(monster_index, attack_index) : &definition->attacks[index];
		if (attack && (uint16_t(attack->flags) & _attack_special_ability_flag)) return attack_index;
	}
	return int16_t(NONE);
}
} // namespace

int16_t get_monster_special_ability_state(int16_t monster_index, int16_t *icon)
{
	const monster_data *monster = get_monster_data(monster_index);
	int16_t attack_index = choose_monster_attack(monster_index, _attack_choice_special_ability_query);
	// The choice passes over an ability the unit cannot pay for; such an
	// ability is still there, only not usable now.
	if (attack_index == NONE) attack_index = first_special_ability_attack(monster_index);
	const monster_attack_definition *attack =
		attack_index == NONE ? nullptr : get_monster_attack_definition(monster_index, attack_index);
	if (!attack) return int16_t(NONE);
	const uint16_t flags = uint16_t(attack->flags);
	// This slot of the attack's values holds the mana the ability costs.
	const int16_t mana_cost = attack->values_44[7];
	int16_t state =
		(flags & _attack_needs_no_target_flag) ? _special_ability_needs_no_target : _special_ability_needs_target;
	// One unmet need is enough to make the ability unusable: nothing carried to throw, no
	// ammunition, or too little mana. Mana equal to the cost suffices, so a cost of 20 passes with
	// 20 mana and fails with 19.
	if (((flags & _attack_throws_carried_object_flag) && monster->carried_object_index == NONE) ||
		((flags & _attack_uses_ammunition_flag) && monster->ammunition_count < 1) || mana_cost > monster->mana)
		state = _special_ability_unusable_now;
	// The caller may pass null when it wants only the state. When the unit has no special ability
	// the function has already returned, and the caller's icon is left unwritten.
	if (icon)
	{
		const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
		*icon = get_monster_definition_special_ability_icon(definition);
		if (attack_index == MONSTER_ARTIFACT_ATTACK_INDEX && monster->artifact_index != NONE)
			*icon = get_artifact_definition(monster->artifact_index)->icon;
	}
	return state;
}

bool monster_has_flagged_attack(int16_t monster_index)
{
	const monster_definition *definition = definition_of(get_monster_data(monster_index));
	for (int16_t i = 0; i < definition->attack_count; ++i)
	{
		const monster_attack_definition &attack = definition->attacks[i];
		// Both bits must be on the same attack; a special ability and a separate attack with the
		// other bit do not add up to a match.
		if ((attack.flags & _monster_attack_is_special_ability_flag) &&
			(attack.value_2 & SPECIAL_ABILITY_USABLE_ON_ALLIES))
			return true;
	}
	return false;
}

const char *get_monster_type_name(int16_t monster_definition_index, int16_t count)
{
	int16_t list = get_monster_definition(monster_definition_index)->string_list_indices[_monster_type_name_list];
	if (list == NONE) return "";
	int16_t strings = get_string_list_count(list);
	if (strings <= 0) return "";
	// A count of 0 takes entry 1, as any number other than one does. The test for a single string
	// keeps entry 1 from being read past the end of the list.
	return get_string_from_list(list, (count == 1 || strings == 1) ? 0 : 1);
}

const char *get_monster_name(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	// A name stored on the unit itself wins over the one its name index picks from the type's
	// personal names.
	if (monster->name[0]) return monster->name;
	int16_t list = definition_of(monster)->string_list_indices[_monster_personal_name_list];
	if (list != NONE && monster->name_index >= 0 && monster->name_index < get_string_list_count(list))
		return get_string_from_list(list, monster->name_index);
	// The stored name is empty here, so a unit without a usable name yields an empty string rather
	// than null.
	return monster->name;
}

int32_t compute_monster_group_center(int16_t count, const int16_t *monster_indices, world_point2d *centre)
{
	if (count <= 0)
	{
		*centre = {NONE, NONE};
		return 0;
	}
	// The sums are 64 bits wide so that adding many 32-bit coordinates cannot overflow.
	int64_t sum_x = 0, sum_y = 0;
	int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
	for (int16_t i = 0; i < count; ++i)
	{
		const world_point3d &p = get_object(get_monster_data(monster_indices[i])->object_index)->location.location;
		sum_x += p.x;
		sum_y += p.y;
		min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
		min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
	}
	*centre = {int32_t(sum_x / count), int32_t(sum_y / count)};
	// The centre is the mean and not the middle of the bounds, so both sides of each axis are
	// measured. Units at x 0, 0 and 300 have their centre at 100, and the extent along x is 200,
	// not 150.
	return std::max({max_x - centre->x, centre->x - min_x, centre->y - min_y, max_y - centre->y});
}

int16_t get_monster_editor_sequence(int16_t monster_definition_index)
{
	const monster_definition *definition = get_monster_definition(monster_definition_index);
	int16_t sequence = definition->sequences[_monster_sequence_editor];
	return sequence != NONE ? sequence : definition->sequences[_monster_sequence_stand];
}

bool get_unit_marker_appearance(
	const marker_palette_entry *entry, int16_t *collection, int16_t *sequence, int16_t *color_table)
{
	int32_t unit_index = entry->definition_index;
	// The entry is const, so an index loaded here is not stored in it. On failure none of the
	// three outputs is written.
	if (unit_index == NONE) unit_index = load_unit_definition(entry->definition_tag);
	if (unit_index == NONE) return false;
	const unit_definition *unit = get_unit_definition(unit_index);
	const collection_reference_definition *colors =
		get_collection_reference_definition(unit->collection_reference_index);
	*collection = colors->collection_index;
	*sequence = get_monster_editor_sequence(unit->monster_definition_index);
	*color_table = colors->shading_table_indexes[0];
	return true;
}

void stamp_monster_sight(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	const monster_definition *definition = definition_of(monster);
	if ((monster->extra_flags & _monster_has_no_sight_flag) || definition->sight == NONE) return;
	const marker_data *marker = find_marker(_marker_unit, monster->identifier);
	// A unit whose marker is flagged off the map is stamped permanently, whatever its team and
	// even when it is inactive.
	bool permanent = marker && (marker->flags & _unit_marker_off_map_flag);
	// Other units are stamped only when active and on the local team itself; being allied is not
	// enough. The test against NONE stops a unit without a team from matching a missing local
	// team.
	bool active_local = !(monster->flags & _monster_is_inactive_flag) && monster->team_index != NONE &&
		monster->team_index == get_local_team_index();
	if (!permanent && !active_local) return;
	const object_data *body = get_object(monster->object_index);
	// A submerged body sees with stamp 2 in place of its type's own sight.
	int16_t stamp = (body->flags & _object_submerged_flag) ? int16_t(2) : definition->sight;
	if (stamp < 0 || stamp >= NUMBER_OF_VISIBILITY_STAMPS) return;
	stamp_visibility(stamp, body->location.location.x / WORLD_UNITS_PER_MESH_CELL,
		body->location.location.y / WORLD_UNITS_PER_MESH_CELL, permanent);
}

void build_initial_monster_visibility(void)
{
	// A new map whose mesh did not load has nothing to see.
	if (get_mesh_width() <= 0 || get_mesh_height() <= 0) return;
	// The maps are set up only when there is no front bitmap yet; if that fails, nothing is
	// stamped.
	if (!get_front_visibility_bitmap() && !initialize_monster_visibility_for_new_map()) return;
	data_array *monsters = get_monster_data_array();
	for (int32_t pass = 0; pass < 2; ++pass)
	{
		// Swapping before each of the two passes brings each buffer in turn under the stamps, so
		// both start with the same sight.
		swap_visibility_buffers();
		for (int16_t i = 0; i < monsters->count; ++i)
			if (get_monster_data_if_used(i)) stamp_monster_sight(i);
	}
}
