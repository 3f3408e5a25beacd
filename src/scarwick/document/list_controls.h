// What the editor's list controls and the check-box dialog decide, without
// the toolkit: a row text shortened with "..." to its column, the current
// selection of a list that may hold several, and the tool preference flags
// the check-box dialog (153) edits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum
{
	MULTI_CHECKBOX_DIALOG_ID = 153,
	FIRST_MULTI_CHECKBOX_ITEM = 1054,
	MAXIMUM_MULTI_CHECKBOX_LABELS = 3,
	// The current selection of a list with several selected items.
	LIST_SELECTION_SEVERAL = -2
};

// The text as it is when it fits width - offset; otherwise its longest
// prefix (at least one character) that fits with "..." after it. The
// measure gives a text's width in the list's font. Texts of any length.
typedef int32_t (*text_width_procedure)(const std::string &text, void *data);
std::string ellipsize_text(
	const std::string &text, int32_t width, int32_t offset, text_width_procedure measure, void *data);

// The row index, NONE when none is selected, LIST_SELECTION_SEVERAL when
// several are (a multiple-selection list).
int32_t get_list_current_selection(const std::vector<int32_t> &selected_rows);
// NONE unless exactly one row is selected.
int32_t get_single_selected_item(const std::vector<int32_t> &selected_rows);

struct multi_checkbox_description
{
	const char *caption;
	uint16_t *flags;
	const char *labels[MAXIMUM_MULTI_CHECKBOX_LABELS + 1]; // null-terminated
	uint16_t masks[MAXIMUM_MULTI_CHECKBOX_LABELS];
};

// The check-box dialog; the window shell installs it. True on OK with the
// boxes' states.
typedef bool (*multi_checkbox_dialog_procedure)(
	const char *caption, const std::vector<std::string> &labels, std::vector<bool> *checked);
void install_multi_checkbox_dialog(multi_checkbox_dialog_procedure procedure);

// The boxes' first states: each checked when the word has any bit of its mask.
std::vector<bool> get_multi_checkbox_states(const multi_checkbox_description &description);
// Each box's mask cleared and set again when it is checked.
void set_multi_checkbox_flags(const multi_checkbox_description &description, const std::vector<bool> &checked);
bool run_multi_checkbox_dialog(const multi_checkbox_description &description);

// The tool preference dialogs of tools 5, 6, 7, 11 and 14; true on OK. The
// description of a tool, or false when it has none.
bool get_tool_preference_description(int16_t tool, multi_checkbox_description *description);
bool edit_tool_preferences(int16_t tool);
