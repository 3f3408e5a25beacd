// Map pictures: five per-point layers of the open map exchanged with image
// editors as 8-bit Windows bitmaps, for the whole map or one submesh of
// 32 x 32 cells. A picture has 8 pixels a cell and is the map mirrored left
// to right: picture pixel (X, Y) is world pixel (W - 1 - X, Y).
//
// Imports change the map in memory only. The colour and shadow bitmaps and
// the colour tables they change reach the landscape collection's tag when the
// map is saved (`store_landscape_changes`), in one whole-tag replacement, so a
// map closed without saving leaves the disk as it was. Exports write the file
// whole under a temporary name and move it into place, so a failed export
// leaves no partial file.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics/bitmaps.h"
#include "engine/graphics/windows_bitmap_files.h"

enum
{
	_map_bitmap_color,
	_map_bitmap_shadow,
	_map_bitmap_displacement,
	// As the displacement map, but placed things keep their heights.
	_map_bitmap_displacement_leaving_markers,
	_map_bitmap_terrain,
	_map_bitmap_water_level,
	NUMBER_OF_MAP_BITMAP_KINDS
};

enum
{
	SUBMESH_CELL_WIDTH = 32,
	SUBMESH_PIXEL_WIDTH = 256,
	MAP_BITMAP_PIXELS_PER_CELL = 8,
	DEFAULT_LOWER_DISPLACEMENT_BOUND = -1536,
	DEFAULT_UPPER_DISPLACEMENT_BOUND = 1536
};

// The world heights that pixel values 0 and 256 stand for in displacement
// and water level maps, kept in the editor's preferences while they are
// loaded. A pair with lower >= upper is refused (false, the bounds
// unchanged): the scaling divides by their difference. A stored pair like
// that is not used either.
bool set_displacement_bounds(int32_t lower, int32_t upper);
void get_displacement_bounds(int32_t *lower, int32_t *upper);

// The commands: ask for the file, then import or export. Column and row are
// the submesh's, or both -1 for the whole map. False when cancelled or
// refused (the reason shown in an "Error" box).
bool import_map_bitmap(int16_t kind, int32_t column, int32_t row);
bool export_map_bitmap(int16_t kind, int32_t column, int32_t row);

// The same with the file named.
bool import_map_bitmap_from_file(int16_t kind, int32_t column, int32_t row, const char *path);
bool export_map_bitmap_to_file(int16_t kind, int32_t column, int32_t row, const char *path);

// The import proper, of a picture already read and checked: its size must be
// the map's (whole map) or 256 x 256 (one submesh).
bool import_map_bitmap_image(int16_t kind, int32_t column, int32_t row, const windows_bitmap_image &image);
// The picture an export writes.
bool build_map_bitmap_image(int16_t kind, int32_t column, int32_t row, windows_bitmap_image *image);

// Picture files ------------------------------------------------------------------

// The file dialog for a picture (open, or save with an overwrite prompt);
// `path` holds PLATFORM_PATH_SIZE bytes. False when cancelled.
bool ask_for_map_bitmap_file(bool save, const char *title, const char *proposed, char *path);
// Reads and checks a picture file; a refused one is explained in an "Error"
// box naming the file.
bool read_map_bitmap_file(const char *path, windows_bitmap_image *image);
// Writes the picture's file; a failure is explained in an "Error" box.
bool write_map_bitmap_file(const char *path, const windows_bitmap_image &image);
// Writes the bytes under a temporary name beside the path, syncs them and
// moves them over the path; on failure the error is reported (error 4) and
// neither the temporary file nor a partial file stays.
bool write_whole_file_safely(const char *path, const void *bytes, size_t size);
// Shows an "Error" box.
void show_map_bitmap_error(const char *text);

// The landscape collection ------------------------------------------------------------

// The colour table from the picture's palette, the blood colours in the
// entries no landscape pixel uses, the blend table and the remapping table,
// all in memory; the renderer's shading follows. False (and nothing changed)
// when the map's landscape collection has no room for a full table.
bool build_landscape_color_table(const windows_bitmap_image &image);

// Landscape bitmap n (2 x submesh for colour, + 1 for shadow) changed in memory.
void mark_landscape_bitmap_changed(int32_t bitmap_index);
bool landscape_changes_pending(void);
// Writes every changed landscape bitmap and, after a colour import, the three
// colour tables into the collection's tag in one whole-tag replacement; false
// (error reported, the tag as it was) on failure. Clears the marks on success.
bool store_landscape_changes(void);
// Drops the marks (the map closes without saving).
void forget_landscape_changes(void);

// The landscape's pictures and colours as they are before a resize: its
// colour and shadow planes in world orientation (one byte per map pixel, row
// by row), each tile's protection, and the colour, blend and remapping tables.
struct landscape_picture
{
	int32_t width = 0, height = 0;
	std::vector<uint8_t> color, shadow;
	std::vector<bool> color_protected, shadow_protected;
	bool has_tables = false;
	color_table colors = {};
	std::vector<uint8_t> blend, remap;
};
void take_landscape_picture(landscape_picture *picture);
// After the mesh changed size: the landscape collection's tag is written
// again for the new size and loaded anew, and the picture goes back into it
// moved by (shift_x, shift_y) cells with the ground it was painted on (new
// ground is plain, 255); the colour tables are kept. The tag as it was before
// the first resize since the last save is kept, to be put back when the map
// closes unsaved. False (reported) when the new collection could not be
// written or loaded.
bool rebuild_landscape_collection(const landscape_picture &picture, int32_t shift_x, int32_t shift_y);
// The map was written: the landscape kept from before a resize is let go.
void keep_rebuilt_landscape(void);
// The map closes unsaved: the landscape's tag goes back to the one the saved
// map was painted with.
void restore_landscape_before_resize(void);
// Counts every change to the landscape's pictures or colours in memory, saved
// or not: whoever shows them compares it with the count it last drew.
uint32_t get_landscape_picture_change_count(void);
