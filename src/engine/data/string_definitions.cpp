/*
 * Loads text and string-list tags into memory once per map and hands out their strings by index. A
 * load looks for an already loaded id, reads the tag into a NUL-terminated buffer, splits it in
 * place if it is a list, then adds a small record to a definition group. The buffers and pointer
 * tables sit in a module-wide structure under the same index as the record, so the two must change
 * together. The groups are set up once, readied for each map and emptied at its end, when the
 * buffers are freed too.
 */
#include "engine/data/string_definitions.h"

#include <climits>
#include <cstring>

#include "cseries/memory.h"
#include "engine/data/definitions.h"
#include "engine/errors/error_manager.h"
#include "cseries/text_characters.h"
#include "tag_files/tag_files.h"

// What a loaded list owns; the record in the group holds only the count.
struct string_list_memory
{
	// The raw tag data with separators overwritten by NULs; the strings are not separate
	// allocations.
	char *text_buffer;
	// Each entry points into text_buffer, so the table and the buffer must be released together.
	char **strings;
};

struct string_definitions_globals
{
	// Parallel to the groups' slots: entry i belongs to definition i, and a null entry owns
	// nothing.
	char *texts[MAXIMUM_TEXT_DEFINITIONS];
	string_list_memory lists[MAXIMUM_STRING_LIST_DEFINITIONS];
};

static string_definitions_globals string_definitions;

static definition_group text_definition_group = {"string", four_cc("text"), 1, MAXIMUM_TEXT_DEFINITIONS,
	sizeof(text_definition), nullptr, nullptr, nullptr, nullptr, nullptr, DEFINITION_GROUP_VERSION_CODE};
// Keyed by tag id alone: "stli", "temp" and "ditl" tags all land here.
static definition_group string_list_definition_group = {"string list", four_cc("stli"), 1,
	MAXIMUM_STRING_LIST_DEFINITIONS, sizeof(string_list_definition), nullptr, nullptr, nullptr, nullptr, nullptr,
	DEFINITION_GROUP_VERSION_CODE};

// A list's count is 16 bits; strings beyond this stay in the text unreachable.
static const int32_t MAXIMUM_STRINGS_PER_LIST = INT16_MAX;

static bool is_separator(char character)
{
	// Counting NUL as a separator lets the terminator end the last string without a special case.
	return character == 0 || character == '\r' || character == '\n';
}

// Splitting ----------------------------------------------------------------------

int32_t split_string_list(char *buffer, int32_t size, char **strings)
{
	// With null `strings` this only counts and leaves the buffer unchanged. "a\r\nb" (size 4)
	// gives 2 strings, at offsets 0 and 3, because the run \r\n counts as one break.
	int32_t count = 0;
	bool in_string = false;
	// Every byte, the terminator included: separators become NULs, and runs
	// of them give no empty strings.
	for (int32_t offset = 0; offset <= size; ++offset)
	{
		if (is_separator(buffer[offset]))
		{
			if (strings) buffer[offset] = 0;
			in_string = false;
		}
		else if (!in_string)
		{
			// Checked before storing, so a table sized by the counting pass is never overrun. The
			// previous string has already been ended by the separator before this offset.
			if (count == MAXIMUM_STRINGS_PER_LIST) break;
			if (strings) strings[count] = buffer + offset;
			count += 1;
			in_string = true;
		}
	}
	// The early break above can leave the loop before it reaches the last byte.
	if (strings) buffer[size] = 0;
	return count;
}

int32_t split_dialog_string_list(char *buffer, int32_t size, char **strings)
{
	// Unlike split_string_list, each separator ends a string here, so empty ones are kept and
	// string numbers stay in step with the lines. "a\r\rb" gives "a", "" and "b"; empty data gives
	// one empty string. The writing pass must run only once on a buffer: it turns "|r" into \r\n,
	// which another pass would take for two separators.
	int32_t count = 0, start = 0, offset = 0;
	size_t total = size_t(size) + 1;
	// Character by character as the text layer reads them; the terminator is
	// never part of a two-byte character, so the walk stops on it.
	for (;;)
	{
		int length = text_character_size(buffer + offset, total - size_t(offset));
		char character = buffer[offset];
		if (length == 0 || character == '\r' || character == '\n')
		{
			if (strings)
			{
				buffer[offset] = 0;
				strings[count] = buffer + start;
			}
			count += 1;
			// The string is counted before this test, so the last one is included even though no
			// line break follows it.
			if (length == 0 || count == MAXIMUM_STRINGS_PER_LIST) break;
			start = offset = offset + 1;
			continue;
		}
		// A line break inside a string.
		if (strings && length == 2 && character == '|' && buffer[offset + 1] == 'r')
		{
			// The replacement has the same two-byte length, so offsets do not move, and the step
			// below skips both bytes before they could be read as separators.
			buffer[offset] = '\r';
			buffer[offset + 1] = '\n';
		}
		offset += length;
	}
	return count;
}

// Start-up and the map's life --------------------------------------------------

static void free_text(int32_t index)
{
	dispose_and_clear_pointer(string_definitions.texts[index]);
}

static void free_list(int32_t index)
{
	dispose_and_clear_pointer(string_definitions.lists[index].text_buffer);
	dispose_and_clear_pointer(string_definitions.lists[index].strings);
}

void initialize_string_definitions(void)
{
	// The groups' memory lasts for the run: a second start-up keeps it.
	if (!text_definition_group.definitions) initialize_definition_group(&text_definition_group);
	if (!string_list_definition_group.definitions) initialize_definition_group(&string_list_definition_group);
}

void initialize_string_definitions_for_new_map(void)
{
	// Only the groups are readied here; the buffers of the previous map are released by
	// dispose_string_definitions_for_map.
	initialize_definition_group_for_new_map(&text_definition_group);
	initialize_definition_group_for_new_map(&string_list_definition_group);
}

void dispose_string_definitions_for_map(void)
{
	// Removed slots keep their memory until now, so every slot is looked at.
	for (int32_t index = 0; index < MAXIMUM_TEXT_DEFINITIONS; ++index) free_text(index);
	for (int32_t index = 0; index < MAXIMUM_STRING_LIST_DEFINITIONS; ++index) free_list(index);
	dispose_definition_group_for_map(&text_definition_group);
	dispose_definition_group_for_map(&string_list_definition_group);
}

// Loading ------------------------------------------------------------------------

int32_t load_string_definition(tag group_tag, tag id, bool read_ahead)
{
	bool is_text = group_tag == four_cc("text");
	bool is_list = group_tag == four_cc("stli") || group_tag == four_cc("temp");
	bool is_dialog = group_tag == four_cc("ditl");
	if (!is_text && !is_list && !is_dialog)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "what is group %s?", tag_to_string(group_tag));
		// An unknown group is a caller's mistake, unlike a missing tag, which is reported and
		// returns NONE.
		vhalt(reason);
	}
	definition_group *group = is_text ? &text_definition_group : &string_list_definition_group;

	if (id == tag(NONE)) return NONE;
	// Looked up before the tag file, so a repeated load costs no read. Since lists share one
	// group, asking for a "temp" whose id is already loaded as "stli" returns that list.
	int32_t loaded = find_definition(group, id);
	if (loaded != NONE) return loaded;

	tag_index index = tag_file_find(group_tag, id);
	if (index == NONE)
	{
		report_error_here(_error_file_system_read, "couldn't read tag header for string '%s'.", tag_to_string(id));
		return NONE;
	}

	int32_t size = tag_file_get_size(index);
	// The extra byte holds the terminator that both splitters and the text length rely on.
	auto *buffer = static_cast<char *>(new_checked_pointer_here(size + 1));
	if (!buffer)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for string", size + 1);
		return NONE;
	}
	bool read =
		size == 0 || (read_ahead ? tag_file_read_ahead(index, 0, size, buffer) : tag_file_read(index, 0, size, buffer));
	if (!read)
	{
		report_error_here(_error_file_system_read, "couldn't read string data for %s.", tag_file_get_name(index));
		dispose_checked_pointer_here(buffer);
		return NONE;
	}
	buffer[size] = 0;

	int32_t definition_index;
	if (is_text)
	{
		text_definition definition = {};
		// Stops at the first NUL or at 32767 to fit the 16-bit field; the buffer itself still
		// holds the whole text.
		definition.length = int16_t(bounded_strlen(buffer, INT16_MAX));
		definition_index = add_definition(group, id, &definition);
		if (definition_index != NONE)
		{
			// The slot may still own the buffer of an earlier definition, which would leak if the
			// pointer were simply overwritten.
			free_text(definition_index);
			string_definitions.texts[definition_index] = buffer;
			return definition_index;
		}
		dispose_checked_pointer_here(buffer);
		return NONE;
	}

	auto split = is_dialog ? split_dialog_string_list : split_string_list;
	// The first pass sizes the table and the second fills it. Both must use the same splitter, and
	// the first must not alter the buffer, or the counts would differ.
	int32_t count = split(buffer, size, nullptr);
	int32_t table_size = count * int32_t(sizeof(char *));
	auto **strings = static_cast<char **>(new_checked_pointer_here(table_size));
	if (!strings)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for index_table", table_size);
		dispose_checked_pointer_here(buffer);
		return NONE;
	}
	split(buffer, size, strings);

	string_list_definition definition = {};
	// Both splitters stop at 32767 strings, so the count survives the narrowing.
	definition.string_count = int16_t(count);
	definition_index = add_definition(group, id, &definition);
	if (definition_index == NONE)
	{
		// Nothing has been stored in the module yet, so both allocations still belong to this
		// function.
		dispose_checked_pointer_here(strings);
		dispose_checked_pointer_here(buffer);
		return NONE;
	}
	free_list(definition_index);
	string_definitions.lists[definition_index] = {buffer, strings};
	return definition_index;
}

int32_t load_text(tag id)
{
	return load_string_definition(four_cc("text"), id, false);
}

bool string_lists_are_ready(void)
{
	// Tests both stages: group memory from start-up, and a count other than NONE, which marks a
	// group readied for a map.
	return string_list_definition_group.definitions && string_list_definition_group.count != NONE;
}

int32_t load_string_list(tag id)
{
	return load_string_definition(four_cc("stli"), id, false);
}

int32_t load_templates(tag id)
{
	return load_string_definition(four_cc("temp"), id, false);
}

int32_t load_dialog_string_list(tag id)
{
	// Looking for the tag first keeps a missing one silent; the shared loader would report an
	// error.
	if (id == tag(NONE) || tag_file_find(four_cc("ditl"), id) == NONE) return NONE;
	return load_string_definition(four_cc("ditl"), id, false);
}

// Strings --------------------------------------------------------------------------

const char *get_text(int32_t text_index, int16_t *length)
{
	// The length always matches the returned text, the placeholder's included.
	const char *text = MISSING_STRING;
	int16_t text_length = int16_t(std::strlen(MISSING_STRING));
	if (text_index != NONE)
	{
		auto *definition = static_cast<text_definition *>(get_definition(&text_definition_group, text_index));
		text = string_definitions.texts[text_index];
		text_length = definition->length;
	}
	if (length) *length = text_length;
	return text;
}

int16_t get_string_list_count(int32_t list_index)
{
	if (list_index == NONE) return 0;
	return static_cast<string_list_definition *>(get_definition(&string_list_definition_group, list_index))
		->string_count;
}

const char *get_string_from_list(int32_t list_index, int32_t string_number)
{
	if (list_index == NONE || string_number < 0) return MISSING_STRING;
	// Valid numbers run from 0 to count - 1: in a list of 3, number 3 already gives the
	// placeholder.
	if (string_number >= get_string_list_count(list_index)) return MISSING_STRING;
	return string_definitions.lists[list_index].strings[string_number];
}

void unload_string_list(int32_t list_index)
{
	if (list_index == NONE) return;
	// Only the last slot is given back now; another keeps its memory until
	// the map ends.
	if (remove_definition(&string_list_definition_group, list_index)) free_list(list_index);
}

void invalidate_string_list(int32_t list_index)
{
	if (list_index == NONE) return;
	// Frees nothing: the buffer and table stay with the slot until it is refilled, unloaded or the
	// map ends.
	mark_definition_unknown(&string_list_definition_group, list_index);
}
