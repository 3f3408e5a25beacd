// The map's media coverage: for every mesh texel row, the columns where the
// media's surface begins and ends. It says exactly where the water lies, finer
// than the cells' media flags, and the game reads it: whether a unit wades,
// what a route costs, whether an object is in media. So the map keeps it, and
// a program without a renderer plays the same as one that draws; the renderer
// reads it for its decals, and the editor's reflection map and resize write
// and read regions through the one rule below.
//
// A region holds, per texel row from row 0 on, the columns at which the
// coverage changes (the row starts uncovered), strictly increasing, then the
// row's end marker, the width in texels. Column x is covered when an odd
// number of the row's changes lie at or before x: a row covered from column
// 10 through 19 reads 10, 20, width.
#pragma once

#include <cstdint>
#include <vector>

enum
{
	// Mesh texels of 64 world units along a cell's side.
	MEDIA_COVERAGE_TEXELS_PER_CELL = 8
};

// At a new map, with the map's coverage region in native order, or NULL and 0
// for a map without one. A region that breaks its rules is refused (error 10)
// and the map has no coverage: false then. The coverage reads the region
// where it lies, until dispose_media_coverage.
bool initialize_media_coverage(const int16_t *region, int32_t size);
void dispose_media_coverage(void);
bool media_coverage_loaded(void);
// Whether mesh texel (x, y) lies under media; the texel must lie on the map.
bool point_in_media_coverage(int32_t x, int32_t y);
int32_t get_media_coverage_texel_width(void);
int32_t get_media_coverage_texel_height(void);

// Walks one texel row of the loaded coverage left to right.
struct media_coverage_walk
{
	const int16_t *changes;
	int16_t end_marker;
	bool covered;
};
void begin_media_coverage_walk(media_coverage_walk *walk, int32_t texel_y);
// Whether column x is covered; x never decreases along one walk.
bool walk_media_coverage_to(media_coverage_walk *walk, int32_t x);

// Regions outside the loaded map (the editor's pictures and resizes) ------------

// Checks a region of `size` bytes against a map of width x height texels.
// Explains the first fault in `reason` (TEMPORARY_TEXT_SIZE bytes).
bool media_coverage_region_valid(const int16_t *region, int32_t size, int32_t width, int32_t height, char *reason);
// One byte per texel, rows top first, 1 where covered; false (with `reason`)
// for a region that breaks its rules, `covered` then left empty.
// Takes the region's 16-bit words as the mesh keeps them.
bool decode_media_coverage_region(const uint16_t *words, int32_t word_count, int32_t width, int32_t height,
	std::vector<uint8_t> *covered, char *reason);
// The region of width x height texels (width at most INT16_MAX), one byte per
// texel, non-zero where covered.
std::vector<uint16_t> encode_media_coverage_region(const uint8_t *covered, int32_t width, int32_t height);
