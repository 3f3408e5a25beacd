/*
 * Counts how often each palette index occurs in the landscape, then turns unused palette entries
 * into blood tints of common colours and builds the table that maps colours to them. The order of
 * calls is begin_blood_map, any number of add calls, then end_blood_map; the shared histogram
 * carries the counts between them. Without a begun histogram the add calls do nothing.
 */
#include "scarwick/pictures/blood_map.h"

#include <cstring>
#include <numeric>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"

namespace
{
struct blood_map_globals_data
{
	bool histogram_begun = false;
	color_histogram_entry histogram[MAXIMUM_COLORS_PER_TABLE];
};

blood_map_globals_data blood_map_globals;

// Compares instead of subtracting, so no difference can overflow.
int compare_counts_largest_first(const void *a, const void *b)
{
	int32_t first = static_cast<const color_histogram_entry *>(a)->count;
	int32_t second = static_cast<const color_histogram_entry *>(b)->count;
	return first > second ? -1 : first < second ? 1 : 0;
}
} // namespace

// The sum is formed in 32 bits because two 16-bit channels may exceed 0xFFFF: 0x4000 with 0xFFFF
// gives 0x13FFF / 2 = 0x9FFF.
rgb_color blood_tint(const rgb_color &color, const rgb_color &blood)
{
	return {uint16_t((uint32_t(blood.red) + color.red) / 2), uint16_t((uint32_t(blood.green) + color.green) / 2),
		uint16_t((uint32_t(blood.blue) + color.blue) / 2), color.flags};
}

void begin_blood_map(void)
{
	blood_map_globals.histogram_begun = true;
	// Each entry records its own colour index, because sorting later moves it away from that
	// position.
	for (int32_t i = 0; i < MAXIMUM_COLORS_PER_TABLE; ++i) blood_map_globals.histogram[i] = {0, int16_t(i), 0};
}

void add_bitmap_to_blood_map(const bitmap_definition *bitmap)
{
	if (!blood_map_globals.histogram_begun) return;
	// Each byte is used as an index into the histogram, so only 8-bit pixels fit.
	vassert(bitmap->logical_bit_depth == 8, "bitmap->logical_bit_depth==PIXEL8_BITS");
	for (int32_t y = 0; y < bitmap->height; ++y)
	{
		add_pixels_to_blood_map(bitmap_row_address(bitmap, y), bitmap->width);
	}
}

void add_pixels_to_blood_map(const uint8_t *pixels, int32_t count)
{
	if (!blood_map_globals.histogram_begun) return;
	for (int32_t i = 0; i < count; ++i) ++blood_map_globals.histogram[pixels[i]].count;
}

std::vector<uint8_t> end_blood_map(color_table *table, const rgb_color *blood)
{
	if (!blood_map_globals.histogram_begun) return {};
	// Cleared before any of the later returns, so the histogram is closed even when no entry is
	// free.
	blood_map_globals.histogram_begun = false;
	color_histogram_entry *histogram = blood_map_globals.histogram;
	rgb_color blood_color = *blood;
	if (!blood_color.red && !blood_color.green && !blood_color.blue) blood_color = {0xFFFF, 0, 0, 0};

	int32_t count = get_color_table_count(table);
	int16_t free_entries[MAXIMUM_COLORS_PER_TABLE];
	int32_t free_count = 0;
	// This must run before the sort, while position i still means colour i, and before colour 0's
	// count is zeroed, or a used colour 0 would pass for free.
	for (int32_t i = 0; i < count; ++i)
		if (histogram[i].count == 0) free_entries[free_count++] = histogram[i].color_index;

	std::vector<uint8_t> remap(MAXIMUM_COLORS_PER_TABLE);
	if (free_count == 0)
	{
		report_error_here(_error_warning, "no room for blood colors in this clut.");
		std::iota(remap.begin(), remap.end(), 0);
		return remap;
	}

	// Colour 0 never takes part in the spread.
	histogram[0].count = 0;
	heap_sort(histogram, MAXIMUM_COLORS_PER_TABLE, sizeof(color_histogram_entry), compare_counts_largest_first);
	int64_t total = 0;
	for (int32_t i = 0; i < MAXIMUM_COLORS_PER_TABLE; ++i) total += histogram[i].count;
	int64_t step = total / (free_count + 1);

	color_table blood_colors = {};
	blood_colors.color_count = free_count;
	int32_t j = 0;
	int64_t accumulated = 0;
	for (int32_t b = 0; b < free_count; ++b)
	{
		// Takes source colours at even steps through the sorted counts. With ten colours of 100
		// pixels and 4 free entries, step is 1000 / 5 = 200 and the sources are sorted places 0,
		// 2, 4 and 6. The inner loop advances at least once, so no source is used twice.
		blood_colors.colors[b] = blood_tint(table->colors[histogram[j].color_index], blood_color);
		// Each blood colour lies one step of the counted pixels further on.
		do
		{
			accumulated += histogram[j].count;
			++j;
		} while (accumulated < step && j < MAXIMUM_COLORS_PER_TABLE - 1);
		accumulated -= step;
	}
	// Written back only now, so that the tints above were made from the unchanged table.
	for (int32_t b = 0; b < free_count; ++b) table->colors[free_entries[b]] = blood_colors.colors[b];
	for (int32_t i = 0; i < MAXIMUM_COLORS_PER_TABLE; ++i)
	{
		rgb_color tint = blood_tint(table->colors[i], blood_color);
		// The search covers the blood colours alone, and free_entries turns its result back into a
		// palette index.
		remap[size_t(i)] = uint8_t(free_entries[find_closest_color(&blood_colors, &tint)]);
	}
	return remap;
}
