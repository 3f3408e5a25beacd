// The command words the Rendition back end writes for each drawing operation,
// against a model of the board's framing; the state it sets only when it
// changes; and the arithmetic of vertex depths and colours.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "platform/platform_rendition_board.h"
#include "rendition/render_rendition.h"
#include "rendition/utilities_rendition.h"
#include "hardware/rendition_back_end_fixture.h"

namespace
{
// Each test gets its own running back end on a 640 by 416 screen and a drawing bitmap whose origin
// is away from the screen's corner, so a drawing operation that forgot to add the origin would
// show in its coordinates. Tests pass an operation to words_of and compare the words it returns,
// or look at the state kept in Red. The back end's destructor stops it, so no TearDown is needed.
class RenditionCommands : public testing::Test
{
  protected:
	void SetUp() override
	{
		back_end.start(640, 416);
		rectangle2d where = {20, 10, 120, 210}; // top 20, left 10
		screen = get_hardware_screen_bitmap(&where);
	}

	// The words the operation wrote into the current buffer.
	std::vector<v_u32> words_of(const std::function<void()> &operation)
	{
		// Flushing first keeps words from set-up or an earlier operation out of the result.
		flush_rendition_frame(Red.frame);
		operation();
		const v_u32 *words = nullptr;
		const v_u32 count = get_rendition_command_words(Red.frame->current, &words);
		// The words are copied, so a test can go on drawing and still hold them.
		return std::vector<v_u32>(words, words + count);
	}

	static std::vector<v_u32> tail(const std::vector<v_u32> &words, size_t count)
	{
		// Asking for more words than there are returns them all, so the comparison fails on length
		// instead of reading before the start.
		return count <= words.size() ? std::vector<v_u32>(words.end() - long(count), words.end()) : words;
	}

	static v_u32 fixed(int32_t value)
	{
		// Coordinates are 16.16 fixed point: 11 becomes 0x000B0000, and adding 0x8000 makes it
		// 11.5, a pixel centre.
		return v_u32(value) << 16;
	}

	static size_t count_of(const std::vector<v_u32> &words, v_u32 command)
	{
		size_t count = 0;
		for (v_u32 word : words) count += word == command;
		return count;
	}

	RenditionBackEnd back_end;
	bitmap_definition *screen = nullptr;
};

TEST_F(RenditionCommands, DrawingOperationsWriteTheBoardsWords)
{
	const point2d from = {1, 2}, to = {3, 4};
	// Polygon corners get the origin but no half pixel: (8, 0) becomes (18, 20) and (0, 6) becomes
	// (10, 26).
	const point2d triangle[3] = {{0, 0}, {8, 0}, {0, 6}};
	const struct
	{
		const char *what;
		std::function<void()> draw;
		std::vector<v_u32> expected;
	} cases[] = {
		// A rectangle by its centre: 10 × 4 at (5, 2) from the origin (10, 20).
		{"rectangle", [&] { fill_rendition_rectangle(screen, 0x7FFF, 5, 15, 2, 6); },
			{_v_command_rectangle, fixed(10), fixed(4), fixed(20), fixed(24)}},
		// Lines from pixel centre to pixel centre.
		{"line", [&] { draw_rendition_line(screen, 0x7FFF, &from, &to); },
			{_v_command_line, fixed(11) + 0x8000, fixed(22) + 0x8000, fixed(13) + 0x8000, fixed(24) + 0x8000}},
		{"flat polygon", [&] { fill_rendition_polygon(screen, 0x001F, triangle, 3); },
			{_v_command_flat_polygon, 3, fixed(10), fixed(20), fixed(18), fixed(20), fixed(10), fixed(26)}},
		{"state", [&] { set_rendition_foreground_color(0x12345678); },
			{v_u32(_vl_command_register) | v_u32(_vl_register_foreground_color), 0x12345678}},
	};
	for (const auto &one : cases)
	{
		SCOPED_TRACE(one.what);
		// Only the last words are compared, so state set ahead of a command, such as its colour,
		// does not matter here.
		EXPECT_EQ(tail(words_of(one.draw), one.expected.size()), one.expected);
	}
}

TEST_F(RenditionCommands, ALoadIsOneCopyWhenTheRowsMatchAndRowByRowWhenNot)
{
	const struct
	{
		int32_t format, width, height;
		bool linear;
	} cases[] = {
		{4, 64, 4, true}, // 128-byte rows on both sides
		{4, 2, 3, false}, // 4 bytes a row in locked memory, 8 on the board
		{3, 8, 2, true},
	};
	for (const auto &one : cases)
	{
		SCOPED_TRACE(one.width);
		cache_surface *surface = new_cache_surface(Red.frame, one.format, one.width, one.height);
		ASSERT_NE(surface, nullptr);
		const std::vector<v_u32> words = words_of(
			[&]
			{
				// Space in locked memory has to be reserved before the load that copies from it.
				reserve_surface_load_space(Red.frame, surface);
				load_cache_surface(Red.frame, surface);
			});
		// The narrow case expects a board row of 8 bytes, a memory row of 4 and a height of 3
		// after the address; a linear copy needs just the address and the total size.
		std::vector<v_u32> expected = one.linear
			? std::vector<v_u32>{_v_command_dma_linear, surface->cache_address, surface->sys_size}
			: std::vector<v_u32>{_v_command_dma_rows, surface->cache_address, surface->line_bytes,
				  surface->sys_linebytes, v_u32(one.height)};
		EXPECT_EQ(tail(words, expected.size()), expected);
		EXPECT_EQ(surface->sys_linebytes % 4, 0u);
		EXPECT_EQ(surface->sys_addr, nullptr) << "the pixels belong to the board now";
		EXPECT_EQ(Red.frame->cmdbuffer_tail->load_tail_addr, Red.frame->load_tail_addr);
	}
}

TEST_F(RenditionCommands, StateIsSetOnlyWhenItChanges)
{
	cache_surface *texture = new_cache_surface(Red.frame, 4, 16, 16);
	ASSERT_NE(texture, nullptr);
	std::vector<v_u32> words = words_of(
		[&]
		{
			set_rendition_texture(texture, false);
			set_rendition_texture(texture, false);
			// The count of one below also relies on the source function not being 1 already when
			// the test starts.
			set_rendition_source_function(1);
			set_rendition_source_function(1);
		});
	EXPECT_EQ(count_of(words, _vl_command_texture), 1u) << "the same texture twice is set once";
	EXPECT_EQ(count_of(words, v_u32(_vl_command_register) | v_u32(_vl_register_source_function)), 1u);
	// A part of a surface is never the current texture: the next whole one is set again.
	words = words_of(
		[&]
		{
			set_rendition_texture_rectangle(texture, 2, 2, 4, 4, 2, false);
			set_rendition_texture(texture, false);
		});
	EXPECT_EQ(count_of(words, _vl_command_texture), 2u);
	// A translucent use blends; a keyed surface rejects instead.
	add_surface_flags(texture, _cache_surface_chroma_key_flag | _cache_surface_reject_flag);
	// The texture is already current here and only the last argument changes, yet blending and
	// rejection must still switch; Red is checked for this, not the words.
	words = words_of([&] { set_rendition_texture(texture, true); });
	EXPECT_EQ(Red.blending, 1);
	EXPECT_EQ(Red.transparency_rejection, 0);
	words = words_of([&] { set_rendition_texture(texture, false); });
	EXPECT_EQ(Red.blending, 0);
	EXPECT_EQ(Red.transparency_rejection, 1);
}

TEST(RenditionArithmetic, VertexDepthsAndColours)
{
	// Depths in front of the eye are negative, and the results fit 0xFFFFFF divided by the
	// distance: over 256 that is 65535.99, cut to 65535.
	EXPECT_EQ(rendition_vertex_q(-256), 65535u);
	EXPECT_EQ(rendition_vertex_q(-1), 0xFFFFFFu);
	EXPECT_EQ(rendition_vertex_q(0), 0xFFFFFFu) << "a vertex at the eye does not divide by zero";
	EXPECT_EQ(rendition_transparency_color(0), 0xFFFFFFFFu);
	// Transparency lowers only the top byte, here from 0xFF to 0x7F; the low 24 bits stay set.
	EXPECT_EQ(rendition_transparency_color(0x8000), 0x7FFFFFFFu);
}

TEST(RenditionArithmetic, ShadingTablesBecomeBoardTexels)
{
	uint16_t shading[256];
	for (int i = 0; i < 256; ++i) shading[i] = uint16_t(i * 0x0101);
	// Entry 7 is made to collide with the key, while entry 9 keeps 0x0909 as an ordinary colour.
	shading[7] = RENDITION_CHROMA_COLOR;
	uint16_t table[256];
	build_rendition_conversion_table(shading, 0, true, true, table);
	EXPECT_EQ(table[0], RENDITION_CHROMA_COLOR) << "index 0 is keyed";
	EXPECT_EQ(table[7], 0) << "a colour that is the key is moved off it";
	EXPECT_EQ(table[9], shading[9]);
	// Without keying, index 0 and the key colour both pass through unchanged.
	build_rendition_conversion_table(shading, 0, false, true, table);
	EXPECT_EQ(table[0], shading[0]);
	EXPECT_EQ(table[7], RENDITION_CHROMA_COLOR);
	// 565 white and pure red, green and blue narrowed to 444.
	shading[1] = 0xFFFF, shading[2] = 0xF800, shading[3] = 0x07E0, shading[4] = 0x001F;
	// Each channel keeps its top four bits: red 31 of 5 bits and green 63 of 6 bits both become
	// 15.
	build_rendition_conversion_table(shading, 1, false, true, table);
	EXPECT_EQ(table[0], 0);
	EXPECT_EQ(table[1], 0x0FFF);
	EXPECT_EQ(table[2], 0x0F00);
	EXPECT_EQ(table[3], 0x00F0);
	EXPECT_EQ(table[4], 0x000F);
	// 555 alike.
	shading[1] = 0x7FFF, shading[2] = 0x7C00, shading[3] = 0x03E0, shading[4] = 0x001F;
	// The last argument picks the source layout. Read as 565, the 555 red 0x7C00 would split into
	// red 15 and green 32 and narrow to 0x0780, not 0x0F00.
	build_rendition_conversion_table(shading, 1, false, false, table);
	EXPECT_EQ(table[1], 0x0FFF);
	EXPECT_EQ(table[2], 0x0F00);
	EXPECT_EQ(table[3], 0x00F0);
	EXPECT_EQ(table[4], 0x000F);
}
} // namespace
