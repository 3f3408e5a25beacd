// Map action templates and keywords. The editor knows no action type of its
// own: each type is described by a text tag of group 'temp' whose id is the
// type's tag. Its string 0 names the type, string 1 is the keyword of its
// default deactivation mode, and each further string is one parameter:
// "<requirement> <type> <field> / <name> / <comment>". The 'defa' template
// lists what any action may take. The words come from the keyword list
// ('stli' 'in#2'): 0 required, 1 optional, 2 + m the deactivation mode m,
// 6 + t the parameter type t (6 serves mode 4 and type 0 alike).
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

inline constexpr tag MAP_ACTION_TEMPLATE_GROUP_TAG = four_cc("temp");
inline constexpr tag MAP_ACTION_KEYWORDS_TAG = four_cc("in#2");
inline constexpr tag DEFAULT_MAP_ACTION_TEMPLATE_TAG = four_cc("defa");

enum
{
	_keyword_required,
	_keyword_optional,
	FIRST_DEACTIVATION_KEYWORD = 2,
	FIRST_PARAMETER_TYPE_KEYWORD = 6,
	FIRST_TEMPLATE_PARAMETER_STRING = 2
};

#define NO_PARAMETER_INFORMATION_TEXT "No information about this parameter."
#define NO_TEMPLATE_TEXT "Template for this action not found."
#define NO_NAME_OR_COMMENT_TEXT "No name or comment field"
#define NO_COMMENT_TEXT "No comment for this parameter"

// Keywords -----------------------------------------------------------------------------

// Loads the keyword list when a document opens; the warnings about missing
// templates start afresh.
void load_map_action_keywords(void);
int16_t find_map_action_keyword(const char *text);
int16_t find_parameter_type_keyword(const char *text);
// NULL without a keyword list.
const char *get_deactivation_keyword(int16_t mode);
int16_t find_deactivation_keyword(const char *text);

// Templates ------------------------------------------------------------------------------

// The template's string list, or NONE; a type that is set but has no template
// is warned about once per document.
int32_t get_map_action_template(tag type);
bool map_action_has_template(int16_t action_index);
const char *get_map_action_template_name(tag type);
tag find_map_action_type_by_template_name(const char *text);
int16_t get_template_deactivation_mode(tag type);
int16_t count_template_parameters(tag type);
// 0, or 1 when a keyword of the line is unknown (that value is left as the
// caller set it).
int16_t parse_template_parameter(
	tag type, int16_t n, bool *required, int16_t *parameter_type, tag *field_name, char *name, size_t name_size);
// The template line of that field and type, or one of the failed-lookup texts.
const char *find_template_line(tag type, tag field_name, int16_t parameter_type);
void get_template_parameter_name(tag type, tag field_name, int16_t parameter_type, char *buffer, size_t size);
void get_template_parameter_comment(tag type, tag field_name, int16_t parameter_type, char *buffer, size_t size);
bool is_template_parameter_required(tag type, tag field_name, int16_t parameter_type);
// In the action's template, then in 'defa': the first line whose name is the
// text; NONE for both when there is none.
void find_template_parameter_by_name(int16_t action_index, const char *text, int16_t *parameter_type, tag *field_name);
void add_required_parameters(int16_t action_index);
void add_missing_required_parameters(int16_t action_index);
int16_t add_map_action_parameter_of_type(int16_t action_index, int16_t parameter_type, tag field_name);

// The name and comment fields of one template line.
void get_template_line_name(const char *line, char *buffer, size_t size);
void get_template_line_comment(const char *line, char *buffer, size_t size);
