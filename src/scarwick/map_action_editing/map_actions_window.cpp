/*
 * Runs the Map Actions window: it turns list selections and button clicks into changes to the
 * map's actions, their parameters and the parameters' elements, then rebuilds the lists and button
 * states to match. The current selection lives in one set of globals that the window commands, the
 * list notifications and the view's map-action tool share. A command changes the map data first,
 * then stores the new selection, and then calls finish_command, which rebuilds the lists around
 * that selection. The tool functions work on the same selected parameter, and its editing mode
 * decides whether they toggle markers, place locations or place angles.
 */
#include "scarwick/map_action_editing/map_actions_window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/data/data.h"
#include "engine/map/model_animations.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"
#include "map_actions/map_actions.h"
#include "scarwick/map_action_editing/map_action_templates.h"
#include "scarwick/map_action_editing/map_action_ui.h"
#include "scarwick/map_action_editing/map_actions_dialogs.h"
#include "scarwick/document/map_document.h"
#include "scarwick/mesh_tools/overlays.h"
#include "scarwick/document/prompts.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/pictures/overhead_view.h"
#include "scarwick/scarwick_shell.h"

namespace
{
enum : int16_t
{
	// The two bounds size the table of button states and are both inclusive: 1101 - 1080 + 1 gives
	// 22 slots, with item 1080 in slot 0. A new window item outside them would have its state
	// passed to the view but not remembered, so double clicks could not consult it.
	FIRST_WINDOW_ITEM = 1080,
	LAST_WINDOW_ITEM = 1101,
	ACTION_INDENT_SPACES = 3
};

// The selection has three forms. An action of 0 or more is one selected action, NONE is no action,
// and SEVERAL_MAP_ACTIONS_SELECTED means the run of `count` actions starting at `first`. A
// parameter index has meaning only with a single action, and an element index only with a
// parameter, so code that changes an outer selection also has to reset the inner ones.
struct map_actions_window_globals_data
{
	// Null until a view is installed. The selection and the button states are still kept without
	// one, so code reachable in that state tests view() before using it.
	const map_actions_window_view *view = nullptr;
	int16_t action = int16_t(NONE);
	int16_t first = int16_t(NONE);
	int16_t count = int16_t(NONE);
	int16_t parameter = int16_t(NONE);
	int16_t element = int16_t(NONE);
	// What the buttons were last set to, for the double clicks.
	std::array<bool, LAST_WINDOW_ITEM - FIRST_WINDOW_ITEM + 1> enabled = {};
};

map_actions_window_globals_data map_actions_window_globals;

const map_actions_window_view *view(void)
{
	return map_actions_window_globals.view;
}

// Both NONE and SEVERAL_MAP_ACTIONS_SELECTED are negative, so this one test excludes them, and a
// true result means `action` can be used as an index.
bool single_action_selected(void)
{
	return map_actions_window_globals.action >= 0;
}

void set_enabled(int16_t item, bool enabled)
{
	// The state is recorded even when there is no view, and before the view is told, so is_enabled
	// answers the same way in either case.
	if (item >= FIRST_WINDOW_ITEM && item <= LAST_WINDOW_ITEM)
		map_actions_window_globals.enabled[size_t(item - FIRST_WINDOW_ITEM)] = enabled;
	if (view()) view()->set_item_enabled(item, enabled);
}

// An item outside the window's range counts as disabled, which also keeps the subtraction from
// indexing outside the table.
bool is_enabled(int16_t item)
{
	return item >= FIRST_WINDOW_ITEM && item <= LAST_WINDOW_ITEM &&
		map_actions_window_globals.enabled[size_t(item - FIRST_WINDOW_ITEM)];
}

void set_items_enabled(std::initializer_list<int16_t> items, bool enabled)
{
	for (int16_t item : items) set_enabled(item, enabled);
}

constexpr std::initializer_list<int16_t> parameter_pane = {PARAMETER_GROUP_ITEM, PARAMETER_LIST_ITEM,
	ADD_PARAMETER_ITEM, DELETE_PARAMETER_ITEM, EDIT_PARAMETER_ITEM, ADD_CUSTOM_PARAMETER_ITEM, DESCRIPTION_GROUP_ITEM,
	DESCRIPTION_ITEM};
// The element list itself is not in this group, so disabling the pane leaves ELEMENT_LIST_ITEM as
// it was.
constexpr std::initializer_list<int16_t> element_pane = {
	ELEMENT_GROUP_ITEM, ADD_ELEMENT_ITEM, DELETE_ELEMENT_ITEM, EDIT_ELEMENT_ITEM};

void lock_painting(bool locked)
{
	if (view()) view()->lock_painting(locked);
}

// The list's text of an action: three spaces a nesting level, its type in
// capitals with a dot, its name.
void action_text(int16_t index, char *text, size_t size)
{
	const map_action *action = get_map_action(index);
	text[0] = 0;
	// The clamp bounds the indentation whatever the stored level is. A level of 2 gives 2 * 3 = 6
	// leading spaces, and the size test in the loop stops earlier if the buffer is short.
	int16_t level = std::clamp<int16_t>(action->indent, 0, MAXIMUM_MAP_ACTION_INDENT);
	for (int16_t n = 0; n < level * ACTION_INDENT_SPACES && size_t(n) + 1 < size; ++n) append_sprintf(text, size, " ");
	if (action->type != tag(NONE))
	{
		append_sprintf(text, size, "%s.", tag_to_string(action->type));
		// This runs before the name is appended, so the type becomes capitals while the name keeps
		// its own case. The spaces already in the buffer are unaffected. The cast is needed
		// because toupper is undefined for negative char values.
		for (char *c = text; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
	}
	append_sprintf(text, size, "%s", get_map_action_name(index));
}

bool template_names_parameter(tag type, tag field_name, int16_t parameter_type)
{
	// The lookup reports a miss through one of two fixed texts rather than a null pointer, so both
	// have to be ruled out by comparing contents.
	const char *line = find_template_line(type, field_name, parameter_type);
	return std::strcmp(line, NO_TEMPLATE_TEXT) != 0 && std::strcmp(line, NO_PARAMETER_INFORMATION_TEXT) != 0;
}

// The template that names the parameter: the action's own, else 'defa', else NONE.
tag naming_template(int16_t index, const map_action_parameter_info &info)
{
	tag field_name = string_to_tag(info.field_name);
	tag type = get_map_action_type(index);
	// An action without a type has no template of its own and goes straight to the default one.
	// When both templates name the parameter, the action's own wins, and with it the displayed
	// name and comment.
	if (type != tag(NONE) && template_names_parameter(type, field_name, info.type)) return type;
	if (template_names_parameter(DEFAULT_MAP_ACTION_TEMPLATE_TAG, field_name, info.type))
		return DEFAULT_MAP_ACTION_TEMPLATE_TAG;
	return tag(NONE);
}

bool parameter_is_required(int16_t index, int16_t parameter_index)
{
	map_action_parameter_info info;
	get_map_action_parameter_info(index, parameter_index, &info);
	tag field_name = string_to_tag(info.field_name);
	tag type = get_map_action_type(index);
	// A requirement in either template is enough. This differs from naming_template, which stops
	// at the first template that names the parameter.
	return (type != tag(NONE) && is_template_parameter_required(type, field_name, info.type)) ||
		is_template_parameter_required(DEFAULT_MAP_ACTION_TEMPLATE_TAG, field_name, info.type);
}

// A parameter that some template names is listed under the template's name with the field name and
// type in brackets, and in bold when that template requires it. Otherwise the bare type and field
// name are shown. It uses the view without a test, so it may be called only while one is
// installed.
void add_parameter_item(int16_t index, int16_t parameter_index)
{
	map_action_parameter_info info;
	get_map_action_parameter_info(index, parameter_index, &info);
	const char *type_name = get_map_action_parameter_type_name(info.type);
	char text[MAP_ACTION_INFO_TEXT_LENGTH];
	bool bold = false;
	tag template_tag = naming_template(index, info);
	if (template_tag != tag(NONE))
	{
		char name[MAP_ACTION_INFO_TEXT_LENGTH];
		tag field_name = string_to_tag(info.field_name);
		get_template_parameter_name(template_tag, field_name, info.type, name, sizeof(name));
		bounded_sprintf(text, " %s (%s, %s)", name, info.field_name, type_name);
		bold = is_template_parameter_required(template_tag, field_name, info.type);
	}
	else
	{
		bounded_sprintf(text, " %s %s", type_name, info.field_name);
	}
	view()->add_list_item(PARAMETER_LIST_ITEM, text, bold);
}

// Matches the callback that build_map_action_element_list expects. The tag and the context pointer
// are unused because the text alone makes the list row.
void add_element_item(tag, void *, const char *text)
{
	view()->add_list_item(ELEMENT_LIST_ITEM, text, false);
}

void select_single(int16_t list, int16_t index)
{
	// NONE is passed on with a count of 0, so the index is not taken for a real row.
	view()->select_list_items(list, index, index == NONE ? 0 : 1, false);
}

void rebuild_action_list(bool keep)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	view()->clear_list(MAP_ACTION_LIST_ITEM);
	char text[MAP_ACTION_INFO_TEXT_LENGTH];
	for (int16_t index = 0; index < get_map_action_count(); ++index)
	{
		action_text(index, text, sizeof(text));
		bool bold = get_map_action(index)->flags & _map_action_initially_active_flag;
		view()->add_list_item(MAP_ACTION_LIST_ITEM, text, bold);
	}
	// Drops just the action part of the selection. The parameter and element parts are dropped by
	// the two rebuilds below, which refresh_map_action_lists runs after this one.
	if (!keep) globals.action = globals.first = globals.count = int16_t(NONE);
}

void rebuild_parameter_list(bool keep)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	view()->clear_list(PARAMETER_LIST_ITEM);
	int16_t count = 0;
	if (single_action_selected())
	{
		count = count_map_action_parameters(globals.action, nullptr, nullptr);
		for (int16_t n = 0; n < count; ++n) add_parameter_item(globals.action, n);
	}
	// Even when the selection is to be kept, a parameter index cannot outlive an empty list.
	// Resetting it here also makes the element rebuild that follows leave its list empty.
	if (!keep || count == 0) globals.parameter = int16_t(NONE);
}

void rebuild_element_list(bool keep)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	view()->clear_list(ELEMENT_LIST_ITEM);
	if (single_action_selected() && globals.parameter != NONE)
		build_map_action_element_list(globals.action, globals.parameter, add_element_item, nullptr);
	if (!keep) globals.element = int16_t(NONE);
}

void restore_selections(void)
{
	// The lists were cleared and filled again, so the highlighted rows have to be set anew from
	// the globals, which are the lasting record of the selection.
	const map_actions_window_globals_data &globals = map_actions_window_globals;
	if (globals.action == SEVERAL_MAP_ACTIONS_SELECTED)
		view()->select_list_items(MAP_ACTION_LIST_ITEM, globals.first, globals.count, true);
	else
		select_single(MAP_ACTION_LIST_ITEM, globals.action);
	select_single(PARAMETER_LIST_ITEM, globals.parameter);
	select_single(ELEMENT_LIST_ITEM, globals.element);
}

// The end of every command: the lists it changed, the buttons and, when data
// changed, the document.
void finish_command(int16_t mask, bool changed)
{
	// The refresh keeps the selection, so a command must have stored its final action, parameter
	// and element before it gets here. The buttons come afterwards because a rebuild may still
	// reset the parameter.
	refresh_map_action_lists(mask, true);
	update_map_action_buttons();
	if (changed) set_document_changed(true);
}

int16_t selection_after_removal(int16_t old_index, int16_t remaining)
{
	// The selection moves to the entry before the removed one. Removing index 3 selects 2,
	// removing index 0 selects the new 0, and removing the last remaining entry gives NONE.
	if (remaining <= 0) return int16_t(NONE);
	return std::max<int16_t>(int16_t(old_index - 1), 0);
}

// Actions ------------------------------------------------------------------------------

void change_indent(bool shallower)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	if (single_action_selected())
	{
		// The assertions rely on update_map_action_buttons, which disables Outdent at level 0 and
		// Indent at the maximum. A new caller has to make the same checks first.
		int16_t level = get_map_action_indent(globals.action);
		if (shallower)
			assertion(level > 0);
		else
			assertion(level < MAXIMUM_MAP_ACTION_INDENT);
		adjust_map_action_indent(globals.action, shallower);
	}
	else
	{
		assertion(globals.action == SEVERAL_MAP_ACTIONS_SELECTED);
		// The whole run shifts by one level, so the nesting inside it is preserved. The buttons
		// allow this only when no action in the run is already at the limit.
		for (int16_t n = 0; n < globals.count; ++n) adjust_map_action_indent(int16_t(globals.first + n), shallower);
	}
	finish_command(_refresh_action_list, true);
}

void move_selection(bool up)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	if (single_action_selected())
	{
		int16_t moved = move_map_action(globals.action, up);
		vassert(moved != NONE, "moved!=NONE");
		// The index follows the action to its new place. Without this the selection would stay on
		// the position and land on the neighbour.
		globals.action = moved;
	}
	else
	{
		assertion(globals.action == SEVERAL_MAP_ACTIONS_SELECTED);
		int16_t last = int16_t(globals.first + globals.count - 1);
		// The run needs a free neighbour on the side it moves towards. With 6 actions, first 2 and
		// count 3, last is 4 and 4 + 1 < 6 allows one move down.
		assertion(up ? globals.first > 0 : last + 1 < get_map_action_count());
		// The action on the leading edge goes first, so the others follow into the place just
		// freed. Moving actions 2 and 3 up handles 2 and then 3, and the old action 1 ends up at
		// 3. The opposite order would shuffle the run's own members.
		if (up)
			for (int16_t n = globals.first; n <= last; ++n) move_map_action(n, true);
		else
			for (int16_t n = last; n >= globals.first; --n) move_map_action(n, false);
		globals.first = int16_t(globals.first + (up ? -1 : 1));
	}
	finish_command(_refresh_action_list, true);
}

// Moves the single selected action up `moves` times; it stops at the top.
void move_selected_action_up(int32_t moves)
{
	// Works through globals.action, so the caller must store the action to move there first. A
	// count of 0 leaves it in place, as when the last action is duplicated.
	map_actions_window_globals_data &globals = map_actions_window_globals;
	for (int32_t n = 0; n < moves; ++n)
	{
		int16_t moved = move_map_action(globals.action, true);
		if (moved == NONE) break;
		globals.action = moved;
	}
}

void add_action(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	// Read before anything changes, because the final position depends on what was selected when
	// the command began.
	int16_t previous = globals.action;
	int16_t index = add_map_action(int16_t(NONE));
	if (index == NONE) return;
	// The action already exists while the dialog is open, since the dialog edits it by index.
	// Cancelling removes it again, and as the globals have not been touched yet, the earlier
	// selection still holds.
	if (!edit_map_action_info(index, false))
	{
		remove_map_action(index);
		return;
	}
	// Has to wait for the dialog, because the required parameters depend on the type chosen there.
	add_required_parameters(index);
	globals.action = index;
	globals.first = globals.count = int16_t(NONE);
	globals.parameter = globals.element = int16_t(NONE);
	// Right after the action that was selected, first without one; with
	// several selected the count asks one move too many, and the top stops it.
	move_selected_action_up(int32_t(get_map_action_count()) - previous - 2);
	finish_command(_refresh_all_map_action_lists, true);
}

void duplicate_one_action(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	int16_t original = globals.action;
	int16_t copy = add_map_action(original);
	if (copy == NONE) return;
	if (!edit_map_action_info(copy, true))
	{
		remove_map_action(copy);
		return;
	}
	globals.action = copy;
	globals.parameter = globals.element = int16_t(NONE);
	// Brings the copy directly below its original. With the original at 1 and the copy at 5, 5 - 1
	// - 1 = 3 moves take it to 2.
	move_selected_action_up(copy - original - 1);
	finish_command(_refresh_all_map_action_lists, true);
}

// Copies the selected run and places the copies as a block right after it, without opening a
// dialog. With nothing selected the count is negative, so no copy is made and the function returns
// without changes.
void duplicate_several_actions(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	int16_t block = get_map_action_count();
	int16_t copies = 0;
	for (int16_t n = 0; n < globals.count; ++n)
	{
		// When the store fills up partway, the copies already made are kept and placed. `copies`,
		// not the selected count, therefore governs everything below.
		if (add_map_action(int16_t(globals.first + n)) == NONE) break;
		copies += 1;
	}
	if (copies == 0) return;
	int16_t target = int16_t(globals.first + globals.count);
	// Each pass lifts the whole block by one place, topmost copy first so that the copies keep
	// their order. With 6 actions and a selection of 1 and 2, the copies start at 6 and 7 and the
	// target is 3, so three passes bring them to 3 and 4.
	for (; block > target; --block)
		for (int16_t n = 0; n < copies; ++n) move_map_action(int16_t(block + n), true);
	globals.first = block;
	globals.count = copies;
	// A single copy becomes an ordinary single selection, because the rest of the window treats
	// SEVERAL_MAP_ACTIONS_SELECTED as a run.
	globals.action = copies > 1 ? int16_t(SEVERAL_MAP_ACTIONS_SELECTED) : block;
	globals.parameter = globals.element = int16_t(NONE);
	finish_command(_refresh_all_map_action_lists, true);
}

void edit_action(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	assertion(single_action_selected());
	if (!edit_map_action_info(globals.action, true)) return;
	// The dialog may have changed the type, and the new type's template can require parameters the
	// action does not have yet.
	add_missing_required_parameters(globals.action);
	finish_command(_refresh_all_map_action_lists, true);
}

bool confirm_delete(void)
{
	const map_actions_window_globals_data &globals = map_actions_window_globals;
	char text[TEMPORARY_TEXT_SIZE];
	if (globals.action == SEVERAL_MAP_ACTIONS_SELECTED)
	{
		bounded_sprintf(text, DELETE_SEVERAL_MAP_ACTIONS_FORMAT, int(globals.count));
	}
	else
	{
		char item[MAP_ACTION_INFO_TEXT_LENGTH];
		action_text(globals.action, item, sizeof(item));
		// The question reuses the list's text, so the indentation in front and any white space at
		// the end are cut off before it is put into the sentence.
		const char *start = item;
		while (*start == ' ') ++start;
		size_t length = std::strlen(start);
		while (length > 0 && std::isspace(static_cast<unsigned char>(start[length - 1]))) --length;
		bounded_sprintf(text, DELETE_ONE_MAP_ACTION_FORMAT, std::string(start, length).c_str());
	}
	return ask_prompt_question(text, DELETE_MAP_ACTIONS_CAPTION, _prompt_buttons_yes_no) == _prompt_answer_yes;
}

void delete_actions(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	assertion(globals.action != NONE);
	if (!confirm_delete()) return;
	int16_t old_index = globals.action;
	if (globals.action == SEVERAL_MAP_ACTIONS_SELECTED)
	{
		old_index = globals.first;
		// Removal goes from the last to the first, so the indexes still to be removed stay valid.
		// For first 4 and count 3 the order is 6, 5, 4.
		for (int16_t n = int16_t(globals.first + globals.count - 1); n >= globals.first; --n) remove_map_action(n);
	}
	else
	{
		remove_map_action(globals.action);
	}
	// The count is read after the removal. A deleted run collapses to a single selection, the
	// action before the run or the new first one.
	globals.action = selection_after_removal(old_index, get_map_action_count());
	globals.first = globals.count = int16_t(NONE);
	globals.parameter = globals.element = int16_t(NONE);
	finish_command(_refresh_all_map_action_lists, true);
}

// Parameters ------------------------------------------------------------------------------

void add_parameter(bool (*dialog)(int16_t, int16_t))
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	assertion(single_action_selected());
	int16_t parameter = add_map_action_parameter(globals.action);
	if (parameter == NONE) return;
	if (!dialog(globals.action, parameter))
	{
		remove_map_action_parameter(globals.action, parameter);
		return;
	}
	globals.parameter = parameter;
	globals.element = int16_t(NONE);
	finish_command(_refresh_parameter_list, true);
}

void edit_parameter(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	assertion(single_action_selected() && globals.parameter != NONE);
	if (!edit_map_action_parameter_info(globals.action, globals.parameter)) return;
	// Editing can change the parameter's type, so the element selected under the old one is not
	// carried over.
	globals.element = int16_t(NONE);
	finish_command(_refresh_parameter_list, true);
}

void delete_parameter(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	assertion(single_action_selected() && globals.parameter != NONE);
	remove_map_action_parameter(globals.action, globals.parameter);
	globals.parameter =
		selection_after_removal(globals.parameter, count_map_action_parameters(globals.action, nullptr, nullptr));
	globals.element = int16_t(NONE);
	finish_command(_refresh_parameter_list, true);
}

// Elements ----------------------------------------------------------------------------------

void add_element(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	assertion(single_action_selected() && globals.parameter != NONE);
	int16_t element = add_map_action_element(globals.action, globals.parameter, nullptr);
	if (element == NONE) return;
	// The new element starts without a value. A false result means that nothing was entered, and
	// the element is then removed so that no empty one stays behind.
	if (!edit_map_action_element(globals.action, globals.parameter, element))
	{
		remove_map_action_element(globals.action, globals.parameter, element);
		return;
	}
	globals.element = element;
	finish_command(_refresh_element_list, true);
}

void edit_element(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	assertion(globals.element != NONE);
	if (!edit_map_action_element(globals.action, globals.parameter, globals.element)) return;
	finish_command(_refresh_element_list, true);
}

void delete_element(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	assertion(globals.element != NONE);
	remove_map_action_element(globals.action, globals.parameter, globals.element);
	// The parameter is fetched again after the removal, because its count decides whether an
	// element is left to select.
	map_action_parameter parameter;
	get_map_action_parameter(&parameter, globals.action, globals.parameter);
	globals.element = selection_after_removal(globals.element, parameter.count);
	finish_command(_refresh_element_list, true);
}

bool tool_parameter_selected(void);

// Called for a single selected action. It first enables the whole parameter pane and then switches
// off what the selected parameter does not allow, so the order of these calls matters.
void update_parameter_buttons(void)
{
	const map_actions_window_globals_data &globals = map_actions_window_globals;
	set_items_enabled(parameter_pane, true);
	if (!tool_parameter_selected())
	{
		set_items_enabled(element_pane, false);
		// Without a usable parameter there is nothing to edit or delete, but the Add buttons stay
		// on. The description is already empty, as the caller cleared it.
		set_items_enabled({EDIT_PARAMETER_ITEM, DELETE_PARAMETER_ITEM}, false);
		return;
	}
	map_action_parameter_info info;
	get_map_action_parameter_info(globals.action, globals.parameter, &info);
	char comment[MAP_ACTION_INFO_TEXT_LENGTH] = "";
	tag template_tag = naming_template(globals.action, info);
	if (template_tag != tag(NONE))
		get_template_parameter_comment(
			template_tag, string_to_tag(info.field_name), info.type, comment, sizeof(comment));
	if (view()) view()->set_item_text(DESCRIPTION_ITEM, comment);

	set_items_enabled(element_pane, true);
	bool required = parameter_is_required(globals.action, globals.parameter);
	// A parameter that a template requires can be neither renamed nor deleted here, though its
	// elements can still be changed.
	set_items_enabled({EDIT_PARAMETER_ITEM, DELETE_PARAMETER_ITEM}, !required);
	int16_t mode = get_map_action_parameter_editing_mode(globals.action, globals.parameter);
	// These three modes are edited through a dialog, so Add can create an element. Elements of the
	// marker, location and angle modes come from the view's tool instead.
	bool typed = mode == _edit_by_text || mode == _edit_by_string || mode == _edit_by_list;
	set_enabled(ADD_ELEMENT_ITEM, typed);
	// An object marker also has an Edit dialog although Add is off for it.
	set_enabled(EDIT_ELEMENT_ITEM, (typed || mode == _edit_by_object_marker) && globals.element != NONE);
	set_enabled(DELETE_ELEMENT_ITEM, globals.element != NONE);
}

// A change made through the view's tool: the element list, its selection and the document.
void finish_tool_change(int16_t element)
{
	map_actions_window_globals.element = element;
	finish_command(_refresh_element_list, true);
}

// A selection left over from another map (closed without the window being
// cleared) names nothing here: the tool has no parameter to work on unless
// the selected action and parameter are this map's.
bool tool_parameter_selected(void)
{
	const map_actions_window_globals_data &globals = map_actions_window_globals;
	if (!map_actions_loaded() || !single_action_selected() || globals.parameter == NONE) return false;
	// The upper bound is tested before the action is looked up, and the parameter is then checked
	// against that action's own count. An index from a larger map therefore ends in false instead
	// of reaching the lookup.
	if (globals.action >= get_map_action_count()) return false;
	const map_action *action = get_map_action_if_used(globals.action);
	return action && globals.parameter >= 0 && globals.parameter < action->parameter_count;
}

// Where a marker element's thing stands, by the tool's mode; false when it is gone.
bool marked_point(int16_t mode, int16_t index, world_point3d *point)
{
	if (index == NONE) return false;
	if (mode == _map_action_tool_objects)
	{
		const object_data *object = get_object_if_used(index);
		if (object) *point = object->location.location;
		return object != nullptr;
	}
	if (mode == _map_action_tool_model_animations)
	{
		const auto *animation =
			static_cast<const model_animation_data *>(get_datum_if_used(get_model_animation_data_array(), index));
		// An animation has no position of its own here and stands where its frame model stands.
		// The index is replaced by that model's and the lookup below continues as for a model
		// marker: an animation whose frame_model is 12 is marked at model 12.
		index = animation ? animation->frame_model : int16_t(NONE);
		if (index == NONE) return false;
	}
	const auto *model = static_cast<const model_data *>(get_datum_if_used(get_model_data_array(), index));
	if (model) *point = model->location;
	return model != nullptr;
}

// Carries the view and the mode through the iteration's single context pointer. Location marks
// need no mode, so draw_location_mark receives the view itself through that pointer.
struct marks_context
{
	const view_data *view;
	int16_t mode;
};

void draw_marker_mark(void *data, int16_t element_index, int16_t index)
{
	const marks_context *context = static_cast<const marks_context *>(data);
	world_point3d point;
	// A marker whose thing is gone is skipped without renumbering the rest. If element 1 of three
	// has vanished, the marks still carry 0 and 2.
	if (!marked_point(context->mode, index, &point)) return;
	draw_numbered_cross(context->view, element_index, &point);
	add_overhead_map_action_point(point.x, point.y);
}

void draw_location_mark(void *data, int16_t element_index, const world_point3d *point)
{
	draw_numbered_x(static_cast<const view_data *>(data), element_index, point);
	add_overhead_map_action_point(point->x, point->y);
}
}

// Stores the pointer alone, so the view must outlive its use here. The lists are not filled until
// the next refresh.
void install_map_actions_window_view(const map_actions_window_view *view)
{
	map_actions_window_globals.view = view;
}

void initialize_map_actions_window(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	globals.action = globals.first = globals.count = int16_t(NONE);
	globals.parameter = globals.element = int16_t(NONE);
	update_map_action_buttons();
}

// Drops the selection and empties the lists, then updates the buttons from the cleared state.
// refresh_map_action_lists also ends here when no map is open.
void clear_map_actions_window(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	globals.action = globals.first = globals.count = int16_t(NONE);
	globals.parameter = globals.element = int16_t(NONE);
	if (view())
		for (int16_t list : {MAP_ACTION_LIST_ITEM, PARAMETER_LIST_ITEM, ELEMENT_LIST_ITEM}) view()->clear_list(list);
	update_map_action_buttons();
}

void refresh_map_actions_window(void)
{
	// The selection is dropped as well, so the window opens with nothing selected and the buttons
	// have to be worked out again before it is shown.
	refresh_map_action_lists(_refresh_all_map_action_lists, false);
	update_map_action_buttons();
	if (view()) view()->show();
}

void refresh_map_action_lists(int16_t mask, bool keep_selection)
{
	// Without a map there is nothing to list and nothing to select.
	if (!map_actions_initialized() || open_document_count == 0)
	{
		clear_map_actions_window();
		return;
	}
	if (!view())
	{
		// No lists to show, but a selection not kept is dropped all the same.
		if (!keep_selection)
		{
			map_actions_window_globals_data &globals = map_actions_window_globals;
			globals.action = globals.first = globals.count = int16_t(NONE);
			globals.parameter = globals.element = int16_t(NONE);
		}
		return;
	}
	lock_painting(true);
	// A change to an outer list also invalidates the lists inside it, so the rebuilds run from
	// actions to parameters to elements. Each one reads the selection that the one before it may
	// have reset.
	if (mask & _refresh_action_list) rebuild_action_list(keep_selection);
	if (mask & (_refresh_action_list | _refresh_parameter_list)) rebuild_parameter_list(keep_selection);
	if (mask & _refresh_all_map_action_lists) rebuild_element_list(keep_selection);
	if (keep_selection) restore_selections();
	lock_painting(false);
}

void update_map_action_buttons(void)
{
	const map_actions_window_globals_data &globals = map_actions_window_globals;
	lock_painting(true);
	// Cleared first, so an old comment does not remain when no parameter is selected.
	// update_parameter_buttons fills it in again further down.
	if (view()) view()->set_item_text(DESCRIPTION_ITEM, "");
	bool with_map = open_document_count > 0 && map_actions_initialized();
	int16_t action_count = with_map ? get_map_action_count() : int16_t(0);
	set_enabled(ADD_MAP_ACTION_ITEM, with_map);
	// Covers no selection, a run of actions and the absence of a map. In the first and last cases
	// `several` is false, which switches off every button this branch sets.
	if (!single_action_selected() || !with_map)
	{
		set_enabled(EDIT_MAP_ACTION_ITEM, false);
		bool several = with_map && globals.action == SEVERAL_MAP_ACTIONS_SELECTED;
		int16_t lowest = MAXIMUM_MAP_ACTION_INDENT, highest = 0;
		for (int16_t n = 0; several && n < globals.count; ++n)
		{
			int16_t level = get_map_action_indent(int16_t(globals.first + n));
			// The extremes decide for the whole run. With levels 0 and 2, lowest is 0 and Outdent
			// is off, while Indent depends on whether 2 is below the maximum.
			lowest = std::min(lowest, level), highest = std::max(highest, level);
		}
		set_enabled(MOVE_MAP_ACTION_UP_ITEM, several && globals.first > 0);
		// With first 2 and count 3 in a map of 5 actions, 2 + 3 < 5 is false, because the run
		// already touches the end.
		set_enabled(MOVE_MAP_ACTION_DOWN_ITEM, several && globals.first + globals.count < action_count);
		set_enabled(INDENT_MAP_ACTION_ITEM, several && highest < MAXIMUM_MAP_ACTION_INDENT);
		set_enabled(OUTDENT_MAP_ACTION_ITEM, several && lowest > 0);
		set_items_enabled({DELETE_MAP_ACTION_ITEM, DUPLICATE_MAP_ACTION_ITEM}, several);
		set_items_enabled(parameter_pane, false);
		set_items_enabled(element_pane, false);
	}
	else
	{
		int16_t level = get_map_action_indent(globals.action);
		set_items_enabled({EDIT_MAP_ACTION_ITEM, DELETE_MAP_ACTION_ITEM, DUPLICATE_MAP_ACTION_ITEM}, true);
		set_enabled(MOVE_MAP_ACTION_UP_ITEM, globals.action != 0);
		set_enabled(MOVE_MAP_ACTION_DOWN_ITEM, globals.action < action_count - 1);
		set_enabled(OUTDENT_MAP_ACTION_ITEM, level != 0);
		set_enabled(INDENT_MAP_ACTION_ITEM, level < MAXIMUM_MAP_ACTION_INDENT);
		update_parameter_buttons();
	}
	lock_painting(false);
}

// The result may be NONE or SEVERAL_MAP_ACTIONS_SELECTED as well as an index, so callers have to
// rule out negative values before using it as one.
int16_t get_selected_map_action(void)
{
	return map_actions_window_globals.action;
}

int16_t get_first_selected_map_action(void)
{
	return map_actions_window_globals.first;
}

int16_t get_selected_map_action_count(void)
{
	return map_actions_window_globals.count;
}

int16_t get_selected_map_action_parameter(void)
{
	return map_actions_window_globals.parameter;
}

int16_t get_selected_map_action_element(void)
{
	return map_actions_window_globals.element;
}

// Takes the selection over from the list. Parameter and element are reset in all cases, since they
// belonged to the action selected before.
void map_action_selection_changed(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	if (!view()) return;
	int16_t first = int16_t(NONE);
	int16_t count = view()->get_list_selection(MAP_ACTION_LIST_ITEM, &first);
	globals.first = globals.count = int16_t(NONE);
	globals.parameter = globals.element = int16_t(NONE);
	bool changed = false;
	if (count <= 0)
	{
		globals.action = int16_t(NONE);
	}
	else if (count > 1)
	{
		globals.action = SEVERAL_MAP_ACTIONS_SELECTED;
		globals.first = first, globals.count = count;
	}
	else
	{
		globals.action = first;
		// A template may have gained a required parameter since the map was saved.
		int16_t before = count_map_action_parameters(first, nullptr, nullptr);
		add_missing_required_parameters(first);
		// The counts are compared so that merely clicking an action does not mark the document as
		// changed unless a parameter was really added.
		changed = count_map_action_parameters(first, nullptr, nullptr) != before;
	}
	// The mask leaves out the action list on purpose: with the selection not kept, rebuilding that
	// list would reset the action just stored.
	refresh_map_action_lists(_refresh_parameter_list, false);
	update_map_action_buttons();
	if (changed) set_document_changed(true);
}

void map_action_parameter_selection_changed(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	if (!view()) return;
	int16_t first = int16_t(NONE);
	int16_t count = view()->get_list_selection(PARAMETER_LIST_ITEM, &first);
	// A row counts only under a single action, so a stray notification while several are selected
	// cannot set a parameter.
	globals.parameter = count > 0 && single_action_selected() ? first : int16_t(NONE);
	globals.element = int16_t(NONE);
	// Only the element list is named, so dropping the selection here clears the element and leaves
	// the parameter just chosen.
	refresh_map_action_lists(_refresh_element_list, false);
	update_map_action_buttons();
}

void map_action_element_selection_changed(void)
{
	map_actions_window_globals_data &globals = map_actions_window_globals;
	if (!view()) return;
	int16_t first = int16_t(NONE);
	int16_t count = view()->get_list_selection(ELEMENT_LIST_ITEM, &first);
	globals.element = count > 0 && globals.parameter != NONE ? first : int16_t(NONE);
	update_map_action_buttons();
}

void map_action_list_double_clicked(int16_t list)
{
	int16_t button = int16_t(NONE);
	switch (list)
	{
	case MAP_ACTION_LIST_ITEM: button = EDIT_MAP_ACTION_ITEM; break;
	case PARAMETER_LIST_ITEM: button = EDIT_PARAMETER_ITEM; break;
	case ELEMENT_LIST_ITEM: button = EDIT_ELEMENT_ITEM; break;
	default: return;
	}
	// A double click stands for the matching Edit button and obeys its state. On a required
	// parameter, whose Edit button is off, it does nothing.
	if (is_enabled(button)) map_actions_window_button_clicked(button);
}

// True means the item belongs to this window, even if the user then cancelled the command. The
// commands assert their preconditions, so callers should send clicks for enabled buttons, as the
// double-click path does.
bool map_actions_window_button_clicked(int16_t item)
{
	switch (item)
	{
	case ADD_MAP_ACTION_ITEM: add_action(); break;
	case DUPLICATE_MAP_ACTION_ITEM:
		if (single_action_selected())
			duplicate_one_action();
		else
			duplicate_several_actions();
		break;
	case EDIT_MAP_ACTION_ITEM: edit_action(); break;
	case DELETE_MAP_ACTION_ITEM: delete_actions(); break;
	case MOVE_MAP_ACTION_UP_ITEM: move_selection(true); break;
	case MOVE_MAP_ACTION_DOWN_ITEM: move_selection(false); break;
	case INDENT_MAP_ACTION_ITEM: change_indent(false); break;
	case OUTDENT_MAP_ACTION_ITEM: change_indent(true); break;
	case ADD_PARAMETER_ITEM: add_parameter(choose_map_action_parameter); break;
	case ADD_CUSTOM_PARAMETER_ITEM: add_parameter(edit_map_action_parameter_info); break;
	case EDIT_PARAMETER_ITEM: edit_parameter(); break;
	case DELETE_PARAMETER_ITEM: delete_parameter(); break;
	case ADD_ELEMENT_ITEM: add_element(); break;
	case EDIT_ELEMENT_ITEM: edit_element(); break;
	case DELETE_ELEMENT_ITEM: delete_element(); break;
	default: return false;
	}
	return true;
}

// The view's map-action tool ------------------------------------------------------------

bool map_action_tool_is_active(void)
{
	return get_current_mesh_tool_or_none() == _mesh_tool_map_actions;
}

// NONE stands both for no usable parameter and for a parameter edited by dialog. Any other answer
// guarantees that the selected action and parameter exist, which the tool functions below rely on.
int16_t get_map_action_tool_mode(void)
{
	if (!tool_parameter_selected()) return int16_t(NONE);
	const map_actions_window_globals_data &globals = map_actions_window_globals;
	switch (get_map_action_parameter_editing_mode(globals.action, globals.parameter))
	{
	case _edit_by_object_marker: return _map_action_tool_objects;
	case _edit_by_model_marker: return _map_action_tool_models;
	case _edit_by_model_animation_marker: return _map_action_tool_model_animations;
	case _edit_by_mesh_location: return _map_action_tool_locations;
	case _edit_by_angle: return _map_action_tool_angles;
	default: return int16_t(NONE);
	}
}

void map_action_tool_toggle_marker(int16_t object_index, bool remove)
{
	int16_t mode = get_map_action_tool_mode();
	// The same call serves all three marker modes, so `object_index` is a model or animation index
	// when the mode says so.
	if (mode != _map_action_tool_objects && mode != _map_action_tool_models &&
		mode != _map_action_tool_model_animations)
		return;
	const map_actions_window_globals_data &globals = map_actions_window_globals;
	finish_tool_change(toggle_map_action_marker_element(globals.action, globals.parameter, object_index, remove));
}

void map_action_tool_place_angle(angle facing, bool replace)
{
	if (get_map_action_tool_mode() != _map_action_tool_angles) return;
	const map_actions_window_globals_data &globals = map_actions_window_globals;
	// The element selected now is passed in along with `replace`, and the element index that comes
	// back becomes the new selection.
	finish_tool_change(
		place_map_action_angle_element(globals.action, globals.parameter, globals.element, facing, replace));
}

void map_action_tool_place_location(const world_point2d *point, bool replace)
{
	if (get_map_action_tool_mode() != _map_action_tool_locations) return;
	const map_actions_window_globals_data &globals = map_actions_window_globals;
	finish_tool_change(
		place_map_action_location_element(globals.action, globals.parameter, globals.element, point, replace));
}

// Inside this function `view` is the view being drawn and hides the window's view() function.
void map_action_tool_draw_marks(const view_data *view)
{
	const map_actions_window_globals_data &globals = map_actions_window_globals;
	int16_t mode = get_map_action_tool_mode();
	// The overhead view shows the same points: markers each on its own,
	// locations joined in order as a path.
	empty_overhead_map_action_points();
	set_overhead_map_action_points_joined(mode == _map_action_tool_locations);
	switch (mode)
	{
	case _map_action_tool_objects:
	case _map_action_tool_models:
	case _map_action_tool_model_animations:
	{
		marks_context context = {view, mode};
		iterate_map_action_marker_elements(globals.action, globals.parameter, draw_marker_mark, &context);
		break;
	}
	case _map_action_tool_locations:
		// The cast only fits the view through the untyped context pointer. draw_location_mark
		// turns it back into a const pointer, so the view is not modified.
		iterate_map_action_location_elements(
			globals.action, globals.parameter, draw_location_mark, const_cast<view_data *>(view));
		break;
	default: break;
	}
}
