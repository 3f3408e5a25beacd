/*
 * Loads fonts from tags, parses text of one- and two-byte characters with mark-up tokens, and
 * measures, wraps, shortens and draws it. Loading fills a table slot that shares the font's
 * definition index; the glyph records stay in the loaded block and the pages point into it.
 * Measuring and drawing both run on a text_parse_state, which turns text into characters, styles
 * and break kinds with the help of the map's language string list, so that list must be loaded
 * before text is wrapped. Drawing lays out one line at a time, then blends each glyph's coverage
 * bytes into the clipped destination. A separate atlas keeps recently used glyphs in an 8-bit
 * bitmap, managed as a ring of slots.
 */
#include "engine/graphics/bitmap_text.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "engine/data/string_definitions.h"
#include "cseries/text_characters.h"

namespace
{
enum
{
	// Bytes in one level of the transparency table: a result for each pair of 5-bit destination
	// and source channel values.
	TRANSPARENCY_LEVEL_SIZE = 32 * 32,
	// Below this, translucency >> 12 is 0 and the text is drawn as opaque.
	OPAQUE_TRANSLUCENCY_LIMIT = 4096,
	// Indexes are 16-bit; text beyond this reads as ended.
	MAXIMUM_TEXT_INDEX = INT16_MAX - 2,
	CHECK_MARK_CHARACTER = 0xC3
};

// A table slot has the same index as its font definition, so both must be released together. A
// slot whose data is null counts as a font that was not loaded.
struct font_globals_data
{
	int16_t character_set;
	int16_t language_list_index; // NONE when the map has no language list
	// Per definition index: the character data and its glyph pages.
	font_character_table tables[MAXIMUM_FONT_DEFINITIONS];
};

// Starting at NONE lets get_language_entry answer with an empty string before a map has been
// loaded.
font_globals_data font_globals = {0, int16_t(NONE), {}};

definition_group font_definition_group = {"font", FONT_DEFINITION_GROUP_TAG, FONT_DEFINITION_VERSION,
	MAXIMUM_FONT_DEFINITIONS, SIZEOF_STRUCT_FONT_DEFINITION, nullptr, postprocess_font_definition, nullptr, nullptr,
	font_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

// Used by a font that has page 0 but no space of its own.
const font_character built_in_space = {32, BUILT_IN_SPACE_ADVANCE, 0, 0, 0, 0, int16_t(NONE), 0};

// Works on an empty slot too, as null pages and null data are skipped. The reset at the end
// matters: get_font_index reads a null data pointer as a refused font.
void free_font_slot(int32_t font_index)
{
	font_character_table &table = font_globals.tables[font_index];
	dispose_font_character_pages(&table);
	if (table.data) dispose_checked_pointer_here(table.data);
	table = font_character_table{};
}

// Two-byte characters are read high byte first, so 0x81 0x40 becomes 0x8140. Going through uint8_t
// keeps single bytes in 0 to 255 where plain char may be negative.
int32_t character_code(const char *text, int size)
{
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
	return size == 2 ? int32_t(bytes[0]) << 8 | bytes[1] : bytes[0];
}

// The size of the character at `text` in NUL-terminated text.
int character_size(const char *text)
{
	// Looking at no more than two bytes keeps the read from passing the terminator.
	return text_character_size(text, strnlen(text, 2));
}

// Longer text is cut to 32765 bytes, which leaves room for an int16_t index to step over one more
// two-byte character without overflowing.
int16_t checked_text_length(const char *string)
{
	size_t length = strnlen(string, MAXIMUM_TEXT_INDEX);
	return int16_t(length);
}

// The size test comes first, so a two-byte character is refused without a search.
bool single_byte_in_entry(int32_t character, int16_t entry)
{
	return character < 256 && character_in_string(character, get_language_entry(entry));
}

// Setting bit 0x20 makes the letters case-insensitive. The justification letters clear the 0x5
// bits before setting their own, so a later letter replaces an earlier one. 'p' goes back to NONE,
// which is the font itself and not the style the text started with.
void apply_markup(text_parse_state *state, uint8_t letter)
{
	switch (letter | 0x20)
	{
	case 'b': state->style = _bold_font_style; break;
	case 'i': state->style = _italic_font_style; break;
	case 'p': state->style = int16_t(NONE); break;
	case 'c': state->flags = (state->flags & ~0x5) | _text_centered_flag; break;
	case 'l': state->flags &= ~0x5; break;
	case 'r': state->flags = (state->flags & ~0x5) | _text_right_justified_flag; break;
	case 's': state->flags |= _text_shadow_flag; break;
	default: break;
	}
}

// The next character after `index`, mark-up tokens skipped; 0 at the end.
int32_t peek_character(const char *string, int32_t index)
{
	// Nothing in the parse state changes here; mark-up is stepped over without being applied, so
	// the caller meets it again in its proper place.
	for (;;)
	{
		if (index >= MAXIMUM_TEXT_INDEX) return 0;
		int size = character_size(string + index);
		if (!size) return 0;
		const uint8_t *bytes = reinterpret_cast<const uint8_t *>(string + index);
		if (size == 2 && is_markup_token(bytes[0], bytes[1]))
		{
			index += 2;
			continue;
		}
		return character_code(string + index, size);
	}
}

// Valid only straight after a character token, when index stands just behind that character: with
// index 7 and last_character 0x8140 the start is 5. Mark-up in front of the character lies before
// the start, so a line resumed there needs its style passed along.
int32_t character_start(const text_parse_state *state)
{
	return state->index - (state->last_character > 0xFF ? 2 : 1);
}

// How glyph coverage is written into one destination.
struct text_ink
{
	int16_t byte_depth;
	int16_t encoding;
	// The text colour packed in the destination's format; stays 0 for 8-bit destinations, which
	// take coverage alone.
	uint32_t pixel;
	const uint8_t *transparency_table; // 16- and 32-bit only
	bool translucent;
	uint32_t translucency_level; // s, when translucent
	uint32_t eight_bit_scale; // 65535 - (t >> 8)
};

// Returns false after a warning when the destination's format cannot take text; draw_text_line
// then only moves the pen. An unknown encoding halts instead.
bool make_text_ink(const bitmap_definition *destination, const rgb_color *color, uint16_t translucency, text_ink *ink)
{
	const uint16_t undrawable = _1bit_transparency_encoded_flag | _4bit_light_mask_encoded_flag |
		_4bit_transparency_encoded_flag | _grayscale_bitmap_flag;
	if (destination->flags & undrawable)
	{
		vwarn(false,
			bounded_sprintf(temporary_text, "draw_text(%p) not supported", static_cast<const void *>(destination)));
		return false;
	}

	*ink = text_ink{};
	ink->encoding = destination->encoding;
	ink->translucent = translucency >= OPAQUE_TRANSLUCENCY_LIMIT;
	ink->translucency_level = uint32_t(translucency) >> 12;
	ink->eight_bit_scale = 65535u - (uint32_t(translucency) >> 8);
	switch (destination->encoding)
	{
	// Colour channels are 16-bit and keep their top bits: a red of 0x8000 gives 0x4000, which is
	// 16 in the five bits starting at bit 10.
	case _bitmap_encoding_555:
		ink->byte_depth = 2;
		ink->pixel = uint32_t((color->red >> 1) & 0x7C00) | ((color->green >> 6) & 0x3E0) | (color->blue >> 11);
		break;
	case _bitmap_encoding_565:
		ink->byte_depth = 2;
		ink->pixel = uint32_t(color->red & 0xF800) | ((color->green >> 5) & 0x7E0) | (color->blue >> 11);
		break;
	case _bitmap_encoding_32bit:
		ink->byte_depth = 4;
		ink->pixel = 0xFF000000u | uint32_t(color->red & 0xFF00) << 8 | uint32_t(color->green & 0xFF00) |
			uint32_t(color->blue >> 8);
		break;
	// Returns early, as this path uses neither a packed colour nor the transparency table.
	case _bitmap_encoding_8bit: ink->byte_depth = 1; return true;
	default:
		vhalt(bounded_sprintf(temporary_text, "draw_text(%p) has bad encoding #%d",
			static_cast<const void *>(destination), destination->encoding));
	}
	// The address of level 0; ink_pixel reaches the other levels by adding multiples of
	// TRANSPARENCY_LEVEL_SIZE.
	ink->transparency_table = get_transparency_table(0);
	return true;
}

// Looks up each channel at destination * 32 + source, so destination 31 over source 0 reads entry
// 992. For 565 the green shift is 6, not 5: the table takes five bits, so the lowest of green's
// six bits is dropped and comes out as 0.
uint32_t blend16(int16_t encoding, uint32_t destination, uint32_t source, const uint8_t *level_table)
{
	int32_t red_shift = encoding == _bitmap_encoding_565 ? 11 : 10;
	int32_t green_shift = encoding == _bitmap_encoding_565 ? 6 : 5;
	auto channel = [&](int32_t shift)
	{ return uint32_t(level_table[((destination >> shift) & 0x1F) * 32 + ((source >> shift) & 0x1F)]); };
	return (channel(red_shift) << red_shift) | (channel(green_shift) << green_shift) | channel(0);
}

// Uses the top five bits of each byte and puts the result back there, so a result of 31 becomes
// 0xF8 and the low three bits are 0. The top byte is set to 0xFF whatever the destination held.
uint32_t blend32(uint32_t destination, uint32_t source, const uint8_t *level_table)
{
	auto channel = [&](int32_t shift)
	{ return uint32_t(level_table[((destination >> (shift + 3)) & 0x1F) * 32 + ((source >> (shift + 3)) & 0x1F)]); };
	return 0xFF000000u | (channel(16) << 19) | (channel(8) << 11) | (channel(0) << 3);
}

// Coverage runs backwards: 255 leaves the pixel alone and 0 is full ink.
void ink_pixel(const text_ink &ink, uint8_t *address, uint8_t coverage)
{
	if (coverage == 255) return;
	if (ink.byte_depth == 1)
	{
		// Full ink with no translucency gives 255 - ((65535 * 255) >> 16) = 1, and coverage 128
		// gives 129. Taking the minimum lets overlapping glyphs keep the darker value.
		uint32_t value = 255u - ((ink.eight_bit_scale * (255u - coverage)) >> 16);
		*address = uint8_t(std::min<uint32_t>(*address, value));
		return;
	}

	// A higher level keeps more of the destination. Opaque text uses the top four coverage bits,
	// so 128 gives level 8. Translucent text combines both: translucency 0x8000 at full ink gives
	// 15 - ((7 * 15) >> 4) = 9. The translucent formula stays between 2 and 15, so it never meets
	// 16, the marker for writing the colour without a table.
	uint32_t level;
	if (ink.translucent)
		level = 15u - (((15u - ink.translucency_level) * (15u - (uint32_t(coverage) >> 4))) >> 4);
	else if (coverage == 0)
		level = 16; // solid
	else
		level = uint32_t(coverage) >> 4;
	const uint8_t *table = level < 16 ? ink.transparency_table + level * TRANSPARENCY_LEVEL_SIZE : nullptr;

	if (ink.byte_depth == 2)
	{
		uint16_t pixel;
		// Copying the bytes avoids any alignment demand on the address.
		std::memcpy(&pixel, address, sizeof(pixel));
		pixel = uint16_t(table ? blend16(ink.encoding, pixel, ink.pixel, table) : ink.pixel);
		std::memcpy(address, &pixel, sizeof(pixel));
	}
	else
	{
		uint32_t pixel;
		std::memcpy(&pixel, address, sizeof(pixel));
		pixel = table ? blend32(pixel, ink.pixel, table) : ink.pixel;
		std::memcpy(address, &pixel, sizeof(pixel));
	}
}

// Left and top are the glyph's corner, which may lie outside the clip, even at negative
// coordinates. The clip must already lie inside the destination, which draw_text_line ensures by
// starting its intersection from the bitmap's own rectangle.
void draw_glyph(bitmap_definition *destination, const rectangle2d &clip, const text_ink &ink,
	const font_character *glyph, int32_t left, int32_t top)
{
	int32_t x0 = std::max<int32_t>(left, clip.left), x1 = std::min<int32_t>(left + glyph->width, clip.right);
	int32_t y0 = std::max<int32_t>(top, clip.top), y1 = std::min<int32_t>(top + glyph->height, clip.bottom);
	if (x0 >= x1 || y0 >= y1) return;
	vassert(y0 >= 0 && y0 <= destination->height, "y0>=0 && y0<=destination->height");
	vassert(x0 >= 0 && x1 <= destination->width, "x0>=0 && x0+width<=destination->width");

	const uint8_t *coverage = get_font_character_coverage(glyph);
	for (int32_t y = y0; y < y1; ++y)
	{
		// Coverage is one byte per pixel with no gap between rows. With left at -3 and x0 at 0,
		// reading starts at the glyph's fourth column.
		const uint8_t *source = coverage + (y - top) * glyph->width + (x0 - left);
		uint8_t *pixel = bitmap_row_address(destination, y) + x0 * ink.byte_depth;
		for (int32_t x = x0; x < x1; ++x, pixel += ink.byte_depth) ink_pixel(ink, pixel, *source++);
	}
}

// Draws the characters in [start, end) from the pen (x, y); the pen after them.
int32_t draw_text_line(bitmap_definition *destination, const rectangle2d *bounds, const rectangle2d *clip,
	int32_t font_index, int16_t style, const rgb_color *color, const char *text, int16_t start, int16_t end, int32_t x,
	int32_t y, uint16_t translucency)
{
	// The drawable area is the destination cut by bounds and then by clip. When nothing is visible
	// the loop below still runs, because the caller needs the pen position after the text.
	rectangle2d area = {0, 0, destination->height, destination->width};
	bool visible = intersect_rectangle2d(&area, bounds, &area);
	if (visible && clip) visible = intersect_rectangle2d(&area, clip, &area);
	text_ink ink{};
	if (visible) visible = make_text_ink(destination, color, translucency, &ink);

	text_parse_state state;
	start_text_parsing(&state, text, style);
	state.index = start;
	// The end test comes first because character_start has no meaning once the text has ended. A
	// character belongs to the line when its first byte lies before end.
	while (get_next_text_token(&state) != _text_token_end && character_start(&state) < end)
	{
		const font_character *glyph = get_font_character(font_index, state.style, state.last_character);
		if (!glyph) continue;
		// The pen marks the glyph's origin on the baseline, so the origin offsets are subtracted
		// to find the top-left corner.
		if (visible) draw_glyph(destination, area, ink, glyph, x - glyph->origin_x, y - glyph->origin_y);
		x += glyph->advance;
	}
	return x;
}

// One laid-out line of draw_text.
struct text_line
{
	// Where the next line starts, and the style in force there. Mark-up skipped before that point
	// is not parsed again, so the style has to travel with the index.
	int16_t end;
	int16_t next_style;
	int32_t width;
	bool last;
};

// Finds where the line starting at start ends, and its width. Each line that is not the last ends
// beyond its start, and draw_text's loop depends on that to finish.
text_line lay_out_text_line(int32_t font_index, const char *text, int16_t start, int16_t style, int32_t x,
	const rectangle2d *bounds, int32_t flags)
{
	text_line line = {start, style, 0, false};
	text_parse_state state;
	start_text_parsing(&state, text, style);
	state.index = start;
	int32_t break_index = NONE, break_width = 0;
	int16_t break_style = style;
	int16_t previous_kind = _text_token_end;
	for (;;)
	{
		int16_t kind = get_next_text_token(&state);
		if (kind == _text_token_end)
		{
			line.end = state.index;
			line.next_style = state.style;
			line.last = true;
			return line;
		}
		if (const font_character *glyph = get_font_character(font_index, state.style, state.last_character))
		{
			// A break is noted at the first non-breakable character after a breakable one. If the
			// space in "ab cd" is breakable, the break falls at index 3 and break_width counts a,
			// b and the space, so a run of spaces stays on the earlier line.
			if (kind != _text_token_breakable && previous_kind == _text_token_breakable)
			{
				break_index = character_start(&state);
				break_width = line.width;
				break_style = state.style;
			}
			// The test takes the glyph's drawn width, while the line grows by its advance. It is
			// strict: x 0, line width 90 and glyph width 10 do not fit a right edge of 100.
			// Without wrapping, a glyph that does not fit is left out of the width and parsing
			// goes on.
			if (x + line.width + glyph->width < bounds->right)
				line.width += glyph->advance;
			else if (flags & _text_wrap_flag)
			{
				if (break_index != NONE)
				{
					line.end = int16_t(break_index);
					line.width = break_width;
					line.next_style = break_style;
				}
				else
				{
					// With no earlier break, the character that did not fit stays on this line.
					// That guarantees progress even when bounds are narrower than one glyph.
					line.width += glyph->advance;
					line.end = state.index;
					line.next_style = state.style;
				}
				return line;
			}
		}
		// The break character is consumed, so text ending in one produces a further, empty line.
		if (kind == _text_token_line_break)
		{
			line.end = state.index;
			line.next_style = state.style;
			return line;
		}
		previous_kind = kind;
	}
}

// Shortens a copy of `text` with the ellipsis until it fits `width`; the text
// to draw.
const char *shorten_text(
	int32_t font_index, int16_t style, const char *text, int32_t width, char buffer[TEXT_BUFFER_SIZE])
{
	const char *ellipsis = get_language_entry(_language_ellipsis_entry);
	const char *trimmed = get_language_entry(_language_trimmed_before_ellipsis_entry);
	size_t text_length = strnlen(text, TEXT_BUFFER_SIZE), ellipsis_length = std::strlen(ellipsis);
	// When text and ellipsis together do not fit the buffer, the text is returned as it came.
	if (text_length + ellipsis_length >= TEXT_BUFFER_SIZE) return text;

	std::memcpy(buffer, text, text_length + 1);
	int16_t length = int16_t(text_length);
	bool shortened = false;
	// Each pass drops one more character of the text, then any characters of the trimmed entry now
	// at its end, and writes the ellipsis over the rest. The width measured next therefore
	// includes the ellipsis, while length counts the text alone.
	while (length > 0 && get_text_width(font_index, style, buffer) >= width)
	{
		int16_t index = length;
		get_previous_character(buffer, &index);
		// The index must stay above 0 here because get_previous_character asserts that it is at
		// least 1.
		while (index > 0)
		{
			int16_t before = index;
			int32_t character = get_previous_character(buffer, &before);
			if (!character_in_string(character, trimmed)) break;
			index = before;
		}
		length = index;
		std::memcpy(buffer + length, ellipsis, ellipsis_length + 1);
		shortened = true;
	}
	// If nothing is left beside the ellipsis, the full text is drawn and clipped instead.
	return shortened && length > 0 ? buffer : text;
}
}

// Lifecycle ----------------------------------------------------------------------

void initialize_fonts(void)
{
	// The group is set up once; a repeated call just resets the language fields.
	if (!font_definition_group.definitions) initialize_definition_group(&font_definition_group);
	font_globals.character_set = 0;
	font_globals.language_list_index = int16_t(NONE);
}

void initialize_fonts_for_new_map(void)
{
	initialize_definition_group_for_new_map(&font_definition_group);
	int32_t list = load_string_list(LANGUAGE_STRING_LIST_TAG);
	// Must be stored before the next lines, since get_language_entry reads the list through this
	// field.
	font_globals.language_list_index = int16_t(list);
	int32_t set = 0;
	if (list != NONE) set = std::atoi(get_language_entry(_language_character_set_entry));
	font_globals.character_set = int16_t(std::clamp<int32_t>(set, 0, NUMBER_OF_CHARACTER_SETS - 1));
	set_text_character_set(font_globals.character_set);
}

// Glyph data is released for each slot, used or not, before the definitions that share its index.
void dispose_fonts_for_map(void)
{
	for (int32_t i = 0; i < MAXIMUM_FONT_DEFINITIONS; ++i) free_font_slot(i);
	font_globals.language_list_index = int16_t(NONE);
	dispose_definition_group_for_map(&font_definition_group);
}

definition_group *get_font_definition_group(void)
{
	return &font_definition_group;
}

// Loading ------------------------------------------------------------------------

bool prepare_font_characters(const char *name, uint8_t *data, int32_t size, int32_t count, font_character_table *table)
{
	*table = font_character_table{};
	// The table borrows data: its pages point into it, so the block must outlive the table. On
	// failure the pages are freed here, but the block remains the caller's to free.
	table->data = data;
	table->size = size;

	auto refuse = [&](const char *message)
	{
		dispose_font_character_pages(table);
		report_error_here(_error_data_corrupted, "%s", message);
		return false;
	};
	if (size < 0 || count < 0 || (count && !data))
		return refuse(bounded_sprintf(temporary_text, "font %s has #%d characters in #%d bytes", name, count, size));

	// 64-bit arithmetic keeps the range checks below from wrapping on large sizes.
	int64_t offset = 0;
	for (int32_t i = 0; i < count; ++i)
	{
		// The header must lie wholly inside the block before it is swapped, since swapping writes
		// to it. The swap is done in place, so a block can be prepared just once.
		if (offset + int64_t(sizeof(font_character)) > size)
			return refuse(bounded_sprintf(temporary_text, "character #%d [#%lld,#%lld) exceeded buffer [0,#%d)", i,
				static_cast<long long>(offset), static_cast<long long>(offset + int64_t(sizeof(font_character))),
				size));
		auto *character = reinterpret_cast<font_character *>(data + offset);
		byte_swap_data("font character", character, int32_t(sizeof(font_character)), 1, font_character_bs_data);
		if (character->width < 0 || character->height < 0 || character->advance < 0)
			return refuse(bounded_sprintf(
				temporary_text, "font (%s) character @%p looks bad", name, static_cast<void *>(character)));
		if (character->width > MAXIMUM_FONT_CHARACTER_DIMENSION || character->height > MAXIMUM_FONT_CHARACTER_DIMENSION)
			return refuse(bounded_sprintf(temporary_text, "character @%p has bad dimensions (#%dx#%d)",
				static_cast<void *>(character), character->width, character->height));
		int64_t area = int64_t(character->width) * character->height;
		// Coverage follows its header and is padded to an even length: a 5 x 7 glyph has 35 bytes
		// and takes 36.
		int64_t character_size = int64_t(sizeof(font_character)) + area + (area & 1);
		if (offset + character_size > size)
			return refuse(bounded_sprintf(temporary_text, "character #%d [#%lld,#%lld) exceeded buffer [0,#%d)", i,
				static_cast<long long>(offset), static_cast<long long>(offset + character_size), size));

		uint16_t code = uint16_t(character->character);
		// The high byte picks the page and the low byte the entry, so 0x8140 is entry 0x40 of page
		// 0x81. Pages are allocated on first use, which keeps a font of single-byte characters to
		// one page.
		font_character_page *&page = table->pages[code >> 8];
		if (!page)
		{
			page = static_cast<font_character_page *>(new_checked_pointer_here(sizeof(font_character_page)));
			if (!page)
			{
				dispose_font_character_pages(table);
				report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for characters for font %s.",
					int32_t(sizeof(font_character_page)), name);
				return false;
			}
			// Null entries mean the font has no such character.
			std::memset(page, 0, sizeof(font_character_page));
		}
		// For a duplicate code the first record wins; the later one is reported and stepped over.
		const font_character *&entry = page->characters[code & 0xFF];
		if (entry)
			print_debug_message("%p:%p character 0x%04x (%p) appears in font %s twice", static_cast<void *>(data),
				static_cast<const void *>(entry), code, static_cast<void *>(character), name);
		else
			entry = character;
		// Whatever the tag held is replaced, so the atlas sees the glyph as not yet cached.
		character->hardware_character_index = int16_t(NONE);
		offset += character_size;
	}
	return true;
}

// Frees the pages but not the glyph data they point into. Clearing the pointers makes a second
// call harmless.
void dispose_font_character_pages(font_character_table *table)
{
	for (font_character_page *&page : table->pages)
	{
		if (page) dispose_checked_pointer_here(page);
		page = nullptr;
	}
}

// Returns null for a character the font lacks. The built-in space stands in only when the page for
// single-byte codes exists.
const font_character *find_font_character(const font_character_table *table, uint16_t code)
{
	const font_character_page *page = table->pages[code >> 8];
	const font_character *character = page ? page->characters[code & 0xFF] : nullptr;
	if (!character && code == ' ' && page) character = &built_in_space;
	return character;
}

bool check_font_definition(const char *name, const font_definition *font, int64_t tag_size)
{
	// Added in 64 bits: an offset and size of 2000000000 each would overflow 32.
	int64_t data_end = int64_t(font->character_data_offset) + font->character_data_size;
	if (font->character_count < 0 || font->character_data_offset < 0 || font->character_data_size < 0 ||
		data_end > tag_size || font->ascent < 0 || font->descent < 0)
	{
		report_error_here(_error_data_corrupted, "font %s: #%d characters in [#%d,#%lld) of the tag's #%lld bytes",
			name, font->character_count, font->character_data_offset, static_cast<long long>(data_end),
			static_cast<long long>(tag_size));
		return false;
	}
	return true;
}

bool postprocess_font_definition(definition_group *, int32_t definition_index, tag_index index, void *definition)
{
	auto *font = static_cast<font_definition *>(definition);
	const char *name = tag_file_get_name(index);
	// The run-time fields are ours, whatever the tag holds.
	font->unused_40 = 0;
	font->optional_block = 0;
	font->character_data = 0;
	font->page_table = 0;
	// Done before any step that can fail, so a refused font never carries style indexes from its
	// tag.
	for (int16_t &style_index : font->style_font_indexes) style_index = int16_t(NONE);
	free_font_slot(definition_index);

	if (!check_font_definition(name, font, tag_file_get_size(index))) return false;

	int32_t size = font->character_data_size;
	// At least two bytes are requested, even for a font without glyphs, because a non-null data
	// pointer is what marks the slot as loaded.
	uint8_t *data = static_cast<uint8_t *>(new_checked_pointer_here(std::max(size, 2)));
	if (!data)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for characters for font %s.", size, name);
		return false;
	}
	if (size && !tag_file_read(index, font->character_data_offset, size, data))
	{
		dispose_checked_pointer_here(data);
		report_error_here(_error_file_system_read, "couldn't read characters from font %s.", name);
		return false;
	}
	font_character_table &table = font_globals.tables[definition_index];
	if (!prepare_font_characters(name, data, size, font->character_count, &table))
	{
		dispose_checked_pointer_here(data);
		// prepare_font_characters left the table pointing at the block just freed. Resetting it
		// removes that pointer and lets get_font_index recognise the refusal.
		table = font_character_table{};
		return false;
	}

	// A fifth of the font's height: ascent 12 and descent 3 give a margin of 3.
	font->left_margin = int16_t((font->ascent + font->descent) / 5);
	// Style fonts that fail to load leave the style to the font itself.
	for (int32_t style = 0; style < NUMBER_OF_FONT_STYLES; ++style)
	{
		tag style_tag = font->style_font_tags[style];
		font->style_font_indexes[style] = int16_t(style_tag == tag(NONE) ? NONE : get_font_index(style_tag));
	}
	return true;
}

// Fonts ------------------------------------------------------------------------

int32_t get_font_index(tag font_tag)
{
	// Callers must expect NONE. A definition that was postprocessed but has no glyph data is one
	// that postprocess_font_definition refused, and it is removed again.
	int32_t font_index = load_definition(&font_definition_group, font_tag);
	// A refused font keeps no slot: the map goes on without it.
	if (font_index != NONE && font_index < font_definition_group.count &&
		(get_definition_flags(&font_definition_group, font_index) & (1u << _definition_postprocessed_bit)) &&
		!font_globals.tables[font_index].data)
	{
		remove_definition(&font_definition_group, font_index);
		return NONE;
	}
	return font_index;
}

font_definition *get_font_definition(int32_t font_index)
{
	return static_cast<font_definition *>(get_definition(&font_definition_group, font_index));
}

int16_t get_font_ascent(int32_t font_index)
{
	return get_font_definition(font_index)->ascent;
}

int16_t get_font_height(int32_t font_index)
{
	const font_definition *font = get_font_definition(font_index);
	return int16_t(font->ascent + font->descent);
}

void adjust_font_leading(int32_t font_index, int16_t delta)
{
	font_definition *font = get_font_definition(font_index);
	// Holds the fonts already changed, starting with the font itself. If two styles name the same
	// font, its leading moves once, not twice. Style fonts of the style fonts are not followed.
	int32_t adjusted[NUMBER_OF_FONT_STYLES + 1] = {font_index};
	int32_t adjusted_count = 1;
	font->leading = int16_t(font->leading + delta);
	for (int16_t style_index : font->style_font_indexes)
	{
		if (style_index == NONE || std::count(adjusted, adjusted + adjusted_count, style_index)) continue;
		adjusted[adjusted_count++] = style_index;
		font_definition *style_font = get_font_definition(style_index);
		style_font->leading = int16_t(style_font->leading + delta);
	}
}

const font_character *get_font_character(int32_t font_index, int16_t style, int32_t character)
{
	vassert(style == NONE || (style >= 0 && style < NUMBER_OF_FONT_STYLES),
		"style==NONE || (style>=0 && style<NUMBER_OF_FONT_STYLES)");
	// A style without a font of its own falls back to the given font, so styled text is still
	// drawn. The result is null when the chosen font lacks the character.
	if (style != NONE)
	{
		int16_t style_index = get_font_definition(font_index)->style_font_indexes[style];
		if (style_index != NONE) font_index = style_index;
	}
	get_font_definition(font_index);
	return find_font_character(&font_globals.tables[font_index], uint16_t(character));
}

// Parsing ----------------------------------------------------------------------

void start_text_parsing(text_parse_state *state, const char *string, int16_t style)
{
	*state = text_parse_state{string, 0, style, 0, 0, _text_token_end};
}

// Applies mark-up to the state on the way and returns at the next real character. The kind tells
// whether a line may end after that character, not before it.
int16_t get_next_text_token(text_parse_state *state)
{
	for (;;)
	{
		const char *text = state->string + state->index;
		int size = state->index < MAXIMUM_TEXT_INDEX ? character_size(text) : 0;
		if (!size)
		{
			state->last_character = 0;
			state->last_token_kind = _text_token_end;
			return _text_token_end;
		}
		// Moving on before the mark-up test is what carries the loop past a token.
		state->index = int16_t(state->index + size);
		const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
		if (size == 2 && is_markup_token(bytes[0], bytes[1]))
		{
			apply_markup(state, bytes[1]);
			continue;
		}

		int32_t character = character_code(text, size);
		// Single bytes bind unless the break-after entry lists them; two-byte characters allow a
		// break unless their no-break entry lists them. A character that would allow a break still
		// binds when the next one, seen through mark-up, must not begin a line.
		int16_t kind = _text_token_breakable;
		if (character == TEXT_LINE_BREAK_CHARACTER)
			kind = _text_token_line_break;
		else if (size == 1 && !single_byte_in_entry(character, _language_break_after_entry))
			kind = _text_token_binding;
		else if (size == 2 &&
			character_in_string(character, get_language_entry(_language_double_byte_no_break_after_entry)))
			kind = _text_token_binding;
		else
		{
			int32_t next = peek_character(state->string, state->index);
			if (next && character_in_string(next, get_language_entry(_language_no_break_before_entry)))
				kind = _text_token_binding;
		}
		state->last_character = character;
		state->last_token_kind = kind;
		return kind;
	}
}

// Returns 0 at the end and leaves the index where it was. Mark-up tokens are returned as ordinary
// characters here, unlike in get_next_text_token.
int32_t get_next_character(const char *string, int16_t *index)
{
	int16_t length = checked_text_length(string);
	vassert(*index >= 0 && *index <= length,
		bounded_sprintf(
			temporary_text, "#%d is out of range in string @%p", *index, static_cast<const void *>(string)));
	int size = text_character_size(string + *index, size_t(length - *index));
	if (!size) return 0;
	int32_t character = character_code(string + *index, size);
	*index = int16_t(*index + size);
	return character;
}

// Walks from the start of the string, because a byte seen from behind does not tell whether it
// ends a two-byte character. Each call therefore costs time in proportion to the index.
int32_t get_previous_character(const char *string, int16_t *index)
{
	int16_t length = checked_text_length(string);
	vassert(*index >= 1 && *index <= length,
		bounded_sprintf(
			temporary_text, "#%d is out of range in string @%p", *index, static_cast<const void *>(string)));
	int32_t position = 0;
	for (;;)
	{
		int size = text_character_size(string + position, size_t(length - position));
		// For 'A' followed by the pair 0x81 0x40 and index 3, the pair is the first character to
		// reach 3, so the index becomes 1. An index of 2, inside the pair, warns and also becomes
		// 1.
		if (position + size >= *index)
		{
			vwarn(position + size == *index,
				bounded_sprintf(temporary_text, "index #%d is inbetween characters in string %p", *index,
					static_cast<const void *>(string)));
			*index = int16_t(position);
			return character_code(string + position, size);
		}
		position += size;
	}
}

// Compares whole characters, so the second byte of a two-byte character cannot match a single-byte
// one.
bool character_in_string(int32_t character, const char *string)
{
	for (int32_t index = 0; index < MAXIMUM_TEXT_INDEX;)
	{
		int size = character_size(string + index);
		if (!size) return false;
		if (character_code(string + index, size) == character) return true;
		index += size;
	}
	return false;
}

// Measuring --------------------------------------------------------------------

int32_t get_text_width(int32_t font_index, int16_t style, const char *text)
{
	text_parse_state state;
	start_text_parsing(&state, text, style);
	int32_t width = 0;
	for (;;)
	{
		int16_t kind = get_next_text_token(&state);
		if (kind == _text_token_end || kind == _text_token_line_break) return width;
		if (const font_character *glyph = get_font_character(font_index, state.style, state.last_character))
			width += glyph->advance;
	}
}

// Pulls end_index back to a break where the text is narrower than width. True means the end was
// left alone: the text fits, is too long for the buffer, or offers no break that helps. False
// means text remains for another line.
bool fit_text_line(
	int32_t font_index, int16_t style, const char *text, int32_t width, int16_t start_index, int16_t *end_index)
{
	vassert(*end_index >= start_index, "*end_index>=start_index");
	assertion(start_index >= 0 && *end_index <= checked_text_length(text));
	int32_t count = *end_index - start_index;
	if (count >= TEXT_BUFFER_SIZE) return true;

	// A terminated copy is needed because get_text_width measures to the end of its string.
	char part[TEXT_BUFFER_SIZE];
	std::memcpy(part, text + start_index, size_t(count));
	part[count] = 0;
	int16_t length = int16_t(count);
	while (length > 0 && get_text_width(font_index, style, part) >= width)
	{
		int32_t removed;
		// Removes back to and including a break-after character. If the space in "ab cd" is one,
		// d, c and the space go, and the next line starts at the space.
		do
		{
			removed = get_previous_character(part, &length);
		} while (length > 0 && !single_byte_in_entry(removed, _language_break_after_entry));
		part[length] = 0;
	}
	if (!length) return true;

	int16_t adjusted = int16_t(start_index + length);
	vassert(adjusted <= *end_index,
		bounded_sprintf(temporary_text, "start: %d adjusted: %d end: %d", start_index, adjusted, *end_index));
	bool unchanged = adjusted == *end_index;
	*end_index = adjusted;
	return unchanged;
}

// Counts lines and multiplies by ascent plus descent; leading is not included. Empty text counts
// as one line, and so does the empty paragraph after a final line break.
int32_t get_text_height(const char *text, int32_t font_index, int32_t width, int32_t *height)
{
	// Each line break starts a paragraph of its own lines (measuring stops at
	// a line break, so fitting across one would count the text as one line).
	int16_t length = checked_text_length(text);
	int32_t lines = 0;
	for (int16_t paragraph = 0;;)
	{
		int16_t paragraph_end = paragraph;
		// Steps by whole characters so that the second byte of a pair is not taken for a line
		// break. The minimum of 1 keeps the scan moving if a size of 0 comes back.
		while (paragraph_end < length && text[paragraph_end] != TEXT_LINE_BREAK_CHARACTER)
			paragraph_end = int16_t(
				paragraph_end + std::max(1, text_character_size(text + paragraph_end, size_t(length - paragraph_end))));
		for (int16_t start = paragraph;;)
		{
			int16_t end = paragraph_end;
			++lines;
			// Each false result has moved end beyond start, so the inner loop ends.
			if (fit_text_line(font_index, int16_t(NONE), text, width, start, &end)) break;
			start = end;
		}
		if (paragraph_end >= length) break;
		paragraph = int16_t(paragraph_end + 1);
	}
	int32_t result = lines * get_font_height(font_index);
	if (height) *height = result;
	return result;
}

// Drawing ----------------------------------------------------------------------

void draw_text(bitmap_definition *destination, point2d *pen, const rectangle2d *bounds, const rectangle2d *clip,
	int32_t font_index, int16_t style, const rgb_color *color, const char *text, int32_t flags, uint16_t translucency)
{
	const font_definition *font = get_font_definition(font_index);
	int32_t bounds_width = rectangle2d_width(bounds), bounds_height = rectangle2d_height(bounds);
	// Declared outside the condition because text may point into it for the rest of the function.
	char buffer[TEXT_BUFFER_SIZE];
	if (!(flags & _text_wrap_flag))
		text = shorten_text(font_index, style, text, bounds_width - font->left_margin, buffer);

	const int32_t line_spacing = font->ascent + font->descent + font->leading;
	const int32_t start_x = bounds->left + font->left_margin;
	// The baseline of the first line. With the bottom flag it sits one descent above the lower
	// edge, and later lines climb from there.
	const int32_t start_y =
		(flags & _text_from_bottom_flag) ? bounds->bottom - font->descent : bounds->top + font->ascent;
	const rgb_color black = {0, 0, 0, 0};
	int32_t pen_x = start_x, pen_y = start_y;

	int16_t line_start = 0, line_style = style;
	for (int32_t n = 0;; ++n)
	{
		// The pen is an offset from the starting point, not a destination position. Its x shifts
		// the first line alone, its y all lines.
		int32_t x = start_x + (pen && n == 0 ? pen->x : 0);
		int32_t y = (flags & _text_from_bottom_flag) ? start_y - n * line_spacing : start_y + n * line_spacing;
		if (pen) y += pen->y;

		// Wrapping uses the left-aligned x; justification then moves the finished line by its
		// measured width.
		text_line line = lay_out_text_line(font_index, text, line_start, line_style, x, bounds, flags);
		switch (flags & (_text_centered_flag | _text_right_justified_flag))
		{
		// With bounds 200 wide and a line of 120, the line starts 40 from the left edge. If both
		// justification flags are set, neither case matches and the line stays left-aligned.
		case _text_centered_flag: x = bounds->left + ((bounds_width - line.width) >> 1); break;
		case _text_right_justified_flag: x = bounds->left + bounds_width - line.width - font->left_margin; break;
		default: break;
		}
		// Replaces the baseline computed above, pen offset included. For bounds 40 high, ascent 12
		// and descent 3, it is top + 12 + (25 >> 1), or top + 24.
		if (flags & _text_vertically_centered_flag)
			y = bounds->top + font->ascent + ((bounds_height - font->ascent - font->descent) >> 1);

		int32_t end_x = x;
		// A skipped line is still laid out, so the pen moves down as if it had been drawn, while
		// its x stays at the start of that line.
		if (!((flags & _text_skip_lines_below_bounds_flag) && y >= bounds->bottom))
		{
			// The shadow goes first so that the text covers it. Its bounds move along by one
			// pixel, or the shadow of glyphs at the right and bottom edges would be cut.
			if (flags & _text_shadow_flag)
			{
				rectangle2d shadow_bounds = *bounds;
				offset_rectangle2d(&shadow_bounds, 1, 1);
				draw_text_line(destination, &shadow_bounds, clip, font_index, line_style, &black, text, line_start,
					line.end, x + 1, y + 1, translucency);
			}
			end_x = draw_text_line(destination, bounds, clip, font_index, line_style, color, text, line_start, line.end,
				x, y, translucency);
		}
		pen_x = end_x;
		pen_y = y;
		if (line.last) break;
		line_start = line.end;
		line_style = line.next_style;
	}

	if (pen)
	{
		// Stored as an offset again, so a following call with the same bounds and font carries on.
		// If start_x is 13 and the line ended at 73, x becomes 60 and the next text starts at 73.
		pen->x = int16_t(pen_x - start_x);
		pen->y = int16_t(pen_y - start_y);
	}
}

// Language -----------------------------------------------------------------------

const char *get_language_entry(int16_t entry)
{
	// Never returns null: without a list, or for an entry outside it, callers get an empty string
	// they can search or convert directly.
	int32_t list = font_globals.language_list_index;
	if (list == NONE || entry < 0 || entry >= get_string_list_count(list)) return "";
	const char *text = get_string_from_list(list, entry);
	return text ? text : "";
}

int32_t get_language_list_index(void)
{
	return font_globals.language_list_index;
}

const char *get_check_mark_string(void)
{
	static const char check_mark[] = {char(CHECK_MARK_CHARACTER), 0};
	// Character sets other than 0 get an exclamation mark in place of the check mark code.
	return font_globals.character_set == 0 ? check_mark : "!";
}

int32_t get_language_code(void)
{
	return std::atoi(get_language_entry(_language_code_entry));
}

// The hardware font atlas ----------------------------------------------------------

namespace
{
// One cached glyph: its character code and its top-left corner in the atlas.
struct hardware_character_slot
{
	int16_t character; // 0 when empty
	int16_t unused;
	int16_t x, y;
};

struct global_hardware_font_data
{
	// The slots from oldest_slot up to next_slot, wrapping round, are in use; equal values mean
	// the ring is empty.
	int16_t oldest_slot;
	int16_t next_slot;
	// Where the next glyph goes. Glyphs fill a row from left to right, and row_height is the
	// tallest one in it so far.
	int16_t cursor_x, cursor_y;
	int16_t row_height;
	int16_t owner_value;
	bitmap_definition *atlas;
	hardware_character_slot slots[MAXIMUM_HARDWARE_CHARACTERS];
};
global_hardware_font_data *global_hardware_font = nullptr;

// The caller must check that the ring is not empty. The evicted glyph keeps its slot index, which
// is why lookups compare the slot's character as well.
void evict_oldest_hardware_character(global_hardware_font_data *font)
{
	font->slots[font->oldest_slot].character = 0;
	font->oldest_slot = int16_t((font->oldest_slot + 1) % MAXIMUM_HARDWARE_CHARACTERS);
}
} // namespace

bitmap_definition *initialize_hardware_font(int16_t owner_value)
{
	// A second call returns the existing atlas and ignores its owner value.
	if (global_hardware_font) return global_hardware_font->atlas;
	global_hardware_font_data *font =
		static_cast<global_hardware_font_data *>(new_checked_pointer_here(int32_t(sizeof(global_hardware_font_data))));
	if (!font) return nullptr;
	std::memset(font, 0, sizeof(*font));
	font->owner_value = owner_value;
	font->atlas = new_bitmap(
		HARDWARE_FONT_ATLAS_SIDE, HARDWARE_FONT_ATLAS_SIDE, HARDWARE_FONT_ATLAS_SIDE, _bitmap_encoding_8bit, 0);
	if (!font->atlas)
	{
		dispose_checked_pointer_here(font);
		return nullptr;
	}
	// Published only once the atlas exists, so other functions never find a font without one.
	global_hardware_font = font;
	return font->atlas;
}

void dispose_hardware_font(void)
{
	if (!global_hardware_font) return;
	dispose_bitmap(global_hardware_font->atlas);
	dispose_checked_pointer_here(global_hardware_font);
	global_hardware_font = nullptr;
}

bitmap_definition *get_hardware_font_bitmap_if_changed(void)
{
	vassert(global_hardware_font, "global_hardware_font");
	bitmap_definition *atlas = global_hardware_font->atlas;
	if (!(atlas->flags & _hardware_font_changed_flag)) return nullptr;
	// Clearing the flag hands each change out once; further calls return null until another glyph
	// is cached.
	atlas->flags &= uint16_t(~_hardware_font_changed_flag);
	return atlas;
}

void cache_hardware_character(font_character *character)
{
	global_hardware_font_data *font = global_hardware_font;
	vassert(font, "global_hardware_font");
	int16_t index = character->hardware_character_index;
	if (index != NONE)
	{
		vassert(index >= 0 && index < MAXIMUM_HARDWARE_CHARACTERS,
			"font_character->hardware_character_index>=0 && "
			"font_character->hardware_character_index<MAXIMUM_HARDWARE_CHARACTERS");
		// A slot that was emptied or given to another character fails this test and the glyph is
		// cached again. Code 0 never counts as cached, since 0 marks an empty slot.
		if (font->slots[index].character == character->character && character->character) return;
	}
	const int16_t width = character->width, height = character->height;
	// The atlas holds characters of at most its own side.
	if (width < 0 || height < 0 || width > HARDWARE_FONT_ATLAS_SIDE || height > HARDWARE_FONT_ATLAS_SIDE) return;
	// A row that is full closes at the height of its tallest glyph, and the next begins right
	// below.
	if (font->cursor_x + width > HARDWARE_FONT_ATLAS_SIDE)
	{
		font->cursor_x = 0;
		font->cursor_y = int16_t(font->cursor_y + font->row_height);
		font->row_height = 0;
	}
	if (font->cursor_y + height > HARDWARE_FONT_ATLAS_SIDE)
	{
		print_debug_message("#%d+#%d is off bottom", font->cursor_y, height);
		// Filling starts again at the top. The oldest slots may still be rows from the previous
		// pass lying lower down; they are evicted until the oldest is one in the top row, so that
		// eviction can follow the cursor down again.
		font->cursor_x = font->cursor_y = font->row_height = 0;
		while (font->oldest_slot != font->next_slot && font->slots[font->oldest_slot].y > 0)
			evict_oldest_hardware_character(font);
	}
	// When a taller glyph deepens the row, slots whose tops lie in the added strip are evicted
	// before their pixels are overwritten. With cursor_y 32, row_height 8 and height 12, that
	// means tops from 40 to 43.
	if (font->row_height < height)
	{
		while (font->oldest_slot != font->next_slot &&
			font->slots[font->oldest_slot].y >= font->cursor_y + font->row_height &&
			font->slots[font->oldest_slot].y < font->cursor_y + height)
			evict_oldest_hardware_character(font);
		font->row_height = height;
	}
	hardware_character_slot &slot = font->slots[font->next_slot];
	character->hardware_character_index = font->next_slot;
	slot.character = character->character;
	slot.x = font->cursor_x;
	slot.y = font->cursor_y;
	const uint8_t *coverage = get_font_character_coverage(character);
	for (int16_t y = 0; y < height; ++y)
	{
		uint8_t *row = bitmap_row_address(font->atlas, slot.y + y) + slot.x;
		// The atlas holds the inverse of the font's coverage: 255 is full ink and 0 is none.
		for (int16_t x = 0; x < width; ++x) row[x] = uint8_t(255 - coverage[size_t(y) * size_t(width) + size_t(x)]);
	}
	font->cursor_x = int16_t(font->cursor_x + width);
	font->next_slot = int16_t((font->next_slot + 1) % MAXIMUM_HARDWARE_CHARACTERS);
	// When the ring is full the oldest slot is given up. One slot therefore always stays outside
	// the ring, which lets equal indexes mean empty.
	if (font->next_slot == font->oldest_slot)
		font->oldest_slot = int16_t((font->oldest_slot + 1) % MAXIMUM_HARDWARE_CHARACTERS);
	font->atlas->flags |= _hardware_font_changed_flag;
}

int16_t get_hardware_character_position(font_character *character, int16_t *x, int16_t *y)
{
	vassert(global_hardware_font, "global_hardware_font");
	// Caches the glyph if needed, so a lookup can change the atlas and evict other glyphs;
	// positions fetched earlier may no longer hold.
	cache_hardware_character(character);
	int16_t index = character->hardware_character_index;
	if (index == NONE) return int16_t(NONE);
	vassert(index >= 0 && index < MAXIMUM_HARDWARE_CHARACTERS,
		"character->hardware_character_index>=0 && character->hardware_character_index<MAXIMUM_HARDWARE_CHARACTERS");
	const hardware_character_slot &slot = global_hardware_font->slots[index];
	// A glyph too large for the atlas is not cached and may still carry an old index. Here and
	// above, x and y are left unwritten when NONE is returned.
	if (slot.character != character->character) return int16_t(NONE);
	*x = slot.x;
	*y = slot.y;
	return index;
}
