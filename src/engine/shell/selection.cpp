/*
 * Turns action queue entries into changes of the unit selection and into commands for the selected
 * units. update_selection drives a gesture state: a press picks what lies under the mouse, holding
 * may grow into a band or a facing drag, and the release issues a movement or settles the
 * selection. Beside it a command mode decides what clicks and number keys mean. Both live in one
 * globals block, allocated by initialize_selection and usable once
 * initialize_selection_for_new_map has run. Membership changes normally pass through
 * modify_monster_list, which keeps the objects' selected flags in step.
 */
#include "engine/shell/selection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/system_utilities.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/camera/observer.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/screen.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/console.h"
#include "engine/interface/console_menu.h"
#include "engine/interface/console_popup.h"
#include "engine/interface/interface.h"
#include "engine/interface/keyboard.h"
#include "engine/interface/keyboard_configurations.h"
#include "engine/lifecycle/new_game.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/services/simulation_services.h"
#include "engine/shell/overhead_map.h"
#include "engine/simulation/groups/formations.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_damage.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/units/unit_definitions.h"
#include "render/render.h"
#include "render/render_objects.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	// A unit type that never enters a list.
	WORLD_UNITS_PER_CELL = 512,
	// modify_monster_list refuses units of this class, and press_on_unit does not count them as
	// friendly even on the local team.
	NEVER_SELECTED_CLASS = 5,
	CHAINED_TARGET_CLASS = 1,
	_monster_definition_never_selected_flag = 0x80000,
	_monster_extra_routed_flag = 0x4000,
	DOUBLE_CLICK_PIXELS = 8,
	DOUBLE_CLICK_TICKS = 10,
	FACING_DRAG_TICKS = 15,
	BAND_DISTANCE = 250,
	WAYPOINT_RADIUS = 512,
	GROUPED_DISTANCE = 5120,
	FACING_ARROW_DISTANCE = 30720,
	HOVER_MILLISECONDS = 250,
	TARGET_TICKS = 7,
	FLASH_TICKS = 7,
	MODE_HOLD_TICKS = 7,
	PRESET_STORE_TICKS = 15,
	RENAME_LENGTH = 17,
	CHAT_LENGTH = 49,
	OBJECT_PASS_FLAGS = 0x1AC,
	GROUND_PASS_FLAGS = 0xA0,
	NO_FORMATION_COUNT = 10,
	SHIFT_KEY_CODE = 57,
	// The sounds a selection plays.
	_selection_sound_attack = 0,
	_selection_sound_move = 3,
	_selection_sound_selected = 5,
	// Console entry states.
	_console_entry_accepted = 2,
	_console_entry_cancelled = 3,
	// Game options.
	_option_no_alliance_changes = 0x80,
	_option_alliances_allowed = 0x2000
};

// Allocated once and reused from map to map. dispose_selection_for_map only resets the state, so a
// non-null pointer does not mean that the contents are in use.
selection_globals_data *selection_globals = nullptr;

// The common way into the shared state. Code that can run while no map is loaded must test
// selection_is_initialized first, as selection_monster_died does, or this assertion trips.
selection_globals_data &globals(void)
{
	vassert(selection_globals && selection_globals->state != _selection_uninitialized,
		"selection_globals && selection_globals->state!=_selection_uninitialized");
	return *selection_globals;
}

game_data *game(void)
{
	return get_game_data();
}

bool is_replay(void)
{
	const game_data *data = game();
	return data && data->type == _game_type_playback;
}

bool is_network_game(void)
{
	const game_data *data = game();
	return data && data->type == _game_type_network;
}

uint32_t game_options(void)
{
	const game_data *data = game();
	return data ? data->option_flags : 0;
}

const monster_definition *definition_of(int16_t monster_index)
{
	const monster_data *monster = get_monster_data_if_used(monster_index);
	return monster ? get_monster_definition(monster->monster_definition_index) : nullptr;
}

int16_t class_of(int16_t monster_index)
{
	const monster_definition *definition = definition_of(monster_index);
	return definition ? definition->monster_class : int16_t(NONE);
}

// An unused unit slot has no definition and counts as never selected, so a stale index cannot
// enter a list. The same answer also blocks removal through modify_monster_list, which is why
// remove_monster_from_selection has a second way out.
bool never_selected(int16_t monster_index)
{
	const monster_definition *definition = definition_of(monster_index);
	return !definition || definition->monster_class == NEVER_SELECTED_CLASS ||
		(definition->flags & _monster_definition_never_selected_flag);
}

object_data *object_of(int16_t monster_index)
{
	const monster_data *monster = get_monster_data_if_used(monster_index);
	return monster ? get_object_if_used(monster->object_index) : nullptr;
}

void set_unit_object_flags(int16_t monster_index, uint32_t flags, bool on)
{
	if (object_data *object = object_of(monster_index))
	{
		if (on)
			object->flags |= flags;
		else
			object->flags &= ~flags;
	}
}

// The unit an object belongs to, or NONE.
int16_t unit_of_object(int16_t object_index)
{
	const object_data *object = object_index == NONE ? nullptr : get_object_if_used(object_index);
	// owner_index is a unit index only when the owner kind says so; for other kinds the number
	// must not be looked up among the units.
	if (!object || object->owner != _object_is_unit) return int16_t(NONE);
	return get_monster_data_if_used(object->owner_index) ? object->owner_index : int16_t(NONE);
}

// A foreign selection holds a unit that the local player may look at but not command.
// press_on_unit sets the flag, and the command paths test it here before they send anything.
bool selection_is_commandable(void)
{
	const monster_list &selection = globals().current_selection;
	return selection.count > 0 && !(selection.flags & _monster_list_foreign_flag);
}

// The current input set's flags say a right-button press clears the selection.
bool right_press_clears_selection(void)
{
	const input_definition *set = get_current_input_definition();
	// This is a test for equality, not for a bit, so a set that carries a further flag besides 4
	// does not clear the selection.
	return set && set->flags == 4;
}

bool held(const action_queue_entry *entry, int16_t flag)
{
	return test_action_flag(entry, flag);
}

// The larger of the two axis offsets, not the straight-line distance: offsets of 3 and -8 pixels
// give 8.
int16_t largest_axis_distance(const action_queue_entry *a, const action_queue_entry *b)
{
	return int16_t(std::max(std::abs(a->mouse_x - b->mouse_x), std::abs(a->mouse_y - b->mouse_y)));
}

// Clearing first leaves an empty list, so the toggle can only add. Clearing also ends the current
// command mode and drops the waypoints placed so far.
void select_single_monster(int16_t monster_index)
{
	deselect_all_monsters();
	modify_monster_list(&globals().current_selection, monster_index, _monster_list_toggle);
	play_monsters_sound(&monster_index, 1, _selection_sound_selected);
}

// Filters of gather_monsters_near: 0 equal, 1 different, 2 not allied, 3 any.
enum
{
	_filter_equal,
	_filter_different,
	_filter_not_allied,
	_filter_any
};

// The reference is the wanted value and value is the candidate's. The not-allied mode makes sense
// for team numbers alone, so with teams false it rejects everything.
bool filter_passes(int16_t mode, int32_t value, int32_t reference, bool teams)
{
	switch (mode)
	{
	case _filter_equal: return value == reference;
	case _filter_different: return value != reference;
	case _filter_not_allied:
		return teams && value != reference && !teams_are_allied(int16_t(reference), int16_t(value));
	default: return true;
	}
}

// Each mode is paired with the value it compares against. Under _filter_any the paired value is
// ignored, so callers pass 0 or false there.
struct gather_filters
{
	int16_t owner_mode;
	int16_t owner;
	int16_t team_mode;
	int16_t team;
	int16_t group_mode;
	int16_t group;
	int16_t bit_mode;
	bool bit;
};

bool cell_of(int16_t monster_index, int32_t *cell_x, int32_t *cell_y)
{
	const object_data *object = object_of(monster_index);
	if (!object) return false;
	*cell_x = object->location.location.x / WORLD_UNITS_PER_CELL;
	*cell_y = object->location.location.y / WORLD_UNITS_PER_CELL;
	return true;
}

// The seed and every unit passing the filters that stands within `radius`
// cells of a unit already found, chained from unit to unit (at most 30).
void gather_monsters_near(monster_list *result, int16_t seed, int16_t radius, const gather_filters &filters)
{
	*result = {};
	// The seed goes in without being tested against the filters, so the result has at least one
	// entry.
	result->monsters[result->count++] = seed;
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	data_array *units = get_monster_data_array();
	// The result doubles as the work queue: units appended below are walked later and search
	// around their own cell. With radius 2, a seed in column 10 can find a unit in column 12,
	// which in turn reaches column 14. The walk ends when no entry is left to visit, and a full
	// list stops further additions.
	for (int16_t walked = 0; walked < result->count; ++walked)
	{
		int32_t x, y;
		if (!cell_of(result->monsters[walked], &x, &y)) continue;
		// The square is shifted to stay inside the mesh.
		int32_t side = 2 * radius + 1;
		// With radius 2 the side is 5. A unit in column 1 would give columns -1 to 3, and the
		// clamp moves that to 0 to 4, so the searched area keeps its size at the edge. On a mesh
		// narrower than the side, the inner maximum holds the start at 0.
		int32_t left = std::clamp(x - radius, int32_t(0), std::max(int32_t(0), width - side));
		int32_t top = std::clamp(y - radius, int32_t(0), std::max(int32_t(0), height - side));
		for (int16_t i = 0; i < units->count && result->count < MAXIMUM_NUMBER_OF_SELECTED_MONSTERS; ++i)
		{
			const monster_data *monster = get_monster_data_if_used(i);
			const object_data *object = monster ? get_object_if_used(monster->object_index) : nullptr;
			if (!object || (object->flags & _object_invisible_flag)) continue;
			// Keeps the list free of duplicates, which also guarantees that the walk comes to an
			// end.
			if (find_monster_in_list(result, i) != NONE) continue;
			int32_t cx = object->location.location.x / WORLD_UNITS_PER_CELL,
					cy = object->location.location.y / WORLD_UNITS_PER_CELL;
			if (cx < left || cx >= left + side || cy < top || cy >= top + side) continue;
			const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
			bool bit = definition->flags & _monster_definition_never_selected_flag;
			if (!filter_passes(filters.owner_mode, monster->owner_player_index, filters.owner, false)) continue;
			if (!filter_passes(filters.team_mode, monster->team_index, filters.team, true)) continue;
			if (!filter_passes(filters.group_mode, definition->collection_index, filters.group, false)) continue;
			if (!filter_passes(filters.bit_mode, bit, filters.bit, false)) continue;
			result->monsters[result->count++] = i;
		}
	}
}

// One or two aggressors attack just the unit that was hit, while three or more are given a cluster
// of targets around it. group_by_team picks the kind of cluster: units of teams not allied with
// the first aggressor, or units of the target's own team and collection. In the second form a
// single aggressor of CHAINED_TARGET_CLASS is enough to cancel the clustering.
void issue_selection_target_command(const monster_list *aggressors, int16_t target, int16_t flags, bool group_by_team)
{
	selection_globals_data &g = globals();
	bool grouping = aggressors->count > 2;
	if (grouping && !group_by_team)
		for (int16_t i = 0; i < aggressors->count; ++i)
			if (class_of(aggressors->monsters[i]) == CHAINED_TARGET_CLASS) grouping = false;
	monster_list targets = {};
	const monster_data *target_monster = get_monster_data(target);
	const monster_definition *target_definition = get_monster_definition(target_monster->monster_definition_index);
	bool bit = target_definition->flags & _monster_definition_never_selected_flag;
	if (grouping && group_by_team)
	{
		// The first aggressor's team stands for the whole group when deciding who is not allied.
		const monster_data *first = get_monster_data(aggressors->monsters[0]);
		gather_monsters_near(&targets, target, 2,
			{_filter_any, 0, _filter_not_allied, first->team_index, _filter_any, 0, _filter_equal, bit});
	}
	else if (grouping)
	{
		gather_monsters_near(&targets, target, 2,
			{_filter_any, 0, _filter_equal, target_monster->team_index, _filter_equal,
				target_definition->collection_index, _filter_equal, bit});
	}
	else
	{
		targets.monsters[targets.count++] = target;
	}
	vassert(aggressors->count > 0 && aggressors->count <= MAXIMUM_NUMBER_OF_SELECTED_MONSTERS,
		"aggressor_monster_count>0 && aggressor_monster_count<=MAXIMUM_NUMBER_OF_SELECTED_MONSTERS");
	vassert(targets.count > 0 && targets.count <= MAXIMUM_NUMBER_OF_SELECTED_MONSTERS,
		"target_monster_count>0 && target_monster_count<=MAXIMUM_NUMBER_OF_SELECTED_MONSTERS");
	target_command_data data = {flags};
	issue_target_command(
		PLAYER_COMMAND_ISSUER, &data, aggressors->count, aggressors->monsters, targets.count, targets.monsters);
	// update_selection counts this down at its end, beginning with the update that issued the
	// command, and removes the marks at zero. highlighted_object is reset before
	// set_target_highlight runs, because that call would otherwise mark the object of an earlier
	// pick-up as well.
	g.target_countdown = TARGET_TICKS;
	g.highlighted_object = int16_t(NONE);
	g.highlighted_targets = targets;
	set_target_highlight(true);
}

// Gathers nearby units with the same owner and collection, chained outwards within 4 cells, and
// leaves out uncontrollable ones. The clicked unit is the seed of the search.
void select_monsters_of_same_type(int16_t monster_index, bool modifier)
{
	selection_globals_data &g = globals();
	const monster_data *monster = get_monster_data_if_used(monster_index);
	if (!monster) return;
	const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
	monster_list found;
	gather_monsters_near(&found, monster_index, 4,
		{_filter_equal, monster->owner_player_index, _filter_any, 0, _filter_equal, definition->collection_index,
			_filter_any, false});
	monster_list list = {};
	for (int16_t i = 0; i < found.count; ++i)
		if (!(get_monster_data(found.monsters[i])->flags & _monster_is_uncontrollable_flag))
			list.monsters[list.count++] = found.monsters[i];
	bool all_selected = true;
	for (int16_t i = 0; i < list.count; ++i)
		if (find_monster_in_selection(list.monsters[i]) == NONE) all_selected = false;
	// When the whole group is already selected the double click narrows instead. Without the
	// modifier the list is emptied and the toggle leaves the clicked unit alone in it; with the
	// modifier the toggle takes that unit out and the rest stay.
	if (all_selected)
	{
		if (!modifier) deselect_all_monsters();
		modify_monster_list(&g.current_selection, monster_index, _monster_list_toggle);
		return;
	}
	if (!modifier) deselect_all_monsters();
	for (int16_t i = 0; i < list.count; ++i)
		modify_monster_list(&g.current_selection, list.monsters[i], _monster_list_add);
}

// Returns 1 when the point lies near the first waypoint and 2 when it lies near a later one;
// neither case stores anything. Otherwise the answer is 0 and the point is appended as long as
// there is room. end_selection_gesture turns these codes into movement flags.
int16_t add_selection_waypoint(const world_point2d *point)
{
	selection_globals_data &g = globals();
	for (int16_t i = 0; i < g.waypoint_count; ++i)
		if (distance2d(&g.waypoints[i], point) < WAYPOINT_RADIUS) return i == 0 ? 1 : 2;
	if (g.waypoint_count < MAXIMUM_SELECTION_WAYPOINTS) g.waypoints[g.waypoint_count++] = *point;
	return 0;
}

// Spreads outwards from the first unit and asks whether every unit is reached by steps shorter
// than distance. Units at 0, 4000 and 8000 on one line are grouped for 5120, although the outer
// two are 8000 apart. A later unit without an object is not reached, so the answer is then false.
// An empty list counts as grouped.
bool monsters_are_grouped(const monster_list *list, int32_t distance)
{
	if (list->count == 0) return true;
	bool reached[MAXIMUM_NUMBER_OF_SELECTED_MONSTERS] = {};
	reached[0] = true;
	// Squares are compared in 64 bits, since the square of a map distance can exceed 32.
	int64_t limit = int64_t(distance) * distance;
	bool grew = true;
	while (grew)
	{
		grew = false;
		for (int16_t i = 0; i < list->count; ++i)
		{
			if (reached[i]) continue;
			const object_data *a = object_of(list->monsters[i]);
			if (!a) continue;
			for (int16_t j = 0; j < list->count && !reached[i]; ++j)
			{
				const object_data *b = reached[j] ? object_of(list->monsters[j]) : nullptr;
				if (!b) continue;
				int64_t dx = a->location.location.x - b->location.location.x;
				int64_t dy = a->location.location.y - b->location.location.y;
				if (dx * dx + dy * dy < limit) reached[i] = grew = true;
			}
		}
	}
	for (int16_t i = 0; i < list->count; ++i)
		if (!reached[i]) return false;
	return true;
}

// Keeps just the terrain bits that are impassable for every selected unit: masks 0x6 and 0x3 give
// 0x2. Without units the starting value of all ones would mark every terrain, so 0 is returned
// instead.
uint16_t selection_terrain_mask(void)
{
	const monster_list &selection = globals().current_selection;
	uint16_t mask = 0xFFFF;
	for (int16_t i = 0; i < selection.count; ++i)
		mask &= get_monster_data(selection.monsters[i])->impassable_terrain_mask;
	return selection.count ? mask : 0;
}

void add_indicator(const world_point2d *point, int16_t kind, uint16_t mask)
{
	world_location location = {};
	location.location.x = point->x;
	location.location.y = point->y;
	location.location.z = get_mesh_point_height(point, 0);
	int16_t terrain = get_mesh_point_terrain_type(point);
	// The range test keeps the shift inside the 16 bits of the mask. Terrain 3 with mask 0x8
	// matches, and the indicator's kind is replaced by 4.
	if (terrain >= 0 && terrain < 16 && (mask & (1u << terrain))) kind = 4;
	add_destination_indicator(&location, get_interface_collection(), kind);
}

void show_movement_destinations(
	const movement_command_data *data, const world_point2d *waypoints, int16_t waypoint_count, bool final)
{
	const monster_list &selection = globals().current_selection;
	if (waypoint_count <= 0 || selection.count <= 0) return;
	// Static storage keeps this table of waypoints by units off the stack. It also means that a
	// later call reuses the same memory, so no pointer into it should be kept.
	static world_point2d destinations[MAXIMUM_WAYPOINTS_PER_MONSTER][MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	angle facings[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	compute_movement_destinations(data, get_local_player_index(), selection.monsters, selection.count, waypoints,
		waypoint_count, destinations, facings);
	uint16_t mask = selection_terrain_mask();
	// The last waypoint of a finished order gets kind 0 and the ones before it kind 1. While
	// waypoints are still being added, final is false and the last one gets kind 1 too.
	for (int16_t unit = 0; unit < selection.count; ++unit)
		for (int16_t w = 0; w < waypoint_count; ++w)
			add_indicator(&destinations[w][unit], int16_t(final && w == waypoint_count - 1 ? 0 : 1), mask);
}

void show_attack_location_destination(const world_point2d *point)
{
	add_indicator(point, 2, 0);
	set_destination_indicators_state(_destination_indicators_commit);
}

void issue_movement(movement_command_data *data)
{
	selection_globals_data &g = globals();
	issue_movement_command(PLAYER_COMMAND_ISSUER, data, g.current_selection.count, g.current_selection.monsters,
		g.waypoint_count, g.waypoints);
}

int16_t attack_location_height(const world_point2d *point)
{
	int16_t height = get_mesh_point_height(point, 0);
	// The value 0xF000, which is -4096 as a signed height, is replaced by 0;
	// get_facing_drag_points treats it the same way.
	if (height == int16_t(0xF000)) height = 0;
	int32_t x = point->x / WORLD_UNITS_PER_CELL, y = point->y / WORLD_UNITS_PER_CELL;
	const mesh_cell *cell = get_mesh_cell(x, y);
	// When either of the two cell flags is set, the media height is used if it lies above the
	// ground, so the attack point sits on the higher of the two surfaces.
	if (cell && (cell->flags & 0x1800))
	{
		int16_t media = get_mesh_point_height(point, _mesh_height_media);
		if (media > height) height = media;
	}
	return height;
}

void issue_attack_location(int16_t flags, int32_t x, int32_t y, int32_t z)
{
	// Callers pass flags 0 or 1 for a point on the ground and 2 or 3 for a point on a model; the
	// odd values are those of special ability mode.
	selection_globals_data &g = globals();
	attack_location_command_data data = {flags, 0, x, y, z};
	issue_attack_location_command(
		PLAYER_COMMAND_ISSUER, &data, g.current_selection.count, g.current_selection.monsters);
}

// The rules for a unit hit in the object pass; true when the press is
// decided, false when it goes on as a ground press.
bool press_on_unit(const action_queue_entry *entry, int16_t unit, bool near, int16_t *new_state, int16_t *click_result)
{
	selection_globals_data &g = globals();
	monster_data *monster = get_monster_data(unit);
	const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
	int16_t local_team = get_local_team_index();
	bool friendly = definition->monster_class != NEVER_SELECTED_CLASS && monster->team_index == local_team;
	bool allied = local_team != NONE && teams_are_allied(local_team, monster->team_index);
	bool shift = held(entry, _shift_modifier_action_flag);
	// force lets the target command go out even when the unit is on the local or an allied team.
	// The player asks for it with option and shift together on a unit that is not friendly; the
	// two flag tests below switch it on without any key.
	bool force = held(entry, _option_modifier_action_flag) && shift && !friendly;
	if (monster->extra_flags & _monster_extra_routed_flag) force = true;
	if (definition->flags & _monster_definition_never_selected_flag) force = true;
	if (g.mode == _command_mode_special_ability && !force && (friendly || (allied && game_patch_level_at_least(3))))
	{
		// The loop works from a copy, since modify_monster_list changes current_selection as it
		// goes. Units without a flagged attack leave the selection, and one unit that has such an
		// attack is enough to force the command on a friendly target.
		monster_list keep = g.current_selection;
		for (int16_t i = keep.count - 1; i >= 0; --i)
		{
			if (monster_has_flagged_attack(keep.monsters[i]))
				force = true;
			else
				modify_monster_list(&g.current_selection, keep.monsters[i], _monster_list_remove);
		}
	}
	// Returning true with new_state still NONE swallows the press: start_new_selection then leaves
	// the gesture state as it was.
	if (definition->monster_class == NEVER_SELECTED_CLASS && !force) return true;
	uint16_t control = get_monster_control_flags(unit);
	bool foreign = g.current_selection.flags & _monster_list_foreign_flag;
	// A commandable selection attacks units outside the local and allied teams, and forced
	// targets. This test comes before the selecting branches below, so a forced press on a unit of
	// one's own side attacks it instead of selecting it.
	if (selection_is_commandable() && (!(control & _monster_on_local_or_allied_team) || force))
	{
		bool group = get_dominant_monster_class() == 0 && !shift;
		issue_selection_target_command(
			&g.current_selection, unit, int16_t(g.mode == _command_mode_special_ability ? 2 : 0), group);
		if (!(definition->flags & _monster_definition_never_selected_flag))
			play_monsters_sound(g.current_selection.monsters, g.current_selection.count, _selection_sound_attack);
		// The mode has to be tested before finish_selection_command, which resets it to none.
		// Target and attackers are kept for update_selection, where a double click sends the same
		// units again with flag 1.
		if (g.mode != _command_mode_special_ability)
		{
			g.last_target = unit;
			g.last_attackers = g.current_selection;
			*click_result = _last_click_attacked;
		}
		*new_state = _selection_done;
		finish_selection_command(false, true);
		return true;
	}
	if ((g.current_selection.count == 0 || (control & _monster_on_local_or_allied_team) || foreign) &&
		!(control & _monster_commandable_by_local_player))
	{
		// The foreign flag is set last because deselect_all_monsters overwrites the list's flags.
		// The unit is thus shown alone and selection_is_commandable turns false.
		deselect_all_monsters();
		modify_monster_list(&g.current_selection, unit, _monster_list_toggle);
		g.current_selection.flags |= _monster_list_foreign_flag;
		*new_state = _selection_done;
		return true;
	}
	if (!(control & _monster_commandable_by_local_player)) return true;
	if (shift)
	{
		modify_monster_list(&g.current_selection, unit, _monster_list_toggle);
		// The toggle may just as well have removed the unit, so the sound waits for proof that it
		// is now in the list.
		if (find_monster_in_selection(unit) != NONE) play_monsters_sound(&unit, 1, _selection_sound_selected);
		*click_result = _last_click_selected;
		g.last_clicked = unit;
		*new_state = _selection_done;
		return true;
	}
	// A near hit is only remembered. The press goes on as a ground press, and if no drag follows,
	// the release selects this unit.
	if (near)
	{
		g.pending_unit = unit;
		return false;
	}
	// An unselected unit is selected at once. One that is already selected waits for the release,
	// so that a facing drag can start on it without losing the rest of the group.
	if (find_monster_in_selection(unit) == NONE)
		select_single_monster(unit);
	else
		g.pending_unit = unit;
	g.last_clicked = unit;
	*click_result = _last_click_selected;
	// The value -1 switches the count of still ticks off until the mouse first moves 5 pixels or
	// more between two updates.
	g.still_ticks = -1;
	*new_state = _selection_pressed;
	return true;
}

void start_pass(const action_queue_entry *entry, int16_t pass)
{
	// Pass 0 and pass 1 differ in the kinds of hit they ask for. In attack ground mode pass 1
	// leaves out the objects flag. The pick is restarted from scratch and stays in the globals,
	// because the release still needs its last hit.
	selection_globals_data &g = globals();
	int32_t flags = pass == 0 ? OBJECT_PASS_FLAGS : GROUND_PASS_FLAGS;
	if (pass == 1 && g.mode != _command_mode_attack_ground) flags |= _pick_objects_flag;
	g.original_pick = {};
	start_pick_by_point(&g.original_pick, entry->mouse_x, entry->mouse_y, flags);
}

// The pick's next hit, or the overhead map's pending click as a ground hit.
int32_t next_hit(void)
{
	selection_globals_data &g = globals();
	// A click on the overhead map answers both passes with the ground, so units under the mouse
	// play no part. The flag set here later keeps get_facing_drag_points from using screen
	// positions for such a press.
	if (const world_point2d *click = get_overhead_map_click())
	{
		g.original_pick.mesh_hit_point = *click;
		g.original_pick.last_kind = _pick_mesh_triangle;
		g.pick_from_overhead_map = true;
		return _pick_mesh_triangle;
	}
	g.pick_from_overhead_map = false;
	return pick_next(&g.original_pick);
}

void start_new_selection(const action_queue_entry *entry)
{
	selection_globals_data &g = globals();
	// A foreign selection cannot take commands, so it is dropped before the press is judged.
	if (g.current_selection.flags & _monster_list_foreign_flag) deselect_all_monsters();
	g.pending_unit = int16_t(NONE);
	set_target_highlight(false);
	int16_t new_state = int16_t(NONE), click_result = int16_t(NONE);
	// Attack ground mode starts at the second pass, so a unit under the mouse does not take the
	// press.
	int16_t pass = g.mode == _command_mode_attack_ground ? 1 : 0;
	start_pass(entry, pass);
	bool shift = held(entry, _shift_modifier_action_flag);
	bool alt = held(entry, _command_modifier_action_flag);
	for (bool done = false; !done;)
	{
		int32_t kind = next_hit();
		if (pass == 0)
		{
			if (kind == _pick_object)
			{
				int16_t unit = unit_of_object(g.original_pick.object);
				// Objects that are not units are passed over here; the second pass deals with
				// them.
				if (unit == NONE) continue;
				if (press_on_unit(entry, unit, g.original_pick.object_near != 0, &new_state, &click_result))
				{
					done = true;
					continue;
				}
			}
			else if (kind != _pick_mesh_triangle && kind != _pick_model_triangle && kind != _pick_nothing)
			{
				print_debug_message(
					"start_new_selection() pick(%p) returned #%d.", static_cast<void *>(&g.original_pick), int(kind));
			}
			// Reached when pass 0 meets something other than an object, or when press_on_unit
			// declined the press. A new pick has to be started, since the second pass uses other
			// flags.
			pass = 1;
			start_pass(entry, pass);
			continue;
		}
		switch (kind)
		{
		case _pick_object:
		{
			int16_t object_index = g.original_pick.object;
			// The first pass has dealt with units already. The break leaves only the switch, so
			// the loop goes on to the next hit behind this object.
			if (unit_of_object(object_index) != NONE) break;
			const object_data *object = get_object_if_used(object_index);
			if (!object) break;
			if (g.mode == _command_mode_none && selection_is_commandable())
			{
				// One unit that cannot take the object is enough to cancel the pick-up, and the
				// press then passes through to what lies behind.
				bool all = true;
				for (int16_t i = 0; i < g.current_selection.count; ++i)
					if (!monster_can_pick_up_object(g.current_selection.monsters[i], object_index, object->identifier))
						all = false;
				if (all)
				{
					pick_up_command_data data = {0, 0, object_index, object->identifier};
					issue_pick_up_command(
						PLAYER_COMMAND_ISSUER, &data, g.current_selection.count, g.current_selection.monsters);
					g.target_countdown = TARGET_TICKS;
					g.highlighted_object = object_index;
					// The identifier is kept beside the index, so that set_target_highlight can
					// tell whether the slot still holds the same object when the mark is removed.
					g.highlighted_object_identifier = object->identifier;
					g.highlighted_targets = {};
					set_target_highlight(true);
					finish_selection_command(false, true);
					new_state = _selection_done;
					done = true;
					break;
				}
			}
			if ((g.current_selection.count == 0 || (g.current_selection.flags & _monster_list_foreign_flag)) &&
				(object->flags & _object_solid_flag))
				deselect_all_monsters();
			break;
		}
		case _pick_mesh_triangle:
		{
			done = true;
			// With shift down the press may become a band that keeps the old selection, or on
			// release add a waypoint without ending the order.
			if (shift)
			{
				new_state = _selection_pressed_on_ground;
			}
			else if (selection_is_commandable())
			{
				if (g.mode == _command_mode_attack_ground || g.mode == _command_mode_special_ability)
				{
					const world_point2d point = g.original_pick.mesh_hit_point;
					issue_attack_location(int16_t(g.mode == _command_mode_special_ability ? 1 : 0), point.x, point.y,
						attack_location_height(&point));
					// finish_selection_command resets the mode, so attack ground is entered again
					// afterwards and the next click attacks too. Since the selection was kept, the
					// mode is still available; handle_held_mode_keys lets it lapse once its key is
					// up.
					show_attack_location_destination(&point);
					finish_selection_command(false, true);
					set_command_mode(_command_mode_attack_ground);
					new_state = _selection_done;
				}
				else
				{
					g.still_ticks = -1;
					new_state = _selection_pressed;
				}
			}
			else
			{
				new_state = _selection_pressed_on_ground;
			}
			break;
		}
		case _pick_model_triangle:
			done = true;
			if (shift || alt)
			{
				new_state = _selection_pressed_on_ground;
			}
			else if (selection_is_commandable() &&
				(g.mode == _command_mode_attack_ground || g.mode == _command_mode_special_ability))
			{
				// A model hit brings its own height, so attack_location_height is not consulted as
				// it is for the ground.
				const world_point3d point = g.original_pick.model_hit_point;
				issue_attack_location(
					int16_t(g.mode == _command_mode_special_ability ? 3 : 2), point.x, point.y, point.z);
				finish_selection_command(false, true);
				new_state = _selection_done;
			}
			else
			{
				new_state = _selection_pressed_on_ground;
			}
			break;
		default:
			if (kind != _pick_nothing)
				print_debug_message(
					"start_new_selection() pick(%p) returned #%d.", static_cast<void *>(&g.original_pick), int(kind));
			new_state = _selection_done;
			// A press on nothing at all empties the selection and, through that, leaves the
			// command mode.
			deselect_all_monsters();
			done = true;
			break;
		}
	}
	// NONE means that the press was swallowed. The state stays idle, and update_selection then
	// waits for a fresh press, so holding the button does not repeat this work.
	if (new_state != NONE)
	{
		g.state = new_state;
		g.press_entry = *entry;
		g.last_click = click_result;
	}
}

void continue_selection_gesture(const action_queue_entry *entry)
{
	selection_globals_data &g = globals();
	// A modifier press or a press on an object is not measured for speed, and
	// starts dragging sooner.
	bool measured = !g.modifier_press && g.original_pick.last_kind != _pick_object;
	if ((g.state == _selection_pressed || g.state == _selection_facing_drag) && measured)
	{
		int32_t dx = entry->mouse_x - g.previous_entry.mouse_x, dy = entry->mouse_y - g.previous_entry.mouse_y;
		int32_t moved = integer_square_root(uint32_t(dx * dx + dy * dy));
		// Counting starts after the first quick move. From then on, each update with under 5
		// pixels of movement adds one, and a quicker one starts again from 0.
		if (moved < 5 && g.still_ticks != -1) g.still_ticks += 1;
		if (moved >= 5) g.still_ticks = 0;
		int32_t px = entry->mouse_x - g.press_entry.mouse_x, py = entry->mouse_y - g.press_entry.mouse_y;
		// A facing drag is meant to be short and quick. After more than 15 ticks, two slow updates
		// in a row or more than 250 pixels, the press counts as a ground press. If the mouse is
		// already past the threshold below, it becomes a band in this same call. A slow click
		// without a drag still moves the units, since the release accepts both pressed states.
		if (entry->time - g.press_entry.time > FACING_DRAG_TICKS || g.still_ticks > 1 ||
			px * px + py * py > BAND_DISTANCE * BAND_DISTANCE)
			g.state = _selection_pressed_on_ground;
	}
	if (g.state == _selection_pressed || g.state == _selection_pressed_on_ground)
	{
		int16_t threshold = measured ? 8 : 4;
		if (largest_axis_distance(entry, &g.press_entry) >= threshold)
		{
			if (g.state == _selection_pressed)
			{
				g.state = _selection_facing_drag;
			}
			else
			{
				// Without shift the old selection is emptied before it is copied, so the band
				// starts from nothing. With shift the copy holds the earlier units and the band
				// works on top of them.
				if (!held(entry, _shift_modifier_action_flag)) deselect_all_monsters();
				g.band_base = g.current_selection;
				g.state = _selection_band;
			}
		}
	}
	if (g.state == _selection_band)
	{
		// The selection is rebuilt from the base on each update, so units that the shrinking
		// rectangle no longer covers drop out again. The list is empty at that point, which makes
		// the toggle a plain add.
		monster_list base = g.band_base;
		deselect_all_monsters();
		g.band_base = base;
		modify_monster_list_with_list(&g.current_selection, &base, _monster_list_toggle);
		rectangle2d &band = g.band_rectangle;
		band.left = std::min(entry->mouse_x, g.press_entry.mouse_x);
		band.right = std::max(entry->mouse_x, g.press_entry.mouse_x);
		band.top = std::min(entry->mouse_y, g.press_entry.mouse_y);
		band.bottom = std::max(entry->mouse_y, g.press_entry.mouse_y);
		// Read from the entry that began the gesture, so pressing or releasing the key halfway
		// does not switch between adding and removing.
		bool remove = held(&g.press_entry, _command_modifier_action_flag);
		pick_data pick = {};
		start_pick_by_rectangle(&pick, &band, _pick_objects_flag);
		while (int32_t kind = pick_next(&pick))
		{
			if (kind != _pick_object) continue;
			int16_t unit = unit_of_object(pick.object);
			if (unit == NONE || !(get_monster_control_flags(unit) & _monster_commandable_by_local_player)) continue;
			modify_monster_list(&g.current_selection, unit, remove ? _monster_list_remove : _monster_list_add);
		}
	}
}

bool get_facing_drag_points(world_point3d *press, world_point3d *drop)
{
	// Works only during a facing drag that began in the main view. The drop point takes the press
	// point's height, since only the direction between the two matters to end_selection_gesture.
	selection_globals_data &g = globals();
	if (g.state != _selection_facing_drag || g.pick_from_overhead_map) return false;
	if (g.original_pick.last_kind == _pick_object)
	{
		const object_data *object = get_object_if_used(g.original_pick.object);
		if (!object) return false;
		*press = object->location.location;
	}
	else
	{
		world_point2d point = g.original_pick.mesh_hit_point;
		int16_t height = get_mesh_point_height(&point, 0);
		*press = {point.x, point.y, height == int16_t(0xF000) ? int16_t(0) : height};
	}
	pick_data pick = {};
	// previous_entry is written at the end of update_selection. At the release it therefore still
	// holds the last position at which the button was down.
	start_pick_by_point(&pick, g.previous_entry.mouse_x, g.previous_entry.mouse_y, GROUND_PASS_FLAGS);
	int32_t kind = pick_next(&pick);
	if (kind == _pick_mesh_triangle)
		*drop = {pick.mesh_hit_point.x, pick.mesh_hit_point.y, press->z};
	else if (kind == _pick_model_triangle)
		*drop = {pick.model_hit_point.x, pick.model_hit_point.y, press->z};
	else
		return false;
	return true;
}

void end_selection_gesture(void)
{
	selection_globals_data &g = globals();
	bool facing_given = false;
	angle facing = 0;
	if (g.state == _selection_facing_drag)
	{
		world_point3d press, drop;
		if (get_facing_drag_points(&press, &drop)) facing = arctangent(drop.x - press.x, drop.y - press.y);
		facing_given = true;
	}
	// A unit remembered at the press takes precedence over any movement: clicking one member of a
	// group selects that one alone. A facing drag is not among these states, so it goes on to turn
	// the group instead.
	if ((g.state == _selection_pressed || g.state == _selection_pressed_on_ground) && g.pending_unit != NONE &&
		!g.modifier_press)
	{
		select_single_monster(g.pending_unit);
		g.last_click = _last_click_selected;
		g.last_clicked = g.pending_unit;
		return;
	}
	if (g.state != _selection_pressed && g.state != _selection_facing_drag && g.state != _selection_pressed_on_ground)
		return;
	if (!selection_is_commandable()) return;
	movement_command_data data = {
		int16_t(facing_given ? _movement_has_final_facing_flag : 0), int16_t(NONE), facing, 0};
	switch (g.original_pick.last_kind)
	{
	case _pick_mesh_triangle:
	{
		world_point2d point = g.original_pick.mesh_hit_point;
		bool finish = true;
		// A new point ends the order unless shift was down at the press. A click near an existing
		// waypoint ends it even with shift, because finish stays true, and one near a later
		// waypoint also makes the units go back and forth.
		switch (add_selection_waypoint(&point))
		{
		case 0: finish = !held(&g.press_entry, _shift_modifier_action_flag); break;
		case 1: data.flags |= _movement_facings_follow_incoming_leg_flag; break;
		default: data.flags |= _movement_facings_follow_incoming_leg_flag | _movement_goes_back_and_forth_flag; break;
		}
		int16_t formation = get_common_formation();
		// A formation that all the units share is kept. If they share none, the default one is
		// used only when they stand apart; a group that is already close moves without a
		// formation.
		if (formation == NONE && !monsters_are_grouped(&g.current_selection, GROUPED_DISTANCE))
			formation = get_default_formation_index();
		if (formation != NONE) data.flags |= _movement_in_formation_flag;
		data.formation_index = formation;
		if (finish)
		{
			// The waypoints must be sent and drawn before finish_selection_command, which sets
			// their count to 0. The indicators must be committed before it too, since it drops
			// those that are not.
			issue_movement(&data);
			show_movement_destinations(&data, g.waypoints, g.waypoint_count, true);
			set_destination_indicators_state(_destination_indicators_commit);
			play_monsters_sound(g.current_selection.monsters, g.current_selection.count, _selection_sound_move);
			finish_selection_command(false, true);
		}
		else
		{
			// The preview is rebuilt from the first waypoint with each new point, so the earlier
			// indicators are dropped before the whole path is drawn again.
			set_destination_indicators_state(_destination_indicators_drop_uncommitted);
			show_movement_destinations(&data, g.waypoints, g.waypoint_count, false);
		}
		break;
	}
	case _pick_model_triangle: break;
	case _pick_object:
		// After a facing drag that began on an object, the command carries a facing and no
		// waypoints. A plain click there closes a path of waypoints placed earlier, and does
		// nothing when there are none.
		if (facing_given)
		{
			issue_movement_command(
				PLAYER_COMMAND_ISSUER, &data, g.current_selection.count, g.current_selection.monsters, 0, nullptr);
			finish_selection_command(false, true);
		}
		else if (g.waypoint_count > 0)
		{
			data.flags |= _movement_facings_follow_incoming_leg_flag | _movement_returns_to_centre_flag;
			issue_movement(&data);
			finish_selection_command(false, true);
		}
		break;
	default:
		print_debug_message(
			"original_pick(%p) returned #%d.", static_cast<void *>(&g.original_pick), int(g.original_pick.last_kind));
		break;
	}
}

// Lets the preset and attack ground modes outlive their key for a moment. While the key is down
// the countdown is set to 7. After that it falls from 7 to -1 in eight updates, and the ninth
// finds it negative and leaves the mode. It runs only while both mouse buttons are up.
void handle_held_mode_keys(const action_queue_entry *entry)
{
	selection_globals_data &g = globals();
	int16_t flag = g.mode == _command_mode_preset ? int16_t(_command_mode_0_held_action_flag)
		: g.mode == _command_mode_attack_ground   ? int16_t(_command_mode_2_held_action_flag)
												  : int16_t(NONE);
	if (flag == NONE) return;
	if (held(entry, flag))
	{
		g.mode_countdown = MODE_HOLD_TICKS;
		return;
	}
	bool ended = g.mode_countdown < 0;
	g.mode_countdown -= 1;
	if (ended) set_command_mode(_command_mode_none);
}

// True when a number key acted (the command keys then wait a tick).
bool handle_number_keys(const action_queue_entry *entry)
{
	selection_globals_data &g = globals();
	// Preset mode goes on without a key press, because letting go of the number is what recalls
	// the preset.
	if (!held(entry, _number_key_pressed_action_flag) && g.mode != _command_mode_preset) return false;
	int32_t value = get_action_flag_value(entry, _number_key_action_flag, NUMBER_KEY_VALUE_BITS);
	switch (g.mode)
	{
	case _command_mode_preset:
		// The number is noted while its key is down. With units selected, holding it counts up,
		// and the sixteenth update stores the preset. Letting go earlier reaches the recall
		// branch. With nothing selected there is nothing to store, so the recall happens at once
		// and ends the mode through deselect_all_monsters.
		if (value != NONE) g.preset_number = int16_t(value);
		if (value != NONE && g.current_selection.count > 0)
		{
			g.preset_hold_ticks += 1;
			if (g.preset_hold_ticks > PRESET_STORE_TICKS)
			{
				store_selection_preset(g.preset_number);
				set_command_mode(_command_mode_none);
			}
		}
		else if (g.preset_number != NONE)
		{
			recall_selection_preset(g.preset_number);
		}
		break;
	case _command_mode_give_units:
		if (value != NONE) give_selection_to_nth_player(int16_t(value));
		break;
	case _command_mode_alliance:
		// ally_with_nth_team counts from 1 while give_selection_to_nth_player counts from 0, hence
		// the added one here.
		if (value != NONE) ally_with_nth_team(int16_t(value + 1));
		break;
	default:
		if (value != NONE && formation_is_available(int16_t(value))) set_selection_formation(int16_t(value));
		break;
	}
	return true;
}

void handle_text_entry(void)
{
	selection_globals_data &g = globals();
	if (g.mode != _command_mode_rename && g.mode != _command_mode_chat_team && g.mode != _command_mode_chat_all) return;
	char text[100];
	int16_t state = console_get_entry(text, sizeof(text));
	if (state == _console_entry_accepted)
	{
		// An accepted but empty line sends nothing, yet the mode ends below as it does for any
		// accepted line.
		if (g.mode == _command_mode_rename && selection_is_commandable() && text[0])
			issue_rename_command(
				PLAYER_COMMAND_ISSUER, 0, g.current_selection.count, g.current_selection.monsters, text);
		if ((g.mode == _command_mode_chat_team || g.mode == _command_mode_chat_all) && text[0])
			issue_chat_command(int16_t(g.mode == _command_mode_chat_team ? _chat_to_team_only_flag : 0), text);
		set_command_mode(_command_mode_none);
	}
	else if (state == _console_entry_cancelled)
	{
		set_command_mode(_command_mode_none);
	}
}

const char *mode_prompt(int16_t mode, int16_t part)
{
	selection_globals_data &g = globals();
	if (g.mode_prompts == NONE || mode < 0) return nullptr;
	// The list holds two strings for each mode, so mode 3 uses entries 6 and 7.
	return get_string_from_list(g.mode_prompts, 2 * mode + part);
}

int16_t load_prompt_list(tag id)
{
	// The tag is looked for before it is loaded, and an error from a failed load is cleared, so
	// that optional prompts leave no pending error behind.
	if (tag_file_find(four_cc("stli"), id) == NONE) return int16_t(NONE);
	int32_t list = load_string_list(id);
	if (list == NONE) clear_error();
	return int16_t(list);
}

// Lists team mates in ascending player order, which is the order that number keys refer to in
// give_selection_to_nth_player. The count is 0 when the local player has no team.
void players_of_local_team(int16_t *players, int16_t *count, bool other_than_local)
{
	*count = 0;
	int16_t team = get_local_team_index(), local = get_local_player_index();
	if (team == NONE) return;
	for (int16_t p = 0; p < get_player_count(); ++p)
	{
		const player_data *player = get_player_data(p);
		if (player->team_index != team) continue;
		if (other_than_local && p == local) continue;
		players[(*count)++] = p;
	}
}

void issue_preset_for(int16_t index)
{
	const monster_list &preset = globals().presets[index];
	int16_t identifiers[MAXIMUM_NUMBER_OF_SELECTED_MONSTERS];
	// The command carries identifiers instead of unit indices; set_selection_preset makes the
	// opposite translation.
	translate_monster_indices_to_identifiers(preset.monsters, identifiers, preset.count);
	preset_selection_command_data data = {0, index};
	issue_preset_selection_command(&data, preset.count, identifiers);
}

void describe_one_unit(int16_t unit, char *text, int32_t size)
{
	const monster_data *monster = get_monster_data(unit);
	std::snprintf(text, size_t(size), "(%s)", get_monster_type_name(monster->monster_definition_index, 1));
	int16_t local = get_local_player_index();
	// The owner's name is left out for the player's own units. With the option that forbids
	// alliance changes it is left out for teams 1 and 2 as well. The test against the player count
	// stands before the lookup that relies on it.
	if (monster->owner_player_index != NONE && monster->owner_player_index != local &&
		!((game_options() & _option_no_alliance_changes) && (monster->team_index == 1 || monster->team_index == 2)) &&
		monster->owner_player_index < get_player_count())
	{
		const player_data *owner = get_player_data(monster->owner_player_index);
		size_t used = std::strlen(text);
		std::snprintf(text + used, size_t(size) - used, " %s", owner->appearance.name);
	}
}
} // namespace

void initialize_selection(void)
{
	// A second call keeps the block it already has. If the allocation fails the pointer stays
	// null, and later use trips the assertion in globals.
	if (!selection_globals)
	{
		selection_globals = static_cast<selection_globals_data *>(std::calloc(1, sizeof(selection_globals_data)));
		if (!selection_globals)
		{
			report_error_here(_error_out_of_memory, "unable to allocate %d bytes for selection globals",
				int(sizeof(selection_globals_data)));
			return;
		}
	}
	initialize_formations();
	selection_globals->state = _selection_uninitialized;
	register_monster_died_procedure(selection_monster_died);
}

void initialize_selection_for_new_map(void)
{
	vassert(selection_globals && selection_globals->state == _selection_uninitialized,
		"selection_globals && selection_globals->state==_selection_uninitialized");
	// This also erases the registered action procedures and the presets, so procedures have to be
	// registered again after each call.
	std::memset(selection_globals, 0, sizeof(*selection_globals));
	selection_globals_data &g = *selection_globals;
	g.state = _selection_idle;
	g.mode = _command_mode_none;
	// Zero is a valid index, so after the memset these fields need NONE written into them
	// explicitly.
	g.pending_unit = g.last_target = g.last_clicked = g.last_preset = int16_t(NONE);
	g.highlighted_object = g.hovered_object = g.preset_number = int16_t(NONE);
	g.formation = get_default_formation_index();
	// Missing prompt lists only leave the prompts empty.
	g.mode_prompts = load_prompt_list(SELECTION_MODE_PROMPTS_TAG);
	g.preset_prompts = load_prompt_list(SELECTION_PRESET_PROMPTS_TAG);
	g.last_click = int16_t(NONE);
	g.last_hover_time = 0;
	// Has to come after the state is set to idle, since set_command_mode goes through globals and
	// its assertion.
	set_command_mode(_command_mode_none);
}

void dispose_selection_for_map(void)
{
	if (!selection_globals || selection_globals->state == _selection_uninitialized) return;
	selection_globals->state = _selection_uninitialized;
}

bool selection_is_initialized(void)
{
	return selection_globals && selection_globals->state != _selection_uninitialized;
}

const selection_globals_data *get_selection_globals(void)
{
	return selection_globals;
}

int16_t find_monster_in_list(const monster_list *list, int16_t monster_index)
{
	for (int16_t i = 0; i < list->count; ++i)
		if (list->monsters[i] == monster_index) return i;
	return int16_t(NONE);
}

int16_t find_monster_in_selection(int16_t monster_index)
{
	return find_monster_in_list(&globals().current_selection, monster_index);
}

// Toggle flips membership, add acts on absent units and remove on present ones. A unit that may
// not be selected is turned away first, whatever the operation. When the list is the current
// selection, the object's selected flag follows the change; for other lists the flag is left
// alone. A full list ignores further units.
void modify_monster_list(monster_list *list, int16_t monster_index, int16_t operation)
{
	if (never_selected(monster_index)) return;
	selection_globals_data &g = globals();
	bool is_selection = list == &g.current_selection;
	int16_t position = find_monster_in_list(list, monster_index);
	bool present = position != NONE;
	if (operation == _monster_list_toggle || (operation == _monster_list_add && !present) ||
		(operation == _monster_list_remove && present))
	{
		list->flags |= _monster_list_changed_flag;
		if (present)
		{
			// Closes the gap and keeps the order. With 5 units and the second one leaving,
			// position is 1 and 5 - 1 - 1 = 3 entries move down.
			std::memmove(&list->monsters[position], &list->monsters[position + 1],
				sizeof(int16_t) * size_t(list->count - position - 1));
			list->count -= 1;
			if (is_selection) set_unit_object_flags(monster_index, _object_selected_flag, false);
		}
		else if (list->count < MAXIMUM_NUMBER_OF_SELECTED_MONSTERS)
		{
			list->monsters[list->count++] = monster_index;
			if (is_selection) set_unit_object_flags(monster_index, _object_selected_flag, true);
		}
	}
	// Waypoints belong to the group they were placed for, so they are dropped whenever the
	// selection is touched, even if this call changed nothing in it.
	if (is_selection)
	{
		g.waypoint_count = 0;
		set_destination_indicators_state(_destination_indicators_drop_uncommitted);
	}
}

void modify_monster_list_with_list(monster_list *list, const monster_list *source, int16_t operation)
{
	// Works from a copy, so the source may be the list being changed, or one that changes along
	// with it.
	monster_list copy = *source;
	for (int16_t i = 0; i < copy.count; ++i) modify_monster_list(list, copy.monsters[i], operation);
}

void add_monster_to_selection(int16_t monster_index)
{
	modify_monster_list(&globals().current_selection, monster_index, _monster_list_add);
}

void deselect_all_monsters(void)
{
	selection_globals_data &g = globals();
	// Going backwards means that a removal shifts only entries already handled.
	for (int16_t i = g.current_selection.count - 1; i >= 0; --i)
		modify_monster_list(&g.current_selection, g.current_selection.monsters[i], _monster_list_remove);
	// A unit that can no longer be listed leaves by hand.
	g.current_selection.count = 0;
	// Overwrites the whole flag field, so the foreign mark disappears too. A caller that wants it
	// must set it afterwards.
	g.current_selection.flags = _monster_list_changed_flag;
	data_array *units = get_monster_data_array();
	// Sweeps every unit, not just the listed ones, so hover and target marks vanish as well.
	for (int16_t i = 0; i < units->count; ++i)
		set_unit_object_flags(i, _object_highlighted_flag | _object_targeted_flag | _object_selected_flag, false);
	clear_hover_highlight();
	// Any command mode ends here. A caller that wants a mode after clearing must set it
	// afterwards, and one that depends on the old mode must read it first.
	set_command_mode(_command_mode_none);
}

void remove_monster_from_selection(int16_t monster_index)
{
	// Takes one unit out of the selection and out of the gesture data that could bring it back or
	// act on it later. The presets are left to selection_monster_died.
	selection_globals_data &g = globals();
	if (find_monster_in_selection(monster_index) != NONE)
	{
		int16_t position = find_monster_in_selection(monster_index);
		// A dying unit's definition may refuse lists: take it out by hand then.
		modify_monster_list(&g.current_selection, monster_index, _monster_list_toggle);
		if (find_monster_in_selection(monster_index) == position)
		{
			std::memmove(&g.current_selection.monsters[position], &g.current_selection.monsters[position + 1],
				sizeof(int16_t) * size_t(g.current_selection.count - position - 1));
			g.current_selection.count -= 1;
			g.current_selection.flags |= _monster_list_changed_flag;
		}
		if (g.current_selection.count == 0) set_command_mode(_command_mode_none);
	}
	// The band is rebuilt from this list on the next update, so a unit left in it would come back.
	if (g.state == _selection_band) modify_monster_list(&g.band_base, monster_index, _monster_list_remove);
	if (g.target_countdown) modify_monster_list(&g.highlighted_targets, monster_index, _monster_list_remove);
	if (g.pending_unit == monster_index) g.pending_unit = int16_t(NONE);
	// Forgets what a second click would act on: the unit leaves the remembered attackers, and if
	// it was the target or the unit clicked last, the memory of that click is cancelled.
	if (g.last_click == _last_click_attacked)
	{
		modify_monster_list(&g.last_attackers, monster_index, _monster_list_remove);
		if (g.last_target == monster_index) g.last_click = int16_t(NONE);
	}
	else if (g.last_click == _last_click_selected && g.last_clicked == monster_index)
	{
		g.last_click = int16_t(NONE);
	}
}

void selection_monster_died(int16_t monster_index, bool)
{
	// This procedure stays registered between maps, so a death reported while no map is set up
	// must be ignored.
	if (!selection_is_initialized()) return;
	remove_monster_from_selection(monster_index);
	for (monster_list &preset : selection_globals->presets)
	{
		int16_t position = find_monster_in_list(&preset, monster_index);
		if (position == NONE) continue;
		// Presets are edited in place, because modify_monster_list would refuse a unit whose
		// definition is missing or forbids selection.
		std::memmove(&preset.monsters[position], &preset.monsters[position + 1],
			sizeof(int16_t) * size_t(preset.count - position - 1));
		preset.count -= 1;
	}
}

void prune_monster_list(monster_list *list)
{
	// Applies to foreign selections alone: a unit that has lost its object or is submerged can no
	// longer be inspected. Removal goes through remove_monster_from_selection, which works on the
	// current selection, so that is the list to pass.
	if (!(list->flags & _monster_list_foreign_flag)) return;
	for (bool again = true; again;)
	{
		again = false;
		for (int16_t i = 0; i < list->count; ++i)
		{
			const object_data *object = object_of(list->monsters[i]);
			if (object && !(object->flags & _object_submerged_flag)) continue;
			remove_monster_from_selection(list->monsters[i]);
			again = true;
			// The removal shifted the entries, so the scan starts again from the beginning.
			break;
		}
	}
}

int16_t get_selection_count(void)
{
	return globals().current_selection.count;
}

int16_t get_selected_monster(int16_t index)
{
	selection_globals_data &g = globals();
	vassert(index < g.current_selection.count, "index<selection_globals->current_selection.count");
	return g.current_selection.monsters[index];
}

bool get_selection_band(rectangle2d *rectangle)
{
	if (!selection_is_initialized() || selection_globals->state != _selection_band) return false;
	*rectangle = selection_globals->band_rectangle;
	return true;
}

void register_selection_action_proc(int32_t action_flag, selection_action_proc procedure)
{
	selection_globals_data &g = *selection_globals;
	// The table is emptied for each new map, so the limit counts the procedures registered since
	// then.
	vassert(g.number_of_action_procs < MAXIMUM_NUMBER_OF_ACTION_PROCS,
		"selection_globals->number_of_action_procs<MAXIMUM_NUMBER_OF_ACTION_PROCS");
	g.action_procs[g.number_of_action_procs++] = {action_flag, procedure};
}

// Handles one queue entry in a fixed order: timers and pruning, then the console, then registered
// procedures, and after those the clear key, a double click or the mouse gesture. The command keys
// wait until both buttons are up. Returns true only when the console took the entry.
bool update_selection(const action_queue_entry *entry)
{
	selection_globals_data &g = globals();
	bool taken = false;
	// finish_selection_command hides the marks for a short blink. This brings them back in the
	// seventh update after it.
	if (g.flash_countdown && --g.flash_countdown == 0) show_selection_marks();
	prune_monster_list(&g.current_selection);
	uint32_t now = machine_tick_count();
	// The difference is taken in unsigned arithmetic, so it stays right when the tick counter
	// wraps around.
	if (now - g.last_hover_time > HOVER_MILLISECONDS)
	{
		g.last_hover_time = now;
		update_hover_highlight(entry);
	}
	if (console_handle_action(entry))
	{
		taken = true;
	}
	else
	{
		// The camera moves with the entry when the caller lets the queue's
		// drain have it.
		for (int16_t i = 0; i < g.number_of_action_procs; ++i)
			if (held(entry, int16_t(g.action_procs[i].action_flag))) g.action_procs[i].procedure(entry);
		bool left = held(entry, _left_button_action_flag), right = held(entry, _right_button_action_flag);
		if (held(entry, _clear_selection_action_flag))
		{
			// During a band, clearing cancels just the band: the units selected before it are put
			// back. The done state then makes a button that is still held do nothing until it is
			// released.
			monster_list base = g.band_base;
			bool band = g.state == _selection_band;
			deselect_all_monsters();
			if (band) modify_monster_list_with_list(&g.current_selection, &base, _monster_list_toggle);
			g.state = _selection_done;
		}
		else if (held(entry, _left_double_click_action_flag) &&
			largest_axis_distance(entry, &g.press_entry) < DOUBLE_CLICK_PIXELS &&
			entry->time < g.press_entry.time + DOUBLE_CLICK_TICKS)
		{
			// press_entry still holds the first press, so the limits of 8 pixels and 10 ticks are
			// measured from there. After an attack the same attackers are sent again with flag 1;
			// after a selection, nearby units of the same type join. Both units are looked up
			// first, since either may be gone by now.
			if (g.last_click == _last_click_attacked && g.last_attackers.count > 0 &&
				get_monster_data_if_used(g.last_target))
				issue_selection_target_command(&g.last_attackers, g.last_target, 1, false);
			else if (g.last_click == _last_click_selected && get_monster_data_if_used(g.last_clicked))
				select_monsters_of_same_type(g.last_clicked,
					held(entry, _command_modifier_action_flag) || held(entry, _shift_modifier_action_flag));
			g.state = _selection_done;
			// Forgotten at once, so that the double click cannot be taken a second time.
			g.last_click = int16_t(NONE);
		}
		else
		{
			// A gesture can begin only with a fresh press. Once one has begun, or has ended as
			// done, a held button is enough to stay in this branch, and the idle state returns
			// only when both are up.
			bool down = g.state == _selection_idle
				? held(entry, _left_button_pressed_action_flag) || held(entry, _right_button_pressed_action_flag)
				: left || right;
			if (held(entry, _right_button_pressed_action_flag) && right_press_clears_selection())
				deselect_all_monsters();
			if (down)
			{
				g.modifier_press = held(entry, _option_modifier_action_flag) || right;
				// Modes that wait for text or a number are cancelled by a click, and that click
				// does nothing else.
				if (command_mode_takes_click())
				{
				}
				else if (g.state == _selection_idle)
				{
					start_new_selection(entry);
				}
				else if (g.state >= _selection_pressed && g.state <= _selection_band)
				{
					continue_selection_gesture(entry);
				}
				else if (g.state != _selection_done)
				{
					print_debug_message("what is selection state #%d?", int(g.state));
				}
			}
			else if (!left && !right)
			{
				// The release is judged by the gesture state, so it must be handled before the
				// state returns to idle.
				if (g.state >= _selection_pressed && g.state <= _selection_band) end_selection_gesture();
				g.state = _selection_idle;
				handle_held_mode_keys(entry);
				if (!handle_number_keys(entry)) handle_selection_command_keys(entry);
			}
		}
	}
	// Runs after the handling above, so the update that marked the targets counts as the first of
	// the seven.
	if (g.target_countdown && --g.target_countdown == 0) set_target_highlight(false);
	handle_text_entry();
	// Stored last, so that code running earlier in the next update sees the mouse position before
	// this one; the speed test and the drop point of a facing drag depend on it.
	g.previous_entry = *entry;
	return taken;
}

void update_hover_highlight(const action_queue_entry *entry)
{
	selection_globals_data &g = globals();
	if (!get_render_view()) return;
	pick_data pick = {};
	start_pick_by_point(&pick, entry->mouse_x, entry->mouse_y, _pick_objects_flag);
	int16_t hovered = int16_t(NONE), identifier = int16_t(NONE);
	if (pick_next(&pick) == _pick_object)
	{
		int16_t unit = unit_of_object(pick.object);
		object_data *object = unit == NONE ? nullptr : get_object_if_used(pick.object);
		// Selected units carry their own mark, and units that cannot be selected should not look
		// as if they could.
		if (object && !(object->flags & _object_selected_flag) && !never_selected(unit))
		{
			hovered = pick.object;
			identifier = object->identifier;
			object->flags |= _object_highlighted_flag;
		}
	}
	// The same object under the mouse keeps its mark. Otherwise the old one must be cleared before
	// hovered_object is overwritten, as that field is what finds it.
	if (hovered != NONE && hovered == g.hovered_object) return;
	clear_hover_highlight();
	g.hovered_object = hovered;
	g.hovered_object_identifier = identifier;
}

void clear_hover_highlight(void)
{
	selection_globals_data &g = globals();
	if (g.hovered_object != NONE)
	{
		object_data *object = get_object_if_used(g.hovered_object);
		// The identifier is compared because the slot may hold another object by now, whose flag
		// must not be touched.
		if (object && object->identifier == g.hovered_object_identifier) object->flags &= ~_object_highlighted_flag;
	}
	g.hovered_object = g.hovered_object_identifier = int16_t(NONE);
}

void set_target_highlight(bool on)
{
	selection_globals_data &g = globals();
	if (g.highlighted_object != NONE)
	{
		object_data *object = get_object_if_used(g.highlighted_object);
		if (object && object->identifier == g.highlighted_object_identifier)
		{
			if (on)
				object->flags |= _object_targeted_flag;
			else
				object->flags &= ~_object_targeted_flag;
		}
	}
	if (on)
	{
		for (int16_t i = 0; i < g.highlighted_targets.count; ++i)
		{
			int16_t unit = g.highlighted_targets.monsters[i];
			// Selected units that are themselves among the targets get no target mark.
			if (get_monster_data_if_used(unit) && find_monster_in_selection(unit) == NONE)
				set_unit_object_flags(unit, _object_targeted_flag, true);
		}
		return;
	}
	// Switching off sweeps all units instead of the list, so one that has left highlighted_targets
	// in the meantime loses its mark too.
	data_array *units = get_monster_data_array();
	for (int16_t i = 0; i < units->count; ++i) set_unit_object_flags(i, _object_targeted_flag, false);
}

void show_selection_marks(void)
{
	selection_globals_data &g = globals();
	for (int16_t i = 0; i < g.current_selection.count; ++i)
		set_unit_object_flags(g.current_selection.monsters[i], _object_selected_flag, true);
}

void highlight_local_team_units(bool on)
{
	int16_t team = get_local_team_index();
	data_array *units = get_monster_data_array();
	for (int16_t i = 0; i < units->count; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(i);
		// Also clears the flag on units of other teams while switching on, and on every unit while
		// switching off.
		if (monster) set_unit_object_flags(i, _object_highlighted_flag, on && monster->team_index == team);
	}
}

void draw_selection_facing_arrows(const view_data *view, angle facing)
{
	selection_globals_data &g = globals();
	int32_t x, y;
	angle camera;
	get_observer_position(&x, &y, &camera);
	world_point2d eye = {x, y};
	for (int16_t i = 0; i < g.current_selection.count; ++i)
	{
		const object_data *object = object_of(g.current_selection.monsters[i]);
		if (!object) continue;
		world_point2d at = {object->location.location.x, object->location.location.y};
		if (distance2d(&at, &eye) < FACING_ARROW_DISTANCE) draw_facing_arrow(view, &object->location.location, facing);
	}
}

// Waypoints and uncommitted indicators are dropped before the mode is judged, so even a refused
// mode loses them. The first switch decides whether the mode may be used now. The second prepares
// it, or carries out the action at once and returns without entering it. A refusal leaves the
// previous mode in force.
void set_command_mode(int16_t mode)
{
	selection_globals_data &g = globals();
	set_destination_indicators_state(_destination_indicators_drop_uncommitted);
	g.waypoint_count = 0;
	bool commandable = selection_is_commandable();
	bool available = true;
	switch (mode)
	{
	case _command_mode_none:
	case _command_mode_preset: break;
	case _command_mode_formation:
	case _command_mode_attack_ground:
	case _command_mode_special_ability:
	case _command_mode_rename:
	case _command_mode_give_units: available = commandable; break;
	case _command_mode_chat_team:
	case _command_mode_chat_all: available = is_network_game(); break;
	case _command_mode_alliance:
		available = is_network_game() && !(game_options() & _option_no_alliance_changes);
		break;
	default: available = false; break;
	}
	// In a replay the only change allowed is back to no mode, which lets clearing the selection
	// still work.
	if (mode != _command_mode_none && is_replay()) available = false;
	if (!available) return;
	const char *leading = mode_prompt(mode, 0), *trailing = mode_prompt(mode, 1);
	int16_t menu = int16_t(NONE);
	switch (mode)
	{
	case _command_mode_preset:
		g.preset_number = int16_t(NONE);
		g.preset_hold_ticks = 0;
		break;
	case _command_mode_formation: trailing = get_formation_name(g.formation); break;
	case _command_mode_special_ability:
	{
		int16_t state = int16_t(NONE);
		int16_t list = int16_t(NONE);
		// Finds the ability state the units share. Units that report NONE after the first are
		// ignored, while two different states give NONE: A, NONE, A stays A, but A, B becomes
		// NONE, and the mode is then not entered.
		for (int16_t i = 0; i < g.current_selection.count; ++i)
		{
			int16_t one = get_monster_special_ability_state(g.current_selection.monsters[i], &list);
			if (i == 0)
				state = one;
			else if (one != state && one != NONE)
				state = int16_t(NONE);
		}
		if (state == _special_ability_needs_no_target)
		{
			// This call finishes the command and resets the mode by calling back into this
			// function, so the outer call must return without writing the mode again.
			issue_selection_general_command(_general_command_special_ability);
			return;
		}
		if (state != _special_ability_needs_target) return;
		break;
	}
	case _command_mode_give_units:
	{
		// If some of the units are not owned by the local player, the mode acts as a take-back and
		// assigns the whole selection to that player.
		if (!selection_all_owned())
		{
			give_selection_to_player(get_local_player_index());
			return;
		}
		int16_t players[MAXIMUM_PLAYERS_PER_GAME], count;
		players_of_local_team(players, &count, false);
		// The count includes the local player. One means that nobody else is there, two means a
		// single team mate who can receive the units at once, and more need the menu for a choice.
		if (get_local_team_index() == NONE || count <= 1) return;
		if (count == 2)
		{
			give_selection_to_player(int16_t(NONE));
			return;
		}
		menu = 0;
		break;
	}
	case _command_mode_alliance:
	{
		int16_t team = get_local_team_index();
		const team_data *local = team == NONE ? nullptr : get_team_data(team);
		// Only the captain of a team may change its alliances, and only in a game whose options
		// allow it.
		if (!(game_options() & _option_alliances_allowed) || !local || local->captain != get_local_player_index())
			return;
		int16_t live = 0;
		for (int16_t t = 0; t < get_team_count(); ++t)
		{
			const team_data *one = get_team_data(t);
			if (one && one->member_count > 0 && !(one->flags & _team_eliminated_flag)) live += 1;
		}
		// With two live teams left there is no third one to ally against, so the menu is not
		// offered.
		if (live <= 2) return;
		menu = 1;
		break;
	}
	default: break;
	}
	if (mode == _command_mode_rename)
		console_begin_entry("", RENAME_LENGTH);
	else if (mode == _command_mode_chat_team || mode == _command_mode_chat_all)
	{
		// Switching between team chat and general chat keeps the line being typed; a new entry
		// starts only when coming from another mode. The test needs the old value, which is why
		// g.mode is assigned at the very end.
		if (g.mode != _command_mode_chat_team && g.mode != _command_mode_chat_all) console_begin_entry("", CHAT_LENGTH);
	}
	else if (console_is_initialized())
		console_end_entry();
	if (console_is_initialized()) set_console_prompt(leading, trailing);
	set_console_menu(menu);
	g.mode = mode;
}

int16_t get_command_mode(void)
{
	return selection_is_initialized() ? selection_globals->mode : int16_t(_command_mode_none);
}

bool command_mode_takes_click(void)
{
	selection_globals_data &g = globals();
	switch (g.mode)
	{
	case _command_mode_preset:
	case _command_mode_rename:
	case _command_mode_chat_team:
	case _command_mode_chat_all:
	case _command_mode_give_units:
	case _command_mode_alliance:
		// The done state keeps the button that is still held from starting a gesture in the next
		// update.
		g.state = _selection_done;
		set_command_mode(_command_mode_none);
		return true;
	default: return false;
	}
}

void handle_selection_command_keys(const action_queue_entry *entry)
{
	struct key_operation
	{
		int16_t flag;
		void (*operation)(const action_queue_entry *entry);
	};
	static const key_operation operations[] = {
		{_next_preset_action_flag, cycle_selection_presets},
		{_forget_preset_action_flag, forget_selection_preset},
		{_select_all_visible_action_flag, [](const action_queue_entry *) { select_all_visible_monsters(); }},
		{_center_on_selection_action_flag, [](const action_queue_entry *) { center_observer_on_selection(); }},
		{_command_mode_0_action_flag, [](const action_queue_entry *) { set_command_mode(_command_mode_preset); }},
		{_command_mode_4_action_flag, [](const action_queue_entry *) { set_command_mode(_command_mode_rename); }},
		{_command_mode_5_action_flag, [](const action_queue_entry *) { enter_chat_mode(); }},
		{_command_mode_7_action_flag, [](const action_queue_entry *) { set_command_mode(_command_mode_give_units); }},
		{_command_mode_8_action_flag, [](const action_queue_entry *) { set_command_mode(_command_mode_alliance); }},
		{_scatter_action_flag,
			[](const action_queue_entry *) { issue_selection_general_command(_general_command_scatter); }},
		{_retreat_action_flag,
			[](const action_queue_entry *) { issue_selection_general_command(_general_command_retreat); }},
		{_stand_ground_action_flag,
			[](const action_queue_entry *) { issue_selection_general_command(_general_command_stand_ground); }},
		{_taunt_action_flag,
			[](const action_queue_entry *) { issue_selection_general_command(_general_command_taunt); }},
		{_command_mode_3_action_flag,
			[](const action_queue_entry *) { set_command_mode(_command_mode_special_ability); }},
		{_stop_action_flag, [](const action_queue_entry *) { issue_selection_general_command(_general_command_stop); }},
		{_command_mode_2_action_flag,
			[](const action_queue_entry *) { set_command_mode(_command_mode_attack_ground); }},
		{_rotate_formation_right_action_flag, [](const action_queue_entry *) { rotate_selection_formation(true); }},
		{_rotate_formation_left_action_flag, [](const action_queue_entry *) { rotate_selection_formation(false); }},
	};
	// The loop does not stop at the first match. If an entry carries several flags, their
	// operations run in table order, and later ones work on what the earlier ones left.
	for (const key_operation &one : operations)
		if (held(entry, one.flag)) one.operation(entry);
}

void issue_selection_general_command(int16_t type)
{
	selection_globals_data &g = globals();
	if (!selection_is_commandable()) return;
	general_command_data data = {0, type};
	issue_general_command(PLAYER_COMMAND_ISSUER, &data, g.current_selection.count, g.current_selection.monsters);
	// Keeps the selection, hides its marks for the blink and leaves the command mode.
	finish_selection_command(false, true);
}

void give_selection_to_player(int16_t player_index)
{
	selection_globals_data &g = globals();
	if (player_index == NONE)
	{
		int16_t players[MAXIMUM_PLAYERS_PER_GAME], count;
		players_of_local_team(players, &count, true);
		// NONE stands for the one other member of the team. The assertion fails if a second is
		// found, so with larger teams a caller has to name the player.
		for (int16_t i = 0; i < count; ++i)
		{
			vassert(player_index == NONE, "new_owner_player_index==NONE");
			player_index = players[i];
		}
	}
	if (!selection_is_commandable()) return;
	detach_command_data data = {0, player_index};
	issue_detach_command(PLAYER_COMMAND_ISSUER, &data, g.current_selection.count, g.current_selection.monsters);
	// Units given to someone else leave the selection, while units taken back by the local player
	// stay selected.
	finish_selection_command(player_index != get_local_player_index(), true);
}

void give_selection_to_nth_player(int16_t n)
{
	int16_t players[MAXIMUM_PLAYERS_PER_GAME], count;
	players_of_local_team(players, &count, true);
	if (n < 0 || n >= count) return;
	give_selection_to_player(players[n]);
	set_command_mode(_command_mode_none);
}

void ally_with_nth_team(int16_t n)
{
	int16_t local = get_local_team_index();
	const team_data *team = local == NONE ? nullptr : get_team_data(local);
	if (!team || (team->flags & _team_eliminated_flag)) return;
	int16_t seen = 0;
	for (int16_t t = 0; t < get_team_count(); ++t)
	{
		const team_data *other = get_team_data(t);
		if (t == local || !other || other->member_count <= 0) continue;
		// Counts teams that have members and skips the local one. For local team 1 and n = 2, team
		// 0 is the first and team 2 the second, so team 2 is chosen.
		if (++seen == n)
		{
			issue_alliance_command(local, t);
			set_command_mode(_command_mode_none);
			return;
		}
	}
}

void issue_alliance_command(int16_t team_a, int16_t team_b)
{
	if (team_a == NONE || team_b == NONE || team_a == team_b) return;
	ally_command_data data = {0, 0, {team_a, team_b}};
	issue_ally_command(PLAYER_COMMAND_ISSUER, &data);
}

void rotate_selection_formation(bool clockwise)
{
	selection_globals_data &g = globals();
	const monster_list &selection = g.current_selection;
	if (selection.count < 2 || !selection_is_commandable()) return;
	// The two turns add up to 0x10000, so as 16-bit angles they cancel each other out.
	angle delta = clockwise ? angle(0xF000) : angle(0x1000);
	world_point2d points[MAXIMUM_NUMBER_OF_SELECTED_MONSTERS];
	int32_t cx = 0, cy = 0;
	for (int16_t i = 0; i < selection.count; ++i)
	{
		const monster_data *monster = get_monster_data(selection.monsters[i]);
		const object_data *object = get_object_if_used(monster->object_index);
		// A unit under way is represented by its current waypoint, not by where its body is now,
		// so the formation is turned around the place it is heading for.
		if (monster->waypoint_count > 0)
			points[i] =
				monster->waypoints[std::clamp<int>(monster->waypoint_index, 0, MAXIMUM_WAYPOINTS_PER_MONSTER - 1)];
		else if (object)
			points[i] = {object->location.location.x, object->location.location.y};
		else
			points[i] = {0, 0};
		// Dividing before adding keeps the sums small at the cost of the remainders: 100, 101 and
		// 102 give 33 + 33 + 34 = 100, not 101.
		cx += points[i].x / selection.count;
		cy += points[i].y / selection.count;
	}
	rotation_command_data data = {0, delta, cx, cy};
	issue_rotation_command(PLAYER_COMMAND_ISSUER, &data, selection.count, selection.monsters);
	world_point2d centre = {cx, cy};
	for (int16_t i = 0; i < selection.count; ++i)
	{
		// The command carries just the turn and the centre. The positions are worked out here for
		// the indicators: distance and angle from the centre, with delta added to the angle.
		int32_t distance = distance2d(&centre, &points[i]);
		angle theta = angle(arctangent(points[i].x - cx, points[i].y - cy) + delta);
		world_point2d to = {
			cx + cosine(theta) * distance / TRIG_MAGNITUDE, cy + sine(theta) * distance / TRIG_MAGNITUDE};
		add_indicator(&to, 0, get_monster_data(selection.monsters[i])->impassable_terrain_mask);
	}
	// Needed before finish_selection_command, which drops indicators that are not committed.
	set_destination_indicators_state(_destination_indicators_commit);
	play_monsters_sound(selection.monsters, selection.count, _selection_sound_move);
	finish_selection_command(false, true);
}

void set_selection_formation(int16_t formation_index)
{
	selection_globals_data &g = globals();
	// Remembered even when nothing is selected, because set_command_mode shows this formation's
	// name as the prompt. The loop below then changes just the units of the local team that the
	// player may command.
	g.formation = formation_index;
	int16_t team = get_local_team_index();
	for (int16_t i = 0; i < g.current_selection.count; ++i)
	{
		int16_t unit = g.current_selection.monsters[i];
		monster_data *monster = get_monster_data(unit);
		if ((get_monster_control_flags(unit) & _monster_commandable_by_local_player) && monster->team_index == team)
			monster->formation_index = formation_index;
	}
	set_command_mode(_command_mode_formation);
}

int16_t get_selection_formation(void)
{
	return globals().formation;
}

// Five eligible units with counts[2] equal to 5 give formation 2, while a split of 4 and 1 gives
// NONE. If no unit is eligible, the answer is the last formation number, 9, which callers must not
// mistake for a shared choice.
int16_t get_common_formation(void)
{
	selection_globals_data &g = globals();
	int16_t counts[NO_FORMATION_COUNT] = {}, units = 0;
	int16_t team = get_local_team_index();
	for (int16_t i = 0; i < g.current_selection.count; ++i)
	{
		int16_t unit = g.current_selection.monsters[i];
		const monster_data *monster = get_monster_data(unit);
		if (!(get_monster_control_flags(unit) & _monster_commandable_by_local_player) || monster->team_index != team)
			continue;
		units += 1;
		if (monster->formation_index >= 0 && monster->formation_index < NO_FORMATION_COUNT)
			counts[monster->formation_index] += 1;
	}
	if (units == 0) return NO_FORMATION_COUNT - 1;
	int16_t common = int16_t(NONE);
	for (int16_t f = 0; f < NO_FORMATION_COUNT; ++f)
		if (counts[f] == units) common = f;
	return common;
}

void select_all_visible_monsters(void)
{
	selection_globals_data &g = globals();
	if (is_replay()) return;
	pick_data pick = {};
	rectangle2d everything = {-32768, -32768, 32767, 32767};
	start_pick_by_rectangle(&pick, &everything, _pick_objects_flag);
	monster_list found = {};
	bool all_selected = true;
	int16_t local = get_local_player_index();
	while (int32_t kind = pick_next(&pick))
	{
		// A full list skips the remaining hits instead of leaving the loop, so the pick is read to
		// its end.
		if (kind != _pick_object || found.count >= MAXIMUM_NUMBER_OF_SELECTED_MONSTERS) continue;
		int16_t unit = unit_of_object(pick.object);
		if (unit == NONE || find_monster_in_list(&found, unit) != NONE) continue;
		const monster_data *monster = get_monster_data(unit);
		if (monster->owner_player_index != local || (monster->flags & _monster_is_uncontrollable_flag)) continue;
		found.monsters[found.count++] = unit;
		if (find_monster_in_selection(unit) == NONE) all_selected = false;
	}
	deselect_all_monsters();
	// If every unit found was already selected, the call leaves the selection empty, so using it
	// twice in a row selects and then deselects.
	if (!all_selected) modify_monster_list_with_list(&g.current_selection, &found, _monster_list_toggle);
}

void center_observer_on_monsters(const monster_list *list)
{
	if (list->count <= 0 || !observer_exists()) return;
	// Averages the positions of the units that still have an object. The sums are 64 bits wide, so
	// adding many map coordinates cannot overflow them.
	int64_t sx = 0, sy = 0;
	int16_t counted = 0;
	for (int16_t i = 0; i < list->count; ++i)
	{
		const object_data *object = object_of(list->monsters[i]);
		if (!object) continue;
		sx += object->location.location.x;
		sy += object->location.location.y;
		counted += 1;
	}
	if (!counted) return;
	int32_t x, y;
	angle facing;
	get_observer_position(&x, &y, &facing);
	observer_point point = {};
	point.x = int32_t(sx / counted);
	point.y = int32_t(sy / counted);
	// The present facing is carried over, so the view moves without turning.
	point.facing = facing;
	move_observer_to_point(&point);
}

void center_observer_on_selection(void)
{
	center_observer_on_monsters(&globals().current_selection);
}

// The common end of a command. Leaving the mode also sets the waypoint count to 0, so callers must
// have sent their waypoints already. The selected marks are switched off here, and flash_countdown
// brings them back, which makes the units blink; the units themselves stay in the list unless
// deselect is true.
void finish_selection_command(bool deselect, bool leave_mode)
{
	selection_globals_data &g = globals();
	if (leave_mode) set_command_mode(_command_mode_none);
	if (deselect) deselect_all_monsters();
	for (int16_t i = 0; i < g.current_selection.count; ++i)
		set_unit_object_flags(g.current_selection.monsters[i], _object_selected_flag, false);
	g.flash_countdown = FLASH_TICKS;
}

int16_t get_dominant_monster_class(void)
{
	selection_globals_data &g = globals();
	int16_t counts[7] = {};
	for (int16_t i = 0; i < g.current_selection.count; ++i)
	{
		int16_t one = class_of(g.current_selection.monsters[i]);
		if (one >= 0 && one < 7) counts[one] += 1;
	}
	int16_t best = 0;
	// The strict comparison gives ties to the lower class: two units of class 1 and two of class 3
	// give 1. An empty selection gives 0, and so does one whose classes all lie outside 0 to 6.
	for (int16_t c = 1; c < 7; ++c)
		if (counts[c] > counts[best]) best = c;
	return best;
}

// True for an empty selection; set_command_mode has already made sure that there are units before
// it asks.
bool selection_all_owned(void)
{
	selection_globals_data &g = globals();
	for (int16_t i = 0; i < g.current_selection.count; ++i)
		if (!(get_monster_control_flags(g.current_selection.monsters[i]) & _monster_owned_by_local_player))
			return false;
	return true;
}

void enter_rename_mode(void)
{
	set_command_mode(_command_mode_rename);
}

void enter_chat_mode(void)
{
	int16_t team = get_local_team_index();
	if (team == NONE) return;
	const team_data *local = get_team_data(team);
	bool shift = key_is_down(SHIFT_KEY_CODE);
	// A player alone on the team has nobody to write to there, so the message goes to everyone, as
	// it does when shift is held.
	set_command_mode(local && local->member_count != 1 && !shift ? _command_mode_chat_team : _command_mode_chat_all);
}

void selection_stop_button(void)
{
	issue_selection_general_command(_general_command_stop);
}

void selection_stand_ground_button(void)
{
	issue_selection_general_command(_general_command_stand_ground);
}

void selection_scatter_button(void)
{
	issue_selection_general_command(_general_command_scatter);
}

void selection_second_scatter_button(void)
{
	issue_selection_general_command(_general_command_scatter);
}

void selection_special_ability_button(void)
{
	set_command_mode(_command_mode_special_ability);
}

void selection_alliance_button(void)
{
	set_command_mode(_command_mode_alliance);
}

void store_selection_preset(int16_t index)
{
	selection_globals_data &g = globals();
	vassert(index >= 0 && index < NUMBER_OF_SELECTION_PRESETS,
		"preset_selection_index>=0 && preset_selection_index<NUMBER_OF_SELECTION_PRESETS");
	// A foreign unit does not belong in a preset, since recalling it would lose the foreign mark
	// and make it look commandable.
	if (g.current_selection.flags & _monster_list_foreign_flag) return;
	char text[256];
	if (g.current_selection.count == 1)
		get_selected_monster_name(text, sizeof(text));
	else
		get_selection_description(text, sizeof(text));
	if (g.preset_prompts != NONE && popup_is_initialized())
		show_popup_message(get_string_from_list(g.preset_prompts, 0), text, 15);
	g.presets[index] = g.current_selection;
	// The copy would otherwise carry over the changed flag, which concerns the current selection
	// alone.
	g.presets[index].flags = 0;
	issue_preset_for(index);
}

void recall_selection_preset(int16_t index)
{
	selection_globals_data &g = globals();
	vassert(index >= 0 && index < NUMBER_OF_SELECTION_PRESETS,
		"preset_selection_index>=0 && preset_selection_index<NUMBER_OF_SELECTION_PRESETS");
	deselect_all_monsters();
	// The list has just been emptied, so the toggle adds each member; units that may no longer be
	// selected are refused there.
	monster_list preset = g.presets[index];
	modify_monster_list_with_list(&g.current_selection, &preset, _monster_list_toggle);
}

void set_selection_preset(int16_t index, int16_t count, const int16_t *identifiers)
{
	if (!selection_is_initialized() || index < 0 || index >= NUMBER_OF_SELECTION_PRESETS) return;
	monster_list &preset = selection_globals->presets[index];
	preset = {};
	// The count comes from the caller, so it is limited to the size of the preset's array before
	// the translation writes into it.
	count = std::clamp<int16_t>(count, 0, MAXIMUM_NUMBER_OF_SELECTED_MONSTERS);
	preset.count = translate_monster_identifiers_to_indices(identifiers, preset.monsters, count);
}

int16_t find_selection_preset(bool superset_allowed)
{
	selection_globals_data &g = globals();
	const monster_list &selection = g.current_selection;
	if (selection.count == 0 || (selection.flags & _monster_list_foreign_flag)) return int16_t(NONE);
	// The search begins after the preset found last and tries that one at the very end, so
	// repeated calls move on through presets that match equally well. With no earlier find it
	// begins at 1 and reaches 0 last.
	int16_t start = g.last_preset == NONE ? int16_t(0) : g.last_preset;
	for (int16_t step = 1; step <= NUMBER_OF_SELECTION_PRESETS; ++step)
	{
		int16_t n = int16_t((start + step) % NUMBER_OF_SELECTION_PRESETS);
		const monster_list &preset = g.presets[n];
		// Lists hold no duplicates, so equal counts together with the membership test below mean
		// the same set of units. With superset_allowed, a preset that holds further units matches
		// too.
		if (!superset_allowed && preset.count != selection.count) continue;
		bool all = true;
		for (int16_t i = 0; i < selection.count && all; ++i)
			all = find_monster_in_list(&preset, selection.monsters[i]) != NONE;
		if (!all) continue;
		g.last_preset = n;
		return n;
	}
	return int16_t(NONE);
}

void cycle_selection_presets(const action_queue_entry *entry)
{
	selection_globals_data &g = globals();
	int16_t start = find_selection_preset(true);
	int16_t n = start == NONE ? int16_t(0) : start;
	if (start != NONE)
	{
		int16_t step = held(entry, _shift_modifier_action_flag) ? -1 : 1;
		do
		{
			// Adding the number of presets keeps the result in range when stepping back: from 0
			// with step -1 it gives the last preset. Empty ones are skipped, and returning to the
			// start ends the loop.
			n = int16_t((n + step + NUMBER_OF_SELECTION_PRESETS) % NUMBER_OF_SELECTION_PRESETS);
		} while (g.presets[n].count == 0 && n != start);
	}
	deselect_all_monsters();
	monster_list preset = g.presets[n];
	modify_monster_list_with_list(&g.current_selection, &preset, _monster_list_toggle);
	center_observer_on_selection();
}

void forget_selection_preset(const action_queue_entry *)
{
	selection_globals_data &g = globals();
	// Asks for an exact match, so selecting part of a preset's units does not erase it.
	int16_t n = find_selection_preset(false);
	if (n == NONE) return;
	g.presets[n] = {};
	deselect_all_monsters();
}

const monster_list *get_selection_preset(int16_t index)
{
	if (!selection_is_initialized() || index < 0 || index >= NUMBER_OF_SELECTION_PRESETS) return nullptr;
	return &selection_globals->presets[index];
}

bool selection_changed(void)
{
	if (!selection_is_initialized()) return false;
	monster_list &selection = selection_globals->current_selection;
	bool changed = selection.flags & _monster_list_changed_flag;
	// Reading the answer resets it, so there can be only one consumer; a second call straight
	// afterwards returns false.
	selection.flags &= ~_monster_list_changed_flag;
	for (int16_t i = 0; i < selection.count; ++i)
	{
		// The loop does not stop at the first dirty unit, because the flags of all of them must be
		// cleared for the next call.
		monster_data *monster = get_monster_data(selection.monsters[i]);
		if (monster->display_dirty_flags) changed = true;
		monster->display_dirty_flags = 0;
	}
	return changed;
}

int16_t get_selection_names(char *text, int32_t size)
{
	text[0] = 0;
	const monster_list &selection = globals().current_selection;
	if (selection.count == 1)
	{
		const monster_data *monster = get_monster_data(selection.monsters[0]);
		const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
		int16_t list = definition->string_list_indices[_monster_personal_name_list];
		if (list == NONE) return int16_t(NONE);
		// The minimum of 1 keeps the remainder below from dividing by zero when the list is empty.
		int16_t count = std::max<int16_t>(1, get_string_list_count(list));
		// Only the low byte of name_index chooses the name, wrapped to the list: 0x0305 gives 5,
		// which is entry 2 of a list of three.
		const char *name = get_string_from_list(list, (monster->name_index & 0xFF) % count);
		std::snprintf(text, size_t(size), "%s", name ? name : "");
		return 0;
	}
	size_t used = 0;
	for (int16_t i = 0; i < selection.count; ++i)
	{
		const char *name = get_monster_name(selection.monsters[i]);
		// Units without a name are left out. The separator depends on used and not on i, so a
		// skipped first unit leaves no leading comma.
		if (!name || !name[0]) continue;
		int written = std::snprintf(text + used, size_t(size) - used, "%s%s", used ? ", " : "", name);
		if (written < 0 || used + size_t(written) >= size_t(size)) break;
		used += size_t(written);
	}
	if (used && used + 1 < size_t(size)) std::strcat(text, ".");
	return 0;
}

void get_selection_description(char *text, int32_t size)
{
	text[0] = 0;
	const monster_list &selection = globals().current_selection;
	if (selection.count == 1)
	{
		describe_one_unit(selection.monsters[0], text, size);
		return;
	}
	int16_t counts[32] = {};
	for (int16_t i = 0; i < selection.count; ++i)
	{
		// Counts by definition index, so the text follows the order of definitions and not that of
		// selection. Indices outside 0 to 31 are not counted.
		int8_t kind = get_monster_data(selection.monsters[i])->monster_definition_index;
		if (kind >= 0 && kind < 32) counts[kind] += 1;
	}
	size_t used = 0;
	for (int16_t kind = 0; kind < 32; ++kind)
	{
		if (!counts[kind]) continue;
		int written = std::snprintf(text + used, size_t(size) - used, "%s%d %s", used ? ", " : "", int(counts[kind]),
			get_monster_type_name(kind, counts[kind]));
		// snprintf returns the length that it wanted to write. A result that reaches the end of
		// the buffer means that the text was cut, so no further kind is added.
		if (written < 0 || used + size_t(written) >= size_t(size)) break;
		used += size_t(written);
	}
}

void get_selected_monster_name(char *text, int32_t size)
{
	text[0] = 0;
	const monster_list &selection = globals().current_selection;
	if (selection.count != 1) return;
	const char *name = get_monster_name(selection.monsters[0]);
	std::snprintf(text, size_t(size), "%s", name ? name : "");
}

int16_t get_selected_monster_name_index(void)
{
	const monster_list &selection = globals().current_selection;
	return selection.count ? int16_t(get_monster_data(selection.monsters[0])->name_index) : int16_t(NONE);
}

void get_selected_monster_counters(int16_t *experience, int16_t *battles, int16_t *value)
{
	// These results stand when the selection is not exactly one unit. battles is filled from rank,
	// and experience is limited to 0 to 127.
	const monster_list &selection = globals().current_selection;
	*experience = *battles = 0;
	*value = int16_t(NONE);
	if (selection.count != 1) return;
	const monster_data *monster = get_monster_data(selection.monsters[0]);
	*experience = int16_t(std::clamp<int>(monster->experience, 0, 127));
	*battles = monster->rank;
	*value = get_monster_definition(monster->monster_definition_index)->values_440[0];
}

void get_selection_picture(int16_t *collection, int16_t *sequence, const rgb_color **colors)
{
	*collection = *sequence = int16_t(NONE);
	*colors = nullptr;
	const monster_list &selection = globals().current_selection;
	if (!selection.count) return;
	// The most numerous unit type; ties go to the lower index.
	int16_t counts[MAXIMUM_UNIT_DEFINITIONS] = {};
	int16_t best = int16_t(NONE);
	for (int16_t i = 0; i < selection.count; ++i)
	{
		int16_t type = get_monster_data(selection.monsters[i])->unit_definition_index;
		if (type < 0 || type >= MAXIMUM_UNIT_DEFINITIONS) continue;
		++counts[type];
	}
	for (int16_t type = 0; type < MAXIMUM_UNIT_DEFINITIONS; ++type)
		if (counts[type] && (best == NONE || counts[type] > counts[best])) best = type;
	// A type outside the loaded definitions leaves the outputs at NONE and null, which callers
	// have to expect even when units are selected.
	if (best == NONE || best >= get_unit_definition_count()) return;
	const unit_definition *unit = get_unit_definition(best);
	if (unit->collection_reference_index == NONE || unit->monster_definition_index == NONE) return;
	const collection_reference_definition *reference =
		get_collection_reference_definition(unit->collection_reference_index);
	*collection = reference->collection_index;
	*sequence = get_monster_definition(unit->monster_definition_index)->sequences[_monster_sequence_picture];
	// A group is drawn with permutation 0. A single unit uses its own, taken from the body's value
	// without its lowest three bits: 26 >> 3 is 3.
	int16_t permutation = 0;
	if (selection.count == 1)
		if (const object_data *body = get_object_if_present(get_monster_data(selection.monsters[0])->object_index))
			permutation =
				get_collection_reference_permutation(unit->collection_reference_index, int16_t(body->permutation >> 3));
	*colors = reference->permutations[permutation];
}

namespace
{
// The one selected unit when it is of the local team, with its body.
const monster_data *single_own_unit(const object_data **body)
{
	// Returns null unless exactly one unit is selected, it is on the local team and its body
	// exists, so ammunition and carried items of other teams are not reported.
	const monster_list &selection = globals().current_selection;
	if (selection.count != 1) return nullptr;
	const monster_data *monster = get_monster_data(selection.monsters[0]);
	if (monster->team_index != get_local_team_index()) return nullptr;
	*body = get_object_if_present(monster->object_index);
	return *body ? monster : nullptr;
}
} // namespace

void get_selected_monster_ammunition(int16_t *count, int16_t *collection, int16_t *sequence, int16_t *permutation)
{
	*count = 0;
	*collection = *sequence = *permutation = int16_t(NONE);
	const object_data *body = nullptr;
	const monster_data *monster = single_own_unit(&body);
	if (!monster || monster->ammunition_count <= 0) return;
	*count = monster->ammunition_count;
	*collection = body->collection;
	*permutation = body->permutation;
	*sequence = get_monster_definition(monster->monster_definition_index)->sequences[_monster_sequence_item_picture];
}

void get_selected_monster_carried_item(int16_t *collection, int16_t *sequence, int16_t *permutation, int16_t *frame)
{
	*collection = *sequence = *permutation = int16_t(NONE);
	*frame = 0;
	const object_data *body = nullptr;
	const monster_data *monster = single_own_unit(&body);
	if (!monster || monster->carried_object_index == NONE) return;
	const object_data *carried = get_object_if_present(monster->carried_object_index);
	if (!carried) return;
	// An object carried without an artifact is shown through the carrier: its body's collection
	// and permutation with its definition's item sequence. An artifact brings its own collection
	// and sequence; then permutation stays NONE and the frame follows the carried object.
	if (monster->artifact_index == NONE)
	{
		*collection = body->collection;
		*sequence =
			get_monster_definition(monster->monster_definition_index)->sequences[_monster_sequence_item_picture];
		*permutation = body->permutation;
		return;
	}
	const artifact_definition *artifact = get_artifact_definition(monster->artifact_index);
	if (!artifact || artifact->collection_index == NONE || artifact->sequences[0] == NONE) return;
	*collection = artifact->collection_index;
	*sequence = artifact->sequences[0];
	*frame = carried->frame;
}
