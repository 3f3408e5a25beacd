// The "scripted battle" sample map: the sample's ground with two scripted
// armies in place of its soldiers. The warriors (team 0) march a platoon of
// two squads along a route towards the archers and send a melee group at the
// nearest hostile force; the archers (team 1) hold a line with a legion of two
// groups and march a platoon of their own at the warriors. The armies meet in
// the middle of the map and fight until the archers are gone, when a test
// declares the warriors' (team 0's) victory.
#include <cstdint>
#include <iterator>
#include <vector>

#include "cseries/cseries.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "map_actions/map_actions.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
constexpr uint32_t AT_ONCE = _map_action_initially_active_flag | _map_action_no_initial_delay_flag;

const sample_action battle_actions[] = {
	{"warrior platoon", four_cc("plat"), AT_ONCE, _deactivate_never},
	{"warriors left squad", four_cc("squa"), 0, _deactivate_never},
	{"warriors right squad", four_cc("squa"), 0, _deactivate_never},
	{"warriors march", four_cc("plmo"), 0, _deactivate_never},
	{"warrior melee", four_cc("mele"), AT_ONCE, _deactivate_never},
	{"archer legion", four_cc("legi"), AT_ONCE, _deactivate_never},
	{"legion left group", four_cc("null"), 0, _deactivate_never},
	{"legion right group", four_cc("null"), 0, _deactivate_never},
	{"archer platoon", four_cc("plat"), AT_ONCE, _deactivate_never},
	{"archers left squad", four_cc("squa"), 0, _deactivate_never},
	{"archers right squad", four_cc("squa"), 0, _deactivate_never},
	{"archers march", four_cc("plmo"), 0, _deactivate_never},
	{"archers gone", four_cc("test"), AT_ONCE, _deactivate_on_successful_execution},
	{"warriors win", four_cc("vict"), 0, _deactivate_on_execution},
};
enum battle_action_index
{
	_warrior_platoon,
	_warrior_left_squad,
	_warrior_right_squad,
	_warrior_march,
	_warrior_melee,
	_archer_legion,
	_legion_left_group,
	_legion_right_group,
	_archer_platoon,
	_archer_left_squad,
	_archer_right_squad,
	_archer_march,
	_archers_gone,
	_warriors_win,
	NUMBER_OF_BATTLE_ACTIONS
};
static_assert(number_of_elements(battle_actions) == NUMBER_OF_BATTLE_ACTIONS);

constexpr int32_t CELL = 512;

// A block of units of one palette entry, in rows of four, facing one way.
struct battle_block
{
	int16_t palette_index; // 0 warriors, 1 archers (the battle's types)
	int32_t cell_x, cell_y; // the block's first corner
	int32_t count;
	angle facing;
};
enum battle_block_index
{
	_warrior_left_block,
	_warrior_right_block,
	_warrior_melee_block,
	_legion_left_block,
	_legion_right_block,
	_archer_left_block,
	_archer_right_block,
	NUMBER_OF_BATTLE_BLOCKS
};
const battle_block battle_blocks[NUMBER_OF_BATTLE_BLOCKS] = {
	{0, 52, 57, 12, 0x2000},
	{0, 57, 52, 12, 0x2000},
	{0, 54, 54, 16, 0x2000},
	{1, 66, 62, 10, 0xA000},
	{1, 62, 66, 10, 0xA000},
	{1, 69, 60, 8, 0xA000},
	{1, 60, 69, 8, 0xA000},
};
constexpr int32_t BLOCK_SPACING = 320;

world_point2d block_centre(const battle_block &block)
{
	const int32_t rows = (block.count + 3) / 4;
	return {block.cell_x * CELL + BLOCK_SPACING * 3 / 2, block.cell_y * CELL + BLOCK_SPACING * (rows - 1) / 2};
}

// The sample's unit palette entries name the battle's types, and its
// soldiers give way to the armies' blocks; the identifiers of each block's
// markers, in block order.
bool place_armies(std::vector<int16_t> identifiers[NUMBER_OF_BATTLE_BLOCKS])
{
	int32_t palette_count;
	const marker_palette_entry *stored_palette = get_mesh_marker_palette(&palette_count);
	std::vector<marker_palette_entry> palette(stored_palette, stored_palette + palette_count);
	const char *const types[2] = {SAMPLE_BATTLE_WARRIOR_NAME, SAMPLE_BATTLE_ARCHER_NAME};
	int32_t unit_entries = 0;
	for (marker_palette_entry &entry : palette)
		if (entry.type == _marker_unit && unit_entries < 2)
			entry.definition_tag = subgroup_tag_from_name(types[unit_entries++]);
	if (unit_entries != 2 || !set_mesh_marker_palette(palette.data(), int32_t(palette.size()))) return false;

	int32_t marker_count;
	const marker_data *stored = get_mesh_markers(&marker_count);
	std::vector<marker_data> markers;
	for (int32_t i = 0; i < marker_count; ++i)
		if (stored[i].type != _marker_unit) markers.push_back(stored[i]);
	const size_t first_army_marker = markers.size();
	for (const battle_block &block : battle_blocks)
		for (int32_t n = 0; n < block.count; ++n)
		{
			marker_data marker = {};
			marker.type = _marker_unit;
			marker.palette_index = block.palette_index;
			world_point2d point = {
				block.cell_x * CELL + BLOCK_SPACING * (n % 4), block.cell_y * CELL + BLOCK_SPACING * (n / 4)};
			marker.location = {point.x, point.y, get_mesh_point_height(&point, _mesh_height_surface)};
			marker.placement[0] = int16_t(block.facing);
			marker.object_index = marker.object_identifier = int16_t(NONE);
			markers.push_back(marker);
		}
	if (!set_mesh_markers(markers.data(), int32_t(markers.size()))) return false;
	assign_marker_identifiers();
	const marker_data *placed = get_mesh_markers(&marker_count);
	size_t next = first_army_marker;
	for (int32_t b = 0; b < NUMBER_OF_BATTLE_BLOCKS; ++b)
		for (int32_t n = 0; n < battle_blocks[b].count; ++n)
		{
			if (next >= size_t(marker_count)) return false;
			identifiers[b].push_back(placed[next++].identifier);
		}
	return true;
}

bool add_battle_actions(void)
{
	std::vector<int16_t> blocks[NUMBER_OF_BATTLE_BLOCKS];
	if (!place_armies(blocks)) return false;
	int16_t index[NUMBER_OF_BATTLE_ACTIONS], id[NUMBER_OF_BATTLE_ACTIONS];
	if (!add_sample_actions(battle_actions, NUMBER_OF_BATTLE_ACTIONS, index, id)) return false;
	auto set = [&](int action, const char *field, int16_t type, const auto &values)
	{ return set_sample_action_elements(index[action], field, type, values); };
	auto set_units = [&](int action, const char *field, const std::vector<int16_t> &units)
	{
		return set_sample_action_parameter(
			index[action], field, _parameter_monster_identifier, int32_t(units.size()), units.data());
	};
	auto set_flag = [&](int action, const char *field)
	{ return set_sample_action_parameter(index[action], field, _parameter_flag, 0, nullptr); };

	// The warriors' platoon: two squads side by side about the platoon's
	// centre, marching towards the archers and attacking what comes inside
	// the guard radius.
	const world_point2d warrior_centre = {55 * CELL, 55 * CELL};
	const world_point2d warrior_squads[] = {block_centre(battle_blocks[_warrior_left_block])};
	const world_point2d warrior_squads_right[] = {block_centre(battle_blocks[_warrior_right_block])};
	const world_point2d warrior_route[] = {{60 * CELL, 60 * CELL}, {64 * CELL, 64 * CELL}, {70 * CELL, 70 * CELL}};
	const int16_t warrior_facing[] = {0x2000}, warrior_states[] = {id[_warrior_march]};
	const int16_t warrior_squad_ids[] = {id[_warrior_left_squad], id[_warrior_right_squad]};
	const int32_t guard[] = {4000, 9000}, formation[] = {2};
	const world_point2d warrior_centres[] = {warrior_centre};
	bool built = set(_warrior_platoon, "cent", _parameter_world_point2d, warrior_centres) &&
		set(_warrior_platoon, "faci", _parameter_angle, warrior_facing) &&
		set(_warrior_platoon, "init", _parameter_action_identifier, warrior_squad_ids) &&
		set(_warrior_platoon, "stat", _parameter_action_identifier, warrior_states) &&
		set_units(_warrior_left_squad, "subj", blocks[_warrior_left_block]) &&
		set(_warrior_left_squad, "cent", _parameter_world_point2d, warrior_squads) &&
		set(_warrior_left_squad, "form", _parameter_integer, formation) &&
		set_units(_warrior_right_squad, "subj", blocks[_warrior_right_block]) &&
		set(_warrior_right_squad, "cent", _parameter_world_point2d, warrior_squads_right) &&
		set(_warrior_right_squad, "form", _parameter_integer, formation) &&
		set(_warrior_march, "wayp", _parameter_world_point2d, warrior_route) &&
		set(_warrior_march, "radi", _parameter_world_distance, guard);

	// The melee group goes for the nearest hostile force.
	built = built && set_units(_warrior_melee, "subj", blocks[_warrior_melee_block]) &&
		set(_warrior_melee, "form", _parameter_integer, formation);

	// The archers' legion holds the diagonal in front of their camp, its two
	// groups side by side, the right one guarding the left.
	const world_point2d line[] = {{74 * CELL, 74 * CELL}, {63 * CELL, 63 * CELL}};
	const world_point2d group_centres[] = {
		block_centre(battle_blocks[_legion_left_block]), block_centre(battle_blocks[_legion_right_block])};
	const int16_t group_facings[] = {int16_t(0xA000), int16_t(0xA000)};
	const int32_t group_count[] = {2}, group_guards[] = {-1, 0}, group_formations[] = {2, 2};
	const int16_t group_units[] = {id[_legion_left_group], id[_legion_right_group]};
	built = built && set(_archer_legion, "line", _parameter_world_point2d, line) &&
		set(_archer_legion, "coun", _parameter_integer, group_count) &&
		set(_archer_legion, "grce", _parameter_world_point2d, group_centres) &&
		set(_archer_legion, "grfa", _parameter_angle, group_facings) &&
		set(_archer_legion, "grfo", _parameter_integer, group_formations) &&
		set(_archer_legion, "grgd", _parameter_integer, group_guards) &&
		set(_archer_legion, "grun", _parameter_action_identifier, group_units) &&
		set_units(_legion_left_group, "subj", blocks[_legion_left_block]) &&
		set_units(_legion_right_group, "subj", blocks[_legion_right_block]);

	// The archers' platoon swings round towards the warriors.
	const world_point2d archer_centres[] = {{65 * CELL, 65 * CELL}};
	const world_point2d archer_left[] = {block_centre(battle_blocks[_archer_left_block])};
	const world_point2d archer_right[] = {block_centre(battle_blocks[_archer_right_block])};
	const world_point2d archer_route[] = {{60 * CELL, 60 * CELL}, {55 * CELL, 55 * CELL}, {50 * CELL, 50 * CELL}};
	const int16_t archer_facing[] = {int16_t(0xA000)}, archer_states[] = {id[_archer_march]};
	const int16_t archer_squad_ids[] = {id[_archer_left_squad], id[_archer_right_squad]};
	built = built && set(_archer_platoon, "cent", _parameter_world_point2d, archer_centres) &&
		set(_archer_platoon, "faci", _parameter_angle, archer_facing) &&
		set(_archer_platoon, "init", _parameter_action_identifier, archer_squad_ids) &&
		set(_archer_platoon, "stat", _parameter_action_identifier, archer_states) &&
		set_units(_archer_left_squad, "subj", blocks[_archer_left_block]) &&
		set(_archer_left_squad, "cent", _parameter_world_point2d, archer_left) &&
		set(_archer_left_squad, "form", _parameter_integer, formation) &&
		set_units(_archer_right_squad, "subj", blocks[_archer_right_block]) &&
		set(_archer_right_squad, "cent", _parameter_world_point2d, archer_right) &&
		set(_archer_right_squad, "form", _parameter_integer, formation) &&
		set(_archer_march, "wayp", _parameter_world_point2d, archer_route) &&
		set(_archer_march, "radi", _parameter_world_distance, guard);

	// Once no archer stands, the warriors have won.
	const int32_t team_one[] = {1}, none[] = {0};
	const int16_t win[] = {id[_warriors_win]};
	return built && set(_archers_gone, "team", _parameter_integer, team_one) &&
		set(_archers_gone, "___=", _parameter_integer, none) &&
		set(_archers_gone, "acos", _parameter_action_identifier, win) && set_flag(_warriors_win, "ligh") &&
		set_flag(_warriors_win, "noce");
}
}

tag build_sample_battle_map(void)
{
	if (!write_sample_battle_units()) return tag(NONE);
	return build_sample_map_with_actions(SAMPLE_BATTLE_MAP_NAME, add_battle_actions);
}
