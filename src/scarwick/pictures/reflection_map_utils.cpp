/*
 * Turns a black-and-white picture of the map into media coverage, and draws stored coverage back
 * into such a picture. An import compares the picture's size with the mesh, then unmirrors its
 * pixels into coverage bytes that are used twice: encoded as the region kept with the mesh, and
 * sampled at cell corners to set each cell's media flags. The reflective flag is then spread to
 * nearby cells, and the mesh's flag and detail updates come last, once those flags are in place.
 * An export works from the stored region alone and reads no cell.
 */
#include "scarwick/pictures/reflection_map_utils.h"

#include <algorithm>
#include <cstring>

#include "cseries/files.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/map/media_coverage.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_lod.h"
#include "platform/platform_files.h"
#include "scarwick/pictures/shadow_map_utils.h"

namespace
{
enum
{
	SPREAD_DISTANCE = 3,
	// What a triangle not under media gets when its type was a depth type.
	DRY_TERRAIN_TYPE = 6
};

// This module decides a cell's media and reflection bits and its terrain
// types; the blocking flags belong to the things standing there and stay.
const uint16_t KEPT_HIGH_FLAGS = _mesh_cell_blocked_by_model_flag | _mesh_cell_blocked_by_scenery_flag;

int32_t picture_width(void)
{
	return (get_mesh_width() / SUBMESH_CELL_WIDTH) * SUBMESH_PIXEL_WIDTH;
}

int32_t picture_height(void)
{
	return (get_mesh_height() / SUBMESH_CELL_WIDTH) * SUBMESH_PIXEL_WIDTH;
}

// 0 where the picture is black (media), 1 elsewhere, in world columns.
std::vector<uint8_t> coverage_of(const windows_bitmap_image &image)
{
	// The test is made on palette colours, not on indices, so a picture whose black sits at index
	// 7 reads the same as one whose black is index 0. Working it out once per palette entry keeps
	// the pixel loop to a lookup.
	uint8_t uncovered[WINDOWS_BITMAP_PALETTE_ENTRIES];
	for (int32_t i = 0; i < WINDOWS_BITMAP_PALETTE_ENTRIES; ++i)
	{
		const windows_bitmap_color &c = image.palette[i];
		// An index past the palette has no colour: not black.
		uncovered[i] = i >= image.palette_count || c.blue || c.green || c.red || c.reserved;
	}
	std::vector<uint8_t> coverage(image.pixels.size());
	for (int32_t y = 0; y < image.height; ++y)
		for (int32_t x = 0; x < image.width; ++x)
			coverage[size_t(y) * image.width + size_t(x)] =
				uncovered[image.pixels[size_t(y) * image.width + size_t(image.width - 1 - x)]];
	return coverage;
}

// The depth of a triangle's water: the shallower end of the cell's diagonal.
int16_t triangle_media_type(int32_t x, int32_t y)
{
	// The diagonal alternates like a chessboard. Cell (2, 2) is even and uses vertices (2, 2) and
	// (3, 3); cell (2, 3) is odd and uses (3, 3) and (2, 4). Both ends must exist, so the caller
	// may not ask for a cell in the last column or row.
	bool even = ((x ^ y) & 1) == 0;
	const mesh_cell *a = get_mesh_cell(x + (even ? 0 : 1), y);
	const mesh_cell *b = get_mesh_cell(x + (even ? 1 : 0), y + 1);
	int32_t depth = std::min(a->media_height - a->height, b->media_height - b->height);
	return media_terrain_type_for_depth(depth);
}

uint16_t terrain_types(int32_t x, int32_t y, uint16_t flags, uint16_t media_flags)
{
	// Cells in the last column or row have no vertex to their right or below, so
	// triangle_media_type would read outside the mesh for them.
	bool last = x >= get_mesh_width() - 1 || y >= get_mesh_height() - 1;
	uint16_t types = 0;
	for (int triangle = 0; triangle < 2; ++triangle)
	{
		int shift = triangle == 0 ? 4 : 0;
		uint16_t present = uint16_t((flags >> shift) & 0xF);
		bool under = media_flags &
			(triangle == 0 ? _reflection_first_triangle_media_flag : _reflection_second_triangle_media_flag);
		// Types 0 to 3 are depth types and mean nothing on dry ground. With low flag bits 0x92 and
		// neither triangle under media, the first triangle keeps 9, the second turns from 2 into
		// 6, and the result is 0x96.
		uint16_t type = present > 3 ? present : uint16_t(DRY_TERRAIN_TYPE);
		if (under) type = last ? uint16_t(DRY_TERRAIN_TYPE) : uint16_t(triangle_media_type(x, y));
		types = uint16_t(types | type << shift);
	}
	return types;
}

uint16_t cell_media_flags(const std::vector<uint8_t> &coverage, int32_t width, int32_t c, int32_t r)
{
	auto covered = [&](int32_t x, int32_t y) { return coverage[size_t(y) * size_t(width) + size_t(x)] == 0; };
	int32_t x0 = 8 * c, y0 = 8 * r;
	// A cell is judged by the four corner pixels of its 8 x 8 block alone. Cell (2, 1) looks at
	// columns 16 and 23 and rows 8 and 15; media that touches none of them leaves the cell dry.
	bool p00 = covered(x0, y0), p10 = covered(x0 + 7, y0), p11 = covered(x0 + 7, y0 + 7), p01 = covered(x0, y0 + 7);
	bool a = false, b = false;
	// A triangle is under media when its three corners are. The two triangles share the diagonal,
	// so both its ends must be covered before the remaining corner can decide: an even cell with
	// all but p10 covered gets the first triangle's flag and not the second's.
	if (p00 && p10 && p11 && p01)
		a = b = true;
	else if ((c + r) % 2 == 0 && p00 && p11)
		a = p01, b = p10;
	else if ((c + r) % 2 == 1 && p10 && p01)
		a = p00, b = p11;
	uint16_t flags = 0;
	if (a) flags |= _reflection_first_triangle_media_flag;
	if (b) flags |= _reflection_second_triangle_media_flag;
	if (a || b) flags |= _reflection_cell_reflective_flag;
	return flags;
}

void spread_reflectivity(void)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	// The reflective cells are recorded before any are added. Reading the live flags instead would
	// let each newly marked cell spread in its turn and carry the reflection across the map.
	std::vector<bool> reflective(size_t(width) * size_t(height));
	for (int32_t y = 0; y < height; ++y)
		for (int32_t x = 0; x < width; ++x)
			reflective[size_t(y) * width + size_t(x)] = get_mesh_cell(x, y)->flags & _reflection_cell_reflective_flag;
	for (int32_t r = 0; r < height; ++r)
		for (int32_t c = 0; c < width; ++c)
		{
			if (!reflective[size_t(r) * width + size_t(c)]) continue;
			int16_t media_height = get_mesh_cell(c, r)->media_height;
			// The upper ends are exclusive, so the reach is uneven: a source in row 10 marks rows
			// 7 to 12. The mesh's last row and column are left out as targets.
			for (int32_t y = std::max(0, r - SPREAD_DISTANCE); y < std::min(height - 1, r + SPREAD_DISTANCE); ++y)
				for (int32_t x = std::max(0, c - SPREAD_DISTANCE); x < std::min(width - 1, c + SPREAD_DISTANCE); ++x)
				{
					mesh_cell *cell = get_mesh_cell(x, y);
					// A cell that already reflects keeps its own media height. Where two sources
					// reach the same dry cell, the first in row order gives it its height.
					if (cell->flags & _reflection_cell_reflective_flag) continue;
					cell->flags |= _reflection_cell_reflective_flag;
					cell->media_height = media_height;
				}
		}
}

} // namespace

std::vector<uint16_t> build_media_coverage_region(const uint8_t *coverage, int32_t width, int32_t height)
{
	std::vector<uint8_t> covered(size_t(width) * size_t(std::max(height, 0)));
	// The caller's bytes use 0 for covered while the encoder takes 1 for covered, so the values
	// are inverted here.
	std::transform(coverage, coverage + covered.size(), covered.begin(), [](uint8_t value) { return value == 0; });
	return encode_media_coverage_region(covered.data(), width, height);
}

bool import_reflection_map(bool media_calculation)
{
	char path[PLATFORM_PATH_SIZE];
	if (!ask_for_map_bitmap_file(false, "Select a bitmap for the new map", nullptr, path)) return false;
	windows_bitmap_image image;
	return read_map_bitmap_file(path, &image) && import_reflection_map_image(image, media_calculation);
}

bool export_reflection_map(void)
{
	char path[PLATFORM_PATH_SIZE];
	if (!ask_for_map_bitmap_file(true, "Save reflection map as:", "Untitled Reflection Map", path)) return false;
	windows_bitmap_image image;
	if (!build_reflection_map_image(&image))
	{
		show_map_bitmap_error("The map's media coverage is damaged; the reflection map was not exported.");
		return false;
	}
	return write_map_bitmap_file(path, image);
}

bool import_reflection_map_image(const windows_bitmap_image &image, bool media_calculation)
{
	int32_t width = picture_width(), height = picture_height();
	if (image.width != width || image.height != height)
	{
		char text[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(text, "This bitmap has dimensions %dx%d. The current mesh has dimensions %dx%d.", image.width,
			image.height, width, height);
		show_map_bitmap_error(text);
		return false;
	}
	std::vector<uint8_t> coverage = coverage_of(image);
	std::vector<uint16_t> region = build_media_coverage_region(coverage.data(), width, height);
	// A region that is refused ends the import here, before any cell has been altered.
	if (!set_mesh_media_coverage(region.data(), int32_t(region.size()))) return false;

	for (int32_t r = 0; r + 1 < get_mesh_height(); ++r)
		for (int32_t c = 0; c + 1 < get_mesh_width(); ++c)
		{
			mesh_cell *cell = get_mesh_cell(c, r);
			uint16_t media = cell_media_flags(coverage, width, c, r);
			// Without the media calculation both terrain types stay in the low byte as they were,
			// even where the coverage has changed.
			uint16_t low = media_calculation ? terrain_types(c, r, cell->flags, media) : uint16_t(cell->flags & 0xFF);
			cell->flags = uint16_t((cell->flags & KEPT_HIGH_FLAGS) | media | low);
		}
	// This has to follow the loop above, which clears the reflective bit of every cell it visits
	// that is not under media.
	spread_reflectivity();
	// The media flags around each cell follow; the cells placed models block
	// stay blocked (the flag update would clear them).
	std::vector<mesh_cell> before(get_mesh_cells(), get_mesh_cells() + int64_t(get_mesh_width()) * get_mesh_height());
	update_mesh_cell_flags(0, 0, get_mesh_width(), get_mesh_height());
	mesh_cell *cells = get_mesh_cells();
	// The saved bit is merged in with an OR, so a cell blocked by a model before the update is
	// blocked after it, and bits the update has just set survive.
	for (size_t n = 0; n < before.size(); ++n)
		cells[n].flags = uint16_t(cells[n].flags | (before[n].flags & _mesh_cell_blocked_by_model_flag));
	update_mesh_lod_data(0, 0, get_mesh_width() - 1, get_mesh_height() - 1);
	return true;
}

bool build_reflection_map_image(windows_bitmap_image *image)
{
	int32_t width = picture_width(), height = picture_height();
	*image = windows_bitmap_image{};
	image->width = width, image->height = height;
	set_windows_bitmap_gray_ramp(image);
	// The picture starts out without media, and covered pixels are then set to index 0, the black
	// end of the ramp, which coverage_of reads as media.
	image->pixels.assign(size_t(width) * size_t(height), 255);
	int32_t word_count = 0;
	const uint16_t *words = get_mesh_media_coverage(&word_count);
	// A map without a region has no media anywhere.
	if (!words || word_count == 0) return true;
	std::vector<uint8_t> covered;
	char reason[TEMPORARY_TEXT_SIZE];
	if (!decode_media_coverage_region(words, word_count, width, height, &covered, reason))
	{
		// The picture is emptied after a failed decode so that the caller cannot mistake its blank
		// white pixels for a map without media.
		report_error_here(_error_data_corrupted, "the map's %s.", reason);
		*image = windows_bitmap_image{};
		return false;
	}
	// The picture's columns run the other way from the world's.
	for (int32_t y = 0; y < height; ++y)
		for (int32_t x = 0; x < width; ++x)
			if (covered[size_t(y) * size_t(width) + size_t(x)])
				image->pixels[size_t(y) * size_t(width) + size_t(width - 1 - x)] = 0;
	return true;
}
