#include "engine/graphics/bitmap_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "engine/data/string_definitions.h"
#include "cseries/text_characters.h"
#include "engine/data/engine_tag_fixture.h"
#include "sample_data.h"
#include "test_support.h"

namespace
{
// A language list index kept past the string lists' disposal halts whichever
// later test first measures or lays out text; the test that left it fails.
[[maybe_unused]] const bool language_list_checked_after_each_test = register_leftover_state_check(
	[]
	{
		if (get_language_list_index() == NONE || string_lists_are_ready()) return std::string();
		dispose_fonts_for_map();
		return std::string("the test disposed the string lists and left the fonts holding the language list");
	});

// Entries: character set, ellipsis, trimmed before it, break after, double-byte
// binding, no break before, language code.
const char *const single_byte_language = "0\r\n...\r\n \r\n -\r\n \r\n.!\r\n7\r\n";
const char *const shift_jis_language = "1\r\n...\r\n \r\n -\r\n\x82\xA1\r\n.!\r\n81\r\n";

const tag BOLD_FONT_TAG = four_cc("bold");

// A glyph of w × h solid ink with its origin at its bottom-left.
sample_font_character solid_glyph(uint16_t code, int16_t advance, int16_t width, int16_t height)
{
	return {code, advance, width, height, 0, height, std::vector<uint8_t>(size_t(width * height), 0)};
}

// Letters 2 × 3 advancing 3, '.' 1 × 1 advancing 2, '-' 2 × 1 on the middle
// row, the Shift-JIS character 0x82A0 advancing 5; no space. Ascent 4,
// descent 1, leading 1: lines 6 apart, a left margin of 1.
sample_font make_test_font(int16_t letter_advance)
{
	sample_font font;
	font.ascent = 4;
	font.descent = 1;
	font.leading = 1;
	for (uint16_t c = 'a'; c <= 'z'; ++c) font.characters.push_back(solid_glyph(c, letter_advance, 2, 3));
	font.characters.push_back(solid_glyph('.', 2, 1, 1));
	sample_font_character dash = solid_glyph('-', 3, 2, 1);
	dash.origin_y = 2;
	font.characters.push_back(dash);
	font.characters.push_back(solid_glyph(0x82A0, 5, 1, 1));
	// 'A': ink, half and empty coverage, for the blends.
	font.characters.push_back({'A', 3, 2, 2, 0, 2, {0, 128, 255, 0}});
	return font;
}

class BitmapText : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		static bool started = []
		{
			initialize_definition_groups();
			initialize_shapes();
			initialize_string_definitions();
			initialize_fonts();
			return true;
		}();
		(void)started;
		initialize_string_definitions_for_new_map();
	}

	void TearDown() override
	{
		dispose_fonts_for_map();
		dispose_string_definitions_for_map();
		set_text_character_set(_character_set_single_byte);
		EngineTagTest::TearDown();
	}

	// Writes the language list and the fixture fonts, and readies the fonts.
	void start_map(const char *language = single_byte_language)
	{
		write_text_tag(four_cc("stli"), "in#1", language);
		sample_font bold = make_test_font(4);
		write_font("bold", write_font_tag_data(bold));
		sample_font plain = make_test_font(3);
		plain.style_font_tags[_bold_font_style] = BOLD_FONT_TAG;
		plain_bytes = write_font_tag_data(plain);
		write_font("test", plain_bytes);
		initialize_fonts_for_new_map();
	}

	void write_font(const char *name, const std::vector<uint8_t> &bytes)
	{
		write_tag(FONT_DEFINITION_GROUP_TAG, name, bytes.data(), int32_t(bytes.size()), 1);
	}

	int32_t test_font(void)
	{
		int32_t index = get_font_index(four_cc("test"));
		EXPECT_NE(index, NONE);
		return index;
	}

	std::vector<uint8_t> plain_bytes;
};

// An 8-bit bitmap filled with 255 (no ink).
struct picture
{
	explicit picture(int16_t width, int16_t height)
	{
		bitmap = new_bitmap(width, height, width, _bitmap_encoding_8bit, 0);
		for (int16_t y = 0; y < height; ++y) std::memset(bitmap_row_address(bitmap, y), 255, size_t(width));
	}
	~picture()
	{
		dispose_bitmap(bitmap);
	}

	// '#' full ink, '+' partial, '.' none.
	std::vector<std::string> rows(void) const
	{
		std::vector<std::string> result;
		for (int16_t y = 0; y < bitmap->height; ++y)
		{
			std::string row;
			for (int16_t x = 0; x < bitmap->width; ++x)
			{
				uint8_t pixel = bitmap_row_address(bitmap, y)[x];
				row += pixel == 255 ? '.' : pixel == 1 ? '#' : '+';
			}
			result.push_back(row);
		}
		return result;
	}

	bitmap_definition *bitmap;
};

const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};

void draw(picture &canvas, const rectangle2d &bounds, int32_t font, const char *text, int32_t flags,
	point2d *pen = nullptr, const rectangle2d *clip = nullptr)
{
	draw_text(canvas.bitmap, pen, &bounds, clip, font, int16_t(NONE), &white, text, flags, 0);
}

struct token
{
	int16_t kind;
	int32_t character;
	int16_t style_after;
};

TEST_F(BitmapText, TokensUnderEachCharacterSet)
{
	struct
	{
		const char *language;
		const char *text;
		std::vector<token> tokens;
	} cases[] = {
		// A space binds when a no-break-before character follows.
		{single_byte_language, "a b .",
			{{3, 'a', -1}, {2, ' ', -1}, {3, 'b', -1}, {3, ' ', -1}, {3, '.', -1}, {0, 0, -1}}},
		{single_byte_language, "a-\rb", {{3, 'a', -1}, {2, '-', -1}, {1, 13, -1}, {3, 'b', -1}, {0, 0, -1}}},
		// Mark-up in either case is skipped and switches the style; "|x" is two characters.
		{single_byte_language, "|Ba|ib|pc|x",
			{{3, 'a', 1}, {3, 'b', 0}, {3, 'c', -1}, {3, '|', -1}, {3, 'x', -1}, {0, 0, -1}}},
		// Under set 0 the bytes 130, 160 are two characters.
		{single_byte_language, "\x82\xA0", {{3, 0x82, -1}, {3, 0xA0, -1}, {0, 0, -1}}},
		{shift_jis_language, "\x82\xA0z\x82\xA1z",
			{{2, 0x82A0, -1}, {3, 'z', -1}, {3, 0x82A1, -1}, {3, 'z', -1}, {0, 0, -1}}},
		{shift_jis_language, "|b\x82\xA0", {{2, 0x82A0, 1}, {0, 0, 1}}},
	};
	for (const auto &c : cases)
	{
		write_text_tag(four_cc("stli"), "in#1", c.language);
		initialize_fonts_for_new_map();
		text_parse_state state;
		start_text_parsing(&state, c.text, int16_t(NONE));
		for (size_t i = 0; i < c.tokens.size(); ++i)
		{
			int16_t kind = get_next_text_token(&state);
			EXPECT_EQ(kind, c.tokens[i].kind) << c.text << " token " << i;
			EXPECT_EQ(state.last_character, c.tokens[i].character) << c.text << " token " << i;
			EXPECT_EQ(state.style, c.tokens[i].style_after) << c.text << " token " << i;
		}
		dispose_fonts_for_map();
		dispose_string_definitions_for_map();
		tag_index list = tag_file_find(four_cc("stli"), four_cc("in#1"));
		ASSERT_NE(list, NONE);
		tag_file_delete(list);
		initialize_string_definitions_for_new_map();
	}
}

TEST_F(BitmapText, MarkupSetsAlignmentAndShadowInTheParseOnly)
{
	start_map();
	text_parse_state state;
	start_text_parsing(&state, "|ca|sb|rc|ld", int16_t(NONE));
	int32_t flags[4];
	for (int32_t &f : flags)
	{
		get_next_text_token(&state);
		f = state.flags;
	}
	EXPECT_EQ(flags[0], 0x1);
	EXPECT_EQ(flags[1], 0x21);
	EXPECT_EQ(flags[2], 0x24);
	EXPECT_EQ(flags[3], 0x20);
	EXPECT_EQ(get_language_code(), 7);
	EXPECT_STREQ(get_check_mark_string(), "\xC3");
}

TEST_F(BitmapText, StepsOverDoubleByteCharactersBothWays)
{
	start_map(shift_jis_language);
	EXPECT_EQ(get_language_code(), 81);
	EXPECT_STREQ(get_check_mark_string(), "!");
	const char *text = "a\x82\xA0|bz";
	int16_t index = 0;
	std::vector<int32_t> forward;
	while (int32_t c = get_next_character(text, &index)) forward.push_back(c);
	EXPECT_EQ(forward, (std::vector<int32_t>{'a', 0x82A0, ('|' << 8) | 'b', 'z'}));
	EXPECT_EQ(index, 6);

	struct
	{
		int16_t index;
		int32_t character;
		int16_t moved_to;
	} steps[] = {{6, 'z', 5}, {5, ('|' << 8) | 'b', 3}, {3, 0x82A0, 1}, {1, 'a', 0}, {2, 0x82A0, 1}};
	for (const auto &step : steps)
	{
		int16_t i = step.index;
		EXPECT_EQ(get_previous_character(text, &i), step.character) << step.index;
		EXPECT_EQ(i, step.moved_to) << step.index;
	}
	// Only the index inside the pair warned, and went on.
	EXPECT_TRUE(logged("index #2 is inbetween characters"));
	EXPECT_FALSE(logged("index #1 is inbetween"));
	clear_error();

	EXPECT_TRUE(character_in_string(0x82A0, text));
	EXPECT_FALSE(character_in_string(0x82, text));
	EXPECT_TRUE(character_is_two_bytes(text + 1));
}

TEST_F(BitmapText, IndexesOutsideTheStringHalt)
{
	start_map();
	int16_t index = 0;
	EXPECT_EXIT(get_previous_character("ab", &index), testing::ExitedWithCode(255), "#0 is out of range in string");
	index = 3;
	EXPECT_EXIT(get_next_character("ab", &index), testing::ExitedWithCode(255), "#3 is out of range in string");
	EXPECT_EXIT(get_font_character(test_font(), 4, 'a'), testing::ExitedWithCode(255),
		"style==NONE \\|\\| \\(style>=0 && style<NUMBER_OF_FONT_STYLES\\)");
}

TEST_F(BitmapText, LoadsGlyphsStylesAndTheBuiltInSpace)
{
	start_map(shift_jis_language);
	int32_t font = test_font();
	const font_definition *definition = get_font_definition(font);
	EXPECT_EQ(definition->left_margin, 1);
	EXPECT_EQ(get_font_ascent(font), 4);
	EXPECT_EQ(get_font_height(font), 5);
	EXPECT_EQ(definition->style_font_indexes[_italic_font_style], NONE);
	int32_t bold = definition->style_font_indexes[_bold_font_style];
	ASSERT_NE(bold, NONE);
	EXPECT_EQ(bold, find_definition(get_font_definition_group(), BOLD_FONT_TAG));
	EXPECT_EQ(definition->character_data, 0u);
	EXPECT_EQ(definition->page_table, 0u);

	// A style without a font of its own is the font itself.
	EXPECT_EQ(get_font_character(font, int16_t(NONE), 'q')->advance, 3);
	EXPECT_EQ(get_font_character(font, _italic_font_style, 'q')->advance, 3);
	EXPECT_EQ(get_font_character(font, _bold_font_style, 'q')->advance, 4);
	const font_character *double_byte = get_font_character(font, int16_t(NONE), 0x82A0);
	ASSERT_NE(double_byte, nullptr);
	EXPECT_EQ(double_byte->advance, 5);
	EXPECT_EQ(double_byte->hardware_character_index, NONE);
	EXPECT_EQ(get_font_character(font, int16_t(NONE), 'Z'), nullptr);
	EXPECT_EQ(get_font_character(font, int16_t(NONE), 0x82A1), nullptr);
	const font_character *space = get_font_character(font, int16_t(NONE), ' ');
	ASSERT_NE(space, nullptr);
	EXPECT_EQ(space->advance, 4);
	EXPECT_EQ(space->width, 0);

	adjust_font_leading(font, 3);
	EXPECT_EQ(get_font_definition(font)->leading, 4);
	EXPECT_EQ(get_font_definition(bold)->leading, 4);
}

TEST_F(BitmapText, MeasuresFitsAndCountsLines)
{
	start_map(shift_jis_language);
	int32_t font = test_font();
	struct
	{
		int16_t style;
		const char *text;
		int32_t width;
	} widths[] = {
		{int16_t(NONE), "ab", 6},
		{int16_t(NONE), "a b", 10},
		{int16_t(NONE), "ab\rabab", 6}, // up to the line break
		{int16_t(NONE), "aZb", 6}, // no glyph, no width
		{int16_t(NONE), "a|bb|pc", 10}, // b in bold
		{_bold_font_style, "ab", 8},
		{int16_t(NONE), "\x82\xA0z", 8},
		{int16_t(NONE), "", 0},
	};
	for (const auto &w : widths) EXPECT_EQ(get_text_width(font, w.style, w.text), w.width) << w.text;

	// "ab ab ab" is 26 wide; at 17 it is cut after "ab ab", at its last
	// break character, which starts the next line.
	const char *text = "ab ab ab";
	int16_t end = 8;
	EXPECT_FALSE(fit_text_line(font, int16_t(NONE), text, 17, 0, &end));
	EXPECT_EQ(end, 5);
	end = 8;
	EXPECT_TRUE(fit_text_line(font, int16_t(NONE), text, 17, 5, &end));
	EXPECT_EQ(end, 8);
	// A word that can't be broken is left as it is.
	end = 8;
	EXPECT_TRUE(fit_text_line(font, int16_t(NONE), "abcdefgh", 10, 0, &end));
	EXPECT_EQ(end, 8);

	int32_t height = 0;
	EXPECT_EQ(get_text_height(text, font, 17, &height), 10);
	EXPECT_EQ(height, 10);
	EXPECT_EQ(get_text_height(text, font, 40, nullptr), 5);
	EXPECT_EQ(get_text_height("", font, 40, nullptr), 5);
	EXPECT_EQ(get_text_height("ab ab ab ab", font, 11, nullptr), 20);
	// Line breaks count too, an empty last line included.
	EXPECT_EQ(get_text_height("ab\rab ab ab", font, 17, nullptr), 15);
	EXPECT_EQ(get_text_height("ab\r", font, 40, nullptr), 10);
}

TEST_F(BitmapText, WrapsAtBreaksAndKeepsLongWordsWhole)
{
	start_map();
	int32_t font = test_font();
	struct
	{
		const char *text;
		int16_t width;
		std::vector<std::string> rows;
	} cases[] = {
		// The space stays on the upper line.
		{"ab ab", 12,
			{"............", ".##.##......", ".##.##......", ".##.##......", "............", "............",
				"............", ".##.##......", ".##.##......", ".##.##......", "............", "............"}},
		// The overflowing character stays on its line.
		{"abcdefgh", 12,
			{"............", ".##.##.##.##", ".##.##.##.##", ".##.##.##.##", "............", "............",
				"............", ".##.##.##.##", ".##.##.##.##", ".##.##.##.##", "............", "............"}},
		// A run of break characters stays on the upper line.
		{"ab--ab", 16,
			{"................", ".##.##..........", ".##.##.##.##....", ".##.##..........", "................",
				"................", "................", ".##.##..........", ".##.##..........", ".##.##..........",
				"................", "................"}},
		// A line break without a glyph draws nothing and starts a line.
		{"a\rb", 12,
			{"............", ".##.........", ".##.........", ".##.........", "............", "............",
				"............", ".##.........", ".##.........", ".##.........", "............", "............"}},
	};
	for (const auto &c : cases)
	{
		picture canvas(c.width, 12);
		draw(canvas, {0, 0, 12, c.width}, font, c.text, _text_wrap_flag);
		EXPECT_EQ(canvas.rows(), c.rows) << c.text;
	}
}

TEST_F(BitmapText, ShortensWithTheEllipsisUnlessNothingWouldBeLeft)
{
	start_map();
	int32_t font = test_font();
	struct
	{
		const char *text;
		int16_t bounds_right;
		std::string ink_row; // row 3: the letters' last row and the dots
	} cases[] = {
		{"ab", 12, ".##.##......"}, // fits
		{"abab ab", 12, ".##.#.#.#..."}, // "a..."
		{"a bab", 15, ".##.#.#.#..."}, // "a..." once the space before the ellipsis is trimmed
		{"ab", 4, ".##........."}, // would be cut to nothing: drawn whole, clipped
	};
	for (const auto &c : cases)
	{
		picture canvas(12, 5);
		draw(canvas, {0, 0, 5, c.bounds_right}, font, c.text, 0);
		EXPECT_EQ(canvas.rows()[3], c.ink_row) << c.text;
	}
}

TEST_F(BitmapText, AlignsPlacesAndClips)
{
	start_map();
	int32_t font = test_font();
	struct
	{
		int32_t flags;
		std::string ink_row;
	} alignments[] = {
		{0, ".##.##......"},
		{_text_centered_flag, "...##.##...."},
		{_text_right_justified_flag, ".....##.##.."},
		{_text_centered_flag | _text_right_justified_flag, ".##.##......"},
	};
	for (const auto &a : alignments)
	{
		picture canvas(12, 5);
		draw(canvas, {0, 0, 5, 12}, font, "ab", a.flags);
		EXPECT_EQ(canvas.rows()[2], a.ink_row) << a.flags;
	}

	// Bottom up: line 0 sits on the bottom; centred vertically: one line in the middle.
	{
		picture canvas(4, 12);
		draw(canvas, {0, 0, 12, 4}, font, "a\rb", _text_from_bottom_flag);
		EXPECT_EQ(canvas.rows(),
			(std::vector<std::string>{
				"....", "....", ".##.", ".##.", ".##.", "....", "....", "....", ".##.", ".##.", ".##.", "...."}));
	}
	{
		picture canvas(4, 12);
		draw(canvas, {0, 0, 12, 4}, font, "a", _text_vertically_centered_flag);
		// y = 0 + 4 + ((12 - 5) >> 1) = 7: rows 4..6.
		EXPECT_EQ(canvas.rows()[3], "....");
		EXPECT_EQ(canvas.rows()[4], ".##.");
		EXPECT_EQ(canvas.rows()[6], ".##.");
		EXPECT_EQ(canvas.rows()[7], "....");
	}
	// Lines whose baseline is at or below the bottom are skipped whole.
	{
		picture canvas(4, 12);
		draw(canvas, {0, 0, 8, 4}, font, "a\rb", _text_skip_lines_below_bounds_flag);
		picture unskipped(4, 12);
		draw(unskipped, {0, 0, 8, 4}, font, "a\rb", 0);
		EXPECT_EQ(canvas.rows()[7], "....");
		EXPECT_EQ(unskipped.rows()[7], ".##.");
	}

	// Glyphs across every edge of a small bitmap: the bounds reach past it.
	{
		picture canvas(4, 2);
		draw(canvas, {-2, -2, 20, 20}, font, "abc", 0);
		EXPECT_EQ(canvas.rows(), (std::vector<std::string>{"#.##", "#.##"}));
	}
	// The clip rectangle and the bounds both cut.
	{
		picture canvas(12, 5);
		rectangle2d clip = {0, 2, 5, 12};
		draw(canvas, {0, 0, 3, 12}, font, "ab", 0, nullptr, &clip);
		EXPECT_EQ(canvas.rows(),
			(std::vector<std::string>{"............", "..#.##......", "..#.##......", "............", "............"}));
	}

	// The pen continues a text where the last call left it.
	{
		picture canvas(12, 5);
		point2d pen = {0, 0};
		draw(canvas, {0, 0, 5, 12}, font, "ab", 0, &pen);
		EXPECT_EQ(pen.x, 6);
		EXPECT_EQ(pen.y, 0);
		draw(canvas, {0, 0, 5, 12}, font, "a", 0, &pen);
		EXPECT_EQ(pen.x, 9);
		EXPECT_EQ(canvas.rows()[2], ".##.##.##...");
	}
}

// The 5-bit channel the transparency table gives at a level.
uint32_t table_channel(uint32_t level, uint32_t destination, uint32_t source)
{
	return get_transparency_table(0)[level * 1024 + destination * 32 + source];
}

TEST_F(BitmapText, BlendsCoverageIntoEachEncoding)
{
	start_map();
	int32_t font = test_font();
	const rgb_color color = {0xF800, 0x0800, 0x8000, 0}; // 5-bit channels 31, 1, 16
	const rectangle2d bounds = {0, 0, 4, 4};
	// 'A' sits at x 1..2, rows 2..3: ink, coverage 128; empty, ink.

	// 5-5-5 over a background of channels (4, 8, 12), opaque and translucent.
	const uint16_t background = uint16_t(4 << 10 | 8 << 5 | 12);
	for (uint16_t translucency : {uint16_t(0), uint16_t(0x8000)})
	{
		bitmap_definition *bitmap = new_bitmap(4, 4, 8, _bitmap_encoding_555, 0);
		for (int16_t y = 0; y < 4; ++y)
			for (int16_t x = 0; x < 4; ++x) std::memcpy(bitmap_row_address(bitmap, y) + 2 * x, &background, 2);
		draw_text(bitmap, nullptr, &bounds, nullptr, font, int16_t(NONE), &color, "A", 0, translucency);
		auto pixel = [&](int x, int y)
		{
			uint16_t value;
			std::memcpy(&value, bitmap_row_address(bitmap, y) + 2 * x, 2);
			return value;
		};
		auto blended = [&](uint32_t level)
		{
			return uint16_t(
				table_channel(level, 4, 31) << 10 | table_channel(level, 8, 1) << 5 | table_channel(level, 12, 16));
		};
		if (translucency == 0)
		{
			EXPECT_EQ(pixel(1, 2), uint16_t(31 << 10 | 1 << 5 | 16));
			EXPECT_EQ(pixel(2, 2), blended(128 >> 4));
		}
		else
		{
			// s = 8: ink blends at 15 - ((7 × 15) >> 4) = 9, coverage 128 at 15 - ((7 × 7) >> 4) = 12.
			EXPECT_EQ(pixel(1, 2), blended(9));
			EXPECT_EQ(pixel(2, 2), blended(12));
		}
		EXPECT_EQ(pixel(1, 3), background) << translucency; // coverage 255
		EXPECT_EQ(pixel(0, 0), background);
		dispose_bitmap(bitmap);
	}

	// 32-bit: top five bits of each byte, blended results × 8, opaque.
	{
		bitmap_definition *bitmap = new_bitmap(4, 4, 16, _bitmap_encoding_32bit, 0);
		const uint32_t background32 = 0x00204060;
		for (int16_t y = 0; y < 4; ++y)
			for (int16_t x = 0; x < 4; ++x) std::memcpy(bitmap_row_address(bitmap, y) + 4 * x, &background32, 4);
		draw_text(bitmap, nullptr, &bounds, nullptr, font, int16_t(NONE), &color, "A", 0, 0);
		uint32_t solid, half, empty;
		std::memcpy(&solid, bitmap_row_address(bitmap, 2) + 4, 4);
		std::memcpy(&half, bitmap_row_address(bitmap, 2) + 8, 4);
		std::memcpy(&empty, bitmap_row_address(bitmap, 3) + 4, 4);
		EXPECT_EQ(solid, 0xFFF80880u);
		EXPECT_EQ(half,
			0xFF000000u | table_channel(8, 0x20 >> 3, 0xF8 >> 3) << 19 | table_channel(8, 0x40 >> 3, 0x08 >> 3) << 11 |
				table_channel(8, 0x60 >> 3, 0x80 >> 3) << 3);
		EXPECT_EQ(empty, background32);
		dispose_bitmap(bitmap);
	}

	// 8-bit: the pixel darkens to 255 - (((65535 - (t >> 8)) × (255 - coverage)) >> 16).
	{
		picture canvas(4, 4);
		bitmap_row_address(canvas.bitmap, 2)[1] = 100;
		draw_text(canvas.bitmap, nullptr, &bounds, nullptr, font, int16_t(NONE), &color, "A", 0, 0x8000);
		uint32_t u = 0x8000 >> 8;
		EXPECT_EQ(bitmap_row_address(canvas.bitmap, 2)[1], 255 - (((65535 - u) * 255) >> 16));
		EXPECT_EQ(bitmap_row_address(canvas.bitmap, 2)[2], 255 - (((65535 - u) * 127) >> 16));
		EXPECT_EQ(bitmap_row_address(canvas.bitmap, 3)[1], 255);
		// Never lighter than it was.
		bitmap_row_address(canvas.bitmap, 3)[2] = 0;
		draw_text(canvas.bitmap, nullptr, &bounds, nullptr, font, int16_t(NONE), &color, "A", 0, 0x8000);
		EXPECT_EQ(bitmap_row_address(canvas.bitmap, 3)[2], 0);
	}
}

TEST_F(BitmapText, ShadowIsBlackOnePixelRightAndDown)
{
	start_map();
	int32_t font = test_font();
	bitmap_definition *bitmap = new_bitmap(5, 6, 10, _bitmap_encoding_555, 0);
	const uint16_t background = 0x4210;
	for (int16_t y = 0; y < 6; ++y)
		for (int16_t x = 0; x < 5; ++x) std::memcpy(bitmap_row_address(bitmap, y) + 2 * x, &background, 2);
	const rectangle2d bounds = {0, 0, 6, 5};
	draw_text(bitmap, nullptr, &bounds, nullptr, font, int16_t(NONE), &white, "a", _text_shadow_flag, 0);
	std::vector<std::string> rows;
	for (int16_t y = 0; y < 6; ++y)
	{
		std::string row;
		for (int16_t x = 0; x < 5; ++x)
		{
			uint16_t value;
			std::memcpy(&value, bitmap_row_address(bitmap, y) + 2 * x, 2);
			row += value == 0x7FFF ? '#' : value == 0 ? 's' : value == background ? '.' : '?';
		}
		rows.push_back(row);
	}
	EXPECT_EQ(rows, (std::vector<std::string>{".....", ".##..", ".##s.", ".##s.", "..ss.", "....."}));
	dispose_bitmap(bitmap);
}

TEST_F(BitmapText, DamagedFontsAreRefused)
{
	write_text_tag(four_cc("stli"), "in#1", single_byte_language);
	sample_font font;
	font.ascent = 4;
	font.descent = 1;
	font.characters = {solid_glyph('a', 3, 2, 3), solid_glyph('b', 3, 1, 1)};
	const std::vector<uint8_t> good = write_font_tag_data(font);
	// The characters start at 64; the second one's header at 86.
	struct
	{
		const char *name;
		void (*damage)(std::vector<uint8_t> &);
	} cases[] = {
		{"more characters than the data holds", [](std::vector<uint8_t> &b) { b[15] = 3; }},
		{"negative count", [](std::vector<uint8_t> &b) { std::memset(&b[12], 0xFF, 4); }},
		{"data past the tag", [](std::vector<uint8_t> &b) { b[23] = uint8_t(b[23] + 2); }},
		{"negative offset", [](std::vector<uint8_t> &b) { b[16] = 0x80; }},
		{"offset and size wrapping", [](std::vector<uint8_t> &b) { std::memset(&b[16], 0x7F, 4); }},
		{"size cutting a glyph", [](std::vector<uint8_t> &b) { b[23] = uint8_t(b[23] - 1); }},
		{"size cutting a header", [](std::vector<uint8_t> &b) { b[23] = uint8_t(b[23] - 10); }},
		{"negative width", [](std::vector<uint8_t> &b) { b[64 + 16 + 6 + 4] = 0xFF; }},
		{"negative advance", [](std::vector<uint8_t> &b) { b[64 + 2] = 0x80; }},
		{"height over 1023", [](std::vector<uint8_t> &b) { b[64 + 6] = 0x04; }},
		{"glyph larger than the data", [](std::vector<uint8_t> &b) { b[64 + 16 + 6 + 5] = 0x40; }},
	};
	int32_t n = 0;
	for (const auto &c : cases)
	{
		std::vector<uint8_t> bytes = good;
		c.damage(bytes);
		std::string name = "bad" + std::to_string(n++);
		write_font(name.c_str(), bytes);
	}
	write_font("good", good);
	initialize_fonts_for_new_map();

	n = 0;
	for (const auto &c : cases)
	{
		std::string name = "bad" + std::to_string(n++);
		EXPECT_EQ(get_font_index(subgroup_tag_from_name(name.c_str())), NONE) << c.name;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << c.name;
		clear_error();
	}
	int32_t index = get_font_index(four_cc("good"));
	ASSERT_NE(index, NONE);
	EXPECT_EQ(get_text_width(index, int16_t(NONE), "ab"), 6);
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(BitmapText, PreparingCharactersChecksEveryHeader)
{
	// Straight on the bytes, as the fuzz target does: a duplicate code keeps the
	// first glyph (and writes a debug line when debugging is on).
	sample_font font;
	font.characters = {solid_glyph('a', 3, 1, 1), solid_glyph('a', 7, 1, 1), solid_glyph(0xFFFF, 2, 3, 1)};
	std::vector<uint8_t> bytes = write_font_tag_data(font);
	std::vector<uint8_t> characters(bytes.begin() + 64, bytes.end());
	font_character_table table;
	ASSERT_TRUE(prepare_font_characters("test", characters.data(), int32_t(characters.size()), 3, &table));
	EXPECT_EQ(find_font_character(&table, 'a')->advance, 3);
	EXPECT_EQ(find_font_character(&table, 0xFFFF)->width, 3);
	EXPECT_EQ(find_font_character(&table, 'b'), nullptr);
	dispose_font_character_pages(&table);

	std::vector<uint8_t> again(bytes.begin() + 64, bytes.end());
	EXPECT_FALSE(prepare_font_characters("test", again.data(), int32_t(again.size()), 4, &table));
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	for (const font_character_page *page : table.pages) EXPECT_EQ(page, nullptr);
	clear_error();
}

TEST_F(BitmapText, TheSampleFontDrawsText)
{
	write_text_tag(four_cc("stli"), "in#1", single_byte_language);
	write_font("sample", write_font_tag_data(make_sample_font()));
	initialize_fonts_for_new_map();
	int32_t font = get_font_index(subgroup_tag_from_name("sample"));
	ASSERT_NE(font, NONE);
	EXPECT_EQ(get_text_width(font, int16_t(NONE), "Hi 42!"), 6 * 5 + 4);
	picture canvas(14, 10);
	draw(canvas, {0, 0, 10, 14}, font, "T1", 0);
	// Left margin (7 + 2) / 5 = 1; baseline at 7: rows 0..6, with the soft edge.
	EXPECT_EQ(canvas.rows()[0], ".#####+..#+...");
	EXPECT_EQ(canvas.rows()[1], "...#+...##+...");
	EXPECT_EQ(canvas.rows()[6], "...#+...###+..");
	EXPECT_EQ(canvas.rows()[7], "..............");
}
}
