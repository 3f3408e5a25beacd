// Paths: where a moving unit heads next. A route search over the mesh's cells
// (best-first with an estimate, no re-opening, in a 128 x 128-cell window
// around the unit) finds a chain of cells from the unit's cell to the goal
// cell under the unit's impassable terrain types, with extra cost for burning
// cells. The chain is reduced to the ends of its straight runs, the ends that
// a straight line can skip are dropped, and only the first point survives: it
// becomes the unit's next point, and the unit asks again when it gets there.
//
// The search itself works on any grid of cells (`path_grid`), so that tools
// and tests can run it on grids of their own; `new_path` runs it on the map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/world.h"

struct mesh_cell;

enum
{
	MAXIMUM_PATHS_PER_MAP = 400,
	// Search nodes of one route request; a search that needs more ends with
	// the node nearest the goal.
	MAXIMUM_NODES = 1024,
	// The search window, in cells, on each axis.
	PATH_WINDOW_SIZE = 128,
	// Cell waypoints kept of one route (the ends of its straight runs).
	MAXIMUM_PATH_CELL_WAYPOINTS = 23,
	MAXIMUM_TEMPORARY_WAYPOINTS = 24,
	NUMBER_OF_PATH_DIRECTIONS = 8,
	// The damage modifier of a unit's body that measures what fire does to it.
	PATH_FIRE_DAMAGE_TYPE = 4,
	// `new_path`'s answer when no route exists: the request's goal has been
	// pulled back to its start and nothing was allocated.
	PATH_NOT_FOUND = -2
};

// `path_data` and `path_variables` flags.
enum : uint16_t
{
	// The route ends at the search window's edge or at the node nearest the goal.
	_path_is_partial_flag = 0x1
};

// The "path" data array's record: one route per moving unit.
struct path_data
{
	int16_t identifier;
	uint16_t flags;
	int32_t x, y; // the route's next point, world units
	int32_t monster_index;
};
static_assert(sizeof(path_data) == 16);

// A route request, filled by the units module.
struct path_variables
{
	uint16_t flags; // in: 0; out: _path_is_partial_flag
	uint16_t impassable_terrain_mask; // bit t: terrain type t may not be entered
	int32_t object_index; // the unit's body
	world_point2d start; // clamped into the map
	world_point2d goal; // clamped into the map; pulled back to the start when there is no route
	int16_t x0, y0; // start cell
	int16_t x1, y1; // goal cell
};

// The cells a search runs over, row-major.
struct path_grid
{
	const mesh_cell *cells;
	int32_t width, height;
};

// What one route request cost (for tools and benchmarks).
struct path_search_statistics
{
	int32_t expanded_nodes; // nodes taken from the open list
	int32_t nodes_used; // pool entries taken
	bool pool_exhausted; // some cell could not get a node
};

// The route of one request over a grid.
enum path_route_result : int8_t
{
	_path_route_found, // `next_point` holds the route's next point
	_path_route_not_found // the goal was pulled back to the start
};

// Whether a cell is listed as burning. The fire module installs it; without
// it a cell burns while its burning flag is set.
struct path_fire_hooks
{
	bool (*cell_is_on_fire)(int32_t x, int32_t y);
};
void install_path_fire_hooks(const path_fire_hooks *hooks);

// Lifecycle.
void initialize_paths(void);
void initialize_paths_for_new_map(void);
void dispose_paths_for_map(void);
data_array *get_path_data_array(void);

// A route for the unit: the path index, NONE when every slot is taken, or
// PATH_NOT_FOUND (the request's goal is then its start point, and the next
// call succeeds). On success the unit's `destination` is the route's next
// point.
int16_t new_path(int16_t monster_index, path_variables *variables);
// Frees the route and sets the index to NONE; NONE is ignored.
void delete_path(int16_t *path_index);
path_data *get_path_data(int16_t path_index);

// The route search on a grid: clamps the request's points, finds the cells,
// reduces the waypoints and gives the next point. A fire modifier of 0
// ignores fire; 256 is the plain surcharge.
path_route_result plan_path_route(const path_grid *grid, path_variables *variables, int16_t fire_modifier,
	world_point2d *next_point, path_search_statistics *statistics = nullptr);

// Directions 0..7: (+1, +1), (+1, -1), (-1, -1), (-1, +1), (0, +1), (+1, 0),
// (0, -1), (-1, 0); 0 to 3 are diagonal.
void get_path_direction_offset(int16_t direction, int32_t *dx, int32_t *dy);
// The directions (bit n for direction n) a unit may leave the cell by.
uint8_t get_cell_passable_directions(const path_grid *grid, int32_t x, int32_t y, uint16_t mask);
// Whether the unit may stand in the cell: both terrain types allowed and,
// unless fire is ignored, not burning. Cells off the grid are not passable.
bool path_cell_is_passable(const path_grid *grid, uint16_t mask, bool ignore_fire, int32_t x, int32_t y);
// Whether every cell the segment touches is passable.
bool path_line_is_clear(
	const path_grid *grid, const world_point2d *from, const world_point2d *to, uint16_t mask, bool ignore_fire);
// The map's mesh as a grid (empty without a map).
path_grid get_mesh_path_grid(void);

// Steering ----------------------------------------------------------------------
//
// Turns a unit's route into the point it actually heads for: the route's next
// point, pulled back toward the unit while it lies inside a nearby unit or
// object, and, when the straight way to it is blocked, a tangent point beside
// the blocking obstacles on the side that deviates less.

enum
{
	MAXIMUM_PATH_OBSTACLES = 64,
	// The obstacle window, in cells, placed ahead of the unit by its facing.
	PATH_OBSTACLE_WINDOW_SIZE = 16,
	// Steering points farther than this are brought in to it first.
	MAXIMUM_STEERING_DISTANCE = 8192,
	// Nested tangent searches per side.
	MAXIMUM_TANGENT_SEARCH_DEPTH = 21
};

// `path_obstacle` flags.
enum : int16_t
{
	// Measured against the mover's crowd radius instead of its body radius.
	_path_obstacle_uses_crowd_radius_flag = 0x1,
	// A moving unit: the pull-back step ignores it.
	_path_obstacle_is_moving_flag = 0x2
};

struct path_obstacle
{
	int16_t flags;
	int32_t x, y;
	int16_t radius;
	int16_t object_index;
};

// What steering needs of modules built later: whether two units ignore each
// other when they move (without it, never) and whether two teams are allied
// (without it, a team only with itself).
struct path_steering_hooks
{
	bool (*monsters_ignore_each_other)(int16_t monster_a, int16_t monster_b);
	bool (*teams_are_allied)(int16_t team_a, int16_t team_b);
};
void install_path_steering_hooks(const path_steering_hooks *hooks);

// The movement values of a unit type that steering reads: its crowd radius
// (monster definition value at 440) and its flying height (at 500; 0 for
// units on the ground).
int16_t get_monster_definition_crowd_radius(int16_t monster_definition_index);
int16_t get_monster_definition_flying_height(int16_t monster_definition_index);

// Steering of one moving unit: sets its `destination`. The units module calls
// it in the unit's thinking turn for moving units and right after a new route.
void update_monster_path_target(int16_t monster_index);
// The obstacles the last steering call gathered (for tools and tests).
const path_obstacle *get_path_obstacles(int16_t *count);
