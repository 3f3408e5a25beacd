// The user-visible text of the program: tags of the groups "text" (one text),
// "stli" (a string list), "temp" (templates, a list of the same form) and
// "ditl" (a dialog string list). Texts and lists live in two definition
// groups; strings are handed out by (list index, string number), and anything
// missing reads as "<missing string>".
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"

enum
{
	MAXIMUM_TEXT_DEFINITIONS = 32,
	MAXIMUM_STRING_LIST_DEFINITIONS = 128
};

inline constexpr const char *MISSING_STRING = "<missing string>";

// The records the two groups hold. Their sizes are fixed (8 and 16 bytes), so
// the 4-byte slots where the text and the string table would sit stay zero;
// the module keeps the real pointers by definition index.
struct text_definition
{
	int16_t length;
	int16_t unused;
	uint32_t text; // always 0
};
static_assert(sizeof(text_definition) == 8);
static_assert(offsetof(text_definition, text) == 4);

struct string_list_definition
{
	int16_t string_count;
	int16_t unused;
	uint32_t text_buffer; // always 0
	uint32_t strings; // always 0
	uint32_t reserved;
};
static_assert(sizeof(string_list_definition) == 16);
static_assert(offsetof(string_list_definition, text_buffer) == 4 && offsetof(string_list_definition, strings) == 8);

// The records' layouts, measured by the descriptor test; the groups are filled
// from plain text and never byte-swap them.
inline constexpr bs_data text_definition_bs_data[] = {_bs_array_start, 1, _2byte, 2, _4byte, _bs_array_end};
inline constexpr bs_data string_list_definition_bs_data[] = {
	_bs_array_start, 1, _2byte, 2, _4byte, _4byte, _4byte, _bs_array_end};

void initialize_string_definitions(void);
void initialize_string_definitions_for_new_map(void);
void dispose_string_definitions_for_map(void);

// True between a new map's string lists being readied and the map's end;
// programs that never ready them (tools, fuzzers) have no lists to load.
bool string_lists_are_ready(void);

int32_t load_text(tag id);
int32_t load_string_list(tag id);
int32_t load_templates(tag id);
// NONE, without a message, when there is no "ditl" tag of that id.
int32_t load_dialog_string_list(tag id);
// The loader behind the four above; `read_ahead` reads through the store's
// read-ahead window (preloading uses it).
int32_t load_string_definition(tag group_tag, tag id, bool read_ahead);

const char *get_text(int32_t text_index, int16_t *length);
int16_t get_string_list_count(int32_t list_index);
const char *get_string_from_list(int32_t list_index, int32_t string_number);
void unload_string_list(int32_t list_index);
void invalidate_string_list(int32_t list_index);

// Splitting, on a buffer holding `size` bytes of tag data and one more byte
// for the terminator the splitter writes. The string pointers go to `strings`
// when it is not null. Both return the string count.
int32_t split_string_list(char *buffer, int32_t size, char **strings);
int32_t split_dialog_string_list(char *buffer, int32_t size, char **strings);
