/*
 * Keeps the units of the open map: makes them from map markers, deletes them, filters lists of
 * them and runs their turns. A marker's palette entry is tied to a unit definition; the marker
 * then yields a slot in monster_array, a body object that names that slot as its owner, and the
 * unit's starting values, flags, action and first target. Deletions reach other modules through a
 * table of registered procedures. On each tick a share of the slots stamps sight and thinks, and
 * then the units in play carry on their actions.
 */
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/player_statistics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/markers.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/ambient_life.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_damage.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_targets.h"
#include "engine/simulation/routes/path.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monster_state_effects.h"
#include "engine/simulation/routes/monster_terrain.h"
#include "engine/simulation/units/monster_visibility.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/unit_definitions.h"

static_assert(sizeof(monster_data) == SIZEOF_STRUCT_MONSTER_DATA);

data_array monster_array = {"monster", 0, MAXIMUM_MONSTERS_PER_MAP, int16_t(sizeof(monster_data)), 2};

namespace
{
enum
{
	MAXIMUM_MONSTER_DIED_PROCEDURES = 8,
	NETGAME_TYPE_CUSTOM = 13,
	PLAYER_HAS_COLORS_FLAG = 0x1
};

struct monsters_globals
{
	monster_died_procedure died_procedures[MAXIMUM_MONSTER_DIED_PROCEDURES];
	int16_t died_procedure_count;
	// The next group number handed to units moved together.
	int16_t next_formation_group;
};
monsters_globals monsters_module;

// Numbers run from 0 to 32767 and wrap to 0, as 32768 & 0x7FFF is 0, so a group is never negative.
// After a wrap, old numbers come round again.
int16_t next_formation_group(void)
{
	int16_t group = monsters_module.next_formation_group;
	monsters_module.next_formation_group = int16_t((group + 1) & 0x7FFF);
	return group;
}

// A unit definition of the tag owned by the player: found among the loaded
// ones, or a new coloured copy.
int32_t unit_definition_for_player(tag unit_tag, int16_t player_index)
{
	definition_group *group = get_unit_definition_group();
	for (int32_t i = 0; i < get_unit_definition_count(); ++i)
	{
		auto *definition = static_cast<unit_definition *>(get_definition_if_loaded(group, i));
		if (definition && definition->unit_tag == int32_t(unit_tag) && definition->owner_player_index == player_index)
			return i;
	}
	const player_data *player = get_player_data(player_index);
	bool colored = (player->flags & PLAYER_HAS_COLORS_FLAG) != 0;
	int32_t copy = new_unit_definition_with_colors(unit_tag, colored ? &player->appearance.primary_color : nullptr,
		colored ? &player->appearance.secondary_color : nullptr);
	if (copy != NONE) get_unit_definition(copy)->owner_player_index = player_index;
	return copy;
}

// Whether the marker's unit is to be made, and with which definition and
// veteran (steps 2 to 4 of a unit's creation).
bool choose_unit(
	const marker_data *marker, marker_palette_entry *entry, int32_t *unit_index, monster_initializer **initializer)
{
	*unit_index = entry->definition_index;
	*initializer = nullptr;
	// A hidden marker makes no unit unless its entry needs a veteran; it is then filled by a
	// veteran or not at all.
	bool go = !((marker->flags & _unit_marker_hidden_flag) && !(entry->flags & _unit_palette_needs_initializer_flag));
	if (go)
	{
		bool wants_veteran = (entry->flags & _unit_palette_takes_initializer_flag) ||
			((entry->flags & _unit_palette_needs_initializer_flag) && (marker->flags & _unit_marker_hidden_flag));
		if (wants_veteran) *initializer = find_monster_initializer(int16_t(*unit_index));
		if (*initializer && *unit_index != NONE &&
			(*initializer)->unit_tag != get_unit_definition(*unit_index)->unit_tag)
		{
			// The veteran may be of another unit type than the palette names. That type is looked
			// up through a copy of the entry, so the same team and flags apply, and the entry
			// itself still gives its own type to other markers.
			marker_palette_entry copy = *entry;
			copy.definition_tag = tag((*initializer)->unit_tag);
			add_unit_palette_entry(&copy);
			*unit_index = copy.definition_index;
		}
		if (!*initializer && (entry->flags & _unit_palette_needs_initializer_flag)) go = false;
		// The map loader refuses difficulty levels outside 0..4.
		vassert(marker->minimum_difficulty_level >= 0 && marker->minimum_difficulty_level < NUMBER_OF_DIFFICULTY_LEVELS,
			"marker->minimum_difficulty_level>=0 && marker->minimum_difficulty_level<NUMBER_OF_DIFFICULTY_LEVELS");
		const game_data *game = get_game_data();
		if (game && game->difficulty_level < marker->minimum_difficulty_level) go = false;
	}
	if (*unit_index == NONE || entry->team_index == NONE) go = false;
	return go;
}

// Scale and look come partly from random draws. The unit's slot must exist first, since the body
// stores monster_index as its owner; the caller tests the result for NONE.
int16_t new_monster_body(int16_t monster_index, const marker_data *marker, const unit_definition *unit,
	const monster_definition *definition, const monster_initializer *initializer)
{
	const object_definition *physics = get_object_definition(definition->object_definition_index);
	const collection_reference_definition *colors =
		get_collection_reference_definition(unit->collection_reference_index);
	new_object_data request = {};
	request.flags = _new_object_on_ground_flag;
	request.definition = definition->object_definition_index;
	request.owner = _object_is_unit;
	request.owner_index = monster_index;
	request.importance = MONSTER_OBJECT_IMPORTANCE;
	int32_t scale = physics->scale_base;
	// The product is divided by 65536: with a range of 100, a draw of 32768 adds 50.
	if (physics->scale_range > 0) scale += (int32_t(physics->scale_range) * int32_t(global_random())) >> 16;
	request.scale = int16_t(scale);
	request.location.location = marker->location;
	request.location.facing = angle(marker->placement[0]);
	request.collection = colors->collection_index;
	int16_t permutation;
	if (initializer)
		permutation = int16_t(initializer->permutation);
	else
		permutation = int16_t((int32_t(colors->permutation_count) * int32_t(global_random())) >> 16);
	// A veteran's stored permutation may not exist in this collection; values out of range fall
	// back to the first, so that the table read below stays within the permutations.
	if (permutation < 0 || permutation >= colors->permutation_count) permutation = 0;
	request.permutation = colors->shading_table_indexes[permutation];
	return new_object(&request);
}

// Deals out the type's personal names in turn from a random start. A negative counter means not
// yet started; with 10 names a counter of 37 gives name 7, and the next unit gets name 8. Without
// a list, or with an empty one, the low 7 bits of the counter serve as the index.
int8_t next_name_index(monster_definition *definition)
{
	if (definition->name_counter < 0) definition->name_counter = int16_t(global_random() & 0x7FFF);
	int32_t counter = definition->name_counter;
	int32_t name_index = counter & 0x7F;
	int16_t list = definition->string_list_indices[_monster_personal_name_list];
	if (list != NONE)
	{
		int16_t count = get_string_list_count(list);
		if (count > 0) name_index = counter % count;
	}
	definition->name_counter = int16_t((counter + 1) & 0x7FFF);
	return int8_t(name_index);
}

void fill_new_monster(int16_t monster_index, const marker_data *marker, const marker_palette_entry *entry,
	int32_t unit_index, int16_t object_index, monster_definition *definition)
{
	const unit_definition *unit = get_unit_definition(unit_index);
	monster_data *monster = get_monster_data(monster_index);
	// The identifier was given to the slot before this call and has to survive the clearing.
	int16_t identifier = monster->identifier;
	std::memset(monster, 0, sizeof(*monster));
	monster->identifier = identifier;
	monster->monster_definition_index = int8_t(unit->monster_definition_index);
	monster->unit_definition_index = int16_t(unit_index);
	monster->object_index = object_index;
	// Zero is a real index, so references that start out empty must be set to NONE after the
	// clearing.
	monster->path_index = int16_t(NONE);
	monster->carried_object_index = int16_t(NONE);
	monster->target_monster_index = int16_t(NONE);
	monster->avoided_obstacle_index = int16_t(NONE);
	monster->pick_up_object_index = monster->pick_up_object_identifier = int16_t(NONE);
	monster->last_aggressor_index = int16_t(NONE);
	monster->map_action_identifier = int16_t(NONE);
	monster->display_dirty_flags = _monster_display_all_dirty;
	// A base of 5 and a range of 3 give 5, 6 or 7; a range of 0 gives the base and avoids a
	// division by zero.
	int32_t ammunition = definition->ammunition_base;
	if (definition->ammunition_range > 0)
		ammunition += int32_t(global_random() % uint32_t(definition->ammunition_range));
	monster->ammunition_count = int8_t(ammunition);
	monster->artifact_index = int16_t(NONE);
	monster->impassable_terrain_mask = definition->impassable_terrain_mask;
	// The mask is worked out from the body's place and the terrain mask set just above, so it must
	// come after both.
	if (const object_data *body = get_object_if_used(object_index))
	{
		world_point2d point = {body->location.location.x, body->location.location.y};
		monster->blocked_neighbour_mask = compute_blocked_neighbour_mask(monster->impassable_terrain_mask, &point);
	}
	monster->mana = definition->maximum_mana;
	// Speeds vary by about a thirty-second each way: a base of 320 has a spread of 10 and gives
	// 310 to 329. A base under 32 has no spread and is used as it is.
	int32_t base = definition->speed, spread = base / 32;
	int32_t speed = base - spread;
	if (spread > 0) speed += int32_t(global_random() % uint32_t(2 * spread));
	monster->speed = int16_t(speed);
	monster->team_index = int8_t(entry->team_index);
	monster->owner_player_index = int8_t(get_team_data(entry->team_index)->captain);
	monster->formation_index = 0;
	monster->formation_group = next_formation_group();
	monster->confusion_effect_index = int16_t(NONE);
	monster->facing = uint16_t(marker->placement[0]);
	monster->target_point_z = 0;
	monster->name_index = next_name_index(definition);
}

void set_creation_flags(monster_data *monster, const marker_data *marker, const marker_palette_entry *entry,
	const monster_definition *definition)
{
	if (entry->flags & _unit_palette_uncontrollable_flag)
	{
		monster->flags |= _monster_is_uncontrollable_flag;
		monster->extra_flags |= _monster_has_no_sight_flag;
	}
	if (marker->flags & _unit_marker_objective_flag) monster->extra_flags |= _monster_is_objective_flag;
	if (entry->flags & _unit_palette_flag_a) monster->extra_flags |= _monster_palette_flag_a;
	if (entry->flags & _unit_palette_flag_b) monster->extra_flags |= _monster_palette_flag_b;

	object_data *body = get_object(monster->object_index);
	body->flags |= uint32_t(_object_solid_flag) | uint32_t(_unit_object_flag_0x400000);
	if (definition->flags & _monster_definition_no_collisions_flag) body->flags |= _unit_object_flag_0x8000000;
	if (!(definition->flags & _monster_definition_undimmed_flag)) body->flags |= _unit_object_flag_0x4000000;
	if (definition->flags & _monster_definition_does_not_bounce_flag) body->flags |= _object_does_not_bounce_flag;
	if (definition->flags & _monster_definition_bobs_flag)
		body->flags |= uint32_t(_object_bobbing_flag) | uint32_t(_object_floats_flag);
	if (definition->flags & _monster_definition_is_not_targeted_flag)
		monster->extra_flags |= _monster_is_not_targeted_flag;
	// The chance is read as 16 unsigned bits, so a stored -1 counts as 65535. At 0 no body is
	// mirrored, as no unsigned draw is below 0.
	if (global_random() < uint32_t(uint16_t(definition->object_chance))) body->flags |= _object_mirrored_flag;
}

// Has to run after fill_new_monster, which clears the slot and picks an ordinary name index that
// is replaced here.
void take_veteran(monster_data *monster, const monster_initializer *initializer)
{
	monster->experience = initializer->experience;
	monster->rank = initializer->rank;
	monster->name_index = initializer->name_index;
	// The whole array is copied, so the initializer's name must be at least as large; the zero
	// written next ends the name even if the source has no end mark.
	std::memcpy(monster->name, initializer->name, sizeof(monster->name));
	monster->name[MONSTER_NAME_LENGTH] = 0;
}

// A unit whose marker starts off the map is out of play: it keeps its slot
// and body, but its body leaves the mesh.
void take_monster_off_map(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	monster->flags |= _monster_is_inactive_flag;
	remove_object_from_mesh(monster->object_index);
}

// Packs the kept indices to the front of the same array in their old order and returns how many
// there are. Entries past that count are leftovers and must not be read. The write position cannot
// pass the read position, so no unread entry is lost.
int16_t filter_list(int16_t *indices, int16_t count, bool (*keep)(const monster_data *, uint32_t), uint32_t mask)
{
	int16_t kept = 0;
	for (int16_t i = 0; i < count; ++i)
		if (keep(get_monster_data(indices[i]), mask)) indices[kept++] = indices[i];
	return kept;
}
}

void initialize_monsters(void)
{
	static_assert(sizeof(monster_definition) == SIZEOF_STRUCT_MONSTER_DEFINITION, "monster_definition #%d!=#%d");
	static_assert(sizeof(unit_definition) == SIZEOF_STRUCT_UNIT_DEFINITION, "monster_data #%d!=#%d");
	static_assert(
		sizeof(monster_attack_definition) == SIZEOF_STRUCT_MONSTER_ATTACK_DEFINITION, "monster_data #%d!=#%d");
	static_assert(NUMBER_OF_MONSTER_EXTRA_FLAGS <= 16);
	if (monster_array.count == 0 && !monster_array.data) allocate_data_array(&monster_array);
	initialize_monster_definitions();
	install_monster_movement_hooks();
	initialize_unit_definitions();
	initialize_monster_visibility();
	initialize_monster_initializers();
	// The table is filled at start-up and never emptied: other modules
	// (projectiles) register theirs before this step runs.
	register_monster_died_procedure(handle_monster_died);
}

// The visibility bitmaps are not opened here, although disposal closes them; until they are open,
// update_monsters returns at once. Group numbers start again from 0 for each map.
void initialize_monsters_for_new_map(void)
{
	initialize_data_array(&monster_array);
	initialize_monster_definitions_for_new_map();
	initialize_unit_definitions_for_new_map();
	load_monster_state_effects();
	reset_monster_initializers_used();
	monsters_module.next_formation_group = 0;
}

void dispose_monsters_for_map(void)
{
	invalidate_data_array(&monster_array);
	dispose_monster_definitions_for_map();
	dispose_unit_definitions_for_map();
	dispose_monster_visibility_for_map();
}

data_array *get_monster_data_array(void)
{
	return &monster_array;
}

void install_unit_marker_procedures(void)
{
	install_marker_type_procedures(
		_marker_unit, add_unit_palette_entry, new_monster_from_marker, delete_monster_for_marker);
}

// Ties an entry to a definition and, for flag_a entries, to a team. An entry left with NONE for
// either one makes no units, because choose_unit refuses it. Also called on a copy of an entry
// when a veteran is of another type.
void add_unit_palette_entry(marker_palette_entry *entry)
{
	if (entry->flags & _unit_palette_flag_a)
	{
		// These entries go to player 0 and its team, whatever team the entry named. With no
		// players yet, the definition is kept but owner and team stay as they were.
		int32_t index = load_unit_definition(entry->definition_tag);
		entry->definition_index = int16_t(index);
		if (index == NONE || get_player_count() == 0) return;
		get_unit_definition(index)->owner_player_index = 0;
		entry->team_index = get_player_data(0)->team_index;
		return;
	}
	if (entry->team_index == NONE) return;
	// Cleared first, so a team number out of range, or a captain not found among the team's
	// players, leaves the entry without a definition.
	entry->definition_index = int16_t(NONE);
	if (entry->team_index < 0 || entry->team_index >= get_team_count()) return;
	int16_t captain = get_team_data(entry->team_index)->captain;
	const game_data *game = get_game_data();
	for (int16_t i = 0; i < get_player_count(); ++i)
	{
		if (get_player_data(i)->team_index != entry->team_index) continue;
		// Done for each player of the team, so that all have a definition of their own, though the
		// entry keeps just the one for the captain.
		int32_t index = unit_definition_for_player(entry->definition_tag, i);
		if (i != captain) continue;
		if ((entry->flags & _unit_palette_uncontrollable_flag) && game && game->net_game_type == NETGAME_TYPE_CUSTOM)
			index = load_unit_definition(entry->definition_tag);
		entry->definition_index = int16_t(index);
	}
}

namespace
{
// A unit type may bring a local projectile group that goes everywhere with
// each of its units (a glow, a swarm of flies).
void start_companion_effect(int16_t monster_index, const monster_definition *definition)
{
	if (definition->local_projectile_group_index == NONE || get_local_projectile_group_data_array()->count == NONE)
		return;
	const object_data *body = get_object(get_monster_data(monster_index)->object_index);
	new_local_projectile_group_data request;
	initialize_new_local_projectile_group_data(
		&request, definition->local_projectile_group_index, body->location.location);
	request.central_object_index = get_monster_data(monster_index)->object_index;
	request.central_object_identifier = body->identifier;
	request.facing = body->location.facing;
	new_local_projectile_group(&request);
}
} // namespace

// Makes a marker's unit in a fixed order: slot, identifier, body, values, flags, idle action,
// veteran, target. The body needs the slot's index, and the later steps need the body. When the
// marker is refused, or no slot or body can be had, the marker ends with NONE as index and
// identifier.
int16_t new_monster_from_marker(marker_data *marker)
{
	marker_palette_entry *entry = get_marker_palette_entry(_marker_unit, marker->palette_index);
	int32_t unit_index = NONE;
	monster_initializer *initializer = nullptr;
	int16_t monster_index = int16_t(NONE);
	if (entry && choose_unit(marker, entry, &unit_index, &initializer))
	{
		int32_t slot = new_datum(&monster_array);
		if (slot != NONE)
		{
			monster_index = int16_t(slot);
			set_datum_identifier(&monster_array, monster_index, marker->identifier);
			const unit_definition *unit = get_unit_definition(unit_index);
			monster_definition *definition = get_monster_definition(unit->monster_definition_index);
			int16_t object_index = new_monster_body(monster_index, marker, unit, definition, initializer);
			if (object_index == NONE)
			{
				// Without a body the slot is given back directly; delete_monster would call the
				// died procedures for a unit that never came to be.
				delete_datum(&monster_array, monster_index);
				monster_index = int16_t(NONE);
			}
			else
			{
				fill_new_monster(monster_index, marker, entry, unit_index, object_index, definition);
				monster_data *monster = get_monster_data(monster_index);
				set_creation_flags(monster, marker, entry, definition);
				set_monster_action(monster_index, _monster_action_idle, 0);
				if (initializer) take_veteran(monster, initializer);
				marker->object_identifier = monster->identifier;
				// A unit placed within sight of an enemy goes for it at once.
				int16_t target = search_monster_targets(monster_index, _target_search_ahead);
				// The search can find only enemies already placed; one placed later from a marker
				// makes its own search when it is created.
				if (target != NONE)
					set_monster_target(monster_index, target, _target_option_alerts_friends | _target_option_by_search);
				start_companion_effect(monster_index, definition);
				entry->instance_count = int16_t(entry->instance_count + 1);
				// The score counts every unit made, but not the dead a map lays out.
				if (!(marker->flags & _unit_marker_placed_dead_flag))
					record_unit_type_statistics(int16_t(unit_index), 1, 0);
				if (marker->flags & _unit_marker_placed_dead_flag)
				{
					// Killed where it stands: its death group leaves its remains.
					damage_data damage;
					initialize_damage_data(&damage, &get_object(object_index)->location.location);
					kill_monster(monster_index, nullptr, &damage, _monster_death_violent);
					// The marker must not keep the slot of a killed unit; NONE here also clears
					// the marker's identifier below and skips the ambient life step.
					monster_index = int16_t(NONE);
				}
				else if (marker->flags & _unit_marker_off_map_flag)
					take_monster_off_map(monster_index);
				if (monster_index != NONE && definition->ambient_life_kind != tag(NONE) &&
					definition->ambient_life_kind != 0)
					create_ambient_life_map_action(monster_index, definition->ambient_life_kind);
			}
		}
	}
	marker->object_index = monster_index;
	if (monster_index == NONE) marker->object_identifier = int16_t(NONE);
	return monster_index;
}

// The procedures run first, while the slot and the body can still be read. The second value tells
// them whether the unit died or was just taken away.
void delete_monster(int16_t monster_index, bool died)
{
	call_monster_died_procedures(monster_index, died);
	monster_data *monster = get_monster_data(monster_index);
	if (monster->object_index != NONE) delete_object(monster->object_index);
	delete_datum(&monster_array, monster_index);
}

// The unit may be gone since the marker made it, so an empty slot is passed over. Removal with a
// marker is not reported as a death.
void delete_monster_for_marker(int16_t monster_index)
{
	if (get_datum_if_used(&monster_array, monster_index)) delete_monster(monster_index, false);
}

int16_t get_monster_count(void)
{
	return monster_array.count == NONE ? 0 : monster_array.actual_count;
}

void register_monster_died_procedure(monster_died_procedure procedure)
{
	// A second start-up registers the same procedures again: once is enough.
	for (int16_t i = 0; i < monsters_module.died_procedure_count; ++i)
		if (monsters_module.died_procedures[i] == procedure) return;
	// Eight different procedures fit; a ninth halts the program instead of being dropped unheard.
	if (monsters_module.died_procedure_count >= MAXIMUM_MONSTER_DIED_PROCEDURES)
	{
		static char reason[64];
		std::snprintf(reason, sizeof(reason), "tried to register more than #%d monster_died procedures.",
			int(MAXIMUM_MONSTER_DIED_PROCEDURES));
		vhalt(reason);
	}
	monsters_module.died_procedures[monsters_module.died_procedure_count++] = procedure;
}

void call_monster_died_procedures(int16_t monster_index, bool died)
{
	for (int16_t i = 0; i < monsters_module.died_procedure_count; ++i)
		monsters_module.died_procedures[i](monster_index, died);
}

// Finds the lowest identifier from FIRST_DATUM_IDENTIFIER up that no unit holds: each clash adds 1
// and starts the scan again at slot 0. With the first two taken, the third is given. The unit's
// own old identifier counts as taken, so the new one differs from it. Identifiers are compared
// unsigned, as those past 32767 are negative in the 16-bit field.
void assign_fresh_monster_identifier(int16_t monster_index)
{
	int32_t candidate = FIRST_DATUM_IDENTIFIER;
	for (int16_t i = 0; i < monster_array.count; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(i);
		if (monster && uint16_t(monster->identifier) == uint32_t(candidate))
		{
			candidate += 1;
			i = -1;
		}
	}
	get_monster_data(monster_index)->identifier = int16_t(uint16_t(candidate));
}

void translate_monster_indices_to_identifiers(const int16_t *indices, int16_t *identifiers, int16_t count)
{
	for (int16_t i = 0; i < count; ++i) identifiers[i] = get_monster_data(indices[i])->identifier;
}

// Identifiers with no unit are dropped, so three identifiers of which the second is gone give two
// indices, and places in the two lists no longer match. Order is kept, and the caller must go by
// the returned count.
int16_t translate_monster_identifiers_to_indices(const int16_t *identifiers, int16_t *indices, int16_t count)
{
	int16_t kept = 0;
	for (int16_t i = 0; i < count; ++i)
		for (int16_t slot = 0; slot < monster_array.count; ++slot)
		{
			const monster_data *monster = get_monster_data_if_used(slot);
			if (monster && monster->identifier == identifiers[i])
			{
				indices[kept++] = slot;
				break;
			}
		}
	return kept;
}

int16_t remove_dying_monsters_from_list(int16_t *indices, int16_t count)
{
	return filter_list(
		indices, count, [](const monster_data *monster, uint32_t) { return monster->action != _monster_action_dying; },
		0);
}

// One bit in common with the mask is enough for a unit to be dropped.
int16_t remove_flagged_monsters_from_list(int16_t *indices, int16_t count, uint32_t mask)
{
	return filter_list(
		indices, count, [](const monster_data *monster, uint32_t flags) { return (monster->flags & flags) == 0; },
		mask);
}

int16_t remove_player_commanded_monsters_from_list(int16_t *indices, int16_t count)
{
	return remove_flagged_monsters_from_list(indices, count, _monster_is_player_commanded_flag);
}

int16_t remove_inactive_monsters_from_list(int16_t *indices, int16_t count)
{
	return remove_flagged_monsters_from_list(indices, count, _monster_is_inactive_flag);
}

// Forgets the target together with the waypoint and order flags. The path, the action and the
// destination stay as they are, so a caller that wants the unit to stop must change those too.
void clear_monster_target(monster_data *monster)
{
	monster->flags &= ~uint32_t(_monster_has_target_flag | _monster_has_waypoints_flag |
		_monster_has_ordered_target_flag | _monster_has_valid_target_index_flag | _monster_targets_location_flag |
		_monster_attack_blocked_flag | _monster_flag_0x800000 | _monster_flag_0x1000000 | _monster_is_retaliating_flag);
	monster->extra_flags &=
		uint16_t(~(_monster_target_unreachable_flag | _monster_ignores_models_flag | _monster_attack_committed_flag));
	monster->flags |= _monster_target_unaimed_flag;
	monster->target_monster_index = int16_t(NONE);
}

namespace
{
// The thinking turn's share of movement: a winner celebrates once, and a
// walking unit without a target refreshes its steering point.
void think_about_movement(int16_t monster_index, monster_data *monster, const game_data *game)
{
	object_data *object = get_object_if_used(monster->object_index);
	if (object) object->flags &= ~uint32_t(_unit_object_flag_0x2000000);
	const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
	bool may_celebrate = monster->action == _monster_action_idle || monster->action == _monster_action_moving ||
		monster->action == _monster_action_turn || monster->action == _monster_action_pursue;
	// Units of class 5, the ambient ones, do not celebrate. The return skips the steering below
	// for this turn, but update_monsters still goes on to the target work if the unit is there.
	if (game->winning_team_index != NONE && monster->team_index == game->winning_team_index &&
		definition->monster_class != 5 && !(monster->flags & _monster_has_celebrated_flag) && may_celebrate)
	{
		start_monster_celebration(monster_index);
		return;
	}
	if ((monster->action == _monster_action_moving || monster->action == _monster_action_pursue) && object)
	{
		if (monster->flags & _monster_has_target_flag)
			; // The target code re-plans a leg that is out of range.
		else if (monster->flags & _monster_is_picking_up_flag)
			monster->flags |= _monster_needs_movement_update_flag;
		else
		{
			if (monster->path_index != NONE) update_monster_path_target(monster_index);
			int64_t dx = int64_t(monster->destination.x) - object->location.location.x;
			int64_t dy = int64_t(monster->destination.y) - object->location.location.y;
			// Summed in 64 bits, since squares outgrow a signed 32-bit value: 30000 across and
			// 40000 down give 2,500,000,000 and a distance of 50000, which is stored as 32767.
			// Larger sums are cut to the unsigned 32-bit maximum before the root.
			int64_t squared = std::min<int64_t>(dx * dx + dy * dy, UINT32_MAX);
			monster->distance_to_destination =
				int16_t(std::min<int64_t>(INT16_MAX, integer_square_root(uint32_t(squared))));
			// At the destination itself there is no direction, so the old facing stays.
			if (dx || dy) monster->facing = arctangent(int32_t(dx), int32_t(dy));
		}
	}
}
} // namespace

// Thinking is spread over the period, while actions run on every tick for each unit in play. The
// action loop comes second, so what a unit decides in the first loop can take effect in the same
// tick.
void update_monsters(void)
{
	const game_data *game = get_game_data();
	if (!game || monster_array.count == NONE || !get_front_visibility_bitmap()) return;
	int32_t phase = game->game_time % MONSTER_THINKING_PERIOD;
	// Swapped before slot 0 stamps, so the published bitmap holds one stamping turn of each slot
	// and not a mix of two cycles.
	if (phase == 0) swap_visibility_buffers();
	// With the 64-tick period, phase 3 serves slots 3, 67, 131 and so on, so a slot's turn comes
	// once a period.
	for (int16_t i = int16_t(phase); i < monster_array.count; i = int16_t(i + MONSTER_THINKING_PERIOD))
	{
		monster_data *monster = get_monster_data_if_used(i);
		if (!monster) continue;
		// Comes before the inactive test, so a unit off the map is passed on for stamping too.
		stamp_monster_sight(i);
		if (monster->flags & _monster_is_inactive_flag) continue;
		think_about_movement(i, monster, game);
		// The slot is looked up again in case the movement turn ended with the unit gone.
		if (get_monster_data_if_used(i)) think_about_monster_targets(i);
	}
	for (int16_t i = 0; i < monster_array.count; ++i)
	{
		monster_data *monster = get_monster_data_if_used(i);
		if (monster && !(monster->flags & _monster_is_inactive_flag)) update_present_monster_actions(i, monster);
	}
}
