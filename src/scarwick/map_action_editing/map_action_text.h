// The map-action text format: all actions of the open map written to plain
// text and read back, so that a designer can edit them in a text editor.
// Actions are written by their names and their type's template name,
// parameters by their template names, elements in readable units; references
// between actions are written as action names and resolved once the whole text
// is read. Lines end with line feed, carriage return; a reader takes any of
// "\n\r", "\r\n", "\n" and "\r". Leading tabs of a header line are the
// action's nesting level.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

enum
{
	MAXIMUM_MAP_ACTION_TEXT_LINE_LENGTH = 255,
	MAXIMUM_MAP_ACTION_LINK_REQUESTS = 3072,
	MAXIMUM_LINK_REQUEST_NAME_LENGTH = 115,
	MAP_ACTION_TEXT_OUTPUT_STEP = 32768,
	MAP_ACTION_SEPARATOR_LENGTH = 67
};

inline constexpr tag MAP_ACTION_TEXT_FILE_TYPE = four_cc("TEXT");
#define EXPORT_MAP_ACTIONS_PROMPT "Export map actions as:"
#define EXPORT_MAP_ACTIONS_DEFAULT_NAME "Map Actions"

// The one text buffer: output and input never exist at once.
void begin_text_output(void);
void append_text_output(const char *format, ...) __attribute__((format(printf, 1, 2)));
const char *get_text_output(void);
int32_t get_text_output_length(void);
void end_text_output(void);
// A copy of `length` bytes of text to read line by line.
void begin_text_input(const char *text, int32_t length);
// The next line (its line end passed), or NULL at the end of the text.
char *read_text_line(void);
bool text_input_at_end(void);
void end_text_input(void);

// Writes every action of the open map into the output buffer.
void write_map_action_text(void);
// Reads the input buffer's actions into the open map (after the existing ones)
// and resolves the links between them. Problems are told as warnings naming
// the line; reading goes on. False, with the refusal told, when the text
// names no action, ends inside an action, or holds more than the store takes;
// the actions read are then left for the caller to undo.
bool parse_map_action_text(void);

// The two menu commands. Export asks for a file and writes it; import asks
// for a file and replaces every action of the open map by its actions. True
// when the map's actions were replaced (the caller marks the document changed
// and refreshes the Map Actions window).
bool export_map_actions(void);
bool import_map_actions(void);
// The same without the dialogs: false when the file cannot be written or read.
bool export_map_actions_to_file(const char *path);
bool import_map_actions_from_file(const char *path);
// Deletes every action, then reads the text; a text the reader refuses
// leaves the map's actions as they were. True when they were replaced.
bool replace_map_actions_from_text(const char *text, int32_t length);
