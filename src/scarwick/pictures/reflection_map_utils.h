// The reflection map: where the map's water covers the landscape, as a
// black-and-white picture of the whole map (black where media lies, mirrored
// left to right like every map picture). Importing it rebuilds the mesh's
// media coverage region, marks the triangles under media and the cells that
// reflect, and optionally recomputes the media depth terrain types;
// exporting draws the stored region back into a picture.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics/windows_bitmap_files.h"

enum : uint16_t
{
	_reflection_first_triangle_media_flag = 0x800,
	_reflection_second_triangle_media_flag = 0x1000,
	_reflection_cell_reflective_flag = 0x2000
};

// The Maps menu's "Import..." (media calculation true), "Import No Media
// Calculation..." (false) and "Export...": ask for the file, then import or
// export. False when cancelled or refused (the reason shown or reported).
bool import_reflection_map(bool media_calculation);
bool export_reflection_map(void);

bool import_reflection_map_image(const windows_bitmap_image &image, bool media_calculation);
// The picture of the stored region; false, with the error reported, when a
// row of the region breaks its rules (columns rising within 0 .. width, the
// row ending exactly at the width) or the region ends early.
bool build_reflection_map_image(windows_bitmap_image *image);

// The region of a coverage picture (`width` x `height`, top row first, world
// columns, 0 covered): each row's columns where the coverage changes, starting
// uncovered, then `width`.
std::vector<uint16_t> build_media_coverage_region(const uint8_t *coverage, int32_t width, int32_t height);
