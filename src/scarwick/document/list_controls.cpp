/*
 * Holds the decisions behind the list controls and the check-box dialog, with text measuring and
 * the dialog itself supplied by the caller or the shell. For tool preferences, a tool number is
 * turned into a description that points at its flags word, the word is unpacked into box states,
 * the installed dialog edits those, and on OK they are packed back and the preferences applied.
 */
#include "scarwick/document/list_controls.h"

#include "cseries/cseries.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/mesh_tools/terrain_utils.h"

namespace
{
// Null until the shell installs one; until then run_multi_checkbox_dialog returns false and
// changes no flags.
multi_checkbox_dialog_procedure multi_checkbox_dialog = nullptr;
const char ELLIPSIS[] = "...";
} // namespace

std::string ellipsize_text(
	const std::string &text, int32_t width, int32_t offset, text_width_procedure measure, void *data)
{
	if (text.empty() || measure(text, data) + offset <= width) return text;
	int32_t ellipsis = measure(ELLIPSIS, data);
	// With 10 units a character, width 60 and offset 0, "abcdefgh" measures 80 and is cut to
	// "abc...", 30 + 30. The loop stops at one character, so in a very narrow column the result
	// may still be too wide.
	std::string shortened = text;
	while (shortened.size() > 1 && offset + measure(shortened, data) + ellipsis > width) shortened.pop_back();
	return shortened + ELLIPSIS;
}

int32_t get_list_current_selection(const std::vector<int32_t> &selected_rows)
{
	if (selected_rows.empty()) return NONE;
	return selected_rows.size() == 1 ? selected_rows.front() : int32_t(LIST_SELECTION_SEVERAL);
}

// Several rows answer NONE here too, so one test is enough before the result is used as a row.
int32_t get_single_selected_item(const std::vector<int32_t> &selected_rows)
{
	return selected_rows.size() == 1 ? selected_rows.front() : int32_t(NONE);
}

void install_multi_checkbox_dialog(multi_checkbox_dialog_procedure procedure)
{
	multi_checkbox_dialog = procedure;
}

std::vector<bool> get_multi_checkbox_states(const multi_checkbox_description &description)
{
	assertion(description.flags);
	std::vector<bool> states;
	for (int32_t i = 0; description.labels[i]; ++i)
	{
		// Checked before the mask is read: labels has one slot more than masks, for its null.
		vassert(i < MAXIMUM_MULTI_CHECKBOX_LABELS, "i<MAXIMUM_MULTI_CHECKBOX_LABELS");
		states.push_back(*description.flags & description.masks[i]);
	}
	return states;
}

// Bits outside the masks are kept. With masks 0x2, 0x4, 0x1 and boxes on, off, on, 0xD becomes
// 0xB: 0x4 goes, 0x2 comes and 0x8 stays.
void set_multi_checkbox_flags(const multi_checkbox_description &description, const std::vector<bool> &checked)
{
	for (size_t i = 0; i < checked.size() && description.labels[i]; ++i)
	{
		*description.flags = uint16_t(*description.flags & ~description.masks[i]);
		if (checked[i]) *description.flags = uint16_t(*description.flags | description.masks[i]);
	}
}

bool run_multi_checkbox_dialog(const multi_checkbox_description &description)
{
	// The dialog edits this copy, so Cancel leaves the flags word as it was.
	std::vector<bool> checked = get_multi_checkbox_states(description);
	std::vector<std::string> labels;
	for (int32_t i = 0; description.labels[i]; ++i) labels.push_back(description.labels[i]);
	if (!multi_checkbox_dialog || !multi_checkbox_dialog(description.caption, labels, &checked)) return false;
	set_multi_checkbox_flags(description, checked);
	apply_scarwick_preferences();
	return true;
}

// The description points into the preferences record itself, so packing the boxes changes the
// record directly.
bool get_tool_preference_description(int16_t tool, multi_checkbox_description *description)
{
	scarwick_preferences *preferences = get_scarwick_preferences();
	if (!preferences) return false;
	switch (tool)
	{
	// Box order is not bit order here: "Show All" is the third box but edits 0x1.
	case _mesh_tool_place_sound_source:
		*description = {"Sound Source Tool Preferences", &preferences->sound_source_tool_flags,
			{"Show Inner Radii", "Show Outer Radii", "Show All", nullptr}, {0x2, 0x4, 0x1}};
		return true;
	case _mesh_tool_place_unit:
		*description = {"Unit Tool Preferences", &preferences->unit_tool_flags, {"Show All", nullptr}, {0x1}};
		return true;
	case _mesh_tool_place_scenery:
		*description = {"Scenery Tool Preferences", &preferences->scenery_tool_flags, {"Show All", nullptr}, {0x1}};
		return true;
	// Bits have meaning only within a tool's own word: 0x2 is the grid here and the inner radii
	// for sound sources.
	case _mesh_tool_place_model:
		*description = {"Model Tool Preferences", &preferences->model_tool_flags,
			{"Show All", "Constrain to Grid", nullptr}, {0x1, 0x2}};
		return true;
	case _mesh_tool_place_model_animation:
		*description = {"Model Animation Tool Preferences", &preferences->model_animation_tool_flags,
			{"Show All", "Constrain to Grid", nullptr}, {0x1, 0x2}};
		return true;
	default: return false;
	}
}

bool edit_tool_preferences(int16_t tool)
{
	multi_checkbox_description description;
	// The description is filled only when the first call returns true, so the dialog must come
	// second.
	return get_tool_preference_description(tool, &description) && run_multi_checkbox_dialog(description);
}
