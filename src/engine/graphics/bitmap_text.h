// Bitmap fonts and text: 'font' tags of anti-aliased 8-bit glyphs, the text
// parse (double-byte characters, mark-up tokens that switch the style, the
// line-break classes of the language list 'in#1'), measuring, fitting and
// drawing text into 8-, 16- and 32-bit bitmaps.
//
// A font's character data is a separate allocation kept, with its page table
// of glyphs, by this module per definition index; the stored record's run-time
// slots stay zero. The character data is outside data: every header, size and
// code is checked before a glyph is trusted, and a damaged font is refused
// with error 10.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"
#include "engine/data/definitions.h"

inline constexpr tag FONT_DEFINITION_GROUP_TAG = four_cc("font");
inline constexpr tag LANGUAGE_STRING_LIST_TAG = four_cc("in#1");

enum
{
	FONT_DEFINITION_VERSION = 1,
	MAXIMUM_FONT_DEFINITIONS = 16,
	SIZEOF_STRUCT_FONT_DEFINITION = 64,
	SIZEOF_STRUCT_FONT_CHARACTER = 16,
	NUMBER_OF_FONT_STYLES = 4,
	MAXIMUM_FONT_CHARACTER_DIMENSION = 1023,
	// Text is laid out and shortened in buffers of this size.
	TEXT_BUFFER_SIZE = 256,
	FONT_PAGE_SIZE = 256,
	NUMBER_OF_FONT_PAGES = 256,
	BUILT_IN_SPACE_ADVANCE = 4
};

// Styles: NONE is the font itself; mark-up reaches italic ("|i") and bold ("|b").
enum
{
	_italic_font_style = 0,
	_bold_font_style = 1
};

// Entries of the language list.
enum
{
	_language_character_set_entry = 0,
	_language_ellipsis_entry,
	_language_trimmed_before_ellipsis_entry,
	_language_break_after_entry,
	_language_double_byte_no_break_after_entry,
	_language_no_break_before_entry,
	_language_code_entry
};

enum
{
	_text_token_end = 0,
	_text_token_line_break,
	_text_token_breakable,
	_text_token_binding
};

// Flags of draw_text (and of a parse state: centre, right, shadow).
enum
{
	_text_centered_flag = 0x1,
	_text_vertically_centered_flag = 0x2,
	_text_right_justified_flag = 0x4,
	_text_from_bottom_flag = 0x8,
	_text_wrap_flag = 0x10,
	_text_shadow_flag = 0x20,
	_text_skip_lines_below_bounds_flag = 0x40
};

enum
{
	TEXT_LINE_BREAK_CHARACTER = 13
};

// Stored big-endian in the tag; the run-time slots (40..63) are ours and zero.
struct font_definition
{
	int32_t flags;
	int16_t ascent;
	int16_t descent;
	int16_t leading;
	int16_t left_margin; // set at load to (ascent + descent) / 5
	int32_t character_count;
	int32_t character_data_offset; // in the tag's data
	int32_t character_data_size;
	tag style_font_tags[NUMBER_OF_FONT_STYLES]; // NONE = none

	// Run time.
	uint32_t unused_40;
	uint32_t optional_block; // never set here; stays zero
	int16_t style_font_indexes[NUMBER_OF_FONT_STYLES];
	uint32_t character_data; // zero: the data is kept by the module
	uint32_t page_table; // zero: kept by the module
};
static_assert(sizeof(font_definition) == SIZEOF_STRUCT_FONT_DEFINITION);
static_assert(offsetof(font_definition, ascent) == 4 && offsetof(font_definition, left_margin) == 10);
static_assert(offsetof(font_definition, character_count) == 12);
static_assert(offsetof(font_definition, character_data_offset) == 16);
static_assert(offsetof(font_definition, character_data_size) == 20);
static_assert(offsetof(font_definition, style_font_tags) == 24);
static_assert(offsetof(font_definition, optional_block) == 44);
static_assert(offsetof(font_definition, style_font_indexes) == 48);
static_assert(offsetof(font_definition, character_data) == 56 && offsetof(font_definition, page_table) == 60);

inline constexpr bs_data font_definition_bs_data[] = {_bs_array_start, 1, _4byte, _bs_array_start, 4, _2byte,
	_bs_array_end, _bs_array_start, 3, _4byte, _bs_array_end, _bs_array_start, 4, _4byte, _bs_array_end, 24,
	_bs_array_end};

// A glyph's header; width × height coverage bytes follow (0 ink, 255 empty),
// padded to an even count.
struct font_character
{
	int16_t character; // read as unsigned: a double-byte code is first × 256 + second
	int16_t advance;
	int16_t width;
	int16_t height;
	int16_t origin_x;
	int16_t origin_y;
	int16_t hardware_character_index; // run time, NONE when not in a hardware atlas
	int16_t unused_14;
};
static_assert(sizeof(font_character) == SIZEOF_STRUCT_FONT_CHARACTER);
static_assert(offsetof(font_character, origin_y) == 10 && offsetof(font_character, hardware_character_index) == 12);

inline constexpr bs_data font_character_bs_data[] = {
	_bs_array_start, 1, _bs_array_start, 6, _2byte, _bs_array_end, 4, _bs_array_end};

inline const uint8_t *get_font_character_coverage(const font_character *character)
{
	return reinterpret_cast<const uint8_t *>(character) + sizeof(font_character);
}

// Memory only: the glyphs of one font, by code (page = high byte).
struct font_character_page
{
	const font_character *characters[FONT_PAGE_SIZE];
};

struct font_character_table
{
	font_character_page *pages[NUMBER_OF_FONT_PAGES];
	// The character data the glyphs point into (owned by the table's owner).
	uint8_t *data;
	int32_t size;
};

// Memory only.
struct text_parse_state
{
	const char *string;
	int16_t index;
	int16_t style;
	int32_t flags; // mark-up's centre, right and shadow
	int32_t last_character;
	int16_t last_token_kind;
};

void initialize_fonts(void);
void initialize_fonts_for_new_map(void);
void dispose_fonts_for_map(void);

definition_group *get_font_definition_group(void);
bool postprocess_font_definition(definition_group *group, int32_t definition_index, tag_index index, void *definition);

// Checks a font record (in memory order) against the size of its tag: the
// character data lies inside it, counts and metrics are not negative.
// Refuses with error 10.
bool check_font_definition(const char *name, const font_definition *font, int64_t tag_size);
// Converts `count` characters of stored (big-endian) character data in place
// and builds the page table over them. Refuses damaged data with error 10 and
// false, leaving no pages. `data` must be 2-byte aligned.
bool prepare_font_characters(const char *name, uint8_t *data, int32_t size, int32_t count, font_character_table *table);
// Frees the pages (not the data).
void dispose_font_character_pages(font_character_table *table);
const font_character *find_font_character(const font_character_table *table, uint16_t code);

int32_t get_font_index(tag font_tag);
font_definition *get_font_definition(int32_t font_index);
int16_t get_font_ascent(int32_t font_index);
int16_t get_font_height(int32_t font_index);
void adjust_font_leading(int32_t font_index, int16_t delta);
const font_character *get_font_character(int32_t font_index, int16_t style, int32_t character);

void start_text_parsing(text_parse_state *state, const char *string, int16_t style);
int16_t get_next_text_token(text_parse_state *state);
int32_t get_next_character(const char *string, int16_t *index);
int32_t get_previous_character(const char *string, int16_t *index);
bool character_in_string(int32_t character, const char *string);

int32_t get_text_width(int32_t font_index, int16_t style, const char *text);
bool fit_text_line(
	int32_t font_index, int16_t style, const char *text, int32_t width, int16_t start_index, int16_t *end_index);
int32_t get_text_height(const char *text, int32_t font_index, int32_t width, int32_t *height);
void draw_text(bitmap_definition *destination, point2d *pen, const rectangle2d *bounds, const rectangle2d *clip,
	int32_t font_index, int16_t style, const rgb_color *color, const char *text, int32_t flags, uint16_t translucency);

const char *get_check_mark_string(void);
int32_t get_language_code(void);
// An entry of the language list; "" when there is none.
const char *get_language_entry(int16_t entry);
// The map's language list, NONE before a map's fonts are readied and after
// they are disposed.
int32_t get_language_list_index(void);

// The hardware font atlas ----------------------------------------------------------

enum
{
	MAXIMUM_HARDWARE_CHARACTERS = 256,
	HARDWARE_FONT_ATLAS_SIDE = 256,
	// Set on the atlas while it differs from what was last fetched.
	_hardware_font_changed_flag = 0x1000
};

// The hardware back ends draw text from one 256 × 256 8-bit atlas into which
// characters are packed in rows on first use (ink 255, empty 0), up to 256 at
// once, the oldest giving way. Null when memory runs out.
bitmap_definition *initialize_hardware_font(int16_t owner_value);
void dispose_hardware_font(void);
// The atlas when it changed since the last call (the mark is cleared), else null.
bitmap_definition *get_hardware_font_bitmap_if_changed(void);
// Caches the character; its slot with its place in the atlas, or NONE.
int16_t get_hardware_character_position(font_character *character, int16_t *x, int16_t *y);
void cache_hardware_character(font_character *character);
