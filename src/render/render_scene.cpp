/*
 * Builds one frame's surface list and turns the visible terrain into triangles. render_scene finds
 * the region, lets the pre effects add surfaces straight to the list, then has hooks, connectors,
 * objects, models and mesh fill the depth buckets, which are merged into the list before the
 * volatile maps are rasterized. The mesh is drawn in blocks of 2 × 2 cells whose vertices are made
 * on demand and shared through the region's cache. The hooks sit in one static table, and an unset
 * one is skipped.
 */
#include "render/render_scene.h"
#include "platform/hook_tables.h"

#include <algorithm>

#include "cseries/assertions.h"
#include "engine/graphics/editor_services.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_lod.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/view.h"
#include "render/render.h"
#include "render/render_clip.h"
#include "render/render_connectors.h"
#include "render/render_geometry.h"
#include "render/render_maps.h"
#include "render/render_objects.h"
#include "render/render_rasterize.h"
#include "render/render_region.h"
#include "render/render_surfaces.h"
#include "render/render_wireframe.h"

namespace
{
enum
{
	// Landscape texture blocks of the hardware back ends: 6 × 6 cells.
	HARDWARE_TEXTURE_BLOCK_CELLS = 6,
	HARDWARE_TEXTURE_STEP = 8192,
	// A map without level-of-detail data: every edge split, every half drawn.
	FULL_SUBDIVISION_LOD_WORD = _mesh_lod_edge_flags | 0x00F0,
	LOD_UNSPLIT_MEDIA_BIT = 8
};

// Block grid positions (row, column), each 0..2.
struct grid_position
{
	int8_t i, j;
};

constexpr grid_position grid_centre = {1, 1};
// Quarter k: t1, t2 (the edge's midpoint), t3.
constexpr grid_position quarter_fans[4][3] = {
	{{0, 2}, {0, 1}, {0, 0}}, {{2, 2}, {1, 2}, {0, 2}}, {{2, 0}, {2, 1}, {2, 2}}, {{0, 0}, {1, 0}, {2, 0}}};
// By diagonal d.
constexpr grid_position unsplit_triangles[2][2][3] = {
	{{{2, 2}, {0, 2}, {0, 0}}, {{0, 0}, {2, 0}, {2, 2}}}, {{{0, 2}, {0, 0}, {2, 0}}, {{2, 0}, {2, 2}, {0, 2}}}};

// The state shared by the triangles of one 2 × 2-cell block. vertices is indexed [row][column]; u
// depends on the column alone and v on the row alone.
struct mesh_block
{
	view_data *view;
	uint32_t base_flags;
	int16_t texture_block;
	int32_t u[3], v[3];
	render_vertex *vertices[3][3];
};

int16_t low_16_bits(int64_t value)
{
	return int16_t(uint16_t(uint64_t(value)));
}

bool fits_in_16_bits(int64_t value)
{
	return value >= INT16_MIN && value <= INT16_MAX;
}

render_vertex *new_mesh_vertex(const view_data *view, int32_t column, int32_t row)
{
	render_vertex *vertex = static_cast<render_vertex *>(render_malloc(int32_t(sizeof(render_vertex))));
	*vertex = render_vertex{};
	vertex->identity_a = int16_t(column);
	vertex->identity_b = int16_t(row);

	const world_point3d &eye = view->eye.location;
	// 64-bit offsets keep the rotation from overflowing: 131072 units times an entry of 16384 is
	// already 2^31. column and row must lie inside the mesh, because the cell there supplies the
	// height.
	int64_t d[3] = {int64_t(column) * WORLD_UNITS_PER_MESH_CELL - eye.x,
		int64_t(row) * WORLD_UNITS_PER_MESH_CELL - eye.y, int64_t(get_mesh_cell(column, row)->height) - eye.z};
	const int16_t *r = view->rotation.m;
	int64_t position[3];
	bool fits = true;
	for (int k = 0; k < 3; ++k)
	{
		// Multiplies the offset by column k of the 3 × 3 matrix, which is stored row by row; the
		// shift drops the 14 fraction bits of its entries.
		position[k] = (d[0] * r[k] + d[1] * r[3 + k] + d[2] * r[6 + k]) >> 14;
		fits = fits && fits_in_16_bits(position[k]);
	}
	vertex->view_x = low_16_bits(position[0]);
	vertex->view_y = low_16_bits(position[1]);
	vertex->view_z = low_16_bits(position[2]);
	// A vertex too far for 16-bit view space is never drawn, not wrapped.
	if (!fits)
		vertex->flags = _vertex_unprojectable_flag | _vertex_projected_flag | _vertex_projected_too_flag;
	else
		project_vertex(view, vertex);
	return vertex;
}

void add_mesh_triangle(const mesh_block &block, const grid_position (&corners)[3], bool under_media)
{
	landscape_triangle_surface *triangle = static_cast<landscape_triangle_surface *>(
		render_malloc(int32_t((sizeof(landscape_triangle_surface) + 3) & ~3u)));
	triangle->head.flags = block.base_flags | (under_media ? uint32_t(_surface_first_pass_flag) : 0u);
	triangle->head.shape = _surface_shape_triangle;
	triangle->head.routine = _rasterize_landscape_triangle;
	triangle->shade = 0;
	triangle->texture_block = block.texture_block;
	// Starts above any 16-bit view_z, so the first corner replaces it. Corners at 900, 1200 and
	// 700 give a depth of 700.
	int32_t depth = INT32_MAX;
	for (int n = 0; n < 3; ++n)
	{
		const grid_position &p = corners[n];
		render_vertex *vertex = block.vertices[p.i][p.j];
		triangle->vertices[n] = {vertex, block.u[p.j], block.v[p.i]};
		depth = std::min<int32_t>(depth, vertex->view_z);
	}
	// Its farthest point.
	triangle->head.depth = depth;
	add_surface_to_buckets(block.view->surface_buckets, &triangle->head);
}

// Bits 0 to 3 of the word split the block's edges, bits 4 to 7 enable the halves of split edges,
// and bits 8 to 15 hold a media flag per half. With no edge bit set, the block is two triangles
// and bit 8 serves both.
void add_mesh_block_triangles(const mesh_block &block, uint16_t word, int32_t x, int32_t y)
{
	if (!(word & _mesh_lod_edge_flags))
	{
		// x and y are even, so bit 1 of their exclusive or alternates like a chessboard: block (4,
		// 4) gives 0, block (4, 2) gives 1. Blocks sharing an edge are thus cut along opposite
		// diagonals.
		int32_t diagonal = ((x ^ y) & 2) / 2;
		bool under_media = word & (1u << LOD_UNSPLIT_MEDIA_BIT);
		for (const auto &triangle : unsplit_triangles[diagonal]) add_mesh_triangle(block, triangle, under_media);
		return;
	}
	for (int32_t k = 0; k < 4; ++k)
	{
		const grid_position(&fan)[3] = quarter_fans[k];
		if (word & (1u << k))
		{
			// The half bit for t1 to t2 belongs to the next quarter's number, wrapping at 4.
			// Quarter 3 draws that half on bit 4 with media bit 15, and the half from t2 to t3 on
			// bit 7 with media bit 14.
			if (word & (1u << (4 + (k + 1) % 4)))
				add_mesh_triangle(block, {grid_centre, fan[0], fan[1]}, word & (1u << (2 * k + 9)));
			if (word & (1u << (4 + k)))
				add_mesh_triangle(block, {grid_centre, fan[1], fan[2]}, word & (1u << (2 * k + 8)));
		}
		else
		{
			// An unsplit edge gives one triangle from corner to corner that ignores the midpoint.
			// No half bit can suppress it, and its media flag is the one of the t2 to t3 half.
			add_mesh_triangle(block, {grid_centre, fan[0], fan[2]}, word & (1u << (2 * k + 8)));
		}
	}
}

// The block row's columns, rounded outward to whole blocks.
mesh_region_row block_row_span(const mesh_region *region, int32_t y)
{
	const mesh_region_row *rows = region->rows - region->first_row;
	mesh_region_row span;
	// y is even, so an odd first_row puts the first block's upper row above the region, and the
	// last block may have its lower row past the end. In both cases only the row inside is read.
	if (y < region->first_row)
		span = rows[y + 1];
	else if (y + 1 < region->end_row)
		span = {std::min(rows[y].start, rows[y + 1].start), std::max(rows[y].end, rows[y + 1].end)};
	else
		span = rows[y];
	// A span of 37 to 52 becomes 36 to 54: start drops to an even column, and end moves to the
	// even column after the cell it names.
	span.start = int16_t(span.start & ~1);
	span.end = int16_t((span.end | 1) + 1);
	return span;
}

// The table holds one word per 2 × 2-cell block, row by row. On a mesh 128 cells wide, x = 6 and y
// = 4 give 2 × 64 + 3 = 131. Without a table, or past its end, the block is fully subdivided.
uint16_t mesh_block_lod_word(int32_t x, int32_t y)
{
	int32_t word_count;
	const uint16_t *words = get_mesh_lod_data(&word_count);
	int64_t index = int64_t(y / 2) * (get_mesh_width() / 2) + x / 2;
	return words && index < word_count ? words[index] : uint16_t(FULL_SUBDIVISION_LOD_WORD);
}

void draw_mesh_block_row(view_data *view, mesh_region *region, int32_t y, uint32_t base_flags, bool reduced_lod)
{
	mesh_region_row span = block_row_span(region, y);
	// A row the walk left unreached inside the region has nothing to draw.
	if (span.start < region->origin_x || span.start >= span.end) return;
	// The vertices run through column span.end and row y + 2, one past the last cells, so both
	// must still fall inside the window for the cache index and the mesh cell to be valid.
	if (span.end - region->origin_x >= get_mesh_region_window_width() ||
		y - region->origin_y >= get_mesh_region_window_height() - 2)
		return;

	for (int32_t row = y; row <= y + 2; ++row)
	{
		render_vertex **cache = region->vertex_cache + (row - region->origin_y) * MAXIMUM_MESH_REGION_WIDTH;
		for (int32_t column = span.start; column <= span.end; ++column)
		{
			// A reference into the cache, so the assignment stores the vertex. Row y + 2 is the
			// top row of the next block row, which finds these vertices ready.
			render_vertex *&cached = cache[column - region->origin_x];
			if (!cached) cached = new_mesh_vertex(view, column, row);
		}
	}

	const bool hardware = view->rasterizer_code != _rasterizer_software;
	mesh_block block = {};
	block.view = view;
	block.base_flags = base_flags;
	for (int32_t x = span.start; x < span.end; x += 2)
	{
		uint16_t word = mesh_block_lod_word(x, y);
		// Without reduced detail all four edges count as split; the half and media bits stay as
		// the word gave them.
		if (!reduced_lod) word |= _mesh_lod_edge_flags;
		for (int32_t n = 0; n < 3; ++n)
		{
			if (hardware)
			{
				// x is even, so x % 6 is 0, 2 or 4 and u runs from 8192 to 57344: for x = 4 and n
				// = 2 it is 4 × 8192 + 3 × 8192 = 57344.
				block.u[n] =
					(x % HARDWARE_TEXTURE_BLOCK_CELLS) * HARDWARE_TEXTURE_STEP + HARDWARE_TEXTURE_STEP * (n + 1);
				block.v[n] =
					(y % HARDWARE_TEXTURE_BLOCK_CELLS) * HARDWARE_TEXTURE_STEP + HARDWARE_TEXTURE_STEP * (n + 1);
			}
			else
			{
				// Cells of the volatile maps.
				block.u[n] = x - region->left + n;
				// These count from the same left and first_row that render_scene stores in the
				// view as region_x and region_y.
				block.v[n] = y - region->first_row + n;
			}
			for (int32_t j = 0; j < 3; ++j)
				block.vertices[n][j] = region->vertex_cache[(y + n - region->origin_y) * MAXIMUM_MESH_REGION_WIDTH +
					(x + j - region->origin_x)];
		}
		// The block's column goes in the low byte and its row above it: x = 14 and y = 20 give 2 |
		// 3 × 256 = 770.
		block.texture_block = hardware
			? int16_t((x / HARDWARE_TEXTURE_BLOCK_CELLS) | ((y / HARDWARE_TEXTURE_BLOCK_CELLS) * 256))
			: int16_t(0);
		add_mesh_block_triangles(block, word, x, y);
	}
}
struct render_scene_hooks
{
	local_projectile_drawing_procedure local_projectiles;
	world_effect_drawing_procedure mirror_groups;
	world_effect_drawing_procedure fog_of_war;
	world_effect_drawing_procedure mesh_effects;
	world_effect_drawing_procedure lightning;
};

// All hooks start null, so a scene can be drawn before any of them is installed.
render_scene_hooks scene_hooks = {};
} // namespace

void set_local_projectile_drawing_procedure(local_projectile_drawing_procedure procedure)
{
	scene_hooks.local_projectiles = procedure;
}

void set_mirror_group_drawing_procedure(world_effect_drawing_procedure procedure)
{
	scene_hooks.mirror_groups = procedure;
}

void set_fog_of_war_drawing_procedure(world_effect_drawing_procedure procedure)
{
	scene_hooks.fog_of_war = procedure;
}

void set_mesh_effect_drawing_procedure(world_effect_drawing_procedure procedure)
{
	scene_hooks.mesh_effects = procedure;
}

void set_lightning_drawing_procedure(world_effect_drawing_procedure procedure)
{
	scene_hooks.lightning = procedure;
}

void initialize_render_scene(void)
{
	initialize_volatile_maps();
	// Once per process: a second start-up of the renderer keeps the entry.
	const render_post_effect *effects = get_registered_post_effects();
	const render_post_effect *end = effects + get_number_of_registered_post_effects();
	// The entry is recognised by its procedure pointer. An empty table satisfies none_of, so the
	// first start-up registers it.
	if (std::none_of(
			effects, end, [](const render_post_effect &effect) { return effect.procedure == draw_flag_ranges; }))
		register_render_post_effect(FLAG_RANGES_POST_EFFECT_PRIORITY, draw_flag_ranges);
}

void render_scene(view_data *view, surface_list *list)
{
	clear_surface_list(list);

	mesh_region *region = find_visible_mesh_region(view);
	view->region_x = region->left;
	view->region_y = region->first_row;

	view->surface_buckets = new_surface_buckets();
	// submit_volatile_map_stamp prepends to these lists during the frame, so they must be empty
	// before the first contributor runs, or the previous frame's stamps would stay linked.
	view->shadow_list = nullptr;
	view->light_list = nullptr;

	if (!(view->flags & _view_without_effects_flag))
	{
		const render_pre_effect *effects = get_registered_pre_effects();
		for (int16_t i = 0; i < get_number_of_registered_pre_effects(); ++i)
		{
			// Each pre effect gets an empty list of its own, and the lists are joined in
			// registration-table order.
			surface_list own;
			clear_surface_list(&own);
			effects[i].procedure(view, region, &own);
			append_surface_list(list, &own);
		}
	}

	int32_t span_count = region->end_row - region->first_row;
	// The region can have no rows, as end_row is exclusive and equals first_row when the walk
	// reached a single row.
	if (span_count > 0)
	{
		media_cell_span *spans =
			static_cast<media_cell_span *>(render_malloc(int32_t(sizeof(media_cell_span)) * span_count));
		for (int32_t i = 0; i < span_count; ++i)
			spans[i] = {region->first_row + i, region->rows[i].start, region->rows[i].end};
		spawn_media_surface_effects(view->ticks_elapsed, spans, span_count);
	}

	clear_surface_buckets(view->surface_buckets);
	if (scene_hooks.mesh_effects) scene_hooks.mesh_effects(view, region);
	if (scene_hooks.lightning) scene_hooks.lightning(view, region);
	draw_connectors(view, region);
	if (scene_hooks.local_projectiles) scene_hooks.local_projectiles(view, region);
	const mesh_header *header = get_mesh_header();
	// The header may be null, so it is tested before its flags are read.
	if (scene_hooks.mirror_groups && header && (header->map_flags & _map_fire_flag))
		scene_hooks.mirror_groups(view, region);
	if (scene_hooks.fog_of_war) scene_hooks.fog_of_war(view, region);
	if (!(view->flags & _view_objects_hidden_flag)) draw_objects(view, region);
	if (!(view->flags & _view_models_hidden_flag)) draw_models(view, region);
	draw_mesh(view, region);
	// Must follow the last contributor: a surface added to the buckets after the merge would miss
	// this list.
	merge_surface_buckets(list, view->surface_buckets);
	build_volatile_color_map(view, region);
	// Both stamp lists are read only now, when every contributor above has had its chance to
	// submit.
	rasterize_volatile_maps(static_cast<const volatile_map_stamp *>(view->shadow_list), _rasterize_shadow_maps);
	rasterize_volatile_maps(static_cast<const volatile_map_stamp *>(view->light_list), _rasterize_light_maps);
}

void draw_mesh(view_data *view, mesh_region *region)
{
	uint32_t base_flags = view->flags & _view_observer_still_flag ? uint32_t(_surface_smoothed_landscape_flag) : 0u;
	bool reduced_lod = get_view_preferences()->reduced_lod != 0;
	// Blocks sit on even mesh rows, as the level-of-detail table requires; a first_row of 41
	// starts at 40.
	for (int32_t y = region->first_row & ~1; y < region->end_row; y += 2)
		draw_mesh_block_row(view, region, y, base_flags, reduced_lod);
}

namespace
{
// Each hook is described by its own line, so a field added to render_scene_hooks needs one here to
// be visited.
void describe_render_scene_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "render_scene_hooks", scene_hooks, local_projectiles);
	DESCRIBE_HOOK_ENTRY(visitor, context, "render_scene_hooks", scene_hooks, mirror_groups);
	DESCRIBE_HOOK_ENTRY(visitor, context, "render_scene_hooks", scene_hooks, fog_of_war);
	DESCRIBE_HOOK_ENTRY(visitor, context, "render_scene_hooks", scene_hooks, mesh_effects);
	DESCRIBE_HOOK_ENTRY(visitor, context, "render_scene_hooks", scene_hooks, lightning);
}

// The constant exists for its initializer, which registers the table during static initialization.
[[maybe_unused]] const bool render_scene_hooks_described = register_hook_table(describe_render_scene_hooks);
} // namespace
