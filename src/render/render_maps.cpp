#include "render/render_maps.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmaps.h"
#include "engine/errors/error_manager.h"
#include "engine/map/landscape_marks.h"
#include "engine/map/media_coverage.h"
#include "engine/map/mesh.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/data/world.h"
#include "render/render_region.h"

static_assert(int(SUBMESH_CELL_TEXTURE_WIDTH) == int(MEDIA_COVERAGE_TEXELS_PER_CELL));

namespace
{
enum
{
	// Cells of a mesh tile along each side.
	MESH_TILE_CELL_WIDTH = int(MESH_TILE_TEXEL_WIDTH) / int(SUBMESH_CELL_TEXTURE_WIDTH),
	// Room for any row of a bitmap (widths are 16-bit).
	MAXIMUM_BITMAP_ROW_BYTES = 1 << 15,
	// A shadow never leaves a texel darker than this.
	MINIMUM_SHADOWED_LEVEL = 64,
	// The spreading weights run 0..63 in each direction.
	STAMP_FRACTION_BITS = 6,
	STAMP_FRACTION_MASK = (1 << STAMP_FRACTION_BITS) - 1,
	// Set on a decal's colour bitmap once its pixels are landscape colours.
	_bitmap_remapped_to_landscape_flag = 0x200,
	// build_volatile_map_cell: blocks of 6 × 6 cells, tiles of 64 texels of
	// which 4..59 are filled.
	VOLATILE_MAP_BLOCK_CELLS = 6,
	VOLATILE_MAP_CELL_FIRST_TEXEL = 4,
	VOLATILE_MAP_CELL_END_TEXEL = 60
};

struct render_maps_globals
{
	volatile_maps maps;
	uint8_t *color_block;
	uint8_t *shadow_block;
	bool changed; // the last frame copied the colour map
	bool force; // the next frame must copy it
};

render_maps_globals render_maps;

// Bitmap rows read out of their encoding: a stamp's row, or a decal's colour
// and shadow rows.
uint8_t bitmap_row_buffers[2][MAXIMUM_BITMAP_ROW_BYTES];

uint8_t *new_volatile_map_block(void)
{
	int32_t size = VOLATILE_MAP_TEXELS + 2 * VOLATILE_MAP_SPARE_BYTES;
	uint8_t *block = static_cast<uint8_t *>(new_checked_pointer_here(size));
	// Out of memory ends the program inside the report.
	if (!block)
		report_error_here(_error_out_of_memory, "unable to allocate %d bytes for a volatile map", int(size));
	else
		std::memset(block, 0, size_t(size));
	return block;
}

// 8-bit bitmaps, plain or with 1-bit transparency spans, are what stamps and
// decals read.
bool bitmap_is_readable(const bitmap_definition *bitmap)
{
	return bitmap->encoding == _bitmap_encoding_8bit && bitmap->width >= 0 && bitmap->height >= 0 &&
		!(bitmap->flags & (_4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag));
}

// Row y as `width` bytes, 0 where a span bitmap has no pixel.
void read_bitmap_row(const bitmap_definition *bitmap, int32_t y, uint8_t *row_buffer)
{
	const uint8_t *row = bitmap_row_address(bitmap, y);
	size_t width = size_t(bitmap->width);
	if (!(bitmap->flags & _1bit_transparency_encoded_flag))
	{
		std::memcpy(row_buffer, row, width);
		return;
	}
	std::memset(row_buffer, 0, width);
	bitmap_span_header header;
	std::memcpy(&header, row, sizeof(header));
	const uint8_t *pixels =
		row + sizeof(header) + sizeof(bitmap_span) * size_t(std::max<int16_t>(header.span_count, 0));
	for (int32_t i = 0; i < header.span_count; ++i)
	{
		bitmap_span span;
		std::memcpy(&span, row + sizeof(header) + sizeof(bitmap_span) * size_t(i), sizeof(span));
		// Stored spans were checked at load; a span outside the row is not
		// copied all the same.
		if (span.start < 0 || span.start >= span.end || span.end > bitmap->width) break;
		std::memcpy(row_buffer + span.start, pixels, size_t(span.end - span.start));
		pixels += span.end - span.start;
	}
}

// Copies one run of `cells` cells, 8 texel rows, from a mesh tile into a
// volatile map; without the tile the run gets `missing`.
void copy_tile_run(
	const uint8_t *tile, int32_t tile_offset, uint8_t *map, int32_t map_offset, int32_t cells, uint8_t missing)
{
	size_t bytes = size_t(cells) * SUBMESH_CELL_TEXTURE_WIDTH;
	for (int32_t row = 0; row < SUBMESH_CELL_TEXTURE_WIDTH; ++row)
	{
		uint8_t *destination = map + map_offset + row * VOLATILE_TEXTURE_WIDTH;
		if (tile)
			std::memcpy(destination, tile + tile_offset + row * MESH_TILE_TEXEL_WIDTH, bytes);
		else
			std::memset(destination, missing, bytes);
	}
}

[[noreturn]] void halt_on_large_region(const mesh_region *region)
{
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "region y=[#%d,#%d] x=[#%d,#%d] is larger than #%dx#%d", region->first_row, region->end_row,
		region->left, region->right, int(MAXIMUM_MESH_REGION_WIDTH), int(MAXIMUM_MESH_REGION_WIDTH));
	vhalt(reason);
}

// Darkens (shadows) or brightens (lights) the map under one stamp.
void rasterize_volatile_stamp(const volatile_map_stamp *stamp, int16_t mode)
{
	int16_t collection = stamp->collection;
	// The bitmap index comes from the collection's shadow maps.
	if (stamp->shadow_bitmap_index < 0 || stamp->shadow_bitmap_index >= get_collection_bitmap_count(collection)) return;
	const bitmap_definition *bitmap = get_collection_bitmap(collection, stamp->shadow_bitmap_index);
	if (!bitmap_is_readable(bitmap)) return;

	int32_t texel_x = stamp->x >> STAMP_FRACTION_BITS, texel_y = stamp->y >> STAMP_FRACTION_BITS;
	int32_t fx = STAMP_FRACTION_MASK - (stamp->x & STAMP_FRACTION_MASK);
	int32_t fy = STAMP_FRACTION_MASK - (stamp->y & STAMP_FRACTION_MASK);
	int32_t first_column = std::max(0, -texel_x), first_row = std::max(0, -texel_y);
	int32_t end_column = std::min<int32_t>(bitmap->width, VOLATILE_MAP_WIDTH - texel_x);
	int32_t end_row = std::min<int32_t>(bitmap->height, VOLATILE_MAP_WIDTH - texel_y);
	int32_t columns = end_column - first_column;
	if (columns <= 0 || end_row <= first_row) return;
	if (columns > MAXIMUM_VOLATILE_STAMP_WIDTH)
	{
		// There is no console here: the line goes to the debug output.
		print_debug_message("### %s shadow width #%d not in [#%d,#%d]", get_collection_name(collection), columns, 0,
			MAXIMUM_VOLATILE_STAMP_WIDTH + 1);
		return;
	}

	// Each source texel is spread over its own texel and the ones right, below
	// and below-right of it, carried along the row (c) and down each column (r).
	int32_t row_carry[MAXIMUM_VOLATILE_STAMP_WIDTH] = {};
	uint8_t *source = bitmap_row_buffers[0];
	for (int32_t row = first_row; row < end_row; ++row)
	{
		read_bitmap_row(bitmap, row, source);
		uint8_t *target = render_maps.maps.shadow_map + (texel_y + row) * VOLATILE_MAP_WIDTH + texel_x + first_column;
		int32_t column_carry = 0;
		for (int32_t i = 0; i < columns; ++i)
		{
			int32_t value = int32_t((uint32_t(source[first_column + i]) * stamp->strength) >> 16);
			int32_t a = column_carry + value * fx;
			int32_t out = (a * fy + row_carry[i]) >> 12;
			column_carry = value * STAMP_FRACTION_MASK - value * fx;
			row_carry[i] = a * STAMP_FRACTION_MASK - a * fy;
			if (mode == _rasterize_shadow_maps)
			{
				if (value) target[i] = uint8_t(std::max((target[i] * (255 - out)) >> 8, int(MINIMUM_SHADOWED_LEVEL)));
			}
			else
			{
				target[i] = uint8_t(std::min(target[i] + out, 255));
			}
		}
	}
}

// The decal's pixels over one mesh tile: texels [x0, x1) × [y0, y1) of the
// mesh, all inside the tile.
struct decal_placement
{
	const bitmap_definition *color;
	const bitmap_definition *shadow;
	int64_t left, top; // the bitmap's top-left mesh texel
	bool mirror_x, mirror_y;
};

void stamp_decal_into_tile(
	const decal_placement &decal, int32_t tile_column, int32_t tile_row, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
	int32_t tile_index = tile_column + tile_row * (get_media_coverage_texel_width() / MESH_TILE_TEXEL_WIDTH);
	uint8_t *texture = get_mesh_texture_tile(tile_index, true);
	uint8_t *shadow = get_mesh_shadow_tile(tile_index, true);
	if (!texture || !shadow) return;
	// The game's marks, which the editor puts back before it saves.
	landscape_marks_tile *texture_marks = begin_landscape_marks(tile_index, 0);
	landscape_marks_tile *shadow_marks = begin_landscape_marks(tile_index, 1);
	const uint8_t *blend = render_maps.maps.volatile_color_map_blend_table;
	uint8_t *color_row = bitmap_row_buffers[0], *shadow_row = bitmap_row_buffers[1];
	int32_t width = decal.color->width, height = decal.color->height;
	for (int32_t y = y0; y < y1; ++y)
	{
		int32_t source_row = int32_t(y - decal.top);
		if (decal.mirror_y) source_row = height - 1 - source_row;
		read_bitmap_row(decal.color, source_row, color_row);
		read_bitmap_row(decal.shadow, source_row, shadow_row);
		media_coverage_walk walk;
		begin_media_coverage_walk(&walk, y);
		int32_t tile_offset = (y % MESH_TILE_TEXEL_WIDTH) * MESH_TILE_TEXEL_WIDTH;
		for (int32_t x = x0; x < x1; ++x)
		{
			if (walk_media_coverage_to(&walk, x)) continue;
			int32_t source_column = int32_t(x - decal.left);
			if (decal.mirror_x) source_column = width - 1 - source_column;
			int32_t t = tile_offset + x % MESH_TILE_TEXEL_WIDTH;
			uint8_t shaded = uint8_t(((255 - shadow_row[source_column]) * shadow[t]) >> 8);
			note_landscape_mark(shadow_marks, t, shadow[t], shaded);
			shadow[t] = shaded;
			if (uint8_t color = color_row[source_column])
			{
				uint8_t blended = blend[color + texture[t] * 256];
				note_landscape_mark(texture_marks, t, texture[t], blended);
				texture[t] = blended;
			}
		}
	}
}

bool decal_bitmaps(
	const mesh_map_decal *decal, bitmap_instance_data **instance, bitmap_definition **color, bitmap_definition **shadow)
{
	int16_t collection = decal->collection;
	if (collection == NONE || decal->sequence == NONE || !collection_sequence_valid(collection, decal->sequence))
		return false;
	sequence_data *sequence = get_collection_sequence(collection, decal->sequence);
	int32_t views = sequence->number_of_views, frames = sequence->frames_per_view;
	if (views <= 0 || frames <= 0 || !(sequence->flags & _sequence_has_frame_data_flag)) return false;
	// Frame numbers are random permutation values: taken as unsigned.
	uint32_t number = uint32_t(decal->frame_number);
	int32_t frame = int32_t(number % uint32_t(frames)), view = int32_t(number % uint32_t(views));
	sequence_frame_data *frame_data = get_sequence_frame(sequence, collection, decal->sequence, frame);
	// The collection's load checked the frame's instances.
	*instance = get_collection_bitmap_instance(collection, get_sequence_frame_instance_indexes(frame_data)[view]);
	int32_t shadow_map_index = frame_data->values[0];
	const collection_header *header = get_collection_header(collection);
	if ((*instance)->bitmap_index == NONE || shadow_map_index < 0 ||
		shadow_map_index >= header->tables[_collection_shadow_maps].count)
		return false;
	int32_t shadow_bitmap_index = get_collection_shadow_map(collection, shadow_map_index)->bitmap_index;
	if (shadow_bitmap_index < 0 || shadow_bitmap_index >= get_collection_bitmap_count(collection)) return false;
	*color = get_collection_bitmap(collection, (*instance)->bitmap_index);
	*shadow = get_collection_bitmap(collection, shadow_bitmap_index);
	return true;
}
} // namespace

void initialize_volatile_maps(void)
{
	if (render_maps.color_block) return;
	render_maps.color_block = new_volatile_map_block();
	render_maps.shadow_block = new_volatile_map_block();
	render_maps.maps.color_map = render_maps.color_block + VOLATILE_MAP_SPARE_BYTES;
	render_maps.maps.shadow_map = render_maps.shadow_block + VOLATILE_MAP_SPARE_BYTES;
	render_maps.force = true;
}

void dispose_volatile_maps(void)
{
	if (render_maps.color_block) dispose_checked_pointer_here(render_maps.color_block);
	if (render_maps.shadow_block) dispose_checked_pointer_here(render_maps.shadow_block);
	render_maps.color_block = render_maps.shadow_block = nullptr;
	render_maps.maps = volatile_maps{};
	render_maps.changed = false;
}

const volatile_maps *get_volatile_maps(void)
{
	return &render_maps.maps;
}

void set_volatile_color_map_tables(const uint16_t *shading_table, const uint8_t *blend_table)
{
	render_maps.maps.volatile_color_map_shading_table = shading_table;
	render_maps.maps.volatile_color_map_blend_table = blend_table;
}

// Frames -------------------------------------------------------------------------

void invalidate_volatile_color_map(void)
{
	render_maps.force = true;
}

bool volatile_color_map_changed(void)
{
	return render_maps.changed;
}

void build_volatile_color_map(const view_data *view, const mesh_region *region)
{
	volatile_maps &maps = render_maps.maps;
	vassert(maps.volatile_color_map_shading_table, "volatile_color_map_shading_table");
	vassert(maps.volatile_color_map_blend_table, "volatile_color_map_blend_table");
	vassert(maps.color_map && maps.shadow_map, "maps.color_map && maps.shadow_map");
	bool changed = (view->flags & _view_changed_flag) || render_maps.force;
	render_maps.changed = changed;
	maps.origin_x = region->left;
	maps.origin_y = region->first_row;

	int32_t rows = region->end_row - region->first_row;
	if (rows < 0 || rows > MAXIMUM_MESH_REGION_WIDTH) halt_on_large_region(region);
	int32_t mesh_width = get_mesh_width(), mesh_height = get_mesh_height();
	int32_t tile_columns = mesh_width / MESH_TILE_CELL_WIDTH;
	for (int32_t k = 0; k < rows; ++k)
	{
		const mesh_region_row &span = region->rows[k];
		if (span.start >= span.end) continue;
		int32_t y = region->first_row + k;
		// Every run lands inside the maps and comes out of the mesh.
		if (span.start < region->left || span.end - region->left > MAXIMUM_MESH_REGION_WIDTH || span.start < 0 ||
			span.end > mesh_width || y < 0 || y >= mesh_height)
			halt_on_large_region(region);
		int32_t tile_offset_y = (y % MESH_TILE_CELL_WIDTH) * SUBMESH_CELL_TEXTURE_WIDTH * MESH_TILE_TEXEL_WIDTH;
		int32_t map_offset_y = k * SUBMESH_CELL_TEXTURE_WIDTH * VOLATILE_TEXTURE_WIDTH;
		int32_t dx;
		for (int32_t x = span.start; x < span.end; x += dx)
		{
			// Runs stop at the mesh tiles' edges.
			dx = std::min<int32_t>(span.end, (x / MESH_TILE_CELL_WIDTH + 1) * MESH_TILE_CELL_WIDTH) - x;
			vassert(VOLATILE_TEXTURE_WIDTH - dx * SUBMESH_CELL_TEXTURE_WIDTH >= 0,
				"VOLATILE_TEXTURE_WIDTH - dx*SUBMESH_CELL_TEXTURE_WIDTH >= 0");
			int32_t tile = x / MESH_TILE_CELL_WIDTH + (y / MESH_TILE_CELL_WIDTH) * tile_columns;
			int32_t tile_offset = tile_offset_y + (x % MESH_TILE_CELL_WIDTH) * SUBMESH_CELL_TEXTURE_WIDTH;
			int32_t map_offset = map_offset_y + (x - region->left) * SUBMESH_CELL_TEXTURE_WIDTH;
			// A tile the landscape lacks is fully lit colour 0.
			copy_tile_run(get_mesh_shadow_tile(tile), tile_offset, maps.shadow_map, map_offset, dx, 255);
			if (changed) copy_tile_run(get_mesh_texture_tile(tile), tile_offset, maps.color_map, map_offset, dx, 0);
		}
	}
	render_maps.force = false;
}

void rasterize_volatile_maps(const volatile_map_stamp *stamps, int16_t mode)
{
	assertion(mode==_rasterize_shadow_maps || mode==_rasterize_light_maps);
	vassert(render_maps.maps.shadow_map, "render_maps.maps.shadow_map");
	for (const volatile_map_stamp *stamp = stamps; stamp; stamp = stamp->next) rasterize_volatile_stamp(stamp, mode);
}

void build_volatile_map_cell(int32_t texture_block, uint16_t *tile)
{
	const volatile_maps &maps = render_maps.maps;
	vassert(maps.volatile_color_map_shading_table, "volatile_color_map_shading_table");
	assertion(texture_block >= 0 && tile);
	int32_t block_column = texture_block & 0xFF, block_row = texture_block >> 8;
	const int32_t block_texels = int32_t(VOLATILE_MAP_BLOCK_CELLS) * SUBMESH_CELL_TEXTURE_WIDTH;
	int32_t top = block_row * block_texels - maps.origin_y * SUBMESH_CELL_TEXTURE_WIDTH - SUBMESH_CELL_TEXTURE_WIDTH;
	int32_t left =
		block_column * block_texels - maps.origin_x * SUBMESH_CELL_TEXTURE_WIDTH - SUBMESH_CELL_TEXTURE_WIDTH;
	for (int32_t r = VOLATILE_MAP_CELL_FIRST_TEXEL; r < VOLATILE_MAP_CELL_END_TEXEL; ++r)
	{
		int32_t map_row = top + r;
		if (map_row < 0 || map_row >= VOLATILE_MAP_WIDTH) continue;
		for (int32_t c = VOLATILE_MAP_CELL_FIRST_TEXEL; c < VOLATILE_MAP_CELL_END_TEXEL; ++c)
		{
			int32_t map_column = left + c;
			if (map_column < 0 || map_column >= VOLATILE_MAP_WIDTH) continue;
			int32_t i = map_row * VOLATILE_MAP_WIDTH + map_column;
			tile[r * VOLATILE_MAP_CELL_WIDTH + c] =
				maps.volatile_color_map_shading_table[(maps.shadow_map[i] / 8) * 512 + maps.color_map[i]];
		}
	}
}

// The map's media coverage ---------------------------------------------------------

namespace
{
// The map keeps its coverage; with it come the landscape's tables, and the
// next frame copies the colour map afresh.
bool start_volatile_maps_for_map(const int16_t *, int32_t)
{
	set_volatile_color_map_tables(get_mesh_shading_table(), get_mesh_blend_table());
	render_maps.force = true;
	return true;
}

void end_volatile_maps_for_map(void)
{
	set_volatile_color_map_tables(nullptr, nullptr);
}
} // namespace

// Decals -------------------------------------------------------------------------

void stamp_sequence_into_mesh_maps(const mesh_map_decal *decal)
{
	vassert(media_coverage_loaded(), "media_coverage_loaded()");
	// A map loaded while shape collections are not readied has no landscape
	// tiles to paint.
	if (!render_maps.maps.volatile_color_map_blend_table) return;
	bitmap_instance_data *instance;
	bitmap_definition *color, *shadow;
	if (!decal_bitmaps(decal, &instance, &color, &shadow)) return;
	if (color->width != shadow->width || color->height != shadow->height)
	{
		char sequence_name[int(COLLECTION_NAME_LENGTH) + 1] = {};
		std::memcpy(sequence_name, get_collection_sequence_reference(decal->collection, decal->sequence)->name,
			COLLECTION_NAME_LENGTH);
		// There is no console here: the line goes to the debug output.
		print_debug_message("### %s:%s color(#%dx#%d) != shadow(#%dx#%d)", get_collection_name(decal->collection),
			sequence_name, color->width, color->height, shadow->width, shadow->height);
		return;
	}
	if (!bitmap_is_readable(color) || !bitmap_is_readable(shadow)) return;

	decal_placement placement = {color, shadow, 0, 0, false, false};
	placement.mirror_x = local_random() & 1;
	placement.mirror_y = local_random() & 1;
	if (!(color->flags & _bitmap_remapped_to_landscape_flag))
	{
		remap_bitmap(color, get_collection_color_table(decal->collection),
			get_collection_color_table(get_mesh_header()->landscape_collection_index));
		color->flags |= _bitmap_remapped_to_landscape_flag;
	}

	placement.left = int64_t(decal->x) - instance->origin_x;
	placement.top = int64_t(decal->y) - instance->origin_y;
	int64_t x0 = std::max<int64_t>(placement.left, 0),
			x1 = std::min<int64_t>(placement.left + color->width, get_media_coverage_texel_width());
	int64_t y0 = std::max<int64_t>(placement.top, 0),
			y1 = std::min<int64_t>(placement.top + color->height, get_media_coverage_texel_height());
	// Each mesh tile the decal overlaps, clipped to it.
	for (int64_t tile_y = y0; tile_y < y1; tile_y = (tile_y / MESH_TILE_TEXEL_WIDTH + 1) * MESH_TILE_TEXEL_WIDTH)
	{
		int64_t tile_y1 = std::min<int64_t>(y1, (tile_y / MESH_TILE_TEXEL_WIDTH + 1) * MESH_TILE_TEXEL_WIDTH);
		for (int64_t tile_x = x0; tile_x < x1; tile_x = (tile_x / MESH_TILE_TEXEL_WIDTH + 1) * MESH_TILE_TEXEL_WIDTH)
		{
			int64_t tile_x1 = std::min<int64_t>(x1, (tile_x / MESH_TILE_TEXEL_WIDTH + 1) * MESH_TILE_TEXEL_WIDTH);
			stamp_decal_into_tile(placement, int32_t(tile_x / MESH_TILE_TEXEL_WIDTH),
				int32_t(tile_y / MESH_TILE_TEXEL_WIDTH), int32_t(tile_x), int32_t(tile_x1), int32_t(tile_y),
				int32_t(tile_y1));
		}
	}
	invalidate_volatile_color_map();
}

namespace
{
void stamp_mesh_decal_into_maps(int16_t collection, int16_t sequence, int32_t frame_number, int32_t x, int32_t y)
{
	const mesh_map_decal decal = {collection, sequence, frame_number, x, y};
	stamp_sequence_into_mesh_maps(&decal);
}
}

void install_media_coverage_hooks(void)
{
	mesh_render_hooks hooks = {start_volatile_maps_for_map, end_volatile_maps_for_map, invalidate_volatile_color_map,
		stamp_mesh_decal_into_maps};
	install_mesh_render_hooks(&hooks);
}
