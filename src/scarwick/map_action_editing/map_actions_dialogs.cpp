/*
 * Runs the modal dialogs that edit actions, parameters and elements, and makes ready-made actions
 * from the current selection or the observer's position. One global record carries each dialog's
 * state: the caller fills it, run_dialog shows the dialog, the initializer copies the record into
 * the controls, and map_action_dialog_ok reads the controls back. Only after an accepted OK does
 * the caller write the result to the map action, so Cancel changes nothing there. The record's
 * template id routes OK and combo box events to the running dialog. The sorted action type list is
 * built separately and has to exist before the action dialog can offer any types.
 */
#include "scarwick/map_action_editing/map_actions_dialogs.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cseries/cseries.h"
#include "cseries/dialog_controls.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/data.h"
#include "engine/errors/error_manager.h"
#include "engine/camera/observer.h"
#include "engine/map/objects.h"
#include "map_actions/map_actions.h"
#include "platform/platform_dialog_controls.h"
#include "scarwick/map_action_editing/map_action_templates.h"
#include "scarwick/map_action_editing/map_action_ui.h"
#include "scarwick/document/map_document.h"
#include "scarwick/document/prompts.h"
#include "tag_files/tag_files.h"

namespace
{
enum : int16_t
{
	// One more than a group list can hold, for the "none" entry in front.
	MAXIMUM_MAP_ACTION_TYPE_ENTRIES = MAXIMUM_TAGS_PER_GROUP_LIST + 1,
	MAXIMUM_PARAMETER_CHOICES = 256,
	// Shown in place of the mark an initially active action's choice text starts with.
	INITIALLY_ACTIVE_CHOICE_MARK = '*'
};

// SQUAD_FACING_FIELD also names the angle parameter of the observer movement action, so changing
// it affects both ready-made actions.
inline constexpr tag DATA_CONTAINER_FIELD = four_cc("subj");
inline constexpr tag SQUAD_ACTION_TYPE = four_cc("squa");
inline constexpr tag SQUAD_FACING_FIELD = four_cc("faci");
inline constexpr tag SQUAD_CENTER_FIELD = four_cc("cent");
inline constexpr tag SQUAD_FORMATION_FIELD = four_cc("form");
inline constexpr tag OBSERVER_MOVEMENT_ACTION_TYPE = four_cc("obmo");
inline constexpr tag OBSERVER_MOVEMENT_MODE_FIELD = four_cc("mode");
inline constexpr tag OBSERVER_MOVEMENT_DESTINATION_FIELD = four_cc("dest");
#define SQUAD_FACING_TEXT "0"
#define SQUAD_FORMATION_TEXT "2"
constexpr int OBSERVER_MOVEMENT_MODE = 1;

// The name buttons' characters, in item order from 1118: pilcrow, pound,
// yen, section, middle dot, right guillemet, multiplication sign.
constexpr char special_characters[] = {
	char(0xB6), char(0xA3), char(0xA5), char(0xA7), char(0xB7), char(0xBB), char(0xD7)};
// get_special_character indexes the table by the item's distance from the first button, so the
// table and the item range must have the same length.
static_assert(sizeof(special_characters) == LAST_SPECIAL_CHARACTER_ITEM - FIRST_SPECIAL_CHARACTER_ITEM + 1);

// There is a single instance, so one dialog can run at a time. The type list and the marker editor
// outlast the dialogs; the rest is set up again by the caller that needs it.
struct map_action_dialogs_globals_data
{
	// Owned here: allocated by build_map_action_type_list and released by
	// dispose_map_action_type_list.
	map_action_type_entry *types = nullptr;
	int16_t type_count = 0;
	// Null until one is installed; until then marker elements cannot be edited and the edit
	// reports false.
	map_action_marker_editor marker_editor = nullptr;

	// The dialog that runs now: which one, on what, and what OK read.
	int16_t template_id = int16_t(NONE);
	int16_t action = int16_t(NONE);
	int16_t parameter = int16_t(NONE);
	int16_t element = int16_t(NONE);
	// True for an existing action, whose own expiration mode is shown; false for a new one, which
	// gets its type's default.
	bool editing = false;
	map_action_info info = {};
	map_action_parameter_info parameter_info = {};
	// Entry n stands at position n of the combo box, separator included, so a selection indexes
	// this directly.
	std::vector<parameter_choice_entry> choices;
	// A position in the running dialog's choice list. Callers reset it first, so an earlier
	// dialog's choice cannot be taken for a new one.
	int16_t chosen = int16_t(NONE);
	// The caller's buffer of ELEMENT_TEXT_BUFFER_SIZE bytes, borrowed only while the text dialog
	// runs.
	char *text = nullptr;
	// Set by map_action_dialog_ok once the controls have been read; run_dialog requires it as well
	// as the OK item.
	bool accepted = false;
};

map_action_dialogs_globals_data map_action_dialogs_globals;

// A combo box's selection, NONE without one; the dialog-control layer's
// reader halts on that, but the user can reach OK with nothing chosen.
int16_t combo_box_selection(void *dialog, int16_t item)
{
	const platform_dialog_control_hooks *hooks = get_platform_dialog_control_hooks();
	// A platform without this hook reads as having nothing chosen.
	return hooks->get_combo_box_selection ? hooks->get_combo_box_selection(dialog, item) : int16_t(NONE);
}

void add_combo_text(void *dialog, const char *text)
{
	add_combo_box_string(dialog, MAP_ACTION_TYPE_ITEM, text);
}

void add_expiration_text(void *dialog, const char *text)
{
	add_combo_box_string(dialog, EXPIRATION_MODE_ITEM, text);
}

void add_parameter_type_text(void *dialog, const char *text)
{
	// The parameter dialog's type list has the same item number as the action dialog's.
	add_combo_box_string(dialog, MAP_ACTION_TYPE_ITEM, text);
}

// Selects the 0-based entry, or nothing for NONE.
void select_combo_entry(void *dialog, int16_t item, int16_t entry)
{
	// Control values count from 1 and 0 means no selection: entry 2 is set as 3, and NONE as 0.
	// combo_box_selection gives back the 0-based position.
	modify_control(dialog, item, int16_t(NONE), int16_t(entry == NONE ? 0 : entry + 1));
}

// What is typed first replaces the text shown.
void select_whole_text(void *dialog, int16_t item)
{
	// The widest possible range covers text of any length without measuring it.
	select_dialog_item_text(dialog, item, INT16_MIN, INT16_MAX);
}

// Returns the OK item or NONE. The caller must have filled the global record first, because the
// initializer reads it while the dialog opens.
int16_t run_dialog(int16_t template_id, platform_dialog_initializer initializer)
{
	// Set before the dialog opens, since events that arrive while it runs are routed by this id.
	map_action_dialogs_globals.template_id = template_id;
	map_action_dialogs_globals.accepted = false;
	const platform_dialog_control_hooks *hooks = get_platform_dialog_control_hooks();
	// Without a modal dialog hook the result is NONE, the same as a Cancel.
	int16_t result = hooks->run_modal_dialog ? hooks->run_modal_dialog(template_id, initializer, nullptr) : NONE;
	// From here on, OK and combo box events find no running dialog and are ignored.
	map_action_dialogs_globals.template_id = int16_t(NONE);
	// An OK result alone is not enough: unless the OK handler stored the controls' contents, the
	// caller would write back values nobody confirmed.
	return result == MAP_ACTION_DIALOG_OK_ITEM && map_action_dialogs_globals.accepted ? result : int16_t(NONE);
}

int compare_type_entries(const void *a, const void *b)
{
	// Byte order, so capitals sort before small letters.
	return std::strcmp(
		static_cast<const map_action_type_entry *>(a)->text, static_cast<const map_action_type_entry *>(b)->text);
}

// Edit Map Action ---------------------------------------------------------------------

void select_default_expiration(void *dialog, tag type)
{
	select_combo_entry(dialog, EXPIRATION_MODE_ITEM, get_template_deactivation_mode(type));
}

void initialize_action_dialog(void *dialog, void *)
{
	map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	clear_combo_box(dialog, MAP_ACTION_TYPE_ITEM);
	// Added in list order, so a selected position is also an index into the types, which
	// action_type_chosen relies on.
	for (int16_t n = 0; n < globals.type_count; ++n) add_combo_text(dialog, globals.types[n].text);
	clear_combo_box(dialog, EXPIRATION_MODE_ITEM);
	iterate_map_action_deactivation_mode_names(
		[](void *data, const char *text) { add_expiration_text(data, text); }, dialog);
	set_dialog_item_text(dialog, MAP_ACTION_NAME_ITEM, globals.info.name);
	tag type = string_to_tag(globals.info.type);
	// A type that is not in the list gives NONE and leaves the box without a selection.
	select_combo_entry(dialog, MAP_ACTION_TYPE_ITEM, find_map_action_type_entry(type));
	if (globals.editing)
		select_combo_entry(dialog, EXPIRATION_MODE_ITEM, globals.info.deactivation_mode);
	else
		select_default_expiration(dialog, type);
	set_dialog_item_text(dialog, TRIGGER_TIME_LOWER_ITEM, globals.info.trigger_time_lower_bound);
	set_dialog_item_text(dialog, TRIGGER_TIME_UPPER_ITEM, globals.info.trigger_time_upper_bound);
	// The order must match the four consecutive check box items from ACTIVATES_ONLY_ONCE_ITEM, and
	// the pointer array in action_dialog_ok.
	const int32_t flags[] = {globals.info.activates_only_once, globals.info.initially_active,
		globals.info.no_initial_delay, globals.info.only_initial_delay};
	for (int16_t n = 0; n < 4; ++n)
		modify_control(dialog, int16_t(ACTIVATES_ONLY_ONCE_ITEM + n), int16_t(NONE), int16_t(flags[n] ? 1 : 0));
	select_whole_text(dialog, MAP_ACTION_NAME_ITEM);
}

// The type is not read here: action_type_chosen stores it in the info at the moment it is picked.
void action_dialog_ok(void *dialog)
{
	map_action_info &info = map_action_dialogs_globals.info;
	char text[DIALOG_ITEM_TEXT_SIZE];
	get_dialog_item_text(dialog, MAP_ACTION_NAME_ITEM, text);
	bounded_sprintf(info.name, "%s", text);
	// Without a chosen mode the action keeps its own.
	int16_t mode = combo_box_selection(dialog, EXPIRATION_MODE_ITEM);
	if (mode != NONE) info.deactivation_mode = mode;
	get_dialog_item_text(dialog, TRIGGER_TIME_LOWER_ITEM, text);
	bounded_sprintf(info.trigger_time_lower_bound, "%s", text);
	get_dialog_item_text(dialog, TRIGGER_TIME_UPPER_ITEM, text);
	bounded_sprintf(info.trigger_time_upper_bound, "%s", text);
	// Same order as the flags in initialize_action_dialog; a change to one needs the other.
	int32_t *flags[] = {
		&info.activates_only_once, &info.initially_active, &info.no_initial_delay, &info.only_initial_delay};
	for (int16_t n = 0; n < 4; ++n)
		*flags[n] = get_dialog_control_value(dialog, int16_t(ACTIVATES_ONLY_ONCE_ITEM + n)) != 0;
}

void action_type_chosen(void *dialog)
{
	map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	int16_t entry = combo_box_selection(dialog, MAP_ACTION_TYPE_ITEM);
	// NONE and positions past the list are dropped before the index is used.
	if (entry == NONE || entry >= globals.type_count) return;
	tag type = globals.types[entry].type;
	// Only the working copy changes, so a Cancel afterwards still leaves the action with its old
	// type.
	bounded_sprintf(globals.info.type, "%s", tag_characters(type).c_str());
	// Choosing a type replaces whatever expiration mode was selected with that type's default, so
	// a mode of one's own has to be picked after the type.
	select_default_expiration(dialog, type);
}

// Edit Parameter ------------------------------------------------------------------------

void initialize_parameter_dialog(void *dialog, void *)
{
	const map_action_parameter_info &info = map_action_dialogs_globals.parameter_info;
	set_dialog_item_text(dialog, MAP_ACTION_NAME_ITEM, info.field_name);
	clear_combo_box(dialog, MAP_ACTION_TYPE_ITEM);
	iterate_map_action_parameter_type_names(
		[](void *data, const char *text) { add_parameter_type_text(data, text); }, dialog);
	// The type number doubles as the position in the box, so the names must be listed in the order
	// of the type numbers. parameter_dialog_ok stores the position back as the type.
	select_combo_entry(dialog, MAP_ACTION_TYPE_ITEM, info.type);
	select_whole_text(dialog, MAP_ACTION_NAME_ITEM);
}

void parameter_dialog_ok(void *dialog)
{
	map_action_parameter_info &info = map_action_dialogs_globals.parameter_info;
	char text[DIALOG_ITEM_TEXT_SIZE];
	get_dialog_item_text(dialog, MAP_ACTION_NAME_ITEM, text);
	bounded_sprintf(info.field_name, "%s", text);
	int16_t type = combo_box_selection(dialog, MAP_ACTION_TYPE_ITEM);
	// With nothing selected the parameter keeps its type.
	if (type != NONE) info.type = type;
}

// Edit Map Action Parameter ---------------------------------------------------------------

void show_choice_comment(void *dialog, int16_t choice)
{
	const map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	// Stays empty for NONE or a position outside the list, which clears the comment of the
	// previous choice.
	char comment[MAP_ACTION_INFO_TEXT_LENGTH] = "";
	if (choice >= 0 && size_t(choice) < globals.choices.size())
	{
		const parameter_choice_entry &entry = globals.choices[size_t(choice)];
		// The comment must come from the template that supplied the entry, because the action's
		// template and the default one are listed together.
		tag template_tag =
			entry.from_default_template ? DEFAULT_MAP_ACTION_TEMPLATE_TAG : get_map_action_type(globals.action);
		get_template_parameter_comment(template_tag, entry.field_name, entry.type, comment, sizeof(comment));
	}
	set_dialog_item_text(dialog, PARAMETER_COMMENT_ITEM, comment);
}

void initialize_choice_dialog(void *dialog, void *)
{
	const map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	clear_combo_box(dialog, MAP_ACTION_TYPE_ITEM);
	// The separator is added like the rest; leaving it out would shift each later position against
	// the choices.
	for (const parameter_choice_entry &entry : globals.choices)
		add_combo_box_string(
			dialog, MAP_ACTION_TYPE_ITEM, entry.type == NONE ? PARAMETER_CHOICE_SEPARATOR_TEXT : entry.name);
	// The first entry is never the separator, since that is only added after at least one real
	// entry.
	int16_t first = globals.choices.empty() ? int16_t(NONE) : int16_t(0);
	select_combo_entry(dialog, MAP_ACTION_TYPE_ITEM, first);
	show_choice_comment(dialog, first);
}

void parameter_choice_chosen(void *dialog)
{
	const map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	int16_t choice = combo_box_selection(dialog, MAP_ACTION_TYPE_ITEM);
	// The separator is no choice: the entry above it is taken instead.
	if (choice > 0 && size_t(choice) < globals.choices.size() && globals.choices[size_t(choice)].type == NONE)
	{
		// The entry above is a real one, as the list holds at most one separator and never starts
		// with it. The box is moved too, so it shows what OK will take.
		choice -= 1;
		select_combo_entry(dialog, MAP_ACTION_TYPE_ITEM, choice);
	}
	show_choice_comment(dialog, choice);
}

void choice_dialog_ok(void *dialog)
{
	map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	int16_t choice = combo_box_selection(dialog, MAP_ACTION_TYPE_ITEM);
	// OK with nothing selected, or with the separator, stores NONE, which
	// choose_map_action_parameter treats as a Cancel even though the dialog was accepted.
	bool valid = choice >= 0 && size_t(choice) < globals.choices.size() && globals.choices[size_t(choice)].type != NONE;
	globals.chosen = valid ? choice : int16_t(NONE);
}

// Element dialogs ------------------------------------------------------------------------

void add_element_choice(void *dialog, const char *text)
{
	// The text belongs to the list builder and is const, so the mark is swapped in a local copy,
	// cut to the longest choice shown.
	char shown[MAXIMUM_ELEMENT_CHOICE_TEXT_LENGTH + 1];
	std::snprintf(shown, sizeof(shown), "%s", text);
	// The cast matters where char is signed: there the byte 165 would compare as -91 and never
	// match.
	if (uint8_t(shown[0]) == INITIALLY_ACTIVE_MARK) shown[0] = INITIALLY_ACTIVE_CHOICE_MARK;
	add_combo_box_string(dialog, ELEMENT_VALUE_ITEM, shown);
}

void initialize_element_choice_dialog(void *dialog, void *)
{
	const map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	clear_combo_box(dialog, ELEMENT_VALUE_ITEM);
	// The builder adds the entries through the callback and returns the position to select. The
	// same positions are later handed to set_map_action_element_from_choice.
	int16_t current = build_map_action_element_choices(
		globals.action, globals.parameter, globals.element, add_element_choice, dialog);
	select_combo_entry(dialog, ELEMENT_VALUE_ITEM, current);
}

void element_choice_dialog_ok(void *dialog)
{
	map_action_dialogs_globals.chosen = combo_box_selection(dialog, ELEMENT_VALUE_ITEM);
}

void initialize_element_text_dialog(void *dialog, void *)
{
	set_dialog_item_text(dialog, ELEMENT_VALUE_ITEM, map_action_dialogs_globals.text);
	select_whole_text(dialog, ELEMENT_VALUE_ITEM);
}

void element_text_dialog_ok(void *dialog)
{
	char text[DIALOG_ITEM_TEXT_SIZE];
	get_dialog_item_text(dialog, ELEMENT_VALUE_ITEM, text);
	// Writes straight into the buffer the caller lent; longer text is cut to its size.
	std::snprintf(map_action_dialogs_globals.text, ELEMENT_TEXT_BUFFER_SIZE, "%s", text);
}

// Strings are edited as a whole parameter, so the element index is used only for the other types.
bool edit_element_as_text(int16_t action_index, int16_t parameter_index, int16_t element_index, bool string)
{
	// A local copy is needed because get_map_action_element_text returns a buffer shared by its
	// callers, and the dialog writes its result in place.
	char text[ELEMENT_TEXT_BUFFER_SIZE];
	if (string)
	{
		map_action_parameter parameter;
		get_map_action_parameter(&parameter, action_index, parameter_index);
		if (parameter.count > 0)
			std::snprintf(text, sizeof(text), "%s", get_map_action_element_text(action_index, parameter_index, 0));
		else
			std::snprintf(text, sizeof(text), "%s", NO_STRING_TEXT);
	}
	else
	{
		std::snprintf(
			text, sizeof(text), "%s", get_map_action_element_text(action_index, parameter_index, element_index));
	}
	if (!edit_map_action_element_text(text)) return false;
	if (string) return set_map_action_string(action_index, parameter_index, text);
	set_map_action_element_from_text(action_index, parameter_index, element_index, text);
	return true;
}

// Ready-made actions ---------------------------------------------------------------------

template <typename visitor> void for_each_selected_object(visitor visit)
{
	// Visits selected objects in rising index order and skips unused slots. A missing array, or a
	// count of NONE, means no visits at all.
	data_array *objects = get_object_data_array();
	if (!objects || !objects->data || objects->count == NONE) return;
	for (int32_t i = 0; i < objects->count; ++i)
		if (object_data *object = get_object_if_used(int16_t(i)))
			if (object->flags & _object_selected_flag) visit(int16_t(i), object);
}

bool set_action_name(int16_t action_index, const char *name)
{
	map_action_info info;
	// The whole info is read and written back, so only the name changes.
	get_map_action_info(action_index, &info);
	bounded_sprintf(info.name, "%s", name);
	set_map_action_info(action_index, &info);
	return true;
}

// Asks for the new action's name; false on Cancel.
bool ask_new_name(char name[PROMPT_NAME_BUFFER_SIZE])
{
	name[0] = 0;
	return run_name_prompt(name);
}

void mark_changed_when_made(int16_t made)
{
	// NONE means nothing was made, and the document keeps its current state.
	if (made != NONE) set_document_changed(true);
}
}

// The action type list ------------------------------------------------------------

bool build_map_action_type_list(void)
{
	map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	// Drops an earlier list first, so the function can be called again without leaking it. If the
	// allocation then fails, the list is left empty.
	dispose_map_action_type_list();
	void *block = new_checked_pointer_here(size_t(MAXIMUM_MAP_ACTION_TYPE_ENTRIES) * sizeof(map_action_type_entry));
	if (!block)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate the map action type list.");
		return false;
	}
	globals.types = static_cast<map_action_type_entry *>(block);
	std::memset(globals.types, 0, size_t(MAXIMUM_MAP_ACTION_TYPE_ENTRIES) * sizeof(map_action_type_entry));
	// Entry 0 is the fixed "none" choice with type NONE, so looking up NONE finds it.
	bounded_sprintf(globals.types[0].text, "%s", MAP_ACTION_TYPE_NONE_TEXT);
	globals.types[0].type = tag(NONE);
	std::vector<tag_index> list(MAXIMUM_TAGS_PER_GROUP_LIST);
	int32_t count = tag_file_list_group(MAP_ACTION_TEMPLATE_GROUP_TAG, list.data());
	int16_t entries = 1;
	// Entries start at 1, after the fixed one; both the number of tags found and the size of the
	// block bound the loop.
	for (int32_t n = 0; n < count && entries < MAXIMUM_MAP_ACTION_TYPE_ENTRIES; ++n)
	{
		tag type = tag_file_get_subgroup_tag(list[size_t(n)]);
		const char *name = get_map_action_template_name(type);
		map_action_type_entry &entry = globals.types[entries++];
		// A template without a name becomes an empty text, since the sort compares the texts.
		bounded_sprintf(entry.text, "%s", name ? name : "");
		entry.type = type;
	}
	// Sorting starts at the second entry so that "none" stays on top.
	heap_sort(globals.types + 1, unsigned(entries - 1), sizeof(map_action_type_entry), compare_type_entries);
	// Set last: until the list is filled and sorted, the count stays 0 and lookups find nothing.
	globals.type_count = entries;
	return true;
}

void dispose_map_action_type_list(void)
{
	map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	if (globals.types) dispose_and_clear_pointer(globals.types);
	// With the count at 0, lookups and the action dialog's loop do not touch the released list.
	globals.type_count = 0;
}

int16_t get_map_action_type_entry_count(void)
{
	// Includes the fixed "none" entry, so a built list counts at least 1.
	return map_action_dialogs_globals.type_count;
}

const map_action_type_entry *get_map_action_type_entry(int16_t index)
{
	assertion(index >= 0 && index < map_action_dialogs_globals.type_count);
	return &map_action_dialogs_globals.types[index];
}

int16_t find_map_action_type_entry(tag type)
{
	for (int16_t n = 0; n < map_action_dialogs_globals.type_count; ++n)
		if (map_action_dialogs_globals.types[n].type == type) return n;
	return int16_t(NONE);
}

// Lists the optional parameters of the action's own template, then a separator, then those of the
// default template. Returns how many entries were written, never more than `maximum`.
int16_t build_parameter_choice_list(int16_t action_index, parameter_choice_entry *entries, int16_t maximum)
{
	int16_t count = 0;
	auto add_optional_lines = [&](tag type, bool from_default)
	{
		// An action without a type gives NONE, which is negative, so the loop below does not run.
		int16_t lines = type == tag(NONE) ? int16_t(NONE) : count_template_parameters(type);
		int16_t added = 0;
		for (int16_t n = 0; n < lines && count < maximum; ++n)
		{
			parameter_choice_entry entry = {};
			// Starts as required, so a line is offered only when parsing says it is optional.
			bool required = true;
			// A result other than 0 skips the line without ending the list.
			if (parse_template_parameter(
					type, n, &required, &entry.type, &entry.field_name, entry.name, sizeof(entry.name)) != 0)
				continue;
			if (required) continue;
			entry.from_default_template = from_default;
			entries[count++] = entry;
			added += 1;
		}
		return added;
	};
	// The separator appears only when the action's own template supplied something. It can still
	// be the last entry if the default template adds none.
	if (add_optional_lines(get_map_action_type(action_index), false) > 0 && count < maximum)
	{
		parameter_choice_entry separator = {};
		bounded_sprintf(separator.name, "%s", PARAMETER_CHOICE_SEPARATOR_TEXT);
		separator.field_name = tag(NONE);
		separator.type = int16_t(NONE);
		entries[count++] = separator;
	}
	add_optional_lines(DEFAULT_MAP_ACTION_TEMPLATE_TAG, true);
	return count;
}

// The dialogs ---------------------------------------------------------------------------

bool edit_map_action_info(int16_t action_index, bool editing)
{
	map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	globals.action = action_index;
	globals.editing = editing;
	// The dialog works on this copy, which reaches the action only through the write after an
	// accepted OK.
	get_map_action_info(action_index, &globals.info);
	if (run_dialog(EDIT_MAP_ACTION_DIALOG_ID, initialize_action_dialog) == NONE) return false;
	set_map_action_info(action_index, &globals.info);
	return true;
}

bool edit_map_action_parameter_info(int16_t action_index, int16_t parameter_index)
{
	map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	globals.action = action_index;
	globals.parameter = parameter_index;
	get_map_action_parameter_info(action_index, parameter_index, &globals.parameter_info);
	if (run_dialog(EDIT_PARAMETER_DIALOG_ID, initialize_parameter_dialog) == NONE) return false;
	set_map_action_parameter_info(action_index, parameter_index, &globals.parameter_info);
	return true;
}

bool choose_map_action_parameter(int16_t action_index, int16_t parameter_index)
{
	map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	globals.action = action_index;
	globals.parameter = parameter_index;
	// The list gets its full size first because the builder writes through a plain pointer;
	// afterwards it is cut to the entries really written.
	globals.choices.assign(MAXIMUM_PARAMETER_CHOICES, parameter_choice_entry{});
	globals.choices.resize(
		size_t(build_parameter_choice_list(action_index, globals.choices.data(), MAXIMUM_PARAMETER_CHOICES)));
	globals.chosen = int16_t(NONE);
	// An empty list or no choice on OK takes nothing: that is a Cancel.
	if (run_dialog(CHOOSE_PARAMETER_DIALOG_ID, initialize_choice_dialog) == NONE || globals.chosen == NONE)
		return false;
	const parameter_choice_entry &entry = globals.choices[size_t(globals.chosen)];
	map_action_parameter_info info = {};
	info.type = entry.type;
	// The info holds the field name as text, so the tag is turned back into its characters.
	bounded_sprintf(info.field_name, "%s", tag_characters(entry.field_name).c_str());
	set_map_action_parameter_info(action_index, parameter_index, &info);
	return true;
}

bool edit_map_action_element(int16_t action_index, int16_t parameter_index, int16_t element_index)
{
	// Modes without a case here, such as mesh locations and angles, return false with no dialog
	// shown.
	switch (get_map_action_parameter_editing_mode(action_index, parameter_index))
	{
	case _edit_by_text: return edit_element_as_text(action_index, parameter_index, element_index, false);
	case _edit_by_string: return edit_element_as_text(action_index, parameter_index, element_index, true);
	case _edit_by_list: return edit_map_action_element_choice(action_index, parameter_index, element_index);
	case _edit_by_object_marker:
	{
		map_action_marker_editor editor = map_action_dialogs_globals.marker_editor;
		marker_data *marker = get_map_action_element_marker(action_index, parameter_index, element_index);
		// All three must hold: an installed editor, a marker found for the element, and the editor
		// reporting success.
		return editor && marker && editor(marker);
	}
	default: return false;
	}
}

bool edit_map_action_element_choice(int16_t action_index, int16_t parameter_index, int16_t element_index)
{
	map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	globals.action = action_index;
	globals.parameter = parameter_index;
	globals.element = element_index;
	globals.chosen = int16_t(NONE);
	if (run_dialog(ELEMENT_CHOICE_DIALOG_ID, initialize_element_choice_dialog) == NONE) return false;
	// Without a choice the element keeps its value.
	if (globals.chosen == NONE) return false;
	set_map_action_element_from_choice(action_index, parameter_index, element_index, globals.chosen);
	return true;
}

// The text goes in and comes out through the same buffer, which keeps its contents on Cancel.
bool edit_map_action_element_text(char text[ELEMENT_TEXT_BUFFER_SIZE])
{
	map_action_dialogs_globals.text = text;
	bool accepted = run_dialog(ELEMENT_TEXT_DIALOG_ID, initialize_element_text_dialog) != NONE;
	// The buffer belongs to the caller and may be gone after the return, so the pointer is not
	// kept.
	map_action_dialogs_globals.text = nullptr;
	return accepted;
}

// Has to be called while the dialog is still open, as it reads the controls of the one run_dialog
// recorded.
void map_action_dialog_ok(void *dialog)
{
	map_action_dialogs_globals_data &globals = map_action_dialogs_globals;
	switch (globals.template_id)
	{
	case EDIT_MAP_ACTION_DIALOG_ID: action_dialog_ok(dialog); break;
	case EDIT_PARAMETER_DIALOG_ID: parameter_dialog_ok(dialog); break;
	case CHOOSE_PARAMETER_DIALOG_ID: choice_dialog_ok(dialog); break;
	case ELEMENT_CHOICE_DIALOG_ID: element_choice_dialog_ok(dialog); break;
	case ELEMENT_TEXT_DIALOG_ID: element_text_dialog_ok(dialog); break;
	// With no known dialog running, nothing is read and `accepted` stays as it is.
	default: return;
	}
	globals.accepted = true;
}

void map_action_dialog_combo_box_chosen(void *dialog, int16_t item)
{
	// The other combo boxes need no action when changed; their selection is read on OK.
	if (item != MAP_ACTION_TYPE_ITEM) return;
	if (map_action_dialogs_globals.template_id == EDIT_MAP_ACTION_DIALOG_ID) action_type_chosen(dialog);
	if (map_action_dialogs_globals.template_id == CHOOSE_PARAMETER_DIALOG_ID) parameter_choice_chosen(dialog);
}

char get_special_character(int16_t item)
{
	// Returns 0 for an item that is not one of the name buttons.
	if (item < FIRST_SPECIAL_CHARACTER_ITEM || item > LAST_SPECIAL_CHARACTER_ITEM) return 0;
	return special_characters[item - FIRST_SPECIAL_CHARACTER_ITEM];
}

void install_map_action_marker_editor(map_action_marker_editor editor)
{
	map_action_dialogs_globals.marker_editor = editor;
}

// Ready-made actions --------------------------------------------------------------------

int16_t add_text_element(int16_t action_index, int16_t parameter_index, const char *text)
{
	// The element must exist before text can be set on it. A null text leaves it with the value it
	// was created with.
	int16_t element = add_map_action_element(action_index, parameter_index, nullptr);
	if (element != NONE && text) set_map_action_element_from_text(action_index, parameter_index, element, text);
	return element;
}

int16_t add_location_element(int16_t action_index, int16_t parameter_index, const world_point2d *point)
{
	// With no selected element and no replacing, the point is placed as a new choice instead of
	// moving a given one.
	return place_map_action_location_element(action_index, parameter_index, int16_t(NONE), point, false);
}

int16_t add_object_marker_element(int16_t action_index, int16_t parameter_index, int16_t object_index)
{
	if (object_index == NONE) return int16_t(NONE);
	return toggle_map_action_marker_element(action_index, parameter_index, object_index, false);
}

// Averages over two passes, one to count and one to add. With nothing selected the result is the
// origin.
world_point2d get_map_action_selection_center(void)
{
	int32_t count = 0;
	for_each_selected_object([&count](int16_t, object_data *) { count += 1; });
	world_point2d center = {0, 0};
	if (count == 0) return center;
	for_each_selected_object(
		[&](int16_t, object_data *object)
		{
			// Dividing before adding keeps the sum within the range of a single coordinate, at the
			// cost of the remainders: in whole units, three objects at 100 give 33 three times, so
			// 99.
			center.x += object->location.location.x / count;
			center.y += object->location.location.y / count;
		});
	return center;
}

// Returns the new action even when its parameter could not be added, so NONE means only that no
// action was made. The other makers below do the same.
int16_t new_data_container(const char *name)
{
	int16_t action = add_map_action(int16_t(NONE));
	if (action == NONE) return action;
	set_action_name(action, name);
	int16_t parameter = add_map_action_parameter_of_type(action, _parameter_monster_identifier, DATA_CONTAINER_FIELD);
	if (parameter == NONE) return action;
	for_each_selected_object(
		[&](int16_t object_index, object_data *object)
		{
			// Other kinds of selected objects are left out of the container.
			if (object->owner == _object_is_unit_preview) add_object_marker_element(action, parameter, object_index);
		});
	return action;
}

int16_t new_squad_action(const char *name)
{
	int16_t action = add_map_action(int16_t(NONE));
	if (action == NONE) return action;
	// Both sizes count a terminator, so the longest name and the suffix always fit.
	char squad_name[PROMPT_NAME_BUFFER_SIZE + sizeof(SQUAD_NAME_SUFFIX)];
	std::snprintf(squad_name, sizeof(squad_name), "%s%s", name, SQUAD_NAME_SUFFIX);
	set_action_name(action, squad_name);
	set_map_action_type(action, SQUAD_ACTION_TYPE);
	int16_t parameter = add_map_action_parameter_of_type(action, _parameter_action_identifier, MAP_ACTION_LINK_FIELD);
	if (parameter == NONE) return action;
	add_map_action_element(action, parameter, nullptr);
	parameter = add_map_action_parameter_of_type(action, _parameter_angle, SQUAD_FACING_FIELD);
	if (parameter == NONE) return action;
	add_text_element(action, parameter, SQUAD_FACING_TEXT);
	parameter = add_map_action_parameter_of_type(action, _parameter_world_point2d, SQUAD_CENTER_FIELD);
	if (parameter == NONE) return action;
	// Taken over all selected objects, not only the unit previews that new_data_container
	// collects.
	world_point2d center = get_map_action_selection_center();
	add_location_element(action, parameter, &center);
	parameter = add_map_action_parameter_of_type(action, _parameter_integer, SQUAD_FORMATION_FIELD);
	if (parameter == NONE) return action;
	add_text_element(action, parameter, SQUAD_FORMATION_TEXT);
	return action;
}

int16_t new_observer_movement_action(const char *name)
{
	int16_t action = add_map_action(int16_t(NONE));
	if (action == NONE) return action;
	set_action_name(action, name);
	set_map_action_type(action, OBSERVER_MOVEMENT_ACTION_TYPE);
	char text[TEMPORARY_TEXT_SIZE];
	int16_t parameter = add_map_action_parameter_of_type(action, _parameter_integer, OBSERVER_MOVEMENT_MODE_FIELD);
	if (parameter == NONE) return action;
	bounded_sprintf(text, "%d", OBSERVER_MOVEMENT_MODE);
	add_text_element(action, parameter, text);
	const world_location *observer = get_observer_location();
	parameter = add_map_action_parameter_of_type(action, _parameter_world_point2d, OBSERVER_MOVEMENT_DESTINATION_FIELD);
	if (parameter == NONE) return action;
	// Only the ground position is used; the observer's height is dropped.
	world_point2d destination = {observer->location.x, observer->location.y};
	add_location_element(action, parameter, &destination);
	parameter = add_map_action_parameter_of_type(action, _parameter_angle, SQUAD_FACING_FIELD);
	if (parameter == NONE) return action;
	// The same conversion as format_map_action_angle. The unsigned cast keeps the text between 0
	// and 360, so a facing stored as -16384 is written as 270.00.
	bounded_sprintf(text, "%3.2f", double(uint16_t(observer->facing)) * 360.0 / 65536.0);
	add_text_element(action, parameter, text);
	return action;
}

void create_data_container(void)
{
	char name[PROMPT_NAME_BUFFER_SIZE];
	// Cancel returns before anything is added, so neither the map nor its changed state is
	// touched.
	if (!ask_new_name(name)) return;
	mark_changed_when_made(new_data_container(name));
}

void create_squad(void)
{
	char name[PROMPT_NAME_BUFFER_SIZE];
	if (!ask_new_name(name)) return;
	// Made first, so the container stands in the action list before the squad is attempted.
	int16_t container = new_data_container(name);
	// The squad needs its container; without room for it nothing more is made.
	if (container != NONE) new_squad_action(name);
	// The container alone decides: a squad is only tried once the container exists, and the
	// document has changed by then even if the squad fails.
	mark_changed_when_made(container);
}

void create_observer_movement_action(void)
{
	char name[PROMPT_NAME_BUFFER_SIZE];
	if (!ask_new_name(name)) return;
	mark_changed_when_made(new_observer_movement_action(name));
}
