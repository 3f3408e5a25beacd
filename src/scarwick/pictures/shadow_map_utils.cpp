/*
 * Carries the map's layers between the mesh or landscape tiles and 8-bit bitmap pictures, and
 * keeps the landscape collection tag in step with what changed. A picture is read, checked for
 * palette and size, possibly allowed to resize the mesh, and then handed out submesh by submesh to
 * the import for its layer; an export walks the same blocks in the other direction. Changes to
 * tiles and colour tables stay in memory as marks until a store patches them into the tag's bytes.
 * A resize rebuilds the collection from a picture taken beforehand and holds the old tag's bytes,
 * so that an unsaved resize can be undone.
 */
#include "scarwick/pictures/shadow_map_utils.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cseries/assertions.h"
#include "cseries/files.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/render_tables.h"
#include "engine/graphics/shapes.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_lod.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_files.h"
#include "platform/platform_message_box.h"
#include "scarwick/document/extract.h"
#include "scarwick/document/prompts.h"
#include "scarwick/pictures/blood_map.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	// Colour and shadow bitmaps a picture replaced: the lighting commands
	// leave such a shadow map alone.
	_landscape_bitmap_protected_flag = 0x400,
	// Larger picture files are not read into memory.
	MAXIMUM_MAP_BITMAP_FILE_SIZE = 1 << 28,
	WORLD_UNITS_PER_PIXEL = 64,
	// Old cell (0, 0) stays at new cell (0, 0).
	RESIZE_PEG_POINT = 6
};

struct shadow_map_utils_globals_data
{
	// Rises with each mark and each new colour table and is not reset by a store, so two readings
	// can be compared to see whether the pictures changed in between.
	uint32_t picture_change_count = 0;
	int32_t lower_bound = DEFAULT_LOWER_DISPLACEMENT_BOUND;
	int32_t upper_bound = DEFAULT_UPPER_DISPLACEMENT_BOUND;
	// One mark per landscape bitmap changed in memory since the last store.
	std::vector<bool> changed_bitmaps;
	// Kept apart from the bitmap marks because the colour, blend and remap tables are stored in
	// their own places in the tag, and are written together.
	bool color_tables_changed = false;
	// The landscape tag the saved map was painted with, kept from the first
	// resize after a save until the map is written or closed.
	bool holds_landscape_before_resize = false;
	tag landscape_before_resize_tag = tag(NONE);
	int16_t landscape_before_resize_version = 0;
	int32_t landscape_before_resize_user_value = 0;
	std::vector<uint8_t> landscape_before_resize;
};

shadow_map_utils_globals_data shadow_map_utils_globals;

// Indexed by kind. The null entry belongs to the displacement import that leaves markers alone;
// that kind has no export, and export_map_bitmap asserts on the missing name.
const char *const export_names[NUMBER_OF_MAP_BITMAP_KINDS] = {"Untitled Color Map", "Untitled Shadow Map",
	"Untitled Displacement Map", nullptr, "Untitled Terrain Map", "Untitled Water Level Map"};
const char *const export_titles[NUMBER_OF_MAP_BITMAP_KINDS] = {"Save color map as:", "Save shadow map as:",
	"Save displacement map as:", nullptr, "Save terrain map as:", "Save water level map as:"};

int32_t submeshes_across(void)
{
	return get_mesh_width() / SUBMESH_CELL_WIDTH;
}

int32_t submeshes_down(void)
{
	return get_mesh_height() / SUBMESH_CELL_WIDTH;
}

int16_t landscape_collection(void)
{
	return get_mesh_header()->landscape_collection_index;
}

bool whole_map(int32_t column, int32_t row)
{
	// The whole map is asked for with both numbers negative. A mixed pair such as (-1, 2) is
	// neither the map nor a submesh, and the import and export assertions refuse it.
	return column < 0 && row < 0;
}

bool submesh_exists(int32_t column, int32_t row)
{
	return column >= 0 && row >= 0 && column < submeshes_across() && row < submeshes_down();
}

// The landscape bitmap of a submesh, or NULL when the landscape lacks it.
bitmap_definition *landscape_bitmap(int32_t column, int32_t row, int32_t which)
{
	int16_t collection = landscape_collection();
	// Each submesh owns two neighbouring bitmaps, colour at the even index and shadow at the odd
	// one. With 3 submeshes across, column 2 of row 1 has bitmaps 10 and 11.
	int32_t index = 2 * (row * submeshes_across() + column) + which;
	if (collection == NONE || index >= get_collection_bitmap_count(collection)) return nullptr;
	return get_collection_bitmap(collection, index);
}

// The tile's current pixels (the submesh cache's, where it is active);
// `changing` when they will be written.
uint8_t *submesh_tile(int32_t column, int32_t row, int32_t which, bool changing = false)
{
	int32_t tile = row * submeshes_across() + column;
	return which ? get_mesh_shadow_tile(tile, changing) : get_mesh_texture_tile(tile, changing);
}

bool bounds_are_usable(int32_t lower, int32_t upper)
{
	// The strict comparison keeps the range from being zero, which pixel_from_height divides by.
	// The 16-bit limits are there because the cells' heights have that size.
	return lower < upper && lower >= INT16_MIN && upper <= INT16_MAX;
}

// The pair in use: the editor preferences' while they are loaded and hold a
// usable pair (they are saved with them), else the module's own.
struct displacement_bounds
{
	int32_t lower, upper;
};

displacement_bounds current_bounds(void)
{
	const scarwick_preferences *preferences = get_scarwick_preferences();
	// An unusable pair in the preferences is passed over here and not corrected, so the module's
	// own pair stands in until a usable one is set.
	if (preferences && bounds_are_usable(preferences->displacement_lower_bound, preferences->displacement_upper_bound))
		return {preferences->displacement_lower_bound, preferences->displacement_upper_bound};
	return {shadow_map_utils_globals.lower_bound, shadow_map_utils_globals.upper_bound};
}

int32_t clamp_to_bounds(int32_t height)
{
	displacement_bounds b = current_bounds();
	return std::clamp(height, b.lower, b.upper);
}

uint8_t pixel_from_height(int32_t height)
{
	displacement_bounds b = current_bounds();
	// With bounds 0 and 1000, a height of 500 gives 500 * 256 / 1000 = 128. The upper bound itself
	// gives 256, one more than a pixel holds, and is cut to 255. Heights outside the bounds are
	// clamped first and lose their difference.
	int64_t value = (int64_t(clamp_to_bounds(height) - b.lower) * 256) / (b.upper - b.lower);
	return uint8_t(std::min<int64_t>(value, 255));
}

int16_t height_from_pixel(uint8_t pixel)
{
	displacement_bounds b = current_bounds();
	// The inverse is not exact. With bounds 0 and 1000, pixel 128 gives 500, but pixel 255 gives
	// 996, so the upper bound cannot come back from a picture, and a height of 501 returns as 500.
	int64_t height = b.lower + (int64_t(b.upper - b.lower) * pixel) / 256;
	return int16_t(std::clamp<int64_t>(height, INT16_MIN, INT16_MAX));
}

// One submesh's 256 x 256 pixels of a picture, in world orientation: pixel
// (j, i) of the tile is world pixel (256 column + j, 256 row + i). `image`
// points at the tile's block in the picture, rows `stride` apart; the picture
// is mirrored, so tile column j is picture column 255 - j of the block.
struct tile_view
{
	uint8_t *block;
	int32_t stride;
	uint8_t &at(int32_t j, int32_t i) const
	{
		return block[int64_t(i) * stride + (SUBMESH_PIXEL_WIDTH - 1 - j)];
	}
};

world_point2d tile_point(int32_t column, int32_t row, int32_t j, int32_t i)
{
	// Gives the low corner of the pixel in world units. Pixel 3 of column 1 lies at 256 * 64 + 3 *
	// 64 = 16576.
	return {column * SUBMESH_PIXEL_WIDTH * WORLD_UNITS_PER_PIXEL + j * WORLD_UNITS_PER_PIXEL,
		row * SUBMESH_PIXEL_WIDTH * WORLD_UNITS_PER_PIXEL + i * WORLD_UNITS_PER_PIXEL};
}

bool first_triangle(int16_t triangle)
{
	// The triangle number tells the direction of the cell's diagonal as well as the side: bit 1 is
	// the direction, and the low bit picks the first or second triangle.
	return triangle == 0 || triangle == 2;
}

int16_t triangle_terrain(const mesh_cell *cell, bool first)
{
	return int16_t(first ? (cell->flags >> 4) & 0xF : cell->flags & 0xF);
}

// Export of one submesh ------------------------------------------------------------

void export_submesh(int16_t kind, int32_t column, int32_t row, const tile_view &view)
{
	if (kind == _map_bitmap_color || kind == _map_bitmap_shadow)
	{
		// The kind doubles as the plane number here, which works because colour is 0 and shadow is
		// 1. Renumbering the kinds would break this and the bitmap index in import_tile_bitmap.
		const uint8_t *tile = submesh_tile(column, row, kind);
		for (int32_t i = 0; i < SUBMESH_PIXEL_WIDTH; ++i)
			for (int32_t j = 0; j < SUBMESH_PIXEL_WIDTH; ++j)
				view.at(j, i) = tile ? tile[i * SUBMESH_PIXEL_WIDTH + j] : 0;
		return;
	}
	for (int32_t i = 0; i < SUBMESH_PIXEL_WIDTH; ++i)
	{
		for (int32_t j = 0; j < SUBMESH_PIXEL_WIDTH; ++j)
		{
			world_point2d point = tile_point(column, row, j, i);
			const mesh_cell *cell = get_mesh_cell(point.x >> MESH_CELL_SHIFT, point.y >> MESH_CELL_SHIFT);
			uint8_t pixel;
			// Ground height is taken at every pixel, so slopes come out smooth, while the water
			// level is one value for a whole cell. Terrain types are spread over the levels in
			// steps of 16: type 9 is written as 144, and the import's shift by 4 turns 144 to 159
			// back into 9.
			if (kind == _map_bitmap_displacement)
				pixel = pixel_from_height(get_mesh_point_height(&point, _mesh_height_ground));
			else if (kind == _map_bitmap_water_level)
				pixel = pixel_from_height(cell->media_height);
			else
				pixel = uint8_t(16 * triangle_terrain(cell, first_triangle(get_mesh_point_triangle(point.x, point.y))));
			view.at(j, i) = pixel;
		}
	}
}

// Import of one submesh ------------------------------------------------------------

void import_tile_bitmap(int16_t kind, int32_t column, int32_t row, const tile_view &view)
{
	uint8_t *tile = submesh_tile(column, row, kind, true);
	bitmap_definition *bitmap = landscape_bitmap(column, row, kind);
	// A submesh whose tile or bitmap is absent is passed over silently, and the rest of the
	// picture is still imported.
	if (!tile || !bitmap) return;
	for (int32_t i = 0; i < SUBMESH_PIXEL_WIDTH; ++i)
		for (int32_t j = 0; j < SUBMESH_PIXEL_WIDTH; ++j) tile[i * SUBMESH_PIXEL_WIDTH + j] = view.at(j, i);
	// The flag stops later lighting from overwriting an imported shadow map, and a resize carries
	// it over to the tiles that receive these pixels.
	bitmap->flags = uint16_t(bitmap->flags | _landscape_bitmap_protected_flag);
	mark_landscape_bitmap_changed(2 * (row * submeshes_across() + column) + kind);
}

void import_heights(int16_t kind, int32_t column, int32_t row, const tile_view &view)
{
	// One pixel per cell is read, the one at the cell's own vertex; the pixels between vertices
	// have no influence. Heights are written raw, so the caller must run update_cells_after_import
	// afterwards to bring normals and the rest into line.
	for (int32_t i = 0; i < SUBMESH_PIXEL_WIDTH; i += MAP_BITMAP_PIXELS_PER_CELL)
	{
		for (int32_t j = 0; j < SUBMESH_PIXEL_WIDTH; j += MAP_BITMAP_PIXELS_PER_CELL)
		{
			world_point2d point = tile_point(column, row, j, i);
			mesh_cell *cell = get_mesh_cell(point.x >> MESH_CELL_SHIFT, point.y >> MESH_CELL_SHIFT);
			int16_t height = height_from_pixel(view.at(j, i));
			if (kind == _map_bitmap_water_level)
				cell->media_height = height;
			else
				cell->height = height;
		}
	}
}

void import_terrain(int32_t column, int32_t row, const tile_view &view)
{
	for (int32_t i = 0; i < SUBMESH_PIXEL_WIDTH; ++i)
	{
		// Samples at offsets 2 and 6 keep clear of the cell's borders, where a pixel could belong
		// to either neighbour. That leaves four candidates per cell, of which two are used.
		int32_t im = i % MAP_BITMAP_PIXELS_PER_CELL;
		if (im != 2 && im != 6) continue;
		for (int32_t j = 0; j < SUBMESH_PIXEL_WIDTH; ++j)
		{
			int32_t jm = j % MAP_BITMAP_PIXELS_PER_CELL;
			if (jm != 2 && jm != 6) continue;
			world_point2d point = tile_point(column, row, j, i);
			// With bit 1 of the triangle number clear, the samples whose offsets differ are kept,
			// (6, 2) and (2, 6); with it set, (2, 2) and (6, 6) are kept. The other two lie on the
			// diagonal itself, where the choice of triangle would be arbitrary.
			int16_t triangle = get_mesh_point_triangle(point.x, point.y);
			// Each triangle takes the one sample near its middle.
			if (((triangle & 2) != 0) != (jm == im)) continue;
			mesh_cell *cell = get_mesh_cell(point.x >> MESH_CELL_SHIFT, point.y >> MESH_CELL_SHIFT);
			bool first = first_triangle(triangle);
			// Media depth types come from the water, never from a picture.
			if (triangle_terrain(cell, first) <= 3) continue;
			uint16_t type = uint16_t(view.at(j, i) >> 4);
			// Each triangle's four bits are replaced separately, so the other triangle's type and
			// the high flags of the cell stay as they are.
			cell->flags = first ? uint16_t((cell->flags & ~_mesh_cell_first_terrain_mask) | type << 4)
								: uint16_t((cell->flags & ~_mesh_cell_second_terrain_mask) | type);
		}
	}
}

void import_submesh(int16_t kind, int32_t column, int32_t row, const tile_view &view)
{
	switch (kind)
	{
	case _map_bitmap_color:
	case _map_bitmap_shadow: import_tile_bitmap(kind, column, row, view); break;
	case _map_bitmap_terrain: import_terrain(column, row, view); break;
	// Both displacement kinds and the water level arrive here. What sets the two displacement
	// kinds apart is the update that follows, not the heights written.
	default: import_heights(kind, column, row, view); break;
	}
}

// Walks the submeshes a picture covers, with each one's block of the picture.
template <typename procedure>
void for_each_picture_submesh(int32_t column, int32_t row, uint8_t *pixels, int32_t width, procedure visit)
{
	if (!whole_map(column, row))
	{
		// For a single submesh the picture is itself the block, so the row stride is the picture's
		// width and no offset is needed.
		visit(column, row, tile_view{pixels, width});
		return;
	}
	int32_t across = submeshes_across();
	for (int32_t r = 0; r < submeshes_down(); ++r)
		for (int32_t c = 0; c < across; ++c)
		{
			// The order of the blocks is mirrored as well as the pixels inside each: with 4
			// submeshes across, map column 0 is the picture's block 3. Leaving out either step
			// would swap halves or flip every tile.
			uint8_t *block =
				pixels + int64_t(r) * SUBMESH_PIXEL_WIDTH * width + int64_t(across - 1 - c) * SUBMESH_PIXEL_WIDTH;
			visit(c, r, tile_view{block, width});
		}
}

// The cells whose heights, media or terrain a picture changed: normals, the
// media terrain types (a new water level floods or drains triangles), the
// objects standing there and the level of detail. A displacement map that
// leaves the markers keeps every object at its height.
void update_cells_after_import(int16_t kind, int32_t column, int32_t row)
{
	// The range is half open: x1 and y1 are one past the last cell.
	int32_t x0 = 0, y0 = 0, x1 = get_mesh_width(), y1 = get_mesh_height();
	if (!whole_map(column, row))
	{
		x0 = column * SUBMESH_CELL_WIDTH, y0 = row * SUBMESH_CELL_WIDTH;
		x1 = x0 + SUBMESH_CELL_WIDTH, y1 = y0 + SUBMESH_CELL_WIDTH;
	}
	switch (kind)
	{
	case _map_bitmap_displacement:
	case _map_bitmap_water_level: update_mesh_around_vertices(x0, y0, x1, y1); break;
	case _map_bitmap_displacement_leaving_markers: update_mesh_around_vertices_without_objects(x0, y0, x1, y1); break;
	default:
		// Only flags changed here, so the detail data is enough. The range grows by one cell on
		// each side, stays inside the mesh and is turned into inclusive ends: x0 = 32 and x1 = 64
		// in a wider mesh become 31 and 64.
		update_mesh_lod_data(std::max(x0 - 1, 0), std::max(y0 - 1, 0), std::min(x1 + 1, get_mesh_width()) - 1,
			std::min(y1 + 1, get_mesh_height()) - 1);
		break;
	}
}

// Every layer but the colour map is a level per pixel, exported over the
// grey ramp. A paint program may reorder the palette (sorting it, or merging
// unused entries) and keep the picture's look: the level is the grey that the
// palette gives an index, not the index. A palette entry in use that is not a
// grey, or an index beyond the palette, has no level: the picture is refused.
bool pixel_levels_from_palette(const windows_bitmap_image &image, std::vector<uint8_t> *levels)
{
	// The colours are judged only for indices that some pixel uses, so leftover coloured entries
	// in an otherwise gray palette do not get the picture refused.
	bool used[WINDOWS_BITMAP_PALETTE_ENTRIES] = {};
	for (uint8_t pixel : image.pixels) used[pixel] = true;
	uint8_t level_of[WINDOWS_BITMAP_PALETTE_ENTRIES] = {};
	// A count of zero is taken to mean a full palette of 256 entries, not an empty one.
	int32_t palette_count = image.palette_count > 0 ? image.palette_count : WINDOWS_BITMAP_PALETTE_ENTRIES;
	for (int32_t index = 0; index < WINDOWS_BITMAP_PALETTE_ENTRIES; ++index)
	{
		if (!used[index]) continue;
		const windows_bitmap_color &c = image.palette[index];
		if (index >= palette_count || c.red != c.green || c.green != c.blue)
		{
			char text[TEMPORARY_TEXT_SIZE];
			bounded_sprintf(text,
				"This bitmap's palette is not a gray ramp: colour %d is not a shade of gray.\n"
				"Only gray pictures can be imported as this map.",
				int(index));
			show_map_bitmap_error(text);
			return false;
		}
		// After a paint program has moved gray 200 to index 3, a pixel of 3 becomes level 200
		// here, the same level it had when exported.
		level_of[index] = c.red;
	}
	levels->resize(image.pixels.size());
	std::transform(
		image.pixels.begin(), image.pixels.end(), levels->begin(), [&](uint8_t pixel) { return level_of[pixel]; });
	return true;
}

enum
{
	// The largest multiple of 256 that a signed 16-bit number holds: 32767 / 256 is 127, and 127 *
	// 256 is 32512.
	MAXIMUM_MAP_PICTURE_SIDE = (INT16_MAX / SUBMESH_PIXEL_WIDTH) * SUBMESH_PIXEL_WIDTH
};

bool picture_side_can_be_a_map(int32_t pixels)
{
	return pixels > 0 && pixels <= MAXIMUM_MAP_PICTURE_SIDE && pixels % SUBMESH_PIXEL_WIDTH == 0;
}

// More than a test: when the user agrees, the mesh has been resized by the time this returns true.
// It therefore has to come after every check that can refuse the picture, and submesh counts read
// before it may be out of date.
bool picture_fits(int32_t column, int32_t row, const windows_bitmap_image &image)
{
	char text[TEMPORARY_TEXT_SIZE];
	if (whole_map(column, row))
	{
		int32_t width = submeshes_across() * SUBMESH_PIXEL_WIDTH, height = submeshes_down() * SUBMESH_PIXEL_WIDTH;
		if (image.width == width && image.height == height) return true;
		// A map is whole submeshes a side, and its texel columns are counted in
		// 16 bits: a picture of any other size cannot become a map.
		if (!picture_side_can_be_a_map(image.width) || !picture_side_can_be_a_map(image.height))
		{
			bounded_sprintf(text,
				"This bitmap has dimensions %dx%d.\nA map's sides must be multiples of %d, at most %d.", image.width,
				image.height, int(SUBMESH_PIXEL_WIDTH), int(MAXIMUM_MAP_PICTURE_SIDE));
			show_map_bitmap_error(text);
			return false;
		}
		// A picture of another size may bring the map to its size, the old
		// ground staying at the low corner.
		bounded_sprintf(text,
			"This bitmap has dimensions %dx%d.\nThe current mesh has dimensions %dx%d.\nDo you want to resize the "
			"current mesh?",
			image.width, image.height, width, height);
		if (ask_prompt_question(text, "Warning", _prompt_buttons_yes_no) != _prompt_answer_yes) return false;
		// A landscape that could not be rebuilt has no tiles to take the picture.
		return resize_mesh(
			image.width / MAP_BITMAP_PIXELS_PER_CELL, image.height / MAP_BITMAP_PIXELS_PER_CELL, RESIZE_PEG_POINT);
	}
	else
	{
		// One submesh cannot change its size, so here a wrong size is refused without an offer to
		// resize.
		if (image.width == SUBMESH_PIXEL_WIDTH && image.height == SUBMESH_PIXEL_WIDTH) return true;
		bounded_sprintf(text, "This bitmap has dimensions %dx%d.\nA submesh must have dimensions %dx%d.", image.width,
			image.height, int(SUBMESH_PIXEL_WIDTH), int(SUBMESH_PIXEL_WIDTH));
	}
	show_map_bitmap_error(text);
	return false;
}

// Writes `size` bytes to an open file; false after reporting.
bool write_and_close(platform_file *file, const void *bytes, size_t size, const char *path)
{
	int16_t error = _platform_error_none;
	const uint8_t *p = static_cast<const uint8_t *>(bytes);
	while (size && error == _platform_error_none)
	{
		// The write takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB. With
		// a size of zero the loop is skipped and the file is still synced and closed.
		uint32_t count = uint32_t(std::min<size_t>(size, 1u << 30));
		error = platform_write_file(file, p, count);
		p += count, size -= count;
	}
	// The sync comes before the file is moved over the old one, so that the new name does not
	// appear on disk ahead of its contents.
	if (error == _platform_error_none) error = platform_sync_file(file);
	// The file is closed after a failed write too, and the first error is the one reported, since
	// a later one is often its consequence.
	int16_t close_error = platform_close_file(file);
	if (error == _platform_error_none) error = close_error;
	if (error == _platform_error_none) return true;
	report_error_here(_error_file_system_write, "couldn't write %s (%s).", path, platform_error_text(error));
	return false;
}

bool color_tables_have_room(int16_t collection)
{
	if (collection == NONE) return false;
	const collection_header *header = get_collection_header(collection);
	// The tables are copied whole, so each place must hold the full size; a collection made with a
	// shorter colour table is turned down before anything is written to it.
	return header->tables[_collection_color_tables].size >= int32_t(sizeof(color_table)) &&
		header->tables[_collection_blend_table].size >= COLOR_BLEND_TABLE_SIZE &&
		header->tables[_collection_remap_table].size >= REMAP_TABLE_SIZE;
}

// Puts the stored (big-endian) form of the changed pieces into a copy of the
// collection tag's data.
bool patch_collection_data(int16_t collection, std::vector<uint8_t> *data)
{
	shadow_map_utils_globals_data &g = shadow_map_utils_globals;
	auto fits = [&](int64_t offset, int64_t size)
	{ return offset >= 0 && size >= 0 && offset + size <= int64_t(data->size()); };
	// The places come from the tag as it is on disk, checked before use.
	if (!fits(0, sizeof(collection_header))) return false;
	// The header is swapped in a copy, because the bytes in data go back to the tag and must stay
	// big-endian.
	collection_header stored_header;
	std::memcpy(&stored_header, data->data(), sizeof(stored_header));
	byte_swap_data("collection header", &stored_header, sizeof(stored_header), 1, collection_header_bs_data);
	const collection_header *header = &stored_header;
	const collection_table_reference &references = header->tables[_collection_bitmap_references];
	// Only this collection's bitmaps: a mark left from a larger landscape of
	// an earlier map names a bitmap this one does not have.
	const size_t bitmap_count = size_t(std::max<int32_t>(get_collection_bitmap_count(collection), 0));
	for (size_t n = 0; n < std::min(g.changed_bitmaps.size(), bitmap_count); ++n)
	{
		if (!g.changed_bitmaps[n]) continue;
		bitmap_reference reference = {};
		int64_t reference_offset =
			int64_t(header->data_offset) + references.offset + int64_t(n) * int64_t(sizeof(reference));
		// The count is compared before the offset, so an index without a reference leaves the
		// reference zeroed and is reported below as not fitting.
		bool found = int64_t(n) < references.count && fits(reference_offset, sizeof(reference));
		if (found)
		{
			std::memcpy(&reference, data->data() + reference_offset, sizeof(reference));
			byte_swap_data("bitmap reference", &reference, sizeof(reference), 1, bitmap_reference_bs_data);
		}
		int64_t offset = int64_t(header->data_offset) + reference.offset;
		bitmap_definition *bitmap = get_collection_bitmap(collection, int32_t(n));
		// The pixels drawn and changed may be the submesh cache's copy.
		int32_t submesh = int32_t(n / 2), across = get_mesh_width() / SUBMESH_CELL_WIDTH;
		// The bitmap number is taken apart again: with 3 submeshes across, bitmap 11 is submesh 5,
		// which is column 2 of row 1, shadow plane.
		const uint8_t *tile = submesh_tile(submesh % across, submesh / across, int32_t(n % 2));
		uint8_t *own = bitmap_row_address(bitmap, 0);
		// The stored form is made from the collection's own bitmap, so newer pixels in the cache
		// are first copied back into it. Without this the save would write the old picture.
		if (tile && tile != own) std::memcpy(own, tile, SUBMESH_PIXEL_WIDTH * SUBMESH_PIXEL_WIDTH);
		if (!found || !fits(offset, reference.size) ||
			!write_stored_bitmap(bitmap, data->data() + offset, reference.size))
		{
			// A failure partway leaves data half patched. That does no harm as long as the caller
			// throws it away, as store_landscape_changes does.
			report_error_here(_error_data_mismatch, "landscape bitmap #%d doesn't fit its place in %s collection.",
				int(n), get_collection_name(collection));
			return false;
		}
	}
	if (!g.color_tables_changed) return true;
	if (!color_tables_have_room(collection)) return false;
	// A copy is swapped so that the live table, which drawing uses, stays in the machine's byte
	// order. The blend and remap tables are single bytes and need no swapping.
	color_table table = *get_collection_color_table(collection);
	byte_swap_color_table(&table);
	struct piece
	{
		int32_t table;
		const void *bytes;
		int32_t size;
	};
	const piece pieces[] = {{_collection_color_tables, &table, int32_t(sizeof(table))},
		{_collection_blend_table, get_collection_blend_table(collection), COLOR_BLEND_TABLE_SIZE},
		{_collection_remap_table, get_collection_remap_table(collection), REMAP_TABLE_SIZE}};
	for (const piece &p : pieces)
	{
		int64_t offset = int64_t(header->data_offset) + header->tables[p.table].offset;
		if (!p.bytes || !fits(offset, p.size))
		{
			report_error_here(_error_data_mismatch, "the colour tables don't fit their place in %s collection.",
				get_collection_name(collection));
			return false;
		}
		std::memcpy(data->data() + offset, p.bytes, size_t(p.size));
	}
	return true;
}

bool keep_landscape_before_resize(tag_index index, tag landscape_tag)
{
	shadow_map_utils_globals_data &g = shadow_map_utils_globals;
	// The bytes are read into a local first, so a failed read leaves the held state untouched and
	// the caller can give up before the tag is overwritten.
	std::vector<uint8_t> bytes(size_t(std::max(tag_file_get_size(index), 0)));
	if (!tag_file_read(index, 0, int32_t(bytes.size()), bytes.data()))
	{
		report_error_here(_error_file_system_read, "couldn't read mesh file collection tag");
		return false;
	}
	g.landscape_before_resize = std::move(bytes);
	g.landscape_before_resize_tag = landscape_tag;
	// Version and user value are kept beside the bytes because replacing the data alone would not
	// bring them back.
	g.landscape_before_resize_version = tag_file_get_version(index);
	g.landscape_before_resize_user_value = tag_file_get_user_value(index);
	g.holds_landscape_before_resize = true;
	return true;
}

// Copies one plane of the picture, moved by (dx, dy) pixels, into the tile;
// answers whether any pixel came from a protected tile.
bool paint_tile_from_picture(
	const landscape_picture &picture, int32_t which, int32_t column, int32_t row, int32_t dx, int32_t dy, uint8_t *tile)
{
	const std::vector<uint8_t> &plane = which ? picture.shadow : picture.color;
	const std::vector<bool> &protection = which ? picture.shadow_protected : picture.color_protected;
	int32_t across = picture.width / SUBMESH_PIXEL_WIDTH;
	bool from_protected = false;
	for (int32_t i = 0; i < SUBMESH_PIXEL_WIDTH; ++i)
	{
		uint8_t *pixels = tile + i * SUBMESH_PIXEL_WIDTH;
		// Each row starts as 0xFF, which stays wherever the old picture does not reach: new ground
		// at the edges, or whole tiles beyond it.
		std::memset(pixels, 0xFF, SUBMESH_PIXEL_WIDTH);
		int32_t old_y = row * SUBMESH_PIXEL_WIDTH + i - dy;
		if (old_y < 0 || old_y >= picture.height) continue;
		// The old columns this row of the tile shows.
		int32_t first = column * SUBMESH_PIXEL_WIDTH - dx;
		// For column 0 with dx = 64, first is -64, from is 0 and to is 192 if the old map is that
		// wide. The 192 bytes land at offset 64 of the row, and the 64 before them stay 0xFF.
		int32_t from = std::max(first, 0), to = std::min(first + SUBMESH_PIXEL_WIDTH, picture.width);
		if (from >= to) continue;
		std::memcpy(
			pixels + (from - first), &plane[size_t(old_y) * size_t(picture.width) + size_t(from)], size_t(to - from));
		int32_t old_row = old_y / SUBMESH_PIXEL_WIDTH;
		// A shifted row can take pixels from two old tiles: old columns 200 to 455 touch tiles 0
		// and 1. The end is exclusive, hence to - 1; without it a row ending exactly at a border
		// would pick up the protection of a tile it does not use.
		for (int32_t c = from / SUBMESH_PIXEL_WIDTH; c <= (to - 1) / SUBMESH_PIXEL_WIDTH; ++c)
			from_protected = from_protected || protection[size_t(old_row * across + c)];
	}
	return from_protected;
}

void restore_picture_color_tables(const landscape_picture &picture)
{
	int16_t collection = landscape_collection();
	// The picture has tables only if the old collection had room for them, and the new collection
	// must have room as well; otherwise its tables stay as they were created.
	if (!picture.has_tables || collection == NONE || !color_tables_have_room(collection)) return;
	*get_collection_color_table(collection) = picture.colors;
	std::memcpy(get_collection_blend_table(collection), picture.blend.data(), COLOR_BLEND_TABLE_SIZE);
	std::memcpy(get_collection_remap_table(collection), picture.remap.data(), REMAP_TABLE_SIZE);
	shadow_map_utils_globals.color_tables_changed = true;
	refresh_mesh_landscape_colors();
}
} // namespace

// Bounds ------------------------------------------------------------------------------

bool set_displacement_bounds(int32_t lower, int32_t upper)
{
	// Refused bounds change neither the module's pair nor the preferences. Accepted ones go to
	// both, so the same pair stays in use if the preferences are not loaded later.
	if (!bounds_are_usable(lower, upper)) return false;
	shadow_map_utils_globals.lower_bound = lower;
	shadow_map_utils_globals.upper_bound = upper;
	if (scarwick_preferences *preferences = get_scarwick_preferences())
	{
		preferences->displacement_lower_bound = lower;
		preferences->displacement_upper_bound = upper;
	}
	return true;
}

void get_displacement_bounds(int32_t *lower, int32_t *upper)
{
	displacement_bounds b = current_bounds();
	*lower = b.lower;
	*upper = b.upper;
}

// Commands ---------------------------------------------------------------------------

bool import_map_bitmap(int16_t kind, int32_t column, int32_t row)
{
	char path[PLATFORM_PATH_SIZE];
	if (!ask_for_map_bitmap_file(false, "Select a bitmap to import", nullptr, path)) return false;
	return import_map_bitmap_from_file(kind, column, row, path);
}

bool export_map_bitmap(int16_t kind, int32_t column, int32_t row)
{
	assertion(kind >= 0 && kind < NUMBER_OF_MAP_BITMAP_KINDS && export_names[kind]);
	char path[PLATFORM_PATH_SIZE];
	if (!ask_for_map_bitmap_file(true, export_titles[kind], export_names[kind], path)) return false;
	return export_map_bitmap_to_file(kind, column, row, path);
}

bool import_map_bitmap_from_file(int16_t kind, int32_t column, int32_t row, const char *path)
{
	windows_bitmap_image image;
	return read_map_bitmap_file(path, &image) && import_map_bitmap_image(kind, column, row, image);
}

bool export_map_bitmap_to_file(int16_t kind, int32_t column, int32_t row, const char *path)
{
	windows_bitmap_image image;
	return build_map_bitmap_image(kind, column, row, &image) && write_map_bitmap_file(path, image);
}

bool import_map_bitmap_image(int16_t kind, int32_t column, int32_t row, const windows_bitmap_image &image)
{
	vassert(kind >= 0 && kind < NUMBER_OF_MAP_BITMAP_KINDS, "kind>=0 && kind<NUMBER_OF_MAP_BITMAP_KINDS");
	assertion(whole_map(column, row) || submesh_exists(column, row));
	// A picture that is refused for its palette does not resize the map first.
	std::vector<uint8_t> levels;
	// Every layer but colour is converted to gray levels here, so the palette order of the file no
	// longer matters to the imports below.
	if (kind != _map_bitmap_color && !pixel_levels_from_palette(image, &levels)) return false;
	// Nor does one whose colours have no room.
	if (kind == _map_bitmap_color && !color_tables_have_room(landscape_collection()))
	{
		show_map_bitmap_error("The map's landscape collection has no room for a full colour table.");
		return false;
	}
	// From here on the mesh may have a new size and new tiles. The walk below asks for the submesh
	// counts afresh, so it matches the picture in either case.
	if (!picture_fits(column, row, image)) return false;
	// The pixels are only read; the view type is shared with the export.
	uint8_t *pixels = kind == _map_bitmap_color ? const_cast<uint8_t *>(image.pixels.data()) : levels.data();
	for_each_picture_submesh(column, row, pixels, image.width,
		[&](int32_t c, int32_t r, const tile_view &view) { import_submesh(kind, c, r, view); });
	// The colour table comes after the tiles, since building it goes through the pixels just
	// imported. If it fails the function returns false although the tiles have changed.
	if (kind == _map_bitmap_color) return build_landscape_color_table(image);
	// A shadow map touches no cell, so there is nothing in the mesh to bring up to date.
	if (kind != _map_bitmap_shadow) update_cells_after_import(kind, column, row);
	return true;
}

bool build_map_bitmap_image(int16_t kind, int32_t column, int32_t row, windows_bitmap_image *image)
{
	assertion(kind >= 0 && kind < NUMBER_OF_MAP_BITMAP_KINDS && kind != _map_bitmap_displacement_leaving_markers);
	assertion(whole_map(column, row) || submesh_exists(column, row));
	*image = windows_bitmap_image{};
	image->width = whole_map(column, row) ? submeshes_across() * SUBMESH_PIXEL_WIDTH : SUBMESH_PIXEL_WIDTH;
	image->height = whole_map(column, row) ? submeshes_down() * SUBMESH_PIXEL_WIDTH : SUBMESH_PIXEL_WIDTH;
	if (kind == _map_bitmap_color)
	{
		const color_table *table =
			landscape_collection() == NONE ? nullptr : get_collection_color_table(landscape_collection());
		image->palette_count = WINDOWS_BITMAP_PALETTE_ENTRIES;
		// Without a landscape collection the count is zero and the palette keeps its reset
		// entries; the picture is still built.
		int32_t count = table ? get_color_table_count(table) : 0;
		// Table colours have 16 bits per channel and the palette 8, so the high byte is taken. The
		// import shifts it back up, which makes 0xFFFF return as 0xFF00.
		for (int32_t i = 0; i < count; ++i)
			image->palette[i] = {uint8_t(table->colors[i].blue >> 8), uint8_t(table->colors[i].green >> 8),
				uint8_t(table->colors[i].red >> 8), 0};
	}
	else
	{
		set_windows_bitmap_gray_ramp(image);
	}
	image->pixels.assign(size_t(image->width) * size_t(image->height), 0);
	for_each_picture_submesh(column, row, image->pixels.data(), image->width,
		[&](int32_t c, int32_t r, const tile_view &view) { export_submesh(kind, c, r, view); });
	return true;
}

// Files ---------------------------------------------------------------------------------

bool ask_for_map_bitmap_file(bool save, const char *title, const char *proposed, char *path)
{
	platform_file_dialog_request request = {};
	request.kind = save ? _platform_file_dialog_save : _platform_file_dialog_open;
	request.title = title;
	request.filter = save ? "Bitmap Files (*.BMP)\0*.BMP\0\0" : "Bitmap Files\0*.BMP\0\0";
	request.default_extension = save ? "BMP" : nullptr;
	request.must_exist = !save;
	// The buffer is both the proposed name and the answer. strncpy adds no terminator when the
	// name fills the space, so the last byte is set by hand.
	std::strncpy(path, proposed ? proposed : "", PLATFORM_PATH_SIZE - 1);
	path[PLATFORM_PATH_SIZE - 1] = 0;
	return show_platform_file_dialog(&request, path, PLATFORM_PATH_SIZE);
}

bool read_map_bitmap_file(const char *path, windows_bitmap_image *image)
{
	char name[PLATFORM_PATH_SIZE], text[TEMPORARY_TEXT_SIZE];
	get_file_name_from_path(path, name);
	platform_file *file = nullptr;
	if (platform_open_file(path, _platform_access_read, _platform_share_read, _platform_open_existing, &file) !=
		_platform_error_none)
	{
		bounded_sprintf(text, "Couldn't open %s.", name);
		show_map_bitmap_error(text);
		return false;
	}
	uint64_t length = 0;
	std::vector<uint8_t> bytes;
	// The length is compared with the limit before memory is reserved, which also ensures that it
	// fits the 32-bit count of the read. A file that yields fewer bytes than its length counts as
	// unread.
	bool read =
		platform_get_file_length(file, &length) == _platform_error_none && length <= MAXIMUM_MAP_BITMAP_FILE_SIZE;
	if (read)
	{
		bytes.resize(size_t(length));
		uint32_t count = 0;
		read =
			platform_read_file(file, bytes.data(), uint32_t(length), &count) == _platform_error_none && count == length;
	}
	platform_close_file(file);

	// A file that could not be read in full goes on as damaged, so both cases end in the same
	// message.
	windows_bitmap_status status =
		read ? parse_windows_bitmap(bytes.data(), bytes.size(), image) : _windows_bitmap_damaged;
	switch (status)
	{
	case _windows_bitmap_ok: return true;
	case _windows_bitmap_not_a_bitmap: bounded_sprintf(text, "%s is not a valid bitmap file!", name); break;
	case _windows_bitmap_unsupported:
		bounded_sprintf(text, "Scarwick only supports 8-bit uncompressed Windows bitmaps");
		break;
	case _windows_bitmap_bad_dimensions:
		bounded_sprintf(text, "This bitmap has dimensions %dx%d.\nBitmap dimensions must be an even multiple of %d.",
			image->width, image->height, int(WINDOWS_BITMAP_DIMENSION_UNIT));
		break;
	default: bounded_sprintf(text, "%s is damaged: its pixels don't lie inside the file.", name); break;
	}
	// The message is made before the picture is emptied, because the text about bad dimensions
	// needs the width and height that the parser left in it.
	show_map_bitmap_error(text);
	*image = windows_bitmap_image{};
	return false;
}

bool write_map_bitmap_file(const char *path, const windows_bitmap_image &image)
{
	std::vector<uint8_t> bytes = build_windows_bitmap(image);
	if (write_whole_file_safely(path, bytes.data(), bytes.size())) return true;
	char name[PLATFORM_PATH_SIZE], text[TEMPORARY_TEXT_SIZE];
	get_file_name_from_path(path, name);
	bounded_sprintf(text, "Couldn't write %s; the map was not exported.", name);
	show_map_bitmap_error(text);
	return false;
}

bool write_whole_file_safely(const char *path, const void *bytes, size_t size)
{
	// The data goes to a temporary file beside the target, which then takes the target's place. If
	// writing fails, an existing file under the real name is still whole.
	std::string temporary = std::string(path) + ".saving~";
	// The temporary name is 8 characters longer than the path and needs its terminator too, so a
	// path that is only just short enough by itself is refused here.
	if (temporary.size() >= PLATFORM_PATH_SIZE)
	{
		report_error_here(_error_file_system_create, "the path %s is too long.", path);
		return false;
	}
	platform_file *file = nullptr;
	int16_t error = platform_open_file(
		temporary.c_str(), _platform_access_write, _platform_share_none, _platform_create_always, &file);
	if (error != _platform_error_none)
	{
		report_error_here(
			_error_file_system_create, "couldn't create %s (%s).", temporary.c_str(), platform_error_text(error));
		return false;
	}
	bool written = write_and_close(file, bytes, size, temporary.c_str());
	if (written)
	{
		error = platform_replace_file(temporary.c_str(), path);
		// The folder is synced because the replacement changes the folder's entry, which the sync
		// of the file does not cover.
		if (error == _platform_error_none)
			platform_sync_folder_of(path);
		else
			report_error_here(
				_error_file_system_write, "couldn't put %s in place (%s).", path, platform_error_text(error));
		written = error == _platform_error_none;
	}
	// Covers a failed write and a failed replacement alike, so no half-made temporary file is left
	// beside the map.
	if (!written) platform_delete_file(temporary.c_str());
	return written;
}

void show_map_bitmap_error(const char *text)
{
	show_platform_message_box(nullptr, text, "Error", _message_box_icon_error);
}

// The landscape collection ------------------------------------------------------------

bool build_landscape_color_table(const windows_bitmap_image &image)
{
	int16_t collection = landscape_collection();
	// Room is checked again although the import has done so, because a resize in between may have
	// rebuilt the collection.
	if (collection == NONE || !color_tables_have_room(collection)) return false;
	color_table *colors = get_collection_color_table(collection);
	colors->color_count = MAXIMUM_COLORS_PER_TABLE;
	for (int32_t i = 0; i < MAXIMUM_COLORS_PER_TABLE; ++i)
	{
		const windows_bitmap_color &c = image.palette[i];
		// The palette's 8-bit channel becomes the high byte of a 16-bit one, so 255 is stored as
		// 65280.
		colors->colors[i] = {uint16_t(c.red << 8), uint16_t(c.green << 8), uint16_t(c.blue << 8), 0};
	}

	// The pixels of all colour tiles are gathered between begin and end, so every tile must
	// already hold its new picture when this runs. Absent tiles are left out.
	begin_blood_map();
	for (int32_t r = 0; r < submeshes_down(); ++r)
		for (int32_t c = 0; c < submeshes_across(); ++c)
			if (const uint8_t *tile = submesh_tile(c, r, 0))
				add_pixels_to_blood_map(tile, SUBMESH_PIXEL_WIDTH * SUBMESH_PIXEL_WIDTH);
	const mesh_header *header = get_mesh_header();
	rgb_color blood;
	std::memcpy(&blood, header->blood_colors, sizeof(blood));
	std::vector<uint8_t> remap = end_blood_map(colors, &blood);

	// Both tables are rewritten in place within the collection; the room check at the top is what
	// makes these writes fit.
	build_color_blend_table(colors, get_collection_blend_table(collection));
	std::memcpy(get_collection_remap_table(collection), remap.data(), REMAP_TABLE_SIZE);
	shadow_map_utils_globals.color_tables_changed = true;
	shadow_map_utils_globals.picture_change_count += 1;
	refresh_mesh_landscape_colors();
	return true;
}

void mark_landscape_bitmap_changed(int32_t bitmap_index)
{
	std::vector<bool> &changed = shadow_map_utils_globals.changed_bitmaps;
	if (bitmap_index < 0) return;
	// The list grows as needed: marking bitmap 11 in an empty list makes 12 entries, the first 11
	// unmarked. Marking it again leaves the list alone but still raises the change count.
	if (size_t(bitmap_index) >= changed.size()) changed.resize(size_t(bitmap_index) + 1, false);
	changed[size_t(bitmap_index)] = true;
	shadow_map_utils_globals.picture_change_count += 1;
}

uint32_t get_landscape_picture_change_count(void)
{
	return shadow_map_utils_globals.picture_change_count;
}

bool landscape_changes_pending(void)
{
	const shadow_map_utils_globals_data &g = shadow_map_utils_globals;
	return g.color_tables_changed ||
		std::find(g.changed_bitmaps.begin(), g.changed_bitmaps.end(), true) != g.changed_bitmaps.end();
}

bool store_landscape_changes(void)
{
	// With nothing pending this succeeds at once, so a map without a landscape collection can
	// still be saved.
	if (!landscape_changes_pending()) return true;
	int16_t collection = landscape_collection();
	tag_index index = collection == NONE
		? tag_index(NONE)
		: tag_file_find(COLLECTION_GROUP_TAG, get_mesh_header()->landscape_collection_tag);
	if (index == NONE)
	{
		report_error_here(_error_data_missing, "couldn't find the landscape collection to store the map's pictures.");
		return false;
	}
	std::vector<uint8_t> data(size_t(std::max(tag_file_get_size(index), 0)));
	if (!tag_file_read(index, 0, int32_t(data.size()), data.data()))
	{
		report_error_here(_error_file_system_read, "couldn't read mesh file collection tag");
		return false;
	}
	// The patch is applied to a copy in memory and the tag is replaced in one step, so a piece
	// that does not fit leaves the tag as it was.
	if (!patch_collection_data(collection, &data)) return false;
	if (!tag_file_replace_data(&index, tag_file_get_version(index), int32_t(data.size()), data.data()))
	{
		report_error_here(
			_error_file_system_write, "couldn't write the landscape collection %s.", get_collection_name(collection));
		return false;
	}
	// The marks are dropped only after the tag has been written. A failed store keeps them, and
	// the next one tries the same changes again.
	forget_landscape_changes();
	return true;
}

void forget_landscape_changes(void)
{
	// Drops the marks and not the changes: the tiles and tables keep their current contents in
	// memory, and the change count stays.
	shadow_map_utils_globals.changed_bitmaps.clear();
	shadow_map_utils_globals.color_tables_changed = false;
}

// Resizing the landscape --------------------------------------------------------------

void take_landscape_picture(landscape_picture *picture)
{
	*picture = landscape_picture{};
	// The sizes come from the mesh as it is now, so the picture must be taken before the mesh is
	// resized.
	int32_t across = submeshes_across(), down = submeshes_down();
	picture->width = across * SUBMESH_PIXEL_WIDTH;
	picture->height = down * SUBMESH_PIXEL_WIDTH;
	size_t size = size_t(picture->width) * size_t(picture->height);
	// Tiles that are absent leave 0xFF behind, the same value paint_tile_from_picture uses for new
	// ground.
	picture->color.assign(size, 0xFF);
	picture->shadow.assign(size, 0xFF);
	picture->color_protected.assign(size_t(across * down), false);
	picture->shadow_protected.assign(size_t(across * down), false);
	for (int32_t r = 0; r < down; ++r)
		for (int32_t c = 0; c < across; ++c)
			for (int32_t which = 0; which < 2; ++which)
			{
				std::vector<uint8_t> &plane = which ? picture->shadow : picture->color;
				if (const uint8_t *tile = submesh_tile(c, r, which))
					for (int32_t i = 0; i < SUBMESH_PIXEL_WIDTH; ++i)
						std::memcpy(&plane[size_t(r * SUBMESH_PIXEL_WIDTH + i) * size_t(picture->width) +
										size_t(c * SUBMESH_PIXEL_WIDTH)],
							tile + i * SUBMESH_PIXEL_WIDTH, SUBMESH_PIXEL_WIDTH);
				const bitmap_definition *bitmap = landscape_bitmap(c, r, which);
				(which ? picture->shadow_protected : picture->color_protected)[size_t(r * across + c)] =
					bitmap && (bitmap->flags & _landscape_bitmap_protected_flag);
			}
	int16_t collection = landscape_collection();
	if (collection != NONE && color_tables_have_room(collection))
	{
		// The tables are copied because the collection they live in is replaced during the
		// rebuild; pointers into it would not outlast that.
		picture->has_tables = true;
		picture->colors = *get_collection_color_table(collection);
		const uint8_t *blend = get_collection_blend_table(collection);
		const uint8_t *remap = get_collection_remap_table(collection);
		picture->blend.assign(blend, blend + COLOR_BLEND_TABLE_SIZE);
		picture->remap.assign(remap, remap + REMAP_TABLE_SIZE);
	}
}

bool rebuild_landscape_collection(const landscape_picture &picture, int32_t shift_x, int32_t shift_y)
{
	tag landscape_tag = get_mesh_header()->landscape_collection_tag;
	tag_index index = landscape_tag == tag(NONE) ? tag_index(NONE) : tag_file_find(COLLECTION_GROUP_TAG, landscape_tag);
	// A map without a landscape tag of its own has nothing to rebuild.
	if (index == NONE) return true;
	// The old tag is kept on the first resize after a save. Later ones skip this, since the tag
	// then holds an earlier rebuild and not the saved map's landscape.
	if (!shadow_map_utils_globals.holds_landscape_before_resize && !keep_landscape_before_resize(index, landscape_tag))
		return false;
	// The mesh must already have its new size, which sets the size of the new collection. It is
	// written first and then reloaded, and the tiles below are those of the reloaded one.
	if (!write_new_landscape_collection(
			&index, submeshes_across() * SUBMESH_PIXEL_WIDTH, submeshes_down() * SUBMESH_PIXEL_WIDTH) ||
		!reload_mesh_landscape_collection())
	{
		report_error_here(_error_unknown, "failed to build new collection when enlarging");
		return false;
	}
	// Marks made before name the old tiles; every new one is written at the save.
	forget_landscape_changes();
	// The shift arrives in cells and the planes are in pixels.
	int32_t dx = shift_x * MAP_BITMAP_PIXELS_PER_CELL, dy = shift_y * MAP_BITMAP_PIXELS_PER_CELL;
	for (int32_t r = 0; r < submeshes_down(); ++r)
		for (int32_t c = 0; c < submeshes_across(); ++c)
			for (int32_t which = 0; which < 2; ++which)
			{
				uint8_t *tile = submesh_tile(c, r, which, true);
				bitmap_definition *bitmap = landscape_bitmap(c, r, which);
				if (!tile || !bitmap) continue;
				// One pixel from a protected tile is enough to protect the new tile. After a shift
				// that is not a whole submesh, a single protected tile can therefore protect
				// several.
				if (paint_tile_from_picture(picture, which, c, r, dx, dy, tile))
					bitmap->flags = uint16_t(bitmap->flags | _landscape_bitmap_protected_flag);
				mark_landscape_bitmap_changed(2 * (r * submeshes_across() + c) + which);
			}
	// Follows the clearing of the marks above; done earlier, its own mark for the colour tables
	// would be lost and the old colours would not be stored.
	restore_picture_color_tables(picture);
	invalidate_mesh_landscape_copy();
	return true;
}

void keep_rebuilt_landscape(void)
{
	shadow_map_utils_globals_data &g = shadow_map_utils_globals;
	g.holds_landscape_before_resize = false;
	g.landscape_before_resize_tag = tag(NONE);
	g.landscape_before_resize.clear();
	// Clearing a vector keeps its memory, and this one can hold a whole landscape, so the space is
	// given back explicitly.
	g.landscape_before_resize.shrink_to_fit();
}

void restore_landscape_before_resize(void)
{
	shadow_map_utils_globals_data &g = shadow_map_utils_globals;
	// Without a resize since the last save there is nothing to put back, so the call can be made
	// whenever a map closes.
	if (!g.holds_landscape_before_resize) return;
	tag_index index = tag_file_find(COLLECTION_GROUP_TAG, g.landscape_before_resize_tag);
	// The steps run in order and stop at the first failure: find the tag, put back data and
	// version, then the user value.
	if (index == NONE ||
		!tag_file_replace_data(&index, g.landscape_before_resize_version, int32_t(g.landscape_before_resize.size()),
			g.landscape_before_resize.data()) ||
		!tag_file_set_user_value(&index, g.landscape_before_resize_user_value))
		report_error_here(_error_file_system_write,
			"couldn't put back the landscape collection of the unsaved resize; the map's landscape is the resized one.");
	// The held copy is released even after a failure, so the restore is not tried a second time
	// and the next resize keeps a fresh copy.
	keep_rebuilt_landscape();
}
