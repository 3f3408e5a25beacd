/*
 * Checks how the interface definition is loaded at the start of a map, with the fonts and colours
 * it hands out, and the two geometry helpers that turn a facing into arrow corners and a world
 * point into a screen point. The loading tests write a definition as a tag first and then start
 * the map, which either finds every needed piece or fails with a pending error. The geometry tests
 * need neither.
 */
#include <gtest/gtest.h>

#include "engine/errors/error_manager.h"
#include "expect_fatal.h"
#include "interface_fixture.h"

TEST_F(InterfaceTest, TheDescriptorMeasuresTheRecord)
{
	int32_t size = 0, codes = 0;
	// Given no data, the call only walks the descriptor and adds up the sizes. A sum other than
	// the record's would mean that swapping touches the wrong bytes.
	byte_swap_bs_array("interface", nullptr, interface_definition_bs_data, &size, &codes);
	EXPECT_EQ(size, SIZEOF_STRUCT_INTERFACE_DEFINITION);
}

TEST_F(InterfaceTest, FontsZeroToTwoLoadWithTheDefinitionAndTheRestWhenAskedFor)
{
	interface_definition definition_without_slot_4 = make_sample_interface_definition();
	// An empty slot past the first three does not fail the map; asking for that font just gives
	// NONE.
	definition_without_slot_4.font_tags[4] = tag(NONE);
	write_interface(definition_without_slot_4);
	ASSERT_TRUE(start_map());
	int16_t sample = get_interface_font(0);
	ASSERT_NE(sample, NONE);
	EXPECT_EQ(get_interface_font(1), sample);
	EXPECT_EQ(get_interface_font(2), sample);
	EXPECT_EQ(get_interface_font(3), sample);
	EXPECT_EQ(get_interface_font(4), NONE);
	EXPECT_EQ(get_interface_font(5), sample);
	// Asked twice on purpose: the slot stays NONE in the record, so the second call has to find
	// the font again and give the same index.
	EXPECT_EQ(get_interface_font(5), sample);
	auto *definition = static_cast<interface_definition *>(get_definition(get_interface_definition_group(), 0));
	EXPECT_EQ(definition->font_indexes[5], NONE) << "a lazily loaded font is not cached";
	// The loaded font's leading is 2 less than the one written in the tag.
	EXPECT_EQ(get_font_definition(sample)->leading, make_sample_font().leading - 2);
	EXPECT_FATAL(get_interface_font(6), "index>=0 && index<NUMBER_OF_INTERFACE_FONTS");
}

TEST_F(InterfaceTest, ColoursComeFromTheStripOfTheFirstBitmap)
{
	write_interface(make_sample_interface_definition());
	ASSERT_TRUE(start_map());
	rgb_color color;
	get_interface_color(_interface_console_text_color, &color);
	EXPECT_EQ(color.red, 65535);
	EXPECT_EQ(color.green, 65535);
	EXPECT_EQ(color.blue, 65535);
	// An interface colour's number is not its place in the colour table: number 1 gives index 9.
	EXPECT_EQ(get_interface_color_index(1), 9);
	get_interface_color(_interface_facing_arrow_color, &color);
	EXPECT_EQ(color.green, 60000);
	EXPECT_FATAL(get_interface_color_index(NUMBER_OF_INTERFACE_COLORS), "index>=0 && index<NUMBER_OF_INTERFACE_COLORS");
}

TEST_F(InterfaceTest, AMissingPieceFailsTheMap)
{
	struct
	{
		const char *name;
		void (*damage)(interface_definition *);
	} cases[] = {
		{"font 1 missing", [](interface_definition *d) { d->font_tags[1] = tag(NONE); }},
		{"font 2 unknown", [](interface_definition *d) { d->font_tags[2] = four_cc("nope"); }},
		{"collection unknown", [](interface_definition *d) { d->collection_tag = four_cc("nope"); }},
	};
	for (const auto &c : cases)
	{
		// Each case spoils a fresh sample, so that one missing piece alone must make the start
		// fail.
		interface_definition definition = make_sample_interface_definition();
		c.damage(&definition);
		write_interface(definition);
		EXPECT_FALSE(start_map()) << c.name;
		EXPECT_NE(get_pending_error(), _error_none) << c.name;
		EXPECT_NE(read_whole_file(LOG_FILE_NAME).find("interface appearance missing."), std::string::npos);
		// The failed start leaves an error pending and other modules started for the map. Both are
		// cleared away, and the tag is deleted, so that the next case starts clean and the check
		// after the loop finds no definition.
		clear_error();
		end_map();
		tag_file_delete(tag_file_find(INTERFACE_DEFINITION_GROUP_TAG, INTERFACE_DEFINITION_TAG));
	}
	EXPECT_FALSE(start_map()) << "no definition at all";
}

TEST_F(InterfaceTest, TheFacingArrowsCornersFollowItsFacing)
{
	const world_point3d p = {1000, 2000, 50};
	world_point3d corners[NUMBER_OF_FACING_ARROW_POINTS];
	build_facing_arrow_points(&p, 0, corners);
	// Facing 0: the shaft spans x from P.x to P.x + 768 and y within 32 of P.y.
	EXPECT_EQ(corners[0].x, 1000);
	EXPECT_EQ(corners[0].y, 2032);
	EXPECT_EQ(corners[1].x, 1768);
	EXPECT_EQ(corners[2].y, 1968);
	EXPECT_EQ(corners[3].x, 1000);
	// The tip lies 896 units ahead of the point, 128 beyond the end of the shaft: 1000 + 896 =
	// 1896.
	EXPECT_EQ(corners[4].x, 1896);
	EXPECT_EQ(corners[4].y, 2000);
	EXPECT_EQ(corners[4].z, 50);
	// The head's base corners lie 256 units behind the tip, a sixteenth of a turn either side.
	EXPECT_LT(corners[5].x, 1896);
	EXPECT_EQ(corners[5].x, corners[6].x);
	EXPECT_EQ(corners[5].y - 2000, 2000 - corners[6].y);
	// A quarter turn moves the tip from the x axis to the y axis: x returns to 1000 and y becomes
	// 2000 + 896.
	build_facing_arrow_points(&p, 0x4000, corners);
	EXPECT_EQ(corners[4].x, 1000);
	EXPECT_EQ(corners[4].y, 2896);
}

TEST_F(InterfaceTest, APointAtTheEyesDepthHasNoProjection)
{
	view_data view = {};
	// 0x4000 on the diagonal leaves the point unrotated, as the results below show.
	view.rotation.m[0] = view.rotation.m[4] = view.rotation.m[8] = 0x4000;
	view.centre_x = 320;
	view.centre_y = 208;
	view.projection_scale_x = 100;
	view.projection_scale_y = 100;
	view.eye.location = {0, 0, 0};
	point2d screen_point = {7, 7};
	world_point3d flat = {100, 100, 0};
	// The depth is z, and at zero the division has no result: the call returns false and leaves
	// the caller's point as it was.
	EXPECT_FALSE(transform_point_to_screen(&view, &flat, &screen_point));
	EXPECT_EQ(screen_point.x, 7);
	world_point3d ahead = {50, 20, 100};
	ASSERT_TRUE(transform_point_to_screen(&view, &ahead, &screen_point));
	// At depth 100 with scale 100 the offsets come out unchanged, 50 * 100 / 100 = 50 and 20 * 100
	// / 100 = 20. The x offset is subtracted from the centre and the y offset added.
	EXPECT_EQ(screen_point.x, 320 - 50);
	EXPECT_EQ(screen_point.y, 208 + 20);
}
