// Blood colours: unused palette entries become tints of the blood colour over
// the most used colours, the remapping table sends each colour to the blood
// colour nearest its own tint, and a full palette is left alone with a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "engine/data/engine_tag_fixture.h"
#include "engine/errors/error_manager.h"
#include "scarwick/pictures/blood_map.h"

namespace
{
class BloodMapTest : public EngineTagTest
{
};

color_table grey_table(void)
{
	color_table table = {};
	table.color_count = 256;
	for (int32_t i = 0; i < 256; ++i)
		table.colors[i] = {uint16_t(i * 256), uint16_t(i * 200), uint16_t(i * 100), uint16_t(i & 1)};
	return table;
}

// A 256 x 256 bitmap whose pixel n is value(n).
template <typename value_procedure>
std::vector<uint8_t> run_blood_map(color_table *table, rgb_color blood, value_procedure value)
{
	bitmap_definition *bitmap = new_bitmap(256, 256, 256, _bitmap_encoding_8bit, _no_row_address_table_flag);
	EXPECT_NE(bitmap, nullptr);
	for (int32_t y = 0; y < 256; ++y)
		for (int32_t x = 0; x < 256; ++x) bitmap_row_address(bitmap, y)[x] = value(y * 256 + x);
	begin_blood_map();
	add_bitmap_to_blood_map(bitmap);
	dispose_bitmap(bitmap);
	return end_blood_map(table, &blood);
}

TEST_F(BloodMapTest, UnusedEntriesBecomeBloodColoursAndEveryColourMapsToOne)
{
	color_table table = grey_table();
	const color_table original = table;
	// Colours 1..200 used, colour 7 most of all: 56 entries (0 and 201..255) are free.
	std::vector<uint8_t> remap = run_blood_map(
		&table, {0x8000, 0x1000, 0x2000, 0}, [](int32_t n) { return uint8_t(n % 3 == 0 ? 7 : 1 + n % 200); });
	ASSERT_EQ(remap.size(), 256u);
	std::set<int32_t> free_entries = {0};
	for (int32_t i = 201; i < 256; ++i) free_entries.insert(i);
	for (int32_t i = 1; i <= 200; ++i)
		EXPECT_EQ(std::memcmp(&table.colors[i], &original.colors[i], sizeof(rgb_color)), 0) << i;
	// The first blood colour is the tint of the most used colour.
	rgb_color first = blood_tint(original.colors[7], {0x8000, 0x1000, 0x2000, 0});
	EXPECT_EQ(table.colors[0].red, first.red);
	EXPECT_EQ(table.colors[0].green, first.green);
	EXPECT_EQ(table.colors[0].blue, first.blue);
	color_table blood_colors = {};
	for (int32_t index : free_entries) blood_colors.colors[blood_colors.color_count++] = table.colors[index];
	for (int32_t i = 0; i < 256; ++i)
	{
		ASSERT_TRUE(free_entries.count(remap[size_t(i)])) << i;
		rgb_color tint = blood_tint(table.colors[i], {0x8000, 0x1000, 0x2000, 0});
		int16_t nearest = find_closest_color(&blood_colors, &tint);
		EXPECT_EQ(std::memcmp(&table.colors[remap[size_t(i)]], &blood_colors.colors[nearest], sizeof(rgb_color)), 0)
			<< i;
	}
}

TEST_F(BloodMapTest, AHeaderBloodColourOfZeroIsPureRed)
{
	color_table table = grey_table();
	const color_table original = table;
	run_blood_map(&table, {0, 0, 0, 0}, [](int32_t n) { return uint8_t(n < 60000 ? 40 : 41); });
	// Entry 0 is the first free one and takes the tint of colour 40.
	EXPECT_EQ(table.colors[0].red, (0xFFFF + original.colors[40].red) / 2);
	EXPECT_EQ(table.colors[0].green, original.colors[40].green / 2);
	EXPECT_EQ(table.colors[0].blue, original.colors[40].blue / 2);
	EXPECT_EQ(table.colors[0].flags, original.colors[40].flags);
}

TEST_F(BloodMapTest, AFullPaletteKeepsItsColoursWithAWarning)
{
	clear_error();
	color_table table = grey_table();
	const color_table original = table;
	std::vector<uint8_t> remap = run_blood_map(&table, {0, 0, 0, 0}, [](int32_t n) { return uint8_t(n); });
	EXPECT_EQ(get_pending_error(), _error_warning);
	clear_error();
	EXPECT_EQ(std::memcmp(&table, &original, sizeof(table)), 0);
	for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(remap[size_t(i)], i);
}

TEST_F(BloodMapTest, NoHistogramGivesNoTable)
{
	color_table table = grey_table();
	rgb_color blood = {0, 0, 0, 0};
	EXPECT_TRUE(end_blood_map(&table, &blood).empty());
}
} // namespace
