/*
 * Turns the map's actions into an editable text and reads such a text back. Writing walks the used
 * actions in index order and formats them into one growing buffer, which is then saved to a file.
 * Reading feeds lines to a small state machine that adds actions and parameters as it goes and
 * keeps links by name aside until the last line is in. Both directions share text_globals, so one
 * must be ended before another begins, and the layout that write_action produces must stay in step
 * with the reader's states. An import first keeps a copy of the current actions and puts it back
 * when the text is refused.
 */
#include "scarwick/map_action_editing/map_action_text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "cseries/files.h"
#include "cseries/memory.h"
#include "engine/map/markers.h"
#include "engine/map/mesh_tag.h"
#include "map_actions/map_actions.h"
#include "scarwick/map_action_editing/map_action_templates.h"
#include "scarwick/map_action_editing/map_action_ui.h"
#include "scarwick/map_action_editing/map_action_values.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	// Each formatted piece of the output is built in this much room.
	TEXT_OUTPUT_SCRATCH_SIZE = 32768,
	ELEMENT_TEXT_SIZE = 1100
};

// A link to another action, kept by name because the named action may stand further down in the
// text. The two indices are used after reading ends, so actions and parameters must not be moved
// before resolve_link_requests runs.
struct link_request
{
	int16_t action_index;
	int16_t parameter_index;
	// Held at 32767 for longer texts; used for the warning alone.
	int16_t line_number;
	char name[MAXIMUM_LINK_REQUEST_NAME_LENGTH + 1];
};

// A non-null buffer means that an output or an input is open. The begin functions assert that it
// is null and the end functions reset the whole struct.
struct map_action_text_globals_data
{
	char *buffer = nullptr; // the output, or the input
	int32_t length = 0;
	int32_t capacity = 0;
	int32_t cursor = 0; // input only
	// Once set, append_text_output adds nothing more until the output is ended, so the text cannot
	// go on after a gap.
	bool output_failed = false;
};

map_action_text_globals_data text_globals;

// Runs parallel to flag_bits: the word at one place stands for the bit at the same place there, so
// both must be changed together. The reader compares these words exactly.
const char *const flag_words[] = {"activates_only_once", "initially_active", "no_initial_delay", "only_initial_delay"};
const uint32_t flag_bits[] = {_map_action_activates_only_once_flag, _map_action_initially_active_flag,
	_map_action_no_initial_delay_flag, _map_action_only_initial_delay_flag};

// Two characters, which read_text_line takes together as one line end.
#define LINE_END "\n\r"
#define UNCHANGED_TEXT "Nothing was imported: the map's actions stay as they were."

// A tag as the writer wrote it (`tag_to_string`): its bytes as they stand,
// capitals included, so that a field or type the engine compares exactly
// comes back the same; a shorter text fills the rest with 0xFF as a tag
// made from text does.
tag exact_text_tag(const char *text, size_t length)
{
	// "ab" becomes the bytes 61 62 FF FF and so the tag 0x6162FFFF. Text beyond four bytes is
	// ignored.
	uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
	std::memcpy(bytes, text, std::min<size_t>(length, 4));
	return tag(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]);
}

// Writing ----------------------------------------------------------------------------------

void write_tabs(int32_t count)
{
	for (int32_t n = 0; n < count; ++n) append_text_output("\t");
}

// A label the reader turns back into the same field and type: the template's
// name when it leads back there, else "(field, type)".
void parameter_label(int16_t index, const map_action_parameter &parameter, char *label, size_t size)
{
	// The action's own template is tried before 'defa', the same order in which
	// find_template_parameter_by_name searches.
	tag types[] = {get_map_action_type(index), DEFAULT_MAP_ACTION_TEMPLATE_TAG};
	for (tag type : types)
	{
		if (type == tag(NONE)) continue;
		// Asking for a template that does not exist would raise the missing-template warning, so
		// an absent 'defa' is passed over first.
		if (type == DEFAULT_MAP_ACTION_TEMPLATE_TAG && !tag_file_find(MAP_ACTION_TEMPLATE_GROUP_TAG, type)) continue;
		char name[MAP_ACTION_INFO_TEXT_LENGTH];
		get_template_parameter_name(type, parameter.field_name, parameter.type, name, sizeof(name));
		// The lookup reports failure through these texts, which must not end up as labels.
		if (!std::strcmp(name, NO_TEMPLATE_TEXT) || !std::strcmp(name, NO_PARAMETER_INFORMATION_TEXT) ||
			!std::strcmp(name, NO_NAME_OR_COMMENT_TEXT) || !name[0])
			continue;
		int16_t found_type;
		tag found_field;
		// The name is looked up the way the reader will do it. If two template lines share a name,
		// the search stops at the first, so a parameter of the second fails this test and gets the
		// explicit label.
		find_template_parameter_by_name(index, name, &found_type, &found_field);
		if (found_type == parameter.type && found_field == parameter.field_name)
		{
			std::snprintf(label, size, "%s", name);
			return;
		}
	}
	std::snprintf(label, size, "(%s, %s)", tag_characters(parameter.field_name).c_str(),
		get_map_action_parameter_type_name(parameter.type));
}

// The number comes first because it is what the reader parses; the name in brackets is for people.
void marker_element_text(int16_t type, int16_t identifier, char *text, size_t size)
{
	std::snprintf(text, size, "%d (%s)", identifier, get_marker_element_definition_name(type, identifier));
}

// Formats one element as a single line without its line end. Points and rectangles are written as
// components joined by ", ", which read_points splits again.
void element_text(const map_action_parameter &parameter, const uint8_t *element, char *text, size_t size)
{
	char a[64], b[64], c[64], d[64];
	int32_t values[4] = {};
	// Copying avoids any demand on the element's alignment. At most 16 bytes are taken, and the
	// values a smaller type does not fill stay zero.
	std::memcpy(values, element, size_t(std::min<int32_t>(get_parameter_definition(parameter.type)->size, 16)));
	int16_t identifier;
	std::memcpy(&identifier, element, sizeof(identifier));
	switch (parameter.type)
	{
	case _parameter_world_point2d:
		format_map_action_world_units(a, sizeof(a), values[0]);
		format_map_action_world_units(b, sizeof(b), values[1]);
		std::snprintf(text, size, "%s, %s", a, b);
		return;
	case _parameter_world_rectangle2d:
		format_map_action_world_units(a, sizeof(a), values[0]);
		format_map_action_world_units(b, sizeof(b), values[1]);
		format_map_action_world_units(c, sizeof(c), values[2]);
		format_map_action_world_units(d, sizeof(d), values[3]);
		std::snprintf(text, size, "%s, %s, %s, %s", a, b, c, d);
		return;
	case _parameter_world_point3d:
		format_map_action_world_units(a, sizeof(a), values[0]);
		format_map_action_world_units(b, sizeof(b), values[1]);
		format_map_action_world_units(c, sizeof(c), values[2]);
		std::snprintf(text, size, "%s, %s, %s", a, b, c);
		return;
	default:
		if (map_action_parameter_names_markers(parameter.type))
			marker_element_text(parameter.type, identifier, text, size);
		else
			format_map_action_element(parameter.type, element, text, size);
		return;
	}
}

// Writes the label one tab deeper than the action and its elements two tabs deeper. The tabs
// inside the braces are for the eye: the reader skips them and tells labels from elements by their
// text.
void write_parameter(int16_t index, const map_action_parameter &parameter, int32_t tabs)
{
	char label[MAP_ACTION_INFO_TEXT_LENGTH + 32];
	parameter_label(index, parameter, label, sizeof(label));
	write_tabs(tabs + 1);
	append_text_output("%s" LINE_END, label);
	const auto *elements = static_cast<const uint8_t *>(get_map_action_parameter_data(&parameter));
	char text[ELEMENT_TEXT_SIZE];
	if (parameter.type == _parameter_string)
	{
		// One line holds the whole string; a string without elements has none.
		if (parameter.count <= 0) return;
		// A string's count is passed on so that its characters are formatted as one text, unlike
		// other types, which get a line per element.
		format_map_action_element(parameter.type, elements, text, sizeof(text), parameter.count);
		// A line break inside the string would make the reader see a second line, so breaks become
		// spaces.
		for (char *c = text; *c; ++c)
			if (*c == '\n' || *c == '\r') *c = ' ';
		write_tabs(tabs + 2);
		append_text_output("%s" LINE_END, text);
		return;
	}
	int32_t size = get_parameter_definition(parameter.type)->size;
	for (int16_t n = 0; n < parameter.count; ++n)
	{
		// Elements lie one after another, size bytes apart; the offset is worked out in 64 bits.
		element_text(parameter, elements + int64_t(n) * size, text, sizeof(text));
		write_tabs(tabs + 2);
		append_text_output("%s" LINE_END, text);
	}
}

// Writes one action as header, flags, deactivation keyword, trigger times and then the parameters
// in braces. The reader expects these lines in this order, and may find the ones between header
// and brace missing.
void write_action(int16_t index)
{
	const map_action *action = get_map_action(index);
	int32_t tabs = std::clamp<int32_t>(action->indent, 0, MAXIMUM_MAP_ACTION_INDENT);
	const char *name = get_map_action_name(index);
	write_tabs(tabs);
	// An action without a name is a separator: a row of dashes with no braces, of which the text
	// keeps the indent and nothing else. read_header knows it by its first five dashes.
	if (!name[0])
	{
		for (int32_t n = 0; n < MAP_ACTION_SEPARATOR_LENGTH; ++n) append_text_output("-");
		append_text_output(LINE_END LINE_END);
		return;
	}
	append_text_output("%s", name);
	tag type = action->type;
	if (type != tag(NONE))
	{
		// A type without a template is written by its tag, which the reader
		// takes back when no template bears that name.
		const char *template_name = get_map_action_template_name(type);
		append_text_output(" [%s]", template_name ? template_name : tag_characters(type).c_str());
	}
	append_text_output(LINE_END);
	// An action without a type goes straight from its header to the brace; the reader's states in
	// between pass the brace on.
	if (type != tag(NONE))
	{
		// The flags share one line, such as "activates_only_once, initially_active". With no flag
		// set there is no line at all, not even its tabs.
		bool first = true;
		for (size_t n = 0; n < number_of_elements(flag_words); ++n)
		{
			if (!(action->flags & flag_bits[n])) continue;
			if (first) write_tabs(tabs + 1);
			append_text_output("%s%s", first ? "" : ", ", flag_words[n]);
			first = false;
		}
		if (!first) append_text_output(LINE_END);
		// Without a keyword list there is no word to write and the line is left out.
		if (const char *keyword = get_deactivation_keyword(action->deactivation_mode))
		{
			write_tabs(tabs + 1);
			append_text_output("%s" LINE_END, keyword);
		}
		char lower[64], upper[64];
		format_map_action_seconds(lower, sizeof(lower), action->trigger_time_lower_bound);
		// The action stores a lower bound and a delta, but the text shows two bounds: 30 with a
		// delta of 60 is formatted from 30 and 90. The sum is made in 64 bits so that it cannot
		// overflow.
		format_map_action_seconds(
			upper, sizeof(upper), int64_t(action->trigger_time_lower_bound) + action->trigger_time_delta);
		write_tabs(tabs + 1);
		append_text_output("%s, %s" LINE_END, lower, upper);
	}
	write_tabs(tabs);
	append_text_output("{" LINE_END);
	map_action_parameter_iterator iterator;
	new_map_action_parameter_iterator(&iterator, index,
		_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, tag(NONE), int16_t(NONE));
	map_action_parameter parameter;
	while (map_action_parameter_iterator_next(&iterator, &parameter))
	{
		// The name is already in the header line, from which read_header sets it again.
		if (parameter.field_name == MAP_ACTION_NAME_FIELD && parameter.type == _parameter_string) continue;
		write_parameter(index, parameter, tabs);
	}
	write_tabs(tabs);
	append_text_output("}" LINE_END LINE_END);
}

// Reading -------------------------------------------------------------------------------------

enum text_reader_state
{
	// The states follow the order in which write_action writes its lines. A closing brace leads
	// back to the header from any of them.
	_reading_header,
	_reading_flags,
	_reading_deactivation,
	_reading_trigger_time,
	_reading_open_brace,
	_reading_parameter,
	_reading_element
};

// What the reader carries from line to line. The action and parameter are the ones that the next
// lines belong to; parameter is NONE from a header until the first label.
struct text_reader
{
	text_reader_state state = _reading_header;
	int32_t line_number = 0;
	int16_t action = int16_t(NONE);
	int16_t parameter = int16_t(NONE);
	bool stopped = false; // the store took no further action
	int32_t actions_read = 0;
	int32_t header_line = 0; // of the action being read
	std::vector<link_request> links;
};

// The format must hold exactly one %d, which receives the current line number.
void warn(const text_reader *reader, const char *format)
{
	show_warning_message(format, reader->line_number);
}

// The words of a line split at the separators, in place.
std::vector<char *> split_words(char *line, const char *separators)
{
	// The words point into the line, which strtok cuts with zeros, so they last as long as it does
	// and the line can't be used whole afterwards. A run of separators counts as one: "a, b" split
	// at ", " gives two words.
	std::vector<char *> words;
	for (char *word = std::strtok(line, separators); word; word = std::strtok(nullptr, separators))
		words.push_back(word);
	return words;
}

// Adds an action for the line and makes it the current one. The tabs in front of the header become
// its indent, up to the maximum.
void read_header(text_reader *reader, char *line, int32_t tabs)
{
	int16_t index = add_map_action(int16_t(NONE));
	if (index == NONE)
	{
		// The loops in read_line and parse_map_action_text end on this, and text_is_whole then
		// refuses the text.
		reader->stopped = true;
		return;
	}
	reader->actions_read += 1;
	reader->header_line = reader->line_number;
	reader->action = index;
	reader->parameter = int16_t(NONE);
	set_map_action_indent(index, int16_t(std::min<int32_t>(tabs, MAXIMUM_MAP_ACTION_INDENT)));
	// A separator has no body, so the state stays at the header and the next line starts another
	// action.
	if (!std::strncmp(line, "-----", 5))
	{
		set_map_action_name(index, "");
		return;
	}
	char *open = std::strchr(line, '[');
	tag type = tag(NONE);
	if (open)
	{
		*open = 0;
		char *type_name = open + 1;
		if (char *close = std::strchr(type_name, ']')) *close = 0;
		size_t name_length = std::strlen(line);
		if (name_length) line[name_length - 1] = 0; // the space before '['
		// A template's name is tried first. Failing that, a word of one to four characters without
		// a space is taken as the tag itself, which is how the writer puts a type without a
		// template. Anything else leaves the type at NONE.
		type = find_map_action_type_by_template_name(type_name);
		if (type == tag(NONE) && type_name[0] && std::strlen(type_name) <= 4 && !std::strchr(type_name, ' '))
			type = exact_text_tag(type_name, std::strlen(type_name));
	}
	set_map_action_name(index, line);
	set_map_action_type(index, type);
	reader->state = _reading_flags;
}

// False when the line goes on to the next state.
bool read_flags(text_reader *reader, char *line)
{
	// Splitting cuts the text, and a line without any flag word must reach the next state intact,
	// so the split works on a copy.
	std::string copy = line;
	bool matched = false;
	for (char *word : split_words(copy.data(), ", "))
		for (size_t n = 0; n < number_of_elements(flag_words); ++n)
			if (!std::strcmp(word, flag_words[n]))
			{
				get_map_action(reader->action)->flags |= flag_bits[n];
				matched = true;
			}
	// The state moves on whether or not a word matched, so an action has at most one line of
	// flags. One known word is enough to use up the line; unknown words beside it are ignored.
	reader->state = _reading_deactivation;
	return matched;
}

bool read_deactivation(text_reader *reader, char *line)
{
	if (!std::strcmp(line, "{"))
	{
		reader->state = _reading_open_brace;
		return false;
	}
	int16_t mode = find_deactivation_keyword(line);
	reader->state = _reading_trigger_time;
	// A line that is no keyword leaves the mode as it was and is tried as the trigger times.
	if (mode == NONE) return false;
	get_map_action(reader->action)->deactivation_mode =
		std::clamp<int16_t>(mode, 0, NUMBER_OF_MAP_ACTION_DEACTIVATION_MODES);
	return true;
}

// Reads "lower, upper" and stores them as lower bound and delta. A bound that is missing is warned
// about and counts as 0, and reading goes on with the open brace.
bool read_trigger_time(text_reader *reader, char *line)
{
	if (!std::strcmp(line, "{"))
	{
		reader->state = _reading_open_brace;
		return false;
	}
	std::vector<char *> words = split_words(line, ", ");
	int32_t lower = 0, upper = 0;
	if (words.empty())
		warn(reader, "Line %d: Couldn't read trigger time lower bound.");
	else if (!parse_map_action_seconds(words[0], &lower))
		warn(reader, "Line %d: Number out of range.");
	if (words.size() < 2)
		warn(reader, "Line %d: Couldn't read trigger time upper bound.");
	else if (!parse_map_action_seconds(words[1], &upper))
		warn(reader, "Line %d: Number out of range.");
	// Bounds of 30 and 90 give a delta of 60, the reverse of what write_action does.
	set_map_action_trigger_time(reader->action, lower, int32_t(int64_t(upper) - lower));
	reader->state = _reading_open_brace;
	return true;
}

std::string without_outer_spaces(const std::string &text)
{
	size_t first = text.find_first_not_of(" \t");
	if (first == std::string::npos) return std::string();
	return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The field text and type word of a "(field, type)" label. The field is all
// before the last comma: the writer's four characters as they stand, which
// may hold spaces, commas or capitals; any other length is taken without the
// spaces around it. A label without a comma is read as two words.
void split_parameter_label(const char *line, std::string *field, std::string *type_word)
{
	// Drops the two brackets. The caller has checked that the line starts with '(' and ends with
	// ')', which also means that it has at least two characters.
	std::string inner(line + 1, std::strlen(line) - 2);
	// The last comma is the one that counts, since the field may hold commas: "(a,b , word)" gives
	// the field "a,b " with its space, and the type word "word".
	size_t comma = inner.rfind(',');
	if (comma == std::string::npos)
	{
		std::vector<char *> words = split_words(inner.data(), " ");
		if (words.size() >= 1) *field = words[0];
		if (words.size() >= 2) *type_word = words[1];
		return;
	}
	std::string before = inner.substr(0, comma);
	*field = before.size() == 4 ? before : without_outer_spaces(before);
	std::string after = inner.substr(comma + 1);
	std::vector<char *> words = split_words(after.data(), " ");
	if (!words.empty()) *type_word = words[0];
}

// The type a "(field, type)" label names: its keyword, or its type name.
int16_t label_type(const char *word)
{
	// A template keyword is tried first, then the type names, which are what parameter_label
	// writes.
	int16_t type = find_parameter_type_keyword(word);
	if (type >= 0 && type < NUMBER_OF_MAP_ACTION_PARAMETER_TYPES) return type;
	for (int16_t t = 0; t < NUMBER_OF_MAP_ACTION_PARAMETER_TYPES; ++t)
		if (!std::strcmp(word, get_map_action_parameter_type_name(t))) return t;
	return int16_t(NONE);
}

// Decides whether a line inside the braces is a label or an element. It is tried as a template
// name first, then as a "(field, type)" label; what is neither goes on to the element state for
// the current parameter.
bool read_parameter(text_reader *reader, char *line)
{
	int16_t type;
	tag field_name;
	find_template_parameter_by_name(reader->action, line, &type, &field_name);
	if (type != NONE)
	{
		reader->parameter = add_map_action_parameter_of_type(reader->action, type, field_name);
		return true;
	}
	size_t length = std::strlen(line);
	if (line[0] != '(' || line[length - 1] != ')')
	{
		reader->state = _reading_element;
		return false;
	}
	reader->parameter = add_map_action_parameter(reader->action);
	std::string field, type_word;
	split_parameter_label(line, &field, &type_word);
	if (field.empty()) warn(reader, "Line %d: Couldn't read tag string for parameter.");
	// Stays in force when the type word is missing or unknown, so that the parameter still gets a
	// type along with its field name.
	int16_t labelled_type = _parameter_flag;
	if (type_word.empty())
	{
		warn(reader, "Line %d: Couldn't read element type for parameter.");
	}
	else
	{
		int16_t named = label_type(type_word.c_str());
		if (named == NONE)
			warn(reader, "Line %d: Invalid element type for parameter.");
		else
			labelled_type = named;
	}
	if (reader->parameter != NONE && !field.empty())
	{
		map_action_parameter parameter;
		get_map_action_parameter(&parameter, reader->action, reader->parameter);
		set_map_action_parameter_type(&parameter, labelled_type);
		set_map_action_parameter_field_name(&parameter, exact_text_tag(field.data(), field.size()));
	}
	return true;
}

void append_element(text_reader *reader, const void *value)
{
	add_map_action_element(reader->action, reader->parameter, value);
}

// Reads the components of one point or rectangle. A missing one is warned about and stored as 0,
// while one that can't be parsed drops the whole element.
void read_points(text_reader *reader, char *line, int16_t type)
{
	static const char *const point2d_missing[] = {
		"Line %d: Missing x component of world_point2d.", "Line %d: Missing y component of world_point2d."};
	static const char *const rectangle_missing[] = {"Line %d: Missing x minimum corner component of world_rectangle2d.",
		"Line %d: Missing y minimum corner component of world_rectangle2d.",
		"Line %d: Missing x maximum corner component of world_rectangle2d.",
		"Line %d: Missing y maximum corner component of world_rectangle2d."};
	static const char *const point3d_missing[] = {"Line %d: Missing x component of world_point3d.",
		"Line %d: Missing y component of world_point3d.", "Line %d: Missing z component of world_point3d."};
	const char *const *missing = type == _parameter_world_point2d ? point2d_missing
		: type == _parameter_world_rectangle2d                    ? rectangle_missing
																  : point3d_missing;
	// Components are four bytes wide. The count also indexes the table of messages, so a table
	// needs an entry for each component of its type.
	size_t count = size_t(get_parameter_definition(type)->size / 4);
	std::vector<char *> words = split_words(line, ", ");
	int32_t values[4] = {};
	for (size_t n = 0; n < count; ++n)
	{
		if (n >= words.size())
			warn(reader, missing[n]);
		else if (!parse_map_action_scaled(words[n], double(WORLD_UNITS_PER_MESH_CELL), &values[n]))
		{
			warn(reader, "Line %d: Number out of range.");
			return;
		}
	}
	append_element(reader, values);
}

void read_tag_element(text_reader *reader, const char *line, int16_t type)
{
	tag group_tag = get_parameter_tag_group(type);
	// NO_CHOICE_TEXT is a proper value that stands for NONE. A failed search gives NONE too, so
	// the text is compared again below to tell the two apart.
	tag value = !std::strcmp(line, NO_CHOICE_TEXT) ? tag(NONE) : find_map_action_tag_by_name(group_tag, line);
	if (value != tag(NONE) || !std::strcmp(line, NO_CHOICE_TEXT))
	{
		append_element(reader, &value);
		return;
	}
	switch (type)
	{
	case _parameter_projectile_group_tag: warn(reader, "Line %d: Couldn't find named projectile group tag."); break;
	case _parameter_string_list_tag: warn(reader, "Line %d: Couldn't find named string list tag."); break;
	case _parameter_sound_tag: warn(reader, "Line %d: Couldn't find named sound tag."); break;
	case _parameter_projectile_tag: warn(reader, "Line %d: Couldn't find named projectile tag."); break;
	default: warn(reader, "Line %d: Couldn't find named scenery tag."); break;
	}
}

void read_element(text_reader *reader, char *line)
{
	// Set before anything can return early: after an element, good or bad, the next line may be a
	// label or another element.
	reader->state = _reading_parameter;
	// Happens when the first line after the opening brace is no label, or when the last label's
	// parameter could not be added.
	if (reader->parameter == NONE)
	{
		warn(reader, "Line %d: Tried to read element without a parameter.");
		return;
	}
	map_action_parameter parameter;
	get_map_action_parameter(&parameter, reader->action, reader->parameter);
	uint8_t element[16] = {};
	switch (parameter.type)
	{
	case _parameter_field_name:
	{
		tag value = exact_text_tag(line, std::strlen(line));
		append_element(reader, &value);
		return;
	}
	case _parameter_flag:
	case _parameter_integer:
	case _parameter_world_distance:
	case _parameter_fixed:
		// A flag is appended even when its text does not parse; for the other three types the line
		// is refused.
		if (!parse_map_action_element(parameter.type, line, element) && parameter.type != _parameter_flag)
		{
			warn(reader, "Line %d: Number out of range.");
			return;
		}
		append_element(reader, element);
		return;
	case _parameter_string:
		// Sets the string from this one line instead of appending an element, as the writer puts
		// the whole string on one line.
		if (!set_map_action_string(reader->action, reader->parameter, line))
			warn(reader, "Line %d: The string does not fit its action.");
		return;
	case _parameter_action_identifier:
	{
		// No element is added yet. The request waits until the reading is done and every name is
		// known.
		if (reader->links.size() >= MAXIMUM_MAP_ACTION_LINK_REQUESTS)
		{
			warn(reader, "Line %d: Exceeded maximum number of link requests.");
			return;
		}
		if (std::strlen(line) > MAXIMUM_LINK_REQUEST_NAME_LENGTH)
		{
			warn(reader, "Line %d: The linked action's name is longer than 115 characters.");
			return;
		}
		link_request request = {reader->action, reader->parameter, int16_t(std::min(reader->line_number, 32767)), {}};
		std::snprintf(request.name, sizeof(request.name), "%s", line);
		reader->links.push_back(request);
		return;
	}
	case _parameter_angle:
	{
		double degrees = std::strtod(line, nullptr);
		// strtod also accepts words such as "inf" and "nan", which are refused here. The limit
		// keeps the product below, at most about 6.6e13, well inside 64 bits.
		if (!std::isfinite(degrees) || std::fabs(degrees) > 1e9)
		{
			warn(reader, "Line %d: Number out of range.");
			return;
		}
		// A full circle is 65536 units: 90 degrees give 5898240 / 360 = 16384. 270 degrees give
		// 49152, which wraps to -16384 in 16 bits and is the same direction.
		int16_t value = int16_t(int64_t(degrees * 65536.0) / 360);
		append_element(reader, &value);
		return;
	}
	case _parameter_world_point2d:
	case _parameter_world_rectangle2d:
	case _parameter_world_point3d: read_points(reader, line, parameter.type); return;
	default:
	{
		// What is left at this point is either a marker type, read as a number, or a type whose
		// elements name a tag.
		if (!map_action_parameter_names_markers(parameter.type))
		{
			read_tag_element(reader, line, parameter.type);
			return;
		}
		int32_t identifier = 0;
		if (!parse_map_action_integer(line, &identifier) || identifier < INT16_MIN || identifier > INT16_MAX)
		{
			warn(reader, "Line %d: Number out of range.");
			return;
		}
		add_map_action_marker_element(reader->action, reader->parameter, int16_t(identifier));
		return;
	}
	}
}

// One line; false when it goes to the next state unread.
bool read_line_in_state(text_reader *reader, char *line, int32_t tabs)
{
	switch (reader->state)
	{
	case _reading_header: read_header(reader, line, tabs); return true;
	case _reading_flags: return read_flags(reader, line);
	case _reading_deactivation: return read_deactivation(reader, line);
	case _reading_trigger_time: return read_trigger_time(reader, line);
	case _reading_open_brace:
		// Another line in place of the brace is used up with a warning, and the parameters are
		// expected next all the same.
		if (std::strcmp(line, "{")) warn(reader, "Line %d: Expected start brace.");
		reader->state = _reading_parameter;
		return true;
	case _reading_parameter: return read_parameter(reader, line);
	case _reading_element: read_element(reader, line); return true;
	}
	return true;
}

// Takes one line through the reader. Blank lines are counted for the warnings but otherwise
// skipped, and a line that is too long is dropped without changing the state.
void read_line(text_reader *reader, char *line)
{
	reader->line_number += 1;
	int32_t tabs = 0;
	// Tabs matter in front of a header alone, where they give the action's indent; they must be
	// counted before they are skipped.
	if (reader->state == _reading_header) tabs = int32_t(std::strspn(line, "\t"));
	line += std::strspn(line, "\t ");
	if (!line[0]) return;
	if (std::strlen(line) > MAXIMUM_MAP_ACTION_TEXT_LINE_LENGTH)
	{
		warn(reader, "Line %d: The line is longer than 255 characters.");
		return;
	}
	// Tested ahead of the states, so a closing brace ends the action wherever it stands. Outside
	// the parameters it also brings a warning.
	if (!std::strcmp(line, "}"))
	{
		if (reader->state != _reading_parameter && reader->state != _reading_element)
			warn(reader, "Line %d: Unexpected end brace.");
		reader->state = _reading_header;
		return;
	}
	// A state that passes the line on hands it to the next; the element
	// state always takes it, so this ends.
	while (!reader->stopped && !read_line_in_state(reader, line, tabs))
	{
	}
}

// Turns the names kept during reading into elements, once all actions exist. A name that no action
// bears costs its link and a warning, but not the import.
void resolve_link_requests(const text_reader *reader)
{
	if (reader->links.empty()) return;
	// Each name leads to the first action in index order that bears it.
	std::unordered_map<std::string, int16_t> first_of_name;
	// emplace leaves an existing entry alone, so the lowest index keeps a name that several
	// actions share.
	for (int16_t index = 0; index < get_map_action_count(); ++index)
		if (get_map_action_if_used(index)) first_of_name.emplace(get_map_action_name(index), index);
	for (const link_request &request : reader->links)
	{
		auto named = first_of_name.find(request.name);
		int16_t found = named == first_of_name.end() ? int16_t(NONE) : named->second;
		if (found == NONE)
		{
			show_warning_message("Line %d: Couldn't resolve named link.", request.line_number);
			continue;
		}
		// The element holds the action's identifier, not its index.
		int16_t identifier = get_map_action_identifier(found);
		add_map_action_element(request.action_index, request.parameter_index, &identifier);
	}
}

// A text ends where a block ends: a cut-short file ends inside an action,
// and one that names no action at all is no export of a map's actions
// (an empty file, or the wrong file). Either is refused whole rather than
// leave the map with part of its actions.
bool text_is_whole(const text_reader *reader)
{
	// Must be tested first: when the very first action finds no room, actions_read is 0 as well
	// and the next message would give the wrong reason.
	if (reader->stopped)
	{
		show_warning_message(
			"Line %d: The map has no room for the action that begins here. " UNCHANGED_TEXT, reader->line_number);
		return false;
	}
	if (reader->actions_read == 0)
	{
		show_warning_message(
			"Line %d: The text ends without naming a map action. " UNCHANGED_TEXT, std::max(reader->line_number, 1));
		return false;
	}
	// A finished action leaves the reader waiting for a header, so any other state means that the
	// closing brace is missing.
	if (reader->state != _reading_header)
	{
		show_warning_message("Line %d: The text ends inside the map action that begins on line %d. " UNCHANGED_TEXT,
			reader->line_number, reader->header_line);
		return false;
	}
	return true;
}

void delete_every_map_action(void)
{
	// Slots not in use are skipped. Compacting waits until the loop no longer depends on the
	// indices.
	for (int16_t index = 0; index < get_map_action_count(); ++index)
		if (get_map_action_if_used(index)) delete_map_action(index);
	compact_map_actions();
}
}

// The text buffer -------------------------------------------------------------------------------

void begin_text_output(void)
{
	// An output must be closed with end_text_output before another output or an input can begin.
	vassert(!text_globals.buffer, "pchBuffer == NULL");
	text_globals.buffer = static_cast<char *>(new_checked_pointer_here(MAP_ACTION_TEXT_OUTPUT_STEP));
	text_globals.capacity = text_globals.buffer ? MAP_ACTION_TEXT_OUTPUT_STEP : 0;
	text_globals.length = 0;
	text_globals.output_failed = !text_globals.buffer;
	if (text_globals.buffer) text_globals.buffer[0] = 0;
}

// Formats a piece and adds it to the open output; without a buffer, or after a failure, it does
// nothing. The scratch is static and shared by all calls, so calls must not overlap.
void append_text_output(const char *format, ...)
{
	if (!text_globals.buffer || text_globals.output_failed) return;
	static char scratch[TEXT_OUTPUT_SCRATCH_SIZE];
	va_list arguments;
	va_start(arguments, format);
	int written = std::vsnprintf(scratch, sizeof(scratch), format, arguments);
	va_end(arguments);
	if (written < 0) return;
	// vsnprintf returns the length the full text would have had. A piece that is too long is cut
	// to the 32767 characters that the scratch holds besides its final zero.
	int32_t piece = std::min<int32_t>(written, TEXT_OUTPUT_SCRATCH_SIZE - 1);
	if (text_globals.length + piece + 1 > text_globals.capacity)
	{
		int64_t wanted = int64_t(text_globals.length) + piece + 1;
		// Rounds up to whole steps: a text that needs one byte more than one step gets two steps.
		// This keeps small pieces from reallocating each time.
		int64_t capacity =
			(wanted + MAP_ACTION_TEXT_OUTPUT_STEP - 1) / MAP_ACTION_TEXT_OUTPUT_STEP * MAP_ACTION_TEXT_OUTPUT_STEP;
		void *grown =
			capacity > INT32_MAX ? nullptr : reallocate_checked_pointer_here(text_globals.buffer, int32_t(capacity));
		if (!grown)
		{
			// The old buffer stays in text_globals, where end_text_output disposes of it.
			text_globals.output_failed = true;
			return;
		}
		text_globals.buffer = static_cast<char *>(grown);
		text_globals.capacity = int32_t(capacity);
	}
	std::memcpy(text_globals.buffer + text_globals.length, scratch, size_t(piece));
	text_globals.length += piece;
	text_globals.buffer[text_globals.length] = 0;
}

const char *get_text_output(void)
{
	vassert(text_globals.buffer, "pchBuffer");
	return text_globals.buffer;
}

int32_t get_text_output_length(void)
{
	return text_globals.length;
}

void end_text_output(void)
{
	vassert(text_globals.buffer, "pchBuffer");
	dispose_and_clear_pointer(text_globals.buffer);
	text_globals = map_action_text_globals_data{};
}

// Works on a copy of its own because reading cuts the lines in place. The copy has one byte more
// than the text for a final zero, and a negative length is treated as an empty text.
void begin_text_input(const char *text, int32_t length)
{
	vassert(!text_globals.buffer, "!pchBuffer");
	text_globals.buffer = static_cast<char *>(new_checked_pointer_here(std::max(length, 0) + 1));
	if (!text_globals.buffer) return;
	if (length > 0) std::memcpy(text_globals.buffer, text, size_t(length));
	text_globals.length = std::max(length, 0);
	text_globals.buffer[text_globals.length] = 0;
	text_globals.cursor = 0;
}

// Gives the next line, ended with a zero where its line end was, or null at the end. The pointer
// leads into the input buffer: the caller may change the line, but must not use it after
// end_text_input.
char *read_text_line(void)
{
	if (!text_globals.buffer || text_input_at_end()) return nullptr;
	char *line = text_globals.buffer + text_globals.cursor;
	int32_t end = text_globals.cursor;
	while (end < text_globals.length && text_globals.buffer[end] != '\n' && text_globals.buffer[end] != '\r' &&
		text_globals.buffer[end] != 0)
		++end;
	// A zero byte inside the text ends the line as well.
	int32_t next = end;
	if (next < text_globals.length && text_globals.buffer[next] == 0) ++next;
	// Up to two break characters count as one line end, so "\n\r", "\r\n" and a single "\n" are
	// all accepted. In "ab\n\rcd" the first line ends at 2 and the cursor moves on to 4.
	for (int32_t n = 0; n < 2 && next < text_globals.length &&
		 (text_globals.buffer[next] == '\n' || text_globals.buffer[next] == '\r');
		 ++n)
		text_globals.buffer[next++] = 0;
	// At the end of the text this is the extra byte that begin_text_input set aside.
	text_globals.buffer[end] = 0;
	text_globals.cursor = next;
	return line;
}

bool text_input_at_end(void)
{
	return !text_globals.buffer || text_globals.cursor >= text_globals.length;
}

void end_text_input(void)
{
	vassert(text_globals.buffer, "pchBuffer");
	dispose_and_clear_pointer(text_globals.buffer);
	text_globals = map_action_text_globals_data{};
}

// Writing and reading ------------------------------------------------------------------------------

void write_map_action_text(void)
{
	for (int16_t index = 0; index < get_map_action_count(); ++index)
		if (get_map_action_if_used(index)) write_action(index);
}

// Needs an input opened with begin_text_input, and adds to whatever actions exist. Links are
// resolved after the text has proved whole, so a refused text adds none.
bool parse_map_action_text(void)
{
	text_reader reader;
	// The last line is read too when nothing follows it.
	while (!reader.stopped)
	{
		char *line = read_text_line();
		if (!line) break;
		read_line(&reader, line);
	}
	if (!text_is_whole(&reader)) return false;
	resolve_link_requests(&reader);
	return true;
}

// Replaces the map's actions with those in the text, or leaves them as they were and returns
// false. The copy must be made before anything is deleted.
bool replace_map_actions_from_text(const char *text, int32_t length)
{
	// The map's own actions, as a save would store them, to put back when
	// the text is refused.
	int32_t kept_count = 0, kept_size = 0;
	uint8_t *kept = build_map_actions_for_saving(&kept_count, &kept_size);
	if (!kept)
	{
		show_warning_message("There is no memory to keep the map's actions while the text is read. " UNCHANGED_TEXT);
		return false;
	}
	delete_every_map_action();
	begin_text_input(text, length);
	bool whole = parse_map_action_text();
	// The buffer is null when there was no memory for the input. Parsing then finds no line and
	// refuses the text, so the old actions come back below.
	if (text_globals.buffer) end_text_input();
	if (!whole)
	{
		// Whatever part of the text was read before the refusal gives way to the kept actions.
		bool restored = load_map_actions(kept_count, kept_size, kept, true);
		assertion(restored);
	}
	dispose_checked_pointer_here(kept);
	return whole;
}

bool export_map_actions_to_file(const char *path)
{
	// The file calls used here return 0 for success.
	if (create_file(path, MAP_ACTION_TEXT_FILE_TYPE) != 0) return false;
	begin_text_output();
	write_map_action_text();
	bool written = false;
	file_refnum file;
	if (!text_globals.output_failed && open_file_for_writing(path, &file, _file_access_write) == 0)
	{
		written = write_file(file, uint32_t(get_text_output_length()), get_text_output()) == 0;
		// The close comes first in the condition so that the file is closed even after a failed
		// write; either failure makes the export fail.
		written = close_file(file) == 0 && written;
	}
	end_text_output();
	return written;
}

bool import_map_actions_from_file(const char *path)
{
	file_refnum file;
	if (open_file_for_reading(path, &file) != 0) return false;
	uint32_t length = get_file_length(file);
	std::vector<char> text;
	// One byte more than the text is needed for its final zero, and that sum must still fit in 32
	// bits.
	bool read = length < uint32_t(INT32_MAX);
	if (read)
	{
		text.resize(length);
		uint32_t bytes_read = 0;
		read = read_file(file, length, text.data(), &bytes_read) == 0 && bytes_read == length;
	}
	close_file(file);
	// Up to here the map is untouched, so a file that can't be read in full changes nothing.
	if (!read) return false;
	return replace_map_actions_from_text(text.data(), int32_t(text.size()));
}

// False when the user cancels the dialog as well as when the export fails.
bool export_map_actions(void)
{
	char path[MAXIMUM_FILE_PATH_SIZE] = EXPORT_MAP_ACTIONS_DEFAULT_NAME;
	bool exists;
	if (!choose_file_to_save(path, EXPORT_MAP_ACTIONS_PROMPT, EXPORT_MAP_ACTIONS_DEFAULT_NAME, &exists)) return false;
	return export_map_actions_to_file(path);
}

// As with the export, a cancelled dialog also returns false, and the map's actions are not touched
// in that case.
bool import_map_actions(void)
{
	char path[MAXIMUM_FILE_PATH_SIZE];
	if (!choose_file_to_open(path, MAP_ACTION_TEXT_FILE_TYPE)) return false;
	return import_map_actions_from_file(path);
}
