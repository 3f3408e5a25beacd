/*
 * Ties each menu command to a function that runs it, a rule that enables it and, for two commands,
 * a rule that checks it, all in one table of rows. handle_menu_command and update_menus both
 * decide through row_is_enabled, so an accelerator cannot run a command whose item would be
 * grayed. The rules read the document, the current tool and a set of query callbacks, which other
 * code fills in through get_menu_state_queries. Menu changes go out through the callbacks given to
 * install_menu_state_procedures. The last two functions convert heights and angles between the
 * user's units and the stored ones.
 */
#include "scarwick/document/commands.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "cseries/assertions.h"
#include "engine/camera/observer.h"
#include "engine/map/mesh.h"
#include "scarwick/map_action_editing/map_action_text.h"
#include "scarwick/map_action_editing/map_actions_dialogs.h"
#include "scarwick/map_action_editing/map_actions_window.h"
#include "scarwick/document/map_document.h"
#include "scarwick/pictures/map_picture_commands.h"
#include "scarwick/mesh_tools/mesh_commands.h"
#include "scarwick/objects/object_commands.h"
#include "scarwick/pictures/overhead_view.h"
#include "scarwick/mesh_tools/painters.h"
#include "scarwick/document/prompts.h"
#include "scarwick/document/value_dialogs.h"
#include "scarwick/document/view_preferences_dialog.h"
#include "scarwick/scarwick_shell.h"

namespace
{
// Indexed by popup number: the enum below must follow the same order, and File must stay first
// because update_menus skips number 0.
const char *const menu_popup_names[NUMBER_OF_MENU_POPUPS] = {
	"&File", "&Edit", "&Maps", "M&odels", "Mes&h", "&Selection", "&Windows"};

enum
{
	_file_popup,
	_edit_popup,
	_maps_popup,
	_models_popup,
	_mesh_popup,
	_selection_popup,
	_windows_popup
};

// What the user sees of each command: popup, group (null outside Maps), number and text. Behaviour
// comes from menu_command_rows, matched by number, so a new item needs a row there as well or it
// cannot be dispatched. The shortcut after the tab is display text, and accelerators holds the
// actual key.
const menu_item_definition menu_items[] = {
	{_file_popup, nullptr, 32771, "&New\tCtrl-N"},
	{_file_popup, nullptr, 32772, "&Open\tCtrl-O"},
	{_file_popup, nullptr, 32775, "&Save\tCtrl-S"},
	{_file_popup, nullptr, 32773, "&Close\tCtrl-W"},
	{_file_popup, nullptr, 32776, "&Quit"},
	{_edit_popup, nullptr, 32861, "&Undo\tCtrl-Z"},
	{_edit_popup, nullptr, 32862, "&Cut\tCtrl-X"},
	{_edit_popup, nullptr, 32863, "C&opy\tCtrl-C"},
	{_edit_popup, nullptr, 32864, "&Paste\tCtrl-V"},
	{_edit_popup, nullptr, 32865, "&Duplicate\tCtrl-D"},
	{_edit_popup, nullptr, 32782, "&View Preferences..."},
	{_edit_popup, nullptr, 32783, "&Tool Preferences..."},
	{_maps_popup, "Shadow Map", 32784, "Unprotect All Submeshes"},
	{_maps_popup, "Shadow Map", 32785, "No Shadows"},
	{_maps_popup, "Shadow Map", 32786, "Basic Lighting"},
	{_maps_popup, "Shadow Map", 32787, "Add Mesh Shading"},
	{_maps_popup, "Shadow Map", 32788, "Add Model Shading"},
	{_maps_popup, "Shadow Map", 32789, "Import..."},
	{_maps_popup, "Shadow Map", 32790, "Export..."},
	{_maps_popup, "Shadow Map", 32791, "Calculate Model Animation Shadows"},
	{_maps_popup, "Shadow Map", 32888, "Remove Model Animation Shadows"},
	{_maps_popup, "Color Map", 32792, "Import..."},
	{_maps_popup, "Color Map", 32793, "Export..."},
	{_maps_popup, "Reflection Map", 32794, "Import..."},
	{_maps_popup, "Reflection Map", 32895, "Import No Media Calculation..."},
	{_maps_popup, "Reflection Map", 32887, "Export..."},
	{_maps_popup, "Displacement Map", 32795, "Edit Range..."},
	{_maps_popup, "Displacement Map", 32796, "Import..."},
	{_maps_popup, "Displacement Map", 32896, "Import Leaving Markers..."},
	{_maps_popup, "Displacement Map", 32797, "Export..."},
	{_maps_popup, "Displacement Map", 32798, "Import Water Level..."},
	{_maps_popup, "Displacement Map", 32799, "Export Water Level..."},
	{_maps_popup, "Terrain Map", 32800, "Import..."},
	{_maps_popup, "Terrain Map", 32801, "Export..."},
	{_models_popup, nullptr, 32802, "Set Model Location..."},
	{_models_popup, nullptr, 32803, "Bounded Observer"},
	{_models_popup, nullptr, 32804, "Drop Observer"},
	{_mesh_popup, nullptr, 32805, "Set Height..."},
	{_mesh_popup, nullptr, 32806, "Set Height to Zero"},
	{_mesh_popup, nullptr, 32807, "Set Media Height..."},
	{_mesh_popup, nullptr, 32808, "Set All Media Heights..."},
	{_mesh_popup, nullptr, 32809, "Edit Jitter Amount..."},
	{_mesh_popup, nullptr, 32810, "Jitter Selected Vertices\tCtrl-J"},
	{_mesh_popup, nullptr, 32811, "Edit Mesh Edge Raise Amount..."},
	{_mesh_popup, nullptr, 32812, "Raise Mesh Edges"},
	{_mesh_popup, nullptr, 32813, "Make Mesh Edges Impassable"},
	{_mesh_popup, nullptr, 32814, "Set Mesh Parameters..."},
	{_mesh_popup, nullptr, 32815, "Shift Mesh && Markers..."},
	{_mesh_popup, nullptr, 32816, "Recompute Mesh LOD\tCtrl-R"},
	{_mesh_popup, nullptr, 32817, "Export Map Actions..."},
	{_mesh_popup, nullptr, 32818, "Import Map Actions..."},
	{_mesh_popup, nullptr, 32819, "Create New Connector"},
	{_mesh_popup, nullptr, 32889, "Remove Connector from Selection"},
	{_mesh_popup, nullptr, 32820, "Remove All Connectors"},
	{_selection_popup, nullptr, 32821, "Edit Marker..."},
	{_selection_popup, nullptr, 32890, "Snap Markers To Grid"},
	{_selection_popup, nullptr, 32822, "Rotate Selection..."},
	{_selection_popup, nullptr, 32823, "Create Data Container..."},
	{_selection_popup, nullptr, 32824, "Create Squad..."},
	{_selection_popup, nullptr, 32825, "Create Observer Movement Action..."},
	{_windows_popup, nullptr, 32826, "Visual"},
	{_windows_popup, nullptr, 32827, "Overhead"},
	{_windows_popup, nullptr, 32828, "Tools"},
	{_windows_popup, nullptr, 32829, "Zoom In\t+"},
	{_windows_popup, nullptr, 32830, "Zoom Out\t-"},
};

// Each key gives a command number that goes through the same lookup and enabling rule as the menu
// item. The entries for Cut, Copy and Paste therefore do nothing, as their rows have no body.
const accelerator_definition accelerators[] = {
	{"+", 32829},
	{"-", 32830},
	{"Ctrl+C", 32863},
	{"Ctrl+D", 32865},
	{"Ctrl+J", 32810},
	{"Ctrl+N", 32771},
	{"Ctrl+O", 32772},
	{"Ctrl+Q", 32776},
	{"Ctrl+R", 32816},
	{"Ctrl+S", 32775},
	{"Ctrl+V", 32864},
	{"Ctrl+W", 32773},
	{"Ctrl+X", 32862},
	{"Ctrl+Z", 32861},
};

// The index is the tool number, which the tool constants further down also use. The newline at the
// start is handed to callers as part of the string.
const char *const tool_button_strings[NUMBER_OF_TOOL_BUTTONS] = {"\nPreview", "\nSelect Vertex", "\nHeight Painter",
	"\nSelect Cell", "\nSubmesh", "\nPlace Scenery", "\nPlace Model", "\nPlace Unit", "\nPlace Observer",
	"\nTerrain Painting", "\nPlace Projectile", "\nPlace Sound Source", "\nMap Actions",
	"\nPlace Local Projectile Group", "\nPlace Model Animation", "\nReflection Painting"};

// Bodies -----------------------------------------------------------------------

void new_command(void)
{
	new_map_document();
}

void save_command(void)
{
	save_map_document();
}

void close_command(void)
{
	close_document_and_windows();
}

void quit_command(void)
{
	quit_editor();
}

void export_map_actions_command(void)
{
	export_map_actions();
}

// Imported actions replace the map's own: the map now differs from its tag.
void import_map_actions_command(void)
{
	// When the import reports false, the changed mark and the window are left as they were.
	if (!import_map_actions()) return;
	set_document_changed(true);
	refresh_map_actions_window();
}

// A map picture or lighting command; what it changed waits for Save.
template <uint16_t command> void map_picture_command_body(void)
{
	// The command number is a template argument because a row's body takes no parameters: each
	// instantiation is a separate function that already knows its number.
	const map_picture_command *picture = find_map_picture_command(command);
	// A missing picture command or a body that returns false ends here, so nothing is marked as
	// changed.
	if (!picture || !picture->body()) return;
	set_document_changed(true);
	// Lighting has its own changed flag, set in addition to the document's and just for the
	// commands that declare needs_lighting.
	if (picture->needs_lighting) set_lighting_changed(true);
}

// The lighting commands need the map's lighting as well as the map.
template <uint16_t command> bool menu_rule_map_lighting(void)
{
	// A number with no picture command gives false, which keeps the item grayed.
	const map_picture_command *picture = find_map_picture_command(command);
	return picture && map_picture_command_enabled(picture);
}

void bounded_observer_command(void)
{
	// This flips the mark and returns the new state, so an unchecked item gives true. The
	// update_menus call that follows in handle_menu_command then sets the mark again from
	// menu_rule_observer_bounded, so the observer's own state decides what stays on show.
	bool bounded = toggle_menu_check(_command_bounded_observer);
	if (mesh_is_loaded()) set_observer_bounded(bounded);
}

// Visual and Tools: show the window without activating it when hidden, then
// show it; the Windows popup is grayed without a map.
void show_main_window_command(void)
{
	// Holds for calls from handle_menu_command, since the row's WITH_MAP rule has passed by then.
	assertion(open_document_count > 0);
	show_shell_window(_shell_main_window);
}

void show_overhead_window_command(void)
{
	assertion(open_document_count > 0);
	show_shell_window(_shell_overhead_window);
}

void show_tool_bar_command(void)
{
	assertion(open_document_count > 0);
	show_shell_window(_shell_tool_bar_window);
}

// The table ----------------------------------------------------------------------

#define WITHOUT_MAP menu_rule_without_map
// Used for Quit. row_rule_allows knows this rule by its address and skips the map test for it.
#define ALWAYS menu_rule_always
#define WITH_MAP menu_rule_with_map
// Goes with the null bodies in the table; either one is enough to keep an item grayed.
#define NEVER menu_rule_never

// Every command of the menu, in the menu's order. A null body (Cut, Copy,
// Paste: the editor has no clipboard) is a command that stays grayed.
const menu_command_row menu_command_rows[] = {
	// File
	{32771, new_command, menu_rule_new_map_possible, nullptr},
	{32772, open_map_document_command, WITHOUT_MAP, nullptr},
	{32775, save_command, menu_rule_with_unsaved_changes, nullptr},
	{32773, close_command, WITH_MAP, nullptr},
	{32776, quit_command, ALWAYS, nullptr},
	// Edit
	{32861, painter_undo_command, menu_rule_with_undo, nullptr},
	{32862, nullptr, NEVER, nullptr},
	{32863, nullptr, NEVER, nullptr},
	{32864, nullptr, NEVER, nullptr},
	{32865, duplicate_command, menu_rule_with_objects_selected, nullptr},
	{32782, view_preferences_command, WITH_MAP, nullptr},
	{32783, tool_preferences_command, menu_rule_with_tool_preferences, nullptr},
	// Maps: Shadow Map
	{32784, map_picture_command_body<32784>, WITH_MAP, nullptr},
	{32785, map_picture_command_body<32785>, WITH_MAP, nullptr},
	{32786, map_picture_command_body<32786>, menu_rule_map_lighting<32786>, nullptr},
	{32787, map_picture_command_body<32787>, menu_rule_map_lighting<32787>, nullptr},
	{32788, map_picture_command_body<32788>, menu_rule_map_lighting<32788>, nullptr},
	{32789, map_picture_command_body<32789>, WITH_MAP, nullptr},
	{32790, map_picture_command_body<32790>, WITH_MAP, nullptr},
	{32791, map_picture_command_body<32791>, menu_rule_with_model_animation_selected, nullptr},
	{32888, map_picture_command_body<32888>, menu_rule_with_model_animation_selected, nullptr},
	// Maps: Color Map
	{32792, map_picture_command_body<32792>, WITH_MAP, nullptr},
	{32793, map_picture_command_body<32793>, WITH_MAP, nullptr},
	// Maps: Reflection Map
	{32794, map_picture_command_body<32794>, WITH_MAP, nullptr},
	{32895, map_picture_command_body<32895>, WITH_MAP, nullptr},
	{32887, map_picture_command_body<32887>, WITH_MAP, nullptr},
	// Maps: Displacement Map
	{32795, edit_displacement_bounds_command, WITH_MAP, nullptr},
	{32796, map_picture_command_body<32796>, WITH_MAP, nullptr},
	{32896, map_picture_command_body<32896>, WITH_MAP, nullptr},
	{32797, map_picture_command_body<32797>, WITH_MAP, nullptr},
	{32798, map_picture_command_body<32798>, WITH_MAP, nullptr},
	{32799, map_picture_command_body<32799>, WITH_MAP, nullptr},
	// Maps: Terrain Map
	{32800, map_picture_command_body<32800>, WITH_MAP, nullptr},
	{32801, map_picture_command_body<32801>, WITH_MAP, nullptr},
	// Models
	{32802, set_model_location_command, menu_rule_with_model_selected, nullptr},
	{32803, bounded_observer_command, WITH_MAP, menu_rule_observer_bounded},
	{32804, drop_observer_command, WITH_MAP, nullptr},
	// Mesh
	{32805, set_height_command, menu_rule_with_mesh_selection, nullptr},
	{32806, set_height_to_zero_command, menu_rule_with_mesh_selection, nullptr},
	{32807, set_media_height_command, menu_rule_with_mesh_selection, nullptr},
	{32808, set_all_media_heights_command, WITH_MAP, nullptr},
	{32809, edit_jitter_amount_command, WITH_MAP, nullptr},
	{32810, jitter_selected_vertices_command, menu_rule_with_mesh_selection, nullptr},
	{32811, edit_mesh_edge_raise_amount_command, WITH_MAP, nullptr},
	{32812, raise_mesh_edges_command, WITH_MAP, nullptr},
	{32813, make_mesh_edges_impassable_command, WITH_MAP, nullptr},
	{32814, set_mesh_parameters_command, WITH_MAP, nullptr},
	{32815, shift_mesh_and_markers_command, WITH_MAP, nullptr},
	{32816, recompute_mesh_lod_command, WITH_MAP, nullptr},
	{32817, export_map_actions_command, WITH_MAP, nullptr},
	{32818, import_map_actions_command, WITH_MAP, nullptr},
	{32819, create_new_connector_command, WITH_MAP, menu_rule_connecting},
	{32889, remove_connector_from_selection_command, menu_rule_with_objects_selected, nullptr},
	{32820, remove_all_connectors_command, WITH_MAP, nullptr},
	// Selection
	{32821, edit_marker_menu_command, menu_rule_with_objects_selected, nullptr},
	{32890, snap_markers_to_grid_command, WITH_MAP, nullptr},
	{32822, rotate_selection_command, menu_rule_with_objects_selected, nullptr},
	{32823, create_data_container, menu_rule_with_objects_selected, nullptr},
	{32824, create_squad, menu_rule_with_objects_selected, nullptr},
	{32825, create_observer_movement_action, WITH_MAP, nullptr},
	// Windows
	{32826, show_main_window_command, WITH_MAP, nullptr},
	{32827, show_overhead_window_command, WITH_MAP, nullptr},
	{32828, show_tool_bar_command, WITH_MAP, nullptr},
	{32829, zoom_overhead_in, menu_rule_zoom_in_possible, nullptr},
	{32830, zoom_overhead_out, menu_rule_zoom_out_possible, nullptr},
};

#undef WITHOUT_MAP
#undef ALWAYS
#undef WITH_MAP
#undef NEVER

// Tools whose preferences the Tool Preferences... command edits.
constexpr int16_t tools_with_preferences[] = {2, 5, 6, 7, 11, 14};
// These numbers are positions in tool_button_strings: 2 is Height Painter and 9 is Terrain
// Painting. Reordering the tools means changing them and tools_with_preferences too.
constexpr int16_t HEIGHT_PAINTER_TOOL = 2;
constexpr int16_t TERRAIN_PAINTER_TOOL = 9;

struct commands_globals_data
{
	menu_state_procedures menu_state;
	// Kept apart from menu_state: installing or clearing the menu procedures leaves the queries
	// alone.
	menu_state_queries queries;
};

commands_globals_data commands_globals;

void set_item_state(uint16_t command, bool enabled, bool checked = false)
{
	if (commands_globals.menu_state.set_item_state)
		commands_globals.menu_state.set_item_state(command, enabled, checked);
}

void set_popup_enabled(int16_t popup, bool enabled)
{
	if (commands_globals.menu_state.set_popup_enabled) commands_globals.menu_state.set_popup_enabled(popup, enabled);
}

bool map_is_open(void)
{
	return open_document_count > 0;
}

// A query that has not been filled in counts as "no", so the commands that depend on it stay
// grayed rather than calling through null.
bool ask(bool (*query)(void))
{
	return query && query();
}

// Applies the map requirement and then the row's own rule, without looking at the body. The rules
// that work without a map are recognised by comparing function pointers, so a new rule of that
// kind must be added to this list or its command is refused whenever no map is open.
bool row_rule_allows(const menu_command_row &row)
{
	// Only New, Open and Quit are usable without a map.
	bool without_map = row.enabled == menu_rule_without_map || row.enabled == menu_rule_new_map_possible ||
		row.enabled == menu_rule_always;
	// Tested before the rule is called, so the other rules, such as those that ask about the
	// selection, are not run through a row without an open map.
	if (!without_map && !map_is_open()) return false;
	return row.enabled();
}

// The one test shared by the dispatcher and the menu refresh. The body is checked first, so the
// rule of a row without a body is not evaluated.
bool row_is_enabled(const menu_command_row &row)
{
	return row.body && row_rule_allows(row);
}

// A row without a check rule is never checked. The map test comes before the rule, so closing the
// map clears the marks at the next update_menus.
bool row_is_checked(const menu_command_row &row)
{
	return row.checked && map_is_open() && row.checked();
}
}

const char *get_menu_popup_name(int16_t popup)
{
	assertion(popup >= 0 && popup < NUMBER_OF_MENU_POPUPS);
	return menu_popup_names[popup];
}

int16_t get_menu_item_count(void)
{
	return int16_t(std::size(menu_items));
}

const menu_item_definition *get_menu_item(int16_t index)
{
	assertion(index >= 0 && index < get_menu_item_count());
	return &menu_items[index];
}

int16_t get_accelerator_count(void)
{
	return int16_t(std::size(accelerators));
}

const accelerator_definition *get_accelerator(int16_t index)
{
	assertion(index >= 0 && index < get_accelerator_count());
	return &accelerators[index];
}

const char *get_tool_button_string(int16_t tool)
{
	assertion(tool >= 0 && tool < NUMBER_OF_TOOL_BUTTONS);
	return tool_button_strings[tool];
}

// Copies the structure, so the caller may discard its own afterwards. Passing null empties the
// set, and the menu calls in this code then become no-ops.
void install_menu_state_procedures(const menu_state_procedures *procedures)
{
	commands_globals.menu_state = procedures ? *procedures : menu_state_procedures{};
}

// The rules ------------------------------------------------------------------------

bool menu_rule_without_map(void)
{
	return !map_is_open();
}

// Having no map open is not enough for New: new_map_document_possible has to agree, and it is
// asked just when no map is open.
bool menu_rule_new_map_possible(void)
{
	return !map_is_open() && new_map_document_possible();
}

bool menu_rule_always(void)
{
	return true;
}

bool menu_rule_with_map(void)
{
	return map_is_open();
}

bool menu_rule_never(void)
{
	return false;
}

// Keeps Save grayed until something calls set_document_changed(true), as the import and map
// picture commands above do.
bool menu_rule_with_unsaved_changes(void)
{
	return map_is_open() && document_changed();
}

// Undo belongs to the two painters. With any other tool current the query is not asked, even if a
// painter still has something to undo; otherwise it is asked about the current painter.
bool menu_rule_with_undo(void)
{
	int16_t tool = get_current_mesh_tool_or_none();
	if (tool != HEIGHT_PAINTER_TOOL && tool != TERRAIN_PAINTER_TOOL) return false;
	return commands_globals.queries.painter_can_undo && commands_globals.queries.painter_can_undo(tool);
}

bool menu_rule_with_objects_selected(void)
{
	return ask(commands_globals.queries.objects_are_selected);
}

bool menu_rule_with_tool_preferences(void)
{
	// With tool 5 the search finds an entry and Tool Preferences is enabled; with tool 8 it
	// reaches the end and the item is grayed.
	int16_t tool = get_current_mesh_tool_or_none();
	return std::find(std::begin(tools_with_preferences), std::end(tools_with_preferences), tool) !=
		std::end(tools_with_preferences);
}

bool menu_rule_with_model_animation_selected(void)
{
	return ask(commands_globals.queries.model_animation_is_selected);
}

bool menu_rule_with_model_selected(void)
{
	return ask(commands_globals.queries.model_is_selected);
}

bool menu_rule_with_mesh_selection(void)
{
	return ask(commands_globals.queries.mesh_selection_exists);
}

// The three floats start uninitialised and are compared only after the query has returned true, so
// the order of the && terms matters. The comparison is strict: with zoom and maximum both at 4,
// Zoom In is grayed.
bool menu_rule_zoom_in_possible(void)
{
	float zoom, minimum, maximum;
	return commands_globals.queries.get_overhead_zoom &&
		commands_globals.queries.get_overhead_zoom(&zoom, &minimum, &maximum) && zoom < maximum;
}

// The mirror of the rule above: at the minimum zoom, Zoom Out is grayed.
bool menu_rule_zoom_out_possible(void)
{
	float zoom, minimum, maximum;
	return commands_globals.queries.get_overhead_zoom &&
		commands_globals.queries.get_overhead_zoom(&zoom, &minimum, &maximum) && zoom > minimum;
}

// mesh_is_loaded has to come first, because the observer is not to be asked without a loaded mesh;
// bounded_observer_command has the same guard.
bool menu_rule_observer_bounded(void)
{
	// The observer lives with the engine's map.
	return mesh_is_loaded() && observer_is_bounded();
}

bool menu_rule_connecting(void)
{
	return ask(commands_globals.queries.is_connecting);
}

// Hands out the live structure, not a copy. A query stored through this pointer takes effect the
// next time a rule runs, but the items on show change only when update_menus is called.
menu_state_queries *get_menu_state_queries(void)
{
	return &commands_globals.queries;
}

// The dispatcher -------------------------------------------------------------------

int16_t get_menu_command_row_count(void)
{
	return int16_t(std::size(menu_command_rows));
}

const menu_command_row *get_menu_command_row(int16_t index)
{
	assertion(index >= 0 && index < get_menu_command_row_count());
	return &menu_command_rows[index];
}

// Returns the first row with this number, or null. Numbers must therefore be unique in the table,
// as a second row with the same one would never be dispatched.
const menu_command_row *find_menu_command_row(uint32_t command)
{
	for (const menu_command_row &row : menu_command_rows)
		if (row.command == command) return &row;
	return nullptr;
}

// Says whether a body exists, whatever the present state: Save counts as built even while nothing
// is unsaved, and Cut does not although it has a row.
bool menu_command_is_built(uint16_t command)
{
	const menu_command_row *row = find_menu_command_row(command);
	return row && row->body;
}

bool menu_command_is_enabled(uint16_t command)
{
	const menu_command_row *row = find_menu_command_row(command);
	return row && row_is_enabled(*row);
}

// Leaves the body out of the answer, unlike menu_command_is_enabled, so a rule can be asked about
// on its own.
bool menu_command_rule_allows(uint16_t command)
{
	const menu_command_row *row = find_menu_command_row(command);
	return row && row_rule_allows(*row);
}

// Flips the mark of one item and returns the new state. It changes nothing but the menu, so the
// caller has to apply the returned value, as bounded_observer_command does.
bool toggle_menu_check(uint16_t command)
{
	const menu_command_row *row = find_menu_command_row(command);
	// The mark in the menu is preferred when it can be read; otherwise the row's check rule stands
	// in, and an unknown command counts as unchecked.
	bool checked = commands_globals.menu_state.item_is_checked ? commands_globals.menu_state.item_is_checked(command)
															   : row && row_is_checked(*row);
	// set_item_state writes both states at once, so the enabled state is worked out again here to
	// avoid graying or enabling the item by accident.
	set_item_state(command, row && row_is_enabled(*row), !checked);
	return !checked;
}

// True means that the command was dispatched, not that it succeeded: an import that fails still
// gives true. Numbers outside the menu's range, unknown commands and disabled ones give false and
// leave the menus untouched.
bool handle_menu_command(uint32_t command)
{
	if (command < FIRST_MENU_COMMAND || command > LAST_MENU_COMMAND) return false;
	const menu_command_row *row = find_menu_command_row(command);
	// Accelerators reach here even when the item is grayed: a command runs
	// only in a state its item would be enabled in.
	if (!row || !row_is_enabled(*row)) return false;
	// The body runs first because it may open or close the map or change the selection, and the
	// menus must show the result.
	row->body();
	update_menus();
	return true;
}

void update_menus(void)
{
	// Marks are computed from the rows and not read back from the menu, so a mark set by
	// toggle_menu_check lasts only if the row's check rule agrees.
	for (const menu_command_row &row : menu_command_rows)
		set_item_state(row.command, row_is_enabled(row), row_is_checked(row));
	// File, popup 0, is left out because New, Open and Quit must be reachable without a map.
	for (int16_t popup = 1; popup < NUMBER_OF_MENU_POPUPS; ++popup) set_popup_enabled(popup, map_is_open());
	if (commands_globals.menu_state.redraw_menu_bar) commands_globals.menu_state.redraw_menu_bar();
}

// Lets the user edit a height in cells and returns it in world units, 512 to a cell: 768 goes to
// the prompt as 1.5, and an entry of 2.25 comes back as 1152. Fractions of a unit are cut off
// toward zero, so 0.3 gives 153 and -0.3 gives -153. When the prompt returns false, *world_height
// is not written.
bool run_height_prompt(int32_t initial_world_height, int32_t *world_height)
{
	// The bounds are in cells, like the value being edited; 10 cells are 5120 world units.
	constexpr float WORLD_UNITS_PER_CELL = 512.0f, HEIGHT_BOUND = 10.0f;
	// Dividing by a power of two is exact in a float for heights up to 16777216, so this step adds
	// no rounding of its own.
	float cells = float(initial_world_height) / WORLD_UNITS_PER_CELL;
	if (!run_value_prompt(&cells, HEIGHT_BOUND, -HEIGHT_BOUND)) return false;
	*world_height = int32_t(cells * WORLD_UNITS_PER_CELL);
	return true;
}

// Maps a full turn onto the 65536 values of 16 bits: 90 degrees gives 16384.
int16_t angle_from_degrees(float degrees)
{
	// The cast goes through int32_t first so that a full turn or a negative angle wraps: 360 gives
	// 65536, which becomes 0, and 270 gives 49152, which is -16384 as int16_t, the same as -90.
	// Converting an out-of-range float straight to a 16-bit type would be undefined.
	return int16_t(uint16_t(int32_t(degrees / 360.0f * 65536.0f)));
}
