// The small modal questions the editor's commands ask: a tag of a group, the
// name of a new tag, a name, a number within bounds, a location, and a
// yes/no(/cancel) question. The window shell installs the dialogs that ask
// them; without it every question is cancelled, which is what headless runs
// and tests without a fake get.
//
// What the dialogs decide (is the typed text a number, is it within the
// bounds, which stored name a new tag's name would replace) is decided here,
// without the toolkit.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "tag_files/tag_files.h"

enum
{
	// The name prompt's buffer holds at least this many bytes.
	PROMPT_NAME_BUFFER_SIZE = 256,
	PROMPT_NAME_LENGTH = PROMPT_NAME_BUFFER_SIZE - 1,
	// What a typed value or location text may hold.
	PROMPT_NUMBER_TEXT_SIZE = 64
};

// A dialog's answer to a question.
enum prompt_answer : int16_t
{
	_prompt_answer_yes,
	_prompt_answer_no,
	_prompt_answer_cancel
};

enum prompt_question_buttons : int16_t
{
	_prompt_buttons_yes_no,
	_prompt_buttons_yes_no_cancel
};

// Keeps a tag of the group in the picker's list.
typedef bool (*tag_filter_procedure)(tag_index index, void *data);

struct editor_prompt_procedures
{
	tag_index (*get_tag)(const char *prompt, tag group_tag, tag_filter_procedure filter, void *filter_data);
	tag_index (*put_tag)(const char *prompt, tag group_tag, const char *proposed_name, int16_t version);
	bool (*name)(char *name);
	bool (*value)(float *value, float upper, float lower);
	bool (*location)(world_point3d *point);
	prompt_answer (*question)(const char *text, const char *caption, prompt_question_buttons buttons);
};
// Null removes them: every question is then cancelled.
void install_editor_prompt_procedures(const editor_prompt_procedures *procedures);

// The tag index chosen, or NONE on Cancel.
tag_index run_get_tag_dialog(const char *prompt, tag group_tag, tag_filter_procedure filter, void *filter_data);
// Creates the local tag under the name typed; its index, or NONE on Cancel.
tag_index run_put_tag_dialog(const char *prompt, tag group_tag, const char *proposed_name, int16_t version);
// The buffer (PROMPT_NAME_BUFFER_SIZE bytes) holds the first name and gets the new one.
bool run_name_prompt(char *name);
// The value holds the first value and gets the new one, lower <= value <= upper.
bool run_value_prompt(float *value, float upper, float lower);
// A world point, shown and typed in cells.
bool run_location_prompt(world_point3d *point);
// Cancel when no dialog is installed.
prompt_answer ask_prompt_question(const char *text, const char *caption, prompt_question_buttons buttons);

// The tag picker's list --------------------------------------------------------

// The tags of the group that pass the filter (all without one), at most
// `maximum`; returns how many.
int32_t list_prompt_tags(
	tag group_tag, tag_filter_procedure filter, void *filter_data, tag_index *list, int32_t maximum);

// The value prompt ------------------------------------------------------------------

enum prompt_value_check : int16_t
{
	_prompt_value_accepted,
	_prompt_value_not_a_number,
	_prompt_value_out_of_bounds
};

// "%3.2f", as the value prompt shows a value.
void format_prompt_value(float value, char text[PROMPT_NUMBER_TEXT_SIZE]);
// A decimal number and nothing else (blanks around it allowed); false for
// anything else, an empty text among them.
bool parse_prompt_number(const char *text, double *number);
// Whether the typed text may end the value prompt: the value when it is a
// number within the bounds, otherwise the message to show (caption "Invalid Value").
prompt_value_check check_prompt_value(
	const char *text, float lower, float upper, float *value, char message[TEMPORARY_TEXT_SIZE]);
#define INVALID_PROMPT_VALUE_CAPTION "Invalid Value"

// The location prompt -----------------------------------------------------------------

// World units to the cells shown ("%3.2f" of units / 512).
void format_prompt_location_coordinate(int32_t units, char text[PROMPT_NUMBER_TEXT_SIZE]);
// Cells typed to world units (x 512, truncated toward zero): false, with the
// message, for a text that is not a number or a point beyond the world's range.
bool check_prompt_location_coordinate(const char *text, int32_t *units, char message[TEMPORARY_TEXT_SIZE]);

// The put-tag dialog ------------------------------------------------------------------

// The name a new tag would be created under: the typed text without blanks
// around it, cut to a tag name's length and made valid as the tag store
// makes it. False when nothing is left.
bool put_tag_name_from_text(const char *text, char name[MAXIMUM_TAG_NAME_LENGTH + 1]);
// The listed tag of the group that creating a tag of that name would
// replace: the store matches names ignoring case. NONE for none.
tag_index find_tag_replaced_by_name(tag group_tag, const char *name);
#define REPLACE_TAG_CAPTION "Warning"
#define REPLACE_TAG_QUESTION "Are you sure you want to replace '%s'?"
