/*
 * Reads map action templates, string lists that describe the parameters of an action type, and
 * adds the required ones to an action. A template's first string is its name and its second a
 * deactivation keyword; the parameter lines start at FIRST_TEMPLATE_PARAMETER_STRING. The words in
 * them get their meaning from their position in a keyword list held in a global, so
 * load_map_action_keywords must run before they can be recognized. Lookups through
 * get_map_action_template can warn about a missing template, while those that call template_list
 * directly do not.
 */
#include "scarwick/map_action_editing/map_action_templates.h"

#include <cstdio>
#include <cstring>

#include "engine/data/string_definitions.h"
#include "map_actions/map_actions.h"
#include "scarwick/map_action_editing/map_action_ui.h"
#include "tag_files/tag_files.h"

namespace
{
enum
{
	MAXIMUM_WARNED_TEMPLATE_TYPES = 256,
	// Counts the terminating zero, so a longer word is cut to 63 characters.
	TEMPLATE_WORD_LENGTH = 64
};

struct map_action_templates_globals_data
{
	// NONE until a keyword list is loaded; keyword_count then gives 0 and the searches find
	// nothing.
	int32_t keyword_list = NONE;
	// The types whose missing template was told once this document.
	tag warned_types[MAXIMUM_WARNED_TEMPLATE_TYPES] = {};
	int16_t warned_type_count = 0;
};

map_action_templates_globals_data templates_globals;

// The failed-lookup texts, returned by address and compared by it here.
const char no_template_text[] = NO_TEMPLATE_TEXT;
// Comparing addresses keeps a template line that happens to hold the same text from being taken
// for a failure. A copy of either text would not be recognized.
const char no_parameter_information_text[] = NO_PARAMETER_INFORMATION_TEXT;

int16_t keyword_count(void)
{
	return templates_globals.keyword_list == NONE ? 0 : get_string_list_count(templates_globals.keyword_list);
}

// Checks nothing: the list must be loaded and the position below keyword_count().
const char *keyword(int16_t position)
{
	return get_string_from_list(templates_globals.keyword_list, position);
}

// Also records the type, so the first call for it gives false and later ones true. Once the table
// is full, further types are not recorded and give false each time.
bool warned_before(tag type)
{
	for (int16_t n = 0; n < templates_globals.warned_type_count; ++n)
		if (templates_globals.warned_types[n] == type) return true;
	if (templates_globals.warned_type_count < MAXIMUM_WARNED_TEMPLATE_TYPES)
		templates_globals.warned_types[templates_globals.warned_type_count++] = type;
	return false;
}

// The template's list without any warning, or NONE.
int32_t template_list(tag type)
{
	// The tag is looked for first, so load_templates is not called for a type without a template
	// file.
	if (type == tag(NONE) || tag_file_find(MAP_ACTION_TEMPLATE_GROUP_TAG, type) == NONE) return NONE;
	return load_templates(type);
}

// The three words of a template line.
struct template_words
{
	char requirement[TEMPLATE_WORD_LENGTH];
	char type[TEMPLATE_WORD_LENGTH];
	char field[TEMPLATE_WORD_LENGTH];
};

// Splits at runs of spaces and tabs and ignores whatever follows the third word. A line with fewer
// words leaves the remaining ones empty, because both spans are then 0.
template_words split_template_line(const char *line)
{
	template_words words = {};
	char *targets[] = {words.requirement, words.type, words.field};
	const char *cursor = line;
	for (char *target : targets)
	{
		cursor += std::strspn(cursor, " \t");
		size_t length = std::strcspn(cursor, " \t");
		// The word is not terminated within the line, so its length is given as the precision; the
		// buffer size then cuts it if needed.
		std::snprintf(target, TEMPLATE_WORD_LENGTH, "%.*s", int(length), cursor);
		cursor += length;
	}
	return words;
}

// The parameter type a line's type word names, or NONE.
int16_t line_parameter_type(const template_words &words)
{
	// Words listed before the types come out negative and words after them too large, so the whole
	// range is tested and not just NONE.
	int16_t type = find_parameter_type_keyword(words.type);
	return type >= 0 && type < NUMBER_OF_MAP_ACTION_PARAMETER_TYPES ? type : int16_t(NONE);
}

// The line of a template's list that matches, or NULL.
const char *matching_line(int32_t list, tag field_name, int16_t parameter_type)
{
	// Field and type must both match, and the first such line wins. A line with an unknown type
	// word has type NONE and matches only when NONE is asked for.
	for (int16_t n = FIRST_TEMPLATE_PARAMETER_STRING; n < get_string_list_count(list); ++n)
	{
		const char *line = get_string_from_list(list, n);
		template_words words = split_template_line(line);
		if (string_to_tag(words.field) == field_name && line_parameter_type(words) == parameter_type) return line;
	}
	return nullptr;
}

// On a word that is neither requirement keyword, *required stays as the caller set it.
bool requirement_of(const template_words &words, bool *required)
{
	int16_t position = find_map_action_keyword(words.requirement);
	if (position == _keyword_required || position == _keyword_optional)
	{
		*required = position == _keyword_required;
		return true;
	}
	show_warning_message("Parameter required '%s' not found in keyword list", words.requirement);
	return false;
}

// Searches one template's lines for a name.
bool find_line_by_name(int32_t list, const char *text, int16_t *parameter_type, tag *field_name)
{
	// Accepting NONE lets the caller try one template after another without testing each.
	if (list == NONE) return false;
	char name[MAP_ACTION_INFO_TEXT_LENGTH];
	for (int16_t n = FIRST_TEMPLATE_PARAMETER_STRING; n < get_string_list_count(list); ++n)
	{
		const char *line = get_string_from_list(list, n);
		get_template_line_name(line, name, sizeof(name));
		if (std::strcmp(name, text) != 0) continue;
		// The name alone decides the match, so true can come with a parameter type of NONE when
		// the type word is unknown.
		template_words words = split_template_line(line);
		*parameter_type = line_parameter_type(words);
		*field_name = string_to_tag(words.field);
		return true;
	}
	return false;
}

// Empty parameters are included in the search, so one that is present but not filled in is not
// added a second time.
bool action_has_parameter(int16_t action_index, int16_t parameter_type, tag field_name)
{
	map_action_parameter parameter;
	return find_map_action_parameter(&parameter, action_index,
		_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, field_name, parameter_type);
}

// Adds the required parameters in template order. Without a template the count is NONE, which is
// -1, and the loop does not run.
void add_template_parameters(int16_t action_index, bool only_missing)
{
	tag type = get_map_action_type(action_index);
	int16_t count = count_template_parameters(type);
	for (int16_t n = 0; n < count; ++n)
	{
		bool required = false;
		int16_t parameter_type = int16_t(NONE);
		tag field_name = tag(NONE);
		char name[MAP_ACTION_INFO_TEXT_LENGTH];
		parse_template_parameter(type, n, &required, &parameter_type, &field_name, name, sizeof(name));
		// An optional line is skipped before its type is checked, so a bad type word halts only on
		// a required line. A line whose requirement word is unknown is skipped too, since required
		// stays false.
		if (!required) continue;
		if (parameter_type < 0 || parameter_type >= NUMBER_OF_MAP_ACTION_PARAMETER_TYPES)
		{
			char reason[TEMPORARY_TEXT_SIZE];
			vhalt(bounded_sprintf(
				reason, "parsed type %d not in (0, %d]", parameter_type, NUMBER_OF_MAP_ACTION_PARAMETER_TYPES));
		}
		if (only_missing && action_has_parameter(action_index, parameter_type, field_name)) continue;
		add_map_action_parameter_of_type(action_index, parameter_type, field_name);
	}
}
}

// Keywords --------------------------------------------------------------------------------

void load_map_action_keywords(void)
{
	// Starting from a fresh struct also forgets the warned types, so their missing templates are
	// told again. Without a keyword tag the list stays NONE.
	templates_globals = map_action_templates_globals_data{};
	if (tag_file_find(four_cc("stli"), MAP_ACTION_KEYWORDS_TAG) != NONE)
		templates_globals.keyword_list = load_string_list(MAP_ACTION_KEYWORDS_TAG);
}

// The match is exact and the first position wins, which matters where one word serves two groups
// of keywords.
int16_t find_map_action_keyword(const char *text)
{
	for (int16_t position = 0; position < keyword_count(); ++position)
		if (std::strcmp(keyword(position), text) == 0) return position;
	return int16_t(NONE);
}

// The result is an offset from the first type keyword and is not checked against the number of
// types; line_parameter_type does that.
int16_t find_parameter_type_keyword(const char *text)
{
	int16_t position = find_map_action_keyword(text);
	return position == NONE ? int16_t(NONE) : int16_t(position - FIRST_PARAMETER_TYPE_KEYWORD);
}

const char *get_deactivation_keyword(int16_t mode)
{
	int16_t position = int16_t(mode + FIRST_DEACTIVATION_KEYWORD);
	// The mode itself is tested for being negative, because -1 would otherwise name the word just
	// before the deactivation keywords.
	return mode >= 0 && position < keyword_count() ? keyword(position) : nullptr;
}

int16_t find_deactivation_keyword(const char *text)
{
	// The requirement words are no deactivation keywords.
	for (int16_t position = FIRST_DEACTIVATION_KEYWORD; position < keyword_count(); ++position)
		if (std::strcmp(keyword(position), text) == 0) return int16_t(position - FIRST_DEACTIVATION_KEYWORD);
	return int16_t(NONE);
}

// Templates -----------------------------------------------------------------------------------

int32_t get_map_action_template(tag type)
{
	int32_t list = template_list(type);
	// warned_before comes last because it records the type: placed earlier, it would mark types
	// whose template was found.
	if (list == NONE && type != tag(NONE) && !warned_before(type))
		show_warning_message("Couldn't find the template tag for '%s'", tag_to_string(type));
	return list;
}

// Asking also gives the missing-template warning, since it goes through get_map_action_template.
bool map_action_has_template(int16_t action_index)
{
	return get_map_action_template(get_map_action_type(action_index)) != NONE;
}

const char *get_map_action_template_name(tag type)
{
	int32_t list = template_list(type);
	return list == NONE || get_string_list_count(list) < 1 ? nullptr : get_string_from_list(list, 0);
}

// Goes through the template group and takes each tag's subgroup as the action type. When two
// templates share a name, the first in group order is returned.
tag find_map_action_type_by_template_name(const char *text)
{
	int32_t count = tag_file_count_group(MAP_ACTION_TEMPLATE_GROUP_TAG);
	for (int32_t n = 0; n < count; ++n)
	{
		tag_index index = tag_file_get_nth_in_group(MAP_ACTION_TEMPLATE_GROUP_TAG, n);
		if (index == NONE) continue;
		tag type = tag_file_get_subgroup_tag(index);
		const char *name = get_map_action_template_name(type);
		if (name && std::strcmp(name, text) == 0) return type;
	}
	return tag(NONE);
}

// Falls back to mode 0 without a word when the template or its second string is missing, and with
// a warning when the keyword is not a deactivation word.
int16_t get_template_deactivation_mode(tag type)
{
	int32_t list = template_list(type);
	if (list == NONE || get_string_list_count(list) < 2) return 0;
	const char *text = get_string_from_list(list, 1);
	// A word that is not in the list gives NONE, which falls below the range tested next and gets
	// the same warning.
	int16_t position = find_map_action_keyword(text);
	// Position 6 is "on failed execution" as well as the flag type's word.
	if (position < FIRST_DEACTIVATION_KEYWORD ||
		position >= int(FIRST_DEACTIVATION_KEYWORD) + int(NUMBER_OF_MAP_ACTION_DEACTIVATION_MODES))
	{
		show_warning_message("Got unknown deactivation keyword '%s'", text);
		return 0;
	}
	return int16_t(position - FIRST_DEACTIVATION_KEYWORD);
}

// The result can be negative, as NONE without a template or when the list is shorter than its
// leading strings, so callers should loop with n < count and not test for 0.
int16_t count_template_parameters(tag type)
{
	int32_t list = get_map_action_template(type);
	return list == NONE ? int16_t(NONE) : int16_t(get_string_list_count(list) - FIRST_TEMPLATE_PARAMETER_STRING);
}

// Returns 0 when the line was read and 1 when not. Outputs that could not be read keep the
// caller's values, so the caller must set them beforehand.
int16_t parse_template_parameter(
	tag type, int16_t n, bool *required, int16_t *parameter_type, tag *field_name, char *name, size_t name_size)
{
	int32_t list = get_map_action_template(type);
	if (list == NONE || n < 0 || n + FIRST_TEMPLATE_PARAMETER_STRING >= get_string_list_count(list)) return 1;
	template_words words = split_template_line(get_string_from_list(list, n + FIRST_TEMPLATE_PARAMETER_STRING));
	int16_t result = 0;
	if (!requirement_of(words, required)) result = 1;
	int16_t line_type = line_parameter_type(words);
	if (line_type == NONE)
	{
		show_warning_message("type '%s' not found in keyword list", words.type);
		result = 1;
	}
	else
	{
		*parameter_type = line_type;
	}
	*field_name = string_to_tag(words.field);
	// The name is looked up again by field and type, not taken from this line: of two lines equal
	// in both, the first one's name is given.
	if (name) get_template_parameter_name(type, *field_name, *parameter_type, name, name_size);
	return result;
}

// The result is never null, but callers must compare it with the two failure texts before parsing
// it as a line.
const char *find_template_line(tag type, tag field_name, int16_t parameter_type)
{
	int32_t list = get_map_action_template(type);
	if (list == NONE) return no_template_text;
	const char *line = matching_line(list, field_name, parameter_type);
	return line ? line : no_parameter_information_text;
}

// The name starts two characters after the first slash, past the slash and a space. A line ending
// in "/ Speed / How fast" gives "Speed".
void get_template_line_name(const char *line, char *buffer, size_t size)
{
	const char *slash = std::strchr(line, '/');
	if (!slash || std::strlen(slash) < 3)
	{
		std::snprintf(buffer, size, "%s", NO_NAME_OR_COMMENT_TEXT);
		return;
	}
	const char *start = slash + 2;
	const char *next = std::strchr(start, '/');
	if (!next)
	{
		std::snprintf(buffer, size, "%s", start);
		return;
	}
	// The - 1 drops the space before the second slash: "Speed " is 6 characters, of which 5 are
	// kept. An empty name gives -1 or 0 and is written as an empty string.
	int length = int(next - start) - 1;
	std::snprintf(buffer, size, "%.*s", length > 0 ? length : 0, start);
}

void get_template_line_comment(const char *line, char *buffer, size_t size)
{
	const char *slash = std::strchr(line, '/');
	if (!slash || std::strlen(slash) < 3)
	{
		std::snprintf(buffer, size, "%s", NO_NAME_OR_COMMENT_TEXT);
		return;
	}
	// Starts from the same place as get_template_line_name, so both agree on where the name ends.
	// In "/ Speed / How fast" the comment starts two characters past the second slash, at "How
	// fast".
	const char *next = std::strchr(slash + 2, '/');
	if (!next)
	{
		std::snprintf(buffer, size, "%s", NO_COMMENT_TEXT);
		return;
	}
	// A slash that ends the line leaves an empty comment.
	std::snprintf(buffer, size, "%s", std::strlen(next) < 2 ? "" : next + 2);
}

void get_template_parameter_name(tag type, tag field_name, int16_t parameter_type, char *buffer, size_t size)
{
	// A failure text is copied whole in place of the name, because it is no template line and must
	// not be split at slashes.
	const char *line = find_template_line(type, field_name, parameter_type);
	if (line == no_template_text || line == no_parameter_information_text)
		std::snprintf(buffer, size, "%s", line);
	else
		get_template_line_name(line, buffer, size);
}

void get_template_parameter_comment(tag type, tag field_name, int16_t parameter_type, char *buffer, size_t size)
{
	const char *line = find_template_line(type, field_name, parameter_type);
	if (line == no_template_text || line == no_parameter_information_text)
		std::snprintf(buffer, size, "%s", line);
	else
		get_template_line_comment(line, buffer, size);
}

// A missing template, a missing line and an unknown requirement word all count as not required.
bool is_template_parameter_required(tag type, tag field_name, int16_t parameter_type)
{
	const char *line = find_template_line(type, field_name, parameter_type);
	if (line == no_template_text || line == no_parameter_information_text) return false;
	bool required = false;
	return requirement_of(split_template_line(line), &required) && required;
}

void find_template_parameter_by_name(int16_t action_index, const char *text, int16_t *parameter_type, tag *field_name)
{
	*parameter_type = int16_t(NONE);
	*field_name = tag(NONE);
	// The action's own template is searched first, so its names win over the same names in the
	// default template.
	if (find_line_by_name(template_list(get_map_action_type(action_index)), text, parameter_type, field_name)) return;
	if (find_line_by_name(template_list(DEFAULT_MAP_ACTION_TEMPLATE_TAG), text, parameter_type, field_name)) return;
	*parameter_type = int16_t(NONE);
	*field_name = tag(NONE);
}

// Does not look at what the action already has: a second call would add the same parameters again.
void add_required_parameters(int16_t action_index)
{
	add_template_parameters(action_index, false);
}

// Presence is judged by type and field name together, so a parameter with the right field but
// another type still counts as missing.
void add_missing_required_parameters(int16_t action_index)
{
	add_template_parameters(action_index, true);
}

int16_t add_map_action_parameter_of_type(int16_t action_index, int16_t parameter_type, tag field_name)
{
	int16_t parameter_index = add_map_action_parameter(action_index);
	// Leaves before the index is used when no parameter could be added; the caller gets NONE.
	if (parameter_index == NONE) return int16_t(NONE);
	map_action_parameter parameter;
	get_map_action_parameter(&parameter, action_index, parameter_index);
	set_map_action_parameter_type(&parameter, parameter_type);
	set_map_action_parameter_field_name(&parameter, field_name);
	return parameter_index;
}
