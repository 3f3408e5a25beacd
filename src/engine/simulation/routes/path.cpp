#include "engine/simulation/routes/path.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	WORLD_UNITS_PER_CELL = 512,
	CELL_SHIFT = 9,
	WINDOW_HALF = PATH_WINDOW_SIZE / 2,
	DIAGONAL_STEP_COST = 22,
	STRAIGHT_STEP_COST = 16,
	FIRE_COST_FACTOR = 5,
	ALL_DIRECTIONS = 0xFF
};

// Terrain type A of a cell is in bits 0-3, type B in bits 4-7.
constexpr uint16_t TERRAIN_A_MASK = 0x000F;
constexpr int TERRAIN_B_SHIFT = 4;

constexpr int8_t direction_dx[NUMBER_OF_PATH_DIRECTIONS] = {1, 1, -1, -1, 0, 1, 0, -1};
constexpr int8_t direction_dy[NUMBER_OF_PATH_DIRECTIONS] = {1, -1, -1, 1, 1, 0, -1, 0};

constexpr uint8_t direction_bits(std::initializer_list<int> directions)
{
	uint8_t bits = 0;
	for (int direction : directions) bits = uint8_t(bits | (1u << direction));
	return bits;
}

// Leaving a cell across a triangle the unit may not enter: the directions
// each triangle's impassable terrain closes, by the parity of x + y (which
// diagonal splits the cell).
constexpr uint8_t closed_by_b_odd = direction_bits({2, 6, 7});
constexpr uint8_t closed_by_b_even = direction_bits({3, 4, 7});
constexpr uint8_t closed_by_a_odd = direction_bits({0, 4, 5});
constexpr uint8_t closed_by_a_even = direction_bits({1, 5, 6});

// One search node. Links are pool indices (NONE for none); costs are 64-bit
// so that long routes through burning cells cannot overflow them.
struct path_node
{
	int16_t next;
	int16_t parent;
	int16_t direction; // by which it was entered, NONE for the start
	uint16_t passable_directions;
	int16_t x, y; // relative to the window origin
	int16_t depth;
	int64_t g; // cost so far
	int64_t f; // g + the estimate to the goal
};

struct path_globals
{
	std::array<path_node, MAXIMUM_NODES> nodes;
	int32_t node_count;
	std::array<uint8_t, PATH_WINDOW_SIZE * PATH_WINDOW_SIZE / 8> visited;
	// The entry directions of the found chain, result first.
	std::array<uint8_t, MAXIMUM_NODES> steps;
	path_fire_hooks fire_hooks;
};
path_globals path_module;

data_array path_array = {"path", 0, MAXIMUM_PATHS_PER_MAP, int16_t(sizeof(path_data)), 0};

const mesh_cell *grid_cell(const path_grid *grid, int32_t x, int32_t y)
{
	return &grid->cells[int64_t(y) * grid->width + x];
}

bool cell_on_grid(const path_grid *grid, int32_t x, int32_t y)
{
	return x >= 0 && y >= 0 && x < grid->width && y < grid->height;
}

bool terrain_blocks(uint16_t mask, uint16_t cell_flags)
{
	uint16_t a = cell_flags & TERRAIN_A_MASK;
	uint16_t b = (cell_flags >> TERRAIN_B_SHIFT) & TERRAIN_A_MASK;
	return ((mask >> a) & 1) || ((mask >> b) & 1);
}

bool cell_is_burning(const path_grid *grid, int32_t x, int32_t y)
{
	if (!(grid_cell(grid, x, y)->flags & _mesh_cell_burning_flag)) return false;
	return path_module.fire_hooks.cell_is_on_fire ? path_module.fire_hooks.cell_is_on_fire(x, y) : true;
}

int64_t estimate_path_cost(int32_t dx, int32_t dy)
{
	int64_t a = 16 * int64_t(std::abs(dx)), b = 16 * int64_t(std::abs(dy));
	return std::max(a, b) + std::min(a, b) / 2;
}

bool visited(int32_t wx, int32_t wy)
{
	int32_t bit = wy * PATH_WINDOW_SIZE + wx;
	return (path_module.visited[size_t(bit >> 3)] >> (bit & 7)) & 1;
}

void mark_visited(int32_t wx, int32_t wy)
{
	int32_t bit = wy * PATH_WINDOW_SIZE + wx;
	path_module.visited[size_t(bit >> 3)] = uint8_t(path_module.visited[size_t(bit >> 3)] | (1u << (bit & 7)));
}

int32_t window_origin(int32_t start, int32_t size)
{
	if (start - WINDOW_HALF < 0) return 0;
	return std::min(start - WINDOW_HALF, size - PATH_WINDOW_SIZE);
}

void insert_open_node(int16_t *open, int16_t index)
{
	path_node &node = path_module.nodes[size_t(index)];
	int16_t *link = open;
	while (*link != NONE && path_module.nodes[size_t(*link)].f < node.f) link = &path_module.nodes[size_t(*link)].next;
	node.next = *link;
	*link = index;
}

// The best-first search; the result node or NONE. Sets the partial flag.
int16_t find_path(const path_grid *grid, path_variables *variables, int16_t fire_modifier, int32_t origin_x,
	int32_t origin_y, path_search_statistics *statistics)
{
	vassert(variables->x0 != variables->x1 || variables->y0 != variables->y1,
		"variables->x0 != variables->x1 || variables->y0 != variables->y1");
	path_module.visited.fill(0);
	path_node &start = path_module.nodes[0];
	start = {};
	start.next = start.parent = start.direction = int16_t(NONE);
	start.x = int16_t(variables->x0 - origin_x);
	start.y = int16_t(variables->y0 - origin_y);
	start.passable_directions =
		get_cell_passable_directions(grid, variables->x0, variables->y0, variables->impassable_terrain_mask);
	start.f = estimate_path_cost(variables->x1 - variables->x0, variables->y1 - variables->y0);
	path_module.node_count = 1;
	int16_t open = 0;
	int16_t result = int16_t(NONE);
	bool ended = false;

	while (open != NONE && !ended)
	{
		int16_t current = open;
		path_node n = path_module.nodes[size_t(current)];
		open = n.next;
		if (statistics) statistics->expanded_nodes += 1;
		int64_t cost = (n.direction == NONE || n.direction < 4) ? DIAGONAL_STEP_COST : STRAIGHT_STEP_COST;
		for (int16_t d = 0; d < NUMBER_OF_PATH_DIRECTIONS && !ended; ++d)
		{
			if (!((n.passable_directions >> d) & 1)) continue;
			int32_t wx = n.x + direction_dx[d], wy = n.y + direction_dy[d];
			if (wx < 0 || wy < 0 || wx >= PATH_WINDOW_SIZE || wy >= PATH_WINDOW_SIZE)
			{
				result = current;
				variables->flags |= _path_is_partial_flag;
				ended = true;
				break;
			}
			if (visited(wx, wy)) continue;
			int32_t x = wx + origin_x, y = wy + origin_y;
			int64_t step = cost;
			if (fire_modifier != 0 && cell_is_burning(grid, x, y))
				step += (cost * FIRE_COST_FACTOR * fire_modifier) >> 8;
			int64_t g = n.g + step;
			int64_t f = g + estimate_path_cost(variables->x1 - x, variables->y1 - y);
			mark_visited(wx, wy);
			if (path_module.node_count >= MAXIMUM_NODES)
			{
				if (statistics) statistics->pool_exhausted = true;
				continue;
			}
			int16_t index = int16_t(path_module.node_count++);
			path_node &neighbour = path_module.nodes[size_t(index)];
			neighbour.next = int16_t(NONE);
			neighbour.parent = current;
			neighbour.direction = d;
			neighbour.passable_directions =
				get_cell_passable_directions(grid, x, y, variables->impassable_terrain_mask);
			neighbour.x = int16_t(wx);
			neighbour.y = int16_t(wy);
			neighbour.depth = int16_t(n.depth + 1);
			neighbour.g = g;
			neighbour.f = f;
			if (x == variables->x1 && y == variables->y1)
			{
				result = index;
				ended = true;
			}
			else
			{
				insert_open_node(&open, index);
			}
		}
	}

	if (!ended)
	{
		// The goal cannot be reached: the node nearest it by the estimate.
		int16_t best = int16_t(NONE);
		for (int16_t i = 0; i < path_module.node_count; ++i)
		{
			const path_node &node = path_module.nodes[size_t(i)];
			if (best == NONE || node.f - node.g < path_module.nodes[size_t(best)].f - path_module.nodes[size_t(best)].g)
				best = i;
		}
		if (best != NONE && best != 0)
		{
			result = best;
			variables->flags |= _path_is_partial_flag;
		}
	}
	// A route that ends where it starts is no route.
	if (result == 0) result = int16_t(NONE);
	if (statistics) statistics->nodes_used = path_module.node_count;
	return result;
}

world_point2d cell_centre(int32_t x, int32_t y)
{
	return {x * WORLD_UNITS_PER_CELL + WORLD_UNITS_PER_CELL / 2, y * WORLD_UNITS_PER_CELL + WORLD_UNITS_PER_CELL / 2};
}

// The chain's cell waypoints, smoothed: the route's next point.
world_point2d build_path_waypoints(
	const path_grid *grid, int16_t result, const path_variables *variables, bool ignore_fire)
{
	int32_t step_count = 0;
	for (int16_t node = result; node != 0; node = path_module.nodes[size_t(node)].parent)
	{
		vassert(step_count < MAXIMUM_NODES, "step_count < MAXIMUM_NODES");
		path_module.steps[size_t(step_count++)] = uint8_t(path_module.nodes[size_t(node)].direction);
	}

	std::array<world_point2d, MAXIMUM_PATH_CELL_WAYPOINTS> waypoints;
	int32_t count = 0;
	int32_t x = variables->x0, y = variables->y0;
	int32_t previous = NONE;
	for (int32_t i = step_count - 1; i >= 0; --i)
	{
		int32_t direction = path_module.steps[size_t(i)];
		assertion(direction >= 0 && direction < NUMBER_OF_PATH_DIRECTIONS);
		x += direction_dx[direction];
		y += direction_dy[direction];
		if (direction == previous)
			count -= 1; // the straight run goes on: its end slides along
		else
			previous = direction;
		if (count < MAXIMUM_PATH_CELL_WAYPOINTS) waypoints[size_t(count++)] = cell_centre(x, y);
	}
	vassert(count > 0, "waypoint_count");

	bool partial = (variables->flags & _path_is_partial_flag) != 0;
	std::array<world_point2d, MAXIMUM_TEMPORARY_WAYPOINTS> kept;
	int32_t kept_count = 0;
	for (int32_t j = 1; j <= count; ++j)
	{
		bool retain;
		if (j == count && partial)
		{
			retain = true;
		}
		else
		{
			const world_point2d &from = kept_count ? kept[size_t(kept_count - 1)] : variables->start;
			const world_point2d &to = j == count ? variables->goal : waypoints[size_t(j)];
			retain = !path_line_is_clear(grid, &from, &to, variables->impassable_terrain_mask, ignore_fire);
		}
		if (retain) kept[size_t(kept_count++)] = waypoints[size_t(j - 1)];
	}
	if (!partial) kept[size_t(kept_count++)] = variables->goal;
	vassert(kept_count <= MAXIMUM_TEMPORARY_WAYPOINTS, "new_waypoint_count <= MAXIMUM_TEMPORARY_WAYPOINTS");
	return kept[0];
}

int32_t clamp_coordinate(int32_t value, int32_t cells)
{
	if (value < 0) return 0;
	int64_t limit = int64_t(cells) * WORLD_UNITS_PER_CELL - 1;
	return value > limit ? int32_t(limit) : value;
}

// Floor division for the line walk (coordinates may lie left of the grid).
int64_t floor_div(int64_t a, int64_t b)
{
	int64_t q = a / b;
	return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

void describe_path_fire_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "path_fire_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, path_module.fire_hooks, cell_is_on_fire);
}

[[maybe_unused]] const bool path_fire_hooks_described = register_hook_table(describe_path_fire_hooks);
} // namespace

void install_path_fire_hooks(const path_fire_hooks *hooks)
{
	path_module.fire_hooks = hooks ? *hooks : path_fire_hooks{};
}

void initialize_paths(void)
{
	if (!path_array.data) allocate_data_array(&path_array);
}

void initialize_paths_for_new_map(void)
{
	initialize_data_array(&path_array);
}

void dispose_paths_for_map(void)
{
	invalidate_data_array(&path_array);
}

data_array *get_path_data_array(void)
{
	return &path_array;
}

void get_path_direction_offset(int16_t direction, int32_t *dx, int32_t *dy)
{
	assertion(direction >= 0 && direction < NUMBER_OF_PATH_DIRECTIONS);
	*dx = direction_dx[direction];
	*dy = direction_dy[direction];
}

uint8_t get_cell_passable_directions(const path_grid *grid, int32_t x, int32_t y, uint16_t mask)
{
	uint8_t directions = ALL_DIRECTIONS;
	for (int d = 0; d < NUMBER_OF_PATH_DIRECTIONS; ++d)
	{
		int32_t nx = x + direction_dx[d], ny = y + direction_dy[d];
		if (!cell_on_grid(grid, nx, ny) || terrain_blocks(mask, grid_cell(grid, nx, ny)->flags))
			directions = uint8_t(directions & ~(1u << d));
	}
	uint16_t flags = grid_cell(grid, x, y)->flags;
	bool odd = ((x + y) & 1) != 0;
	if ((mask >> ((flags >> TERRAIN_B_SHIFT) & TERRAIN_A_MASK)) & 1)
		directions = uint8_t(directions & ~(odd ? closed_by_b_odd : closed_by_b_even));
	if ((mask >> (flags & TERRAIN_A_MASK)) & 1)
		directions = uint8_t(directions & ~(odd ? closed_by_a_odd : closed_by_a_even));
	return directions;
}

bool path_cell_is_passable(const path_grid *grid, uint16_t mask, bool ignore_fire, int32_t x, int32_t y)
{
	if (!cell_on_grid(grid, x, y)) return false;
	if (terrain_blocks(mask, grid_cell(grid, x, y)->flags)) return false;
	return ignore_fire || !cell_is_burning(grid, x, y);
}

// Walks the segment along its major axis cell by cell and, in each major
// cell, tests every minor cell the segment covers there (exact 64-bit
// arithmetic, so any length works). Touching a cell's corner counts.
bool path_line_is_clear(
	const path_grid *grid, const world_point2d *from, const world_point2d *to, uint16_t mask, bool ignore_fire)
{
	int64_t dx = int64_t(to->x) - from->x, dy = int64_t(to->y) - from->y;
	bool x_major = std::abs(dx) >= std::abs(dy);
	int64_t major0 = x_major ? from->x : from->y, major1 = x_major ? to->x : to->y;
	int64_t minor0 = x_major ? from->y : from->x, minor1 = x_major ? to->y : to->x;
	int64_t d_major = major1 - major0, d_minor = minor1 - minor0;
	int64_t low = std::min(major0, major1), high = std::max(major0, major1);
	int64_t first_cell = floor_div(major0, WORLD_UNITS_PER_CELL), last_cell = floor_div(major1, WORLD_UNITS_PER_CELL);
	int64_t step = last_cell >= first_cell ? 1 : -1;
	for (int64_t cell = first_cell;; cell += step)
	{
		int64_t a = std::max(low, cell * WORLD_UNITS_PER_CELL);
		int64_t b = std::min(high, cell * WORLD_UNITS_PER_CELL + WORLD_UNITS_PER_CELL - 1);
		int64_t m_a = minor0, m_b = minor0;
		if (d_major != 0)
		{
			m_a = minor0 + floor_div((a - major0) * d_minor, d_major);
			m_b = minor0 + floor_div((b - major0) * d_minor, d_major);
		}
		else
		{
			m_b = minor1;
		}
		int64_t minor_first = floor_div(std::min(m_a, m_b), WORLD_UNITS_PER_CELL);
		int64_t minor_last = floor_div(std::max(m_a, m_b), WORLD_UNITS_PER_CELL);
		for (int64_t minor = minor_first; minor <= minor_last; ++minor)
		{
			int64_t x = x_major ? cell : minor, y = x_major ? minor : cell;
			if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
			if (!path_cell_is_passable(grid, mask, ignore_fire, int32_t(x), int32_t(y))) return false;
		}
		if (cell == last_cell) break;
	}
	return true;
}

path_route_result plan_path_route(const path_grid *grid, path_variables *variables, int16_t fire_modifier,
	world_point2d *next_point, path_search_statistics *statistics)
{
	assertion(grid && grid->cells && grid->width > 0 && grid->height > 0);
	if (statistics) *statistics = {};
	variables->start.x = clamp_coordinate(variables->start.x, grid->width);
	variables->start.y = clamp_coordinate(variables->start.y, grid->height);
	variables->goal.x = clamp_coordinate(variables->goal.x, grid->width);
	variables->goal.y = clamp_coordinate(variables->goal.y, grid->height);
	variables->x0 = int16_t(variables->start.x >> CELL_SHIFT);
	variables->y0 = int16_t(variables->start.y >> CELL_SHIFT);
	variables->x1 = int16_t(variables->goal.x >> CELL_SHIFT);
	variables->y1 = int16_t(variables->goal.y >> CELL_SHIFT);
	variables->flags = 0;
	if (variables->x0 == variables->x1 && variables->y0 == variables->y1)
	{
		*next_point = variables->goal;
		return _path_route_found;
	}
	int32_t origin_x = window_origin(variables->x0, grid->width);
	int32_t origin_y = window_origin(variables->y0, grid->height);
	int16_t result = find_path(grid, variables, fire_modifier, origin_x, origin_y, statistics);
	if (result == NONE)
	{
		variables->goal = variables->start;
		return _path_route_not_found;
	}
	*next_point = build_path_waypoints(grid, result, variables, fire_modifier == 0);
	return _path_route_found;
}

path_grid get_mesh_path_grid(void)
{
	return path_grid{get_mesh_cells(), get_mesh_width(), get_mesh_height()};
}

int16_t new_path(int16_t monster_index, path_variables *variables)
{
	monster_data *monster = get_monster_data(monster_index);
	path_grid grid = get_mesh_path_grid();
	if (!grid.cells) return int16_t(NONE);
	int32_t index = new_datum(&path_array);
	if (index == NONE) return int16_t(NONE);
	auto *path = static_cast<path_data *>(get_datum(&path_array, index));
	path->monster_index = monster_index;

	int16_t fire_modifier = OBJECT_FACTOR_ONE;
	if (const object_data *body = get_object_if_used(int16_t(variables->object_index)))
		fire_modifier = get_object_definition(body->definition)->damage_modifiers[PATH_FIRE_DAMAGE_TYPE];
	world_point2d next = {};
	path_search_statistics statistics = {};
	if (plan_path_route(&grid, variables, fire_modifier, &next, &statistics) == _path_route_not_found)
	{
		delete_datum(&path_array, index);
		return int16_t(PATH_NOT_FOUND);
	}
	if (statistics.pool_exhausted)
		report_error_here(_error_array_full,
			"unit %d: the route search used all %d nodes; its route ends at the cell nearest the goal.", monster_index,
			MAXIMUM_NODES);
	path->flags = variables->flags;
	path->x = next.x;
	path->y = next.y;
	monster->destination = next;
	return int16_t(index);
}

void delete_path(int16_t *path_index)
{
	if (*path_index == NONE) return;
	delete_datum(&path_array, *path_index);
	*path_index = int16_t(NONE);
}

path_data *get_path_data(int16_t path_index)
{
	return static_cast<path_data *>(get_datum(&path_array, path_index));
}

// Steering ----------------------------------------------------------------------

namespace
{
enum
{
	// Actions steering looks at (the per-tick update gives them their meaning).
	STEERING_ACTION_TURN = 5,
	// Points this close on both axes are not steered around (511 with a target).
	STEERING_NEAR = 127,
	STEERING_NEAR_WITH_TARGET = 511,
	PULL_BACK_PASSES = 10,
	PULL_BACK_MARGIN = 95,
	TANGENT_INNER_MARGIN = 85,
	TANGENT_OUTER_MARGIN = 255,
	TANGENT_INSIDE_MARGIN = 10,
	TANGENT_EXTRA_DISTANCE = 256,
	// Allied units moving the same way are passed only this close and faster.
	OVERTAKING_DISTANCE = 1024,
	// A unit class friendly with nobody.
	UNFRIENDLY_MONSTER_CLASS = 5
};

// Object flag of bodies that steering never avoids.
constexpr uint32_t NOT_AN_OBSTACLE_OBJECT_FLAG = 0x800000;

enum tangent_search_state
{
	_finding_leftmost,
	_finding_rightmost
};

struct path_steering_globals
{
	std::array<path_obstacle, MAXIMUM_PATH_OBSTACLES> obstacles;
	int16_t obstacle_count;
	int16_t monster_index;
	int16_t body_radius;
	int16_t crowd_radius;
	world_point2d origin;
	world_point2d left_tangent, right_tangent;
	int16_t recursion_count;
	path_steering_hooks hooks;
};
path_steering_globals steering;

constexpr world_point2d NO_TANGENT = {-1, -1};

bool same_point(const world_point2d &a, const world_point2d &b)
{
	return a.x == b.x && a.y == b.y;
}

int64_t squared_distance(const world_point2d &a, const world_point2d &b)
{
	int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
	return dx * dx + dy * dy;
}

world_point2d body_position(const object_data *body)
{
	return {body->location.location.x, body->location.location.y};
}

bool steering_teams_allied(int16_t a, int16_t b)
{
	if (a == b) return true;
	return steering.hooks.teams_are_allied && steering.hooks.teams_are_allied(a, b);
}

bool monsters_are_friendly(const monster_data *a, const monster_data *b)
{
	if (get_monster_definition(a->monster_definition_index)->monster_class == UNFRIENDLY_MONSTER_CLASS ||
		get_monster_definition(b->monster_definition_index)->monster_class == UNFRIENDLY_MONSTER_CLASS)
		return false;
	if ((a->extra_flags & _monster_is_routed_flag) || (b->extra_flags & _monster_is_routed_flag)) return false;
	return steering_teams_allied(a->team_index, b->team_index);
}

// Whether a unit body is an obstacle for the mover; may change its flags and radius.
bool include_unit_obstacle(int16_t mover_index, const monster_data *mover, const object_data *mover_body,
	const object_data *object, int16_t *flags, int16_t *radius)
{
	int16_t other_index = object->owner_index;
	const monster_data *other = get_monster_data_if_used(other_index);
	if (!other) return false;
	int16_t mover_height = get_monster_definition_flying_height(mover->monster_definition_index);
	int16_t other_height = get_monster_definition_flying_height(other->monster_definition_index);
	if ((mover_height > 0 && other_height == 0) || (mover_height == 0 && other_height > 0)) return false;
	if (steering.hooks.monsters_ignore_each_other &&
		steering.hooks.monsters_ignore_each_other(mover_index, other_index))
	{
		*flags |= _path_obstacle_uses_crowd_radius_flag;
		*radius = get_monster_definition_crowd_radius(other->monster_definition_index);
	}
	bool friendly = monsters_are_friendly(mover, other);
	if (other->action == _monster_action_moving && friendly && !(object->flags & NOT_AN_OBSTACLE_OBJECT_FLAG) &&
		absolute_angle_difference(mover_body->location.facing, object->location.facing) < 0x4000)
	{
		// Allied units going the same way are no obstacle, unless this one
		// is overtaking them closely.
		bool overtaking = mover->speed > other->speed &&
			squared_distance(body_position(mover_body), body_position(object)) <=
				int64_t(OVERTAKING_DISTANCE) * OVERTAKING_DISTANCE;
		if (!overtaking) return false;
	}
	if (object->flags & NOT_AN_OBSTACLE_OBJECT_FLAG) return false;
	if (other->extra_flags & _monster_is_hidden_flag) return false;
	if (other->action == _monster_action_idle && (other->flags & _monster_needs_movement_update_flag)) return false;
	if ((mover->flags & _monster_has_valid_target_index_flag) && mover->target_monster_index != NONE)
	{
		const monster_data *target = get_monster_data_if_used(mover->target_monster_index);
		if (target && target->monster_definition_index == other->monster_definition_index && !friendly) return false;
	}
	if (other->action == _monster_action_moving || other->action == STEERING_ACTION_TURN ||
		(other->flags & _monster_needs_movement_update_flag))
		*flags |= _path_obstacle_is_moving_flag;
	return true;
}

int32_t window_first_cell(int32_t unit_cell, int32_t back, int32_t size)
{
	return std::clamp(unit_cell - back, 0, std::max(0, size - PATH_OBSTACLE_WINDOW_SIZE));
}

void collect_path_obstacles(int16_t monster_index)
{
	const monster_data *mover = get_monster_data(monster_index);
	const object_data *body = get_object(mover->object_index);
	uint32_t b = uint16_t(mover->facing + 0x2000);
	uint32_t quadrant = b / 0x4000, s = 2 * (b % 0x4000) + 0x4000;
	uint32_t bx = 0, by = 0;
	switch (quadrant)
	{
	case 0: bx = 0x4000, by = 0x10000 - s; break;
	case 1: bx = s, by = 0x4000; break;
	case 2: bx = 0xC000, by = s; break;
	default: bx = 0x10000 - s, by = 0xC000; break;
	}
	int32_t width = get_mesh_width(), height = get_mesh_height();
	int32_t x0 = window_first_cell(body->location.location.x >> CELL_SHIFT, int32_t(bx / 4096), width);
	int32_t y0 = window_first_cell(body->location.location.y >> CELL_SHIFT, int32_t(by / 4096), height);

	steering.monster_index = monster_index;
	steering.body_radius = body->radius;
	steering.crowd_radius = get_monster_definition_crowd_radius(mover->monster_definition_index);
	steering.obstacle_count = 0;
	for (int32_t y = y0; y < std::min(y0 + PATH_OBSTACLE_WINDOW_SIZE, height); ++y)
		for (int32_t x = x0; x < std::min(x0 + PATH_OBSTACLE_WINDOW_SIZE, width); ++x)
			for (int16_t object_index = get_mesh_cell(x, y)->object_list_head; object_index != NONE;)
			{
				const object_data *object = get_object(object_index);
				int16_t this_index = object_index;
				object_index = object->next_object;
				if (!(object->flags & _object_solid_flag) || (object->flags & _object_invisible_flag)) continue;
				if (this_index == mover->object_index) continue;
				int16_t flags = 0, radius = object->radius;
				bool included = true;
				if (object->owner == _object_is_unit)
					included = include_unit_obstacle(monster_index, mover, body, object, &flags, &radius);
				if ((mover->flags & _monster_is_picking_up_flag) && this_index == mover->pick_up_object_index)
				{
					included = object->identifier != mover->pick_up_object_identifier;
					flags = 0;
				}
				if (!included || steering.obstacle_count >= MAXIMUM_PATH_OBSTACLES) continue;
				steering.obstacles[size_t(steering.obstacle_count++)] = {
					flags, object->location.location.x, object->location.location.y, radius, this_index};
			}
}

int32_t mover_radius_for(const path_obstacle &obstacle)
{
	return (obstacle.flags & _path_obstacle_uses_crowd_radius_flag) ? steering.crowd_radius : steering.body_radius;
}

void pull_back_path_target(bool has_target, const world_point2d &position, world_point2d *point)
{
	const world_point2d original = *point;
	for (int32_t i = 0; i < PULL_BACK_PASSES && !has_target; ++i)
	{
		bool inside = false;
		for (int16_t k = 0; k < steering.obstacle_count && !inside; ++k)
		{
			const path_obstacle &obstacle = steering.obstacles[size_t(k)];
			if ((obstacle.flags & _path_obstacle_is_moving_flag) || obstacle.object_index == NONE) continue;
			int64_t reach = int64_t(obstacle.radius) + mover_radius_for(obstacle) + PULL_BACK_MARGIN;
			inside = squared_distance({obstacle.x, obstacle.y}, *point) < reach * reach;
		}
		if (!inside) break;
		int64_t fraction = PULL_BACK_PASSES - 1 - i;
		point->x = int32_t(position.x + (int64_t(original.x) - position.x) * fraction / PULL_BACK_PASSES);
		point->y = int32_t(position.y + (int64_t(original.y) - position.y) * fraction / PULL_BACK_PASSES);
	}
}

world_point2d point_at(const world_point2d &origin, int64_t distance, angle direction)
{
	return {int32_t(origin.x + ((distance * cosine(direction)) >> 14)),
		int32_t(origin.y + ((distance * sine(direction)) >> 14))};
}

// The blocking obstacle between the origin and the point, with the largest
// half-angle, and its two tangent points.
bool compute_tangent_point(const world_point2d &point, world_point2d *a, world_point2d *b)
{
	const world_point2d origin = steering.origin;
	int64_t dx = int64_t(point.x) - origin.x, dy = int64_t(point.y) - origin.y;
	int64_t length = integer_square_root64(uint64_t(dx * dx + dy * dy));
	int16_t kept = int16_t(NONE);
	int32_t kept_half = -1;
	angle kept_angle = 0;
	int64_t kept_w = 0, kept_inner = 0, kept_outer = 0, kept_mover = 0;
	bool inside = false;
	for (int16_t k = 0; k < steering.obstacle_count && !inside; ++k)
	{
		path_obstacle &obstacle = steering.obstacles[size_t(k)];
		int64_t mover = mover_radius_for(obstacle);
		int64_t inner = obstacle.radius + mover + TANGENT_INNER_MARGIN;
		int64_t outer = obstacle.radius + mover + TANGENT_OUTER_MARGIN;
		world_point2d end = point;
		if (length != 0)
		{
			end.x = int32_t(point.x + dx * inner / length);
			end.y = int32_t(point.y + dy * inner / length);
		}
		world_point2d centre = {obstacle.x, obstacle.y}, closest = {};
		if (!closest_point_on_segment2d(&centre, &origin, &end, &closest)) continue;
		if (squared_distance(closest, centre) >= inner * inner) continue;
		int64_t w = integer_square_root64(uint64_t(squared_distance(origin, centre)));
		int32_t half;
		if (w < inner + TANGENT_INSIDE_MARGIN)
		{
			half = 0x4000;
			inside = true;
		}
		else if (w < outer)
		{
			half = arcsine(int32_t((inner + TANGENT_INSIDE_MARGIN) * 0x4000 / w));
		}
		else
		{
			half = arcsine(int32_t(outer * 0x4000 / w));
		}
		if (inside || half > kept_half)
		{
			kept = k;
			kept_half = half;
			kept_angle = arctangent(int32_t(int64_t(obstacle.x) - origin.x), int32_t(int64_t(obstacle.y) - origin.y));
			kept_w = w;
			kept_inner = inner;
			kept_outer = outer;
			kept_mover = mover;
		}
		// The unit already overlaps it: a quarter-turn block this once, then
		// nothing for the rest of this steering.
		if (inside) obstacle.radius = 0;
	}
	if (kept == NONE) return false;
	int64_t distance = TANGENT_EXTRA_DISTANCE;
	if (kept_w <= kept_inner)
		distance += kept_mover;
	else if (kept_w < kept_outer)
		distance += integer_square_root64(uint64_t(kept_w * kept_w - kept_inner * kept_inner));
	else
		distance += integer_square_root64(uint64_t(kept_w * kept_w - kept_outer * kept_outer));
	vassert(distance != 0, "distance_to_tangent!=0");
	*a = point_at(origin, distance, angle(kept_angle + kept_half));
	*b = point_at(origin, distance, angle(kept_angle - kept_half));
	return true;
}

bool find_obstacle_tangent(const world_point2d &point, tangent_search_state state)
{
	steering.recursion_count += 1;
	if (steering.recursion_count > MAXIMUM_TANGENT_SEARCH_DEPTH) return false;
	vassert(state == _finding_leftmost || state == _finding_rightmost,
		"state== _finding_leftmost || state== _finding_rightmost");
	world_point2d a = {}, b = {};
	if (compute_tangent_point(point, &a, &b))
	{
		const world_point2d &o = steering.origin;
		int64_t cross =
			(int64_t(point.y) - o.y) * (int64_t(a.x) - o.x) - (int64_t(point.x) - o.x) * (int64_t(a.y) - o.y);
		bool toward_a = state == _finding_leftmost ? cross <= 0 : cross > 0;
		find_obstacle_tangent(toward_a ? a : b, state);
		return true;
	}
	(state == _finding_leftmost ? steering.left_tangent : steering.right_tangent) = point;
	return false;
}

world_point2d clamp_into_map(world_point2d point)
{
	point.x = clamp_coordinate(point.x, get_mesh_width());
	point.y = clamp_coordinate(point.y, get_mesh_height());
	return point;
}

void steer_around_path_obstacles(monster_data *monster, const world_point2d &position, world_point2d *point)
{
	int64_t d2 = squared_distance(position, *point);
	int64_t length = integer_square_root64(uint64_t(d2));
	if (length > MAXIMUM_STEERING_DISTANCE)
	{
		point->x = int32_t(position.x + (int64_t(point->x) - position.x) * MAXIMUM_STEERING_DISTANCE / length);
		point->y = int32_t(position.y + (int64_t(point->y) - position.y) * MAXIMUM_STEERING_DISTANCE / length);
	}
	steering.origin = position;
	steering.left_tangent = steering.right_tangent = NO_TANGENT;
	if (steering.obstacle_count == 0) return;
	steering.recursion_count = 0;
	bool met = find_obstacle_tangent(*point, _finding_leftmost);
	if (met)
	{
		steering.recursion_count = 0;
		met = find_obstacle_tangent(*point, _finding_rightmost);
	}
	if (same_point(steering.left_tangent, NO_TANGENT) || same_point(steering.right_tangent, NO_TANGENT)) return;

	world_point2d left = clamp_into_map(steering.left_tangent), right = clamp_into_map(steering.right_tangent);
	path_grid grid = get_mesh_path_grid();
	uint16_t mask = get_monster_definition(monster->monster_definition_index)->impassable_terrain_mask;
	bool left_usable = path_cell_is_passable(&grid, mask, true, left.x >> CELL_SHIFT, left.y >> CELL_SHIFT);
	bool right_usable = path_cell_is_passable(&grid, mask, true, right.x >> CELL_SHIFT, right.y >> CELL_SHIFT);
	if (left_usable && right_usable)
	{
		angle wanted = arctangent(point->x - position.x, point->y - position.y);
		int32_t left_turn = absolute_angle_difference(arctangent(left.x - position.x, left.y - position.y), wanted);
		int32_t right_turn = absolute_angle_difference(arctangent(right.x - position.x, right.y - position.y), wanted);
		*point = left_turn < right_turn ? left : right;
	}
	else if (left_usable || right_usable)
	{
		*point = left_usable ? left : right;
	}
	if (met || !(left_usable || right_usable))
	{
		monster->flags |= _monster_is_avoiding_obstacle_flag;
	}
	else
	{
		monster->avoided_obstacle_index = int16_t(NONE);
		monster->flags &= ~uint32_t(_monster_is_avoiding_obstacle_flag);
	}
}

void describe_path_steering_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "path_steering_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, steering.hooks, monsters_ignore_each_other);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, steering.hooks, teams_are_allied);
}

[[maybe_unused]] const bool path_steering_hooks_described = register_hook_table(describe_path_steering_hooks);
} // namespace

void install_path_steering_hooks(const path_steering_hooks *hooks)
{
	steering.hooks = hooks ? *hooks : path_steering_hooks{};
}

int16_t get_monster_definition_crowd_radius(int16_t monster_definition_index)
{
	return get_monster_definition(monster_definition_index)->values_440[0];
}

int16_t get_monster_definition_flying_height(int16_t monster_definition_index)
{
	return get_monster_definition(monster_definition_index)->values_500[0];
}

void update_monster_path_target(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	const object_data *body = get_object(monster->object_index);
	world_point2d position = body_position(body);
	if (monster->path_index == NONE)
	{
		monster->destination = position;
		return;
	}
	const path_data *path = get_path_data(monster->path_index);
	world_point2d point = {path->x, path->y};
	collect_path_obstacles(monster_index);
	bool has_target = (monster->flags & _monster_has_valid_target_index_flag) != 0;
	pull_back_path_target(has_target, position, &point);
	int64_t dx = std::llabs(int64_t(point.x) - position.x), dy = std::llabs(int64_t(point.y) - position.y);
	int64_t near = has_target ? STEERING_NEAR_WITH_TARGET : STEERING_NEAR;
	if (dx <= near && dy <= near)
	{
		monster->flags &= ~uint32_t(_monster_is_avoiding_obstacle_flag);
	}
	else
	{
		steer_around_path_obstacles(monster, position, &point);
	}
	monster->destination = point;
}

const path_obstacle *get_path_obstacles(int16_t *count)
{
	*count = steering.obstacle_count;
	return steering.obstacles.data();
}
