// Blood colours of the landscape: when a colour map is imported, the palette
// entries no landscape pixel uses become tints of the map's blood colour over
// the colours the map uses most, and the remapping table the game stains the
// ground with sends every colour to the blood colour nearest its own tint.
//
// One histogram exists between begin_blood_map and end_blood_map.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics/bitmaps.h"

struct color_histogram_entry
{
	int16_t unused;
	int16_t color_index;
	int32_t count;
};
static_assert(sizeof(color_histogram_entry) == 8);

void begin_blood_map(void);
// Counts the pixels of an 8-bit bitmap; nothing without a histogram.
void add_bitmap_to_blood_map(const bitmap_definition *bitmap);
// The same for pixels already at hand (a landscape tile).
void add_pixels_to_blood_map(const uint8_t *pixels, int32_t count);
// Fills the unused entries of the table with blood colours and answers the
// 256-byte remapping table; ends the histogram. `blood` all zero means pure
// red. Without a free entry the table keeps its colours, the warning "no room
// for blood colors in this clut." is reported and the remapping table leaves
// every colour as it is. Empty when no histogram was begun.
std::vector<uint8_t> end_blood_map(color_table *table, const rgb_color *blood);
// Each channel halfway between the colour and the blood colour; the colour's flags.
rgb_color blood_tint(const rgb_color &color, const rgb_color &blood);
