/*
 * Reads the listed points, turns 'kill' and 'teco' into one mask and value, and applies that pair
 * to the cell under each point. The change is built before any cell is touched, so a bad terrain
 * cost leaves the whole map as it was. Points outside the map are reported and skipped, and the
 * action still succeeds.
 */
#include "map_actions/procedures/mesh_cell_action_proc.h"

#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/simulation/routes/monster_terrain.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag POINTS_FIELD = four_cc("pnts");
inline constexpr tag KILL_FIELD = four_cc("kill");
inline constexpr tag TERRAIN_COST_FIELD = four_cc("teco");
// 512 world units to a cell.
constexpr int32_t CELL_SHIFT = 9;

const map_action_parameter_expectation mesh_cell_parameters[] = {
	{POINTS_FIELD, _parameter_world_point2d, int16_t(MAXIMUM_MESH_CELL_ACTION_POINTS)},
	{KILL_FIELD, _parameter_flag, 1}, {TERRAIN_COST_FIELD, _parameter_integer, 1}};

// Which flag bits the action changes and what they become.
struct cell_change
{
	uint16_t mask;
	uint16_t value;
};

// False, with the error reported, for a terrain cost outside a nibble: it
// would spill into the cell's media and blocking flags.
bool build_cell_change(int16_t index, cell_change *change)
{
	*change = {0, 0};
	uint8_t kill;
	if (get_map_action_byte_parameter(index, KILL_FIELD, _parameter_flag, &kill, 0))
	{
		// The mask takes the bit whatever the value of 'kill', so a false 'kill' clears the block
		// while an absent one leaves it alone.
		change->mask |= _mesh_cell_blocked_by_model_flag;
		if (kill) change->value |= _mesh_cell_blocked_by_model_flag;
		map_action_debug_message(index, kill ? "Killing cells" : "Unkilling cells");
	}
	int32_t cost;
	if (get_map_action_long_parameter(index, TERRAIN_COST_FIELD, _parameter_integer, &cost, 0))
	{
		if (cost < 0 || cost > MAXIMUM_MESH_CELL_TERRAIN_COST)
		{
			report_map_action_parameter_error(
				index, "'teco' #%d is not a terrain cost in [0, %d]", cost, int(MAXIMUM_MESH_CELL_TERRAIN_COST));
			return false;
		}
		change->mask |= _mesh_cell_terrain_mask;
		// Writes the cost into both nibbles: 5 becomes 0x55.
		change->value |= uint16_t(cost << 4 | cost);
		map_action_debug_message(index, "Setting terrain cost to %d", cost);
	}
	return true;
}

void change_cell(int16_t index, const world_point2d &point, const cell_change &change)
{
	// Arithmetic shifts: a point west or south of the map lands below 0.
	int32_t x = point.x >> CELL_SHIFT, y = point.y >> CELL_SHIFT;
	int32_t width = get_mesh_width(), height = get_mesh_height();
	// Checked before get_mesh_cell is asked for the cell. A point at x 1300 falls in column 2; one
	// at x -1 falls in column -1 and is refused.
	if (x < 0 || x >= width || y < 0 || y >= height)
	{
		map_action_message(
			index, "Cell out of bounds: %d not in [0, %d] or %d not in [0, %d]!", x, width - 1, y, height - 1);
		return;
	}
	mesh_cell *cell = get_mesh_cell(x, y);
	// Clears the masked bits before setting the new ones, so an old cost cannot mix with the new
	// one and bits outside the mask survive.
	cell->flags = uint16_t((cell->flags & ~change.mask) | change.value);
	refresh_monsters_around_mesh_cell(x, y);
}
}

int32_t mesh_cell_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, mesh_cell_parameters, int32_t(number_of_elements(mesh_cell_parameters))))
		return 0;
	world_point2d points[MAXIMUM_MESH_CELL_ACTION_POINTS];
	int32_t count = get_map_action_parameter_array(
		index, POINTS_FIELD, _parameter_world_point2d, points, MAXIMUM_MESH_CELL_ACTION_POINTS);
	// An empty list returns 0, without the success flag.
	if (count == 0)
	{
		map_action_debug_message(index, "No cells found for operation!");
		return 0;
	}
	cell_change change;
	if (!build_cell_change(index, &change)) return 0;
	for (int32_t n = 0; n < count; ++n) change_cell(index, points[n], change);
	return _map_action_execution_succeeded_flag;
}
