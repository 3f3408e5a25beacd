// Small questions about units that the interface, the selection, commands,
// map actions and the editor ask: who may command a unit, what it is called,
// where the middle of a group is, which sequence shows a unit marker; and
// each unit's sight, stamped into the visibility maps.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

struct marker_palette_entry;

// Control bits.
enum : uint16_t
{
	_monster_commandable_by_local_player = 0x1,
	_monster_on_local_or_allied_team = 0x2,
	_monster_owned_by_local_player = 0x4
};

uint16_t get_monster_control_flags(int16_t monster_index);
bool monster_has_flagged_attack(int16_t monster_index);

// Whether the unit's special ability can be used now, and its icon.
enum : int16_t
{
	_special_ability_needs_no_target = 0,
	_special_ability_needs_target = 1,
	_special_ability_unusable_now = 255
};
// NONE when the unit has no special ability; otherwise one of the states
// above, with the icon the interface shows for it: the carried artifact's
// for the artifact's attack, else the unit type's.
int16_t get_monster_special_ability_state(int16_t monster_index, int16_t *icon);
// The type's name: entry 0 of its type-name list for one unit (or a list of
// one string), else entry 1; "" without a list.
const char *get_monster_type_name(int16_t monster_definition_index, int16_t count);
const char *get_monster_name(int16_t monster_index);
// The largest distance of a unit from the centre along either axis; with no
// units the centre is (NONE, NONE) and the extent 0.
int32_t compute_monster_group_center(int16_t count, const int16_t *monster_indices, world_point2d *centre);
// Sequence slot 2 when it is set, else slot 0.
int16_t get_monster_editor_sequence(int16_t monster_definition_index);

// What draws a unit marker: the collection, sequence and colour table (the
// object permutation byte / 8) of the entry's unit type; false when the
// entry's 'unit' tag does not load. Loads the definition when needed (the
// editor's unit placeholders call this for each unit palette entry).
bool get_unit_marker_appearance(
	const marker_palette_entry *entry, int16_t *collection, int16_t *sequence, int16_t *color_table);

void stamp_monster_sight(int16_t monster_index);
// At a new map, once the markers are placed: readies the visibility maps and
// stamps every unit's sight into both buffers.
void build_initial_monster_visibility(void);
