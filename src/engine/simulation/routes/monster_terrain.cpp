#include "engine/simulation/routes/monster_terrain.h"

#include <algorithm>

#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monsters.h"

namespace
{
enum
{
	CELL_SHIFT = 9,
	CELL_OFFSET_MASK = 0x1FF,
	TERRAIN_A = 1, // the low nibble
	TERRAIN_B = 0 // the high nibble
};

struct neighbour_entry
{
	uint8_t bit;
	int8_t dx, dy;
	int8_t triangle[2]; // by parity
};

// Which triangle of which cell each bit looks at; the triangle touching the
// shared edge depends on the direction of the cell's diagonal.
constexpr neighbour_entry neighbour_table[] = {
	{_blocked_own_first_triangle, 0, 0, {TERRAIN_B, TERRAIN_B}},
	{_blocked_own_second_triangle, 0, 0, {TERRAIN_A, TERRAIN_A}},
	{_blocked_cell_below, 0, -1, {TERRAIN_B, TERRAIN_A}},
	{_blocked_cell_left, -1, 0, {TERRAIN_A, TERRAIN_A}},
	{_blocked_cell_above, 0, 1, {TERRAIN_A, TERRAIN_B}},
	{_blocked_cell_right, 1, 0, {TERRAIN_B, TERRAIN_B}},
};

// A triangle together with the two triangles across its edges: any such set
// shut leaves no way through the cell.
constexpr uint8_t shut_in_every_cell[] = {0x03, 0xF0};
constexpr uint8_t shut_by_parity[2][2] = {{0x91, 0x62}, {0x32, 0xC1}};

bool all_set(uint8_t mask, uint8_t bits)
{
	return (mask & bits) == bits;
}

int32_t clamp_inner(int32_t c, int32_t size)
{
	// A mesh too small to have inner cells keeps the look-up on the mesh.
	if (size < 3) return std::clamp(c, 0, std::max(0, size - 1));
	return std::clamp(c, 1, size - 2);
}

bool terrain_is_passable(uint16_t impassable_terrain_mask, const world_point2d *point)
{
	int16_t terrain = get_mesh_point_terrain_type(point);
	return terrain < 0 || terrain > 15 || !(impassable_terrain_mask & (1u << terrain));
}
} // namespace

uint8_t compute_blocked_neighbour_mask(uint16_t impassable_terrain_mask, const world_point2d *point)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	if (width <= 0 || height <= 0 || !get_mesh_cells()) return 0;
	int32_t cx = point->x >> CELL_SHIFT, cy = point->y >> CELL_SHIFT;
	int32_t parity = (cx ^ cy) & 1;
	int32_t lx = clamp_inner(cx, width), ly = clamp_inner(cy, height);
	uint8_t mask = 0;
	for (const neighbour_entry &entry : neighbour_table)
	{
		int32_t x = std::clamp(lx + entry.dx, 0, width - 1), y = std::clamp(ly + entry.dy, 0, height - 1);
		const mesh_cell *cell = get_mesh_cell(x, y);
		uint32_t terrain = entry.triangle[parity] == TERRAIN_A ? (cell->flags & _mesh_cell_second_terrain_mask)
															   : (cell->flags & _mesh_cell_first_terrain_mask) >> 4;
		if (impassable_terrain_mask & (1u << terrain)) mask |= entry.bit;
	}
	return mask;
}

bool blocked_neighbour_mask_refuses_entry(uint8_t mask, int32_t parity)
{
	for (uint8_t bits : shut_in_every_cell)
		if (all_set(mask, bits)) return true;
	for (uint8_t bits : shut_by_parity[parity & 1])
		if (all_set(mask, bits)) return true;
	return false;
}

monster_terrain_step check_monster_terrain_step(
	uint16_t impassable_terrain_mask, uint8_t cached_mask, const world_point2d *from, world_point2d *to)
{
	monster_terrain_step step = {false, false};
	if (impassable_terrain_mask == 0) return step;
	int32_t ux = from->x >> CELL_SHIFT, uy = from->y >> CELL_SHIFT;
	int32_t nx = to->x >> CELL_SHIFT, ny = to->y >> CELL_SHIFT;
	int32_t parity = (nx ^ ny) & 1;
	bool refuse_x = (nx < ux && (cached_mask & _blocked_cell_left)) || (nx > ux && (cached_mask & _blocked_cell_right));
	bool refuse_y =
		(ny < uy && (cached_mask & _blocked_cell_below)) || (ny > uy && (cached_mask & _blocked_cell_above));
	if (refuse_x && refuse_y && terrain_is_passable(impassable_terrain_mask, to)) refuse_x = refuse_y = false;
	if (refuse_x) to->x = from->x, step.corrected = true;
	if (refuse_y) to->y = from->y, step.corrected = true;
	nx = to->x >> CELL_SHIFT;
	ny = to->y >> CELL_SHIFT;
	if (nx != ux || ny != uy)
	{
		uint8_t mask = compute_blocked_neighbour_mask(impassable_terrain_mask, to);
		if (blocked_neighbour_mask_refuses_entry(mask, parity)) step.corrected = step.refused = true;
		return step;
	}
	if (cached_mask == 0) return step;
	int32_t own_parity = (nx ^ ny) & 1;
	int32_t xl = to->x & CELL_OFFSET_MASK, yl = to->y & CELL_OFFSET_MASK;
	int32_t split = own_parity == 0 ? yl : CELL_OFFSET_MASK - yl;
	if ((xl < split && (cached_mask & _blocked_own_first_triangle)) ||
		(xl >= split && (cached_mask & _blocked_own_second_triangle)))
	{
		// Along x onto the cell's diagonal, y unchanged.
		to->x = (to->x & ~int32_t(CELL_OFFSET_MASK)) | split;
		step.corrected = true;
	}
	return step;
}

void refresh_monsters_around_mesh_cell(int32_t x, int32_t y)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	if (width <= 0 || height <= 0 || !get_mesh_cells()) return;
	for (int32_t cy = std::max(0, y - 1); cy <= std::min(height - 1, y + 1); ++cy)
		for (int32_t cx = std::max(0, x - 1); cx <= std::min(width - 1, x + 1); ++cx)
			for (int16_t index = get_mesh_cell(cx, cy)->object_list_head; index != NONE;)
			{
				const object_data *object = get_object_if_used(index);
				if (!object) break;
				if (object->owner == _object_is_unit)
					if (monster_data *monster = get_monster_data_if_used(object->owner_index))
					{
						world_point2d point = {object->location.location.x, object->location.location.y};
						monster->blocked_neighbour_mask =
							compute_blocked_neighbour_mask(monster->impassable_terrain_mask, &point);
						monster->flags |= _monster_needs_movement_update_flag;
					}
				index = object->next_object;
			}
}

uint32_t get_monster_point_media_flags(const world_point3d *point, int16_t top)
{
	world_point2d flat = {point->x, point->y};
	int32_t x = point->x >> CELL_SHIFT, y = point->y >> CELL_SHIFT;
	if (!get_mesh_cells() || x < 0 || y < 0 || x >= get_mesh_width() || y >= get_mesh_height()) return 0;
	const mesh_cell *cell = get_mesh_cell(x, y);
	if (!(cell->flags & _mesh_cell_media_flags) || !object_point_in_media_coverage(&flat)) return 0;
	if (point->z >= cell->media_height) return 0;
	uint32_t flags = _object_in_media_flag;
	if (int64_t(point->z) + top < cell->media_height) flags |= _object_submerged_flag;
	return flags;
}

void place_point_on_ground(
	world_point3d *point, bool on_media, bool follows_ground, int32_t height_offset, bool *in_media)
{
	world_point2d flat = {point->x, point->y};
	int32_t x = point->x >> CELL_SHIFT, y = point->y >> CELL_SHIFT;
	bool inside = get_mesh_cells() && x >= 0 && y >= 0 && x < get_mesh_width() && y < get_mesh_height();
	int32_t z = get_mesh_point_height(&flat, _mesh_height_ground);
	bool media =
		inside && (get_mesh_cell(x, y)->flags & _mesh_cell_media_flags) && object_point_in_media_coverage(&flat);
	if (media && on_media) z = get_mesh_point_height(&flat, _mesh_height_media);
	if (follows_ground)
	{
		int16_t surface = get_mesh_point_height(&flat, _mesh_height_surface);
		if (surface != BLOCKED_MESH_CELL_HEIGHT)
			z = int32_t(std::clamp<int64_t>(int64_t(surface) + height_offset, INT32_MIN, INT32_MAX));
	}
	point->z = z;
	if (in_media) *in_media = media;
}
