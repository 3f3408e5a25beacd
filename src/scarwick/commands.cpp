/*
 * Holds the editor's menu bar, accelerator keys and tool button strings as fixed tables, and
 * routes menu commands to the functions that carry them out. A command number ties an item to its
 * accelerator and to its row in the body table; a command without a row stays grayed.
 * handle_menu_command finds the body, runs it and then calls update_menus, which works out every
 * item's state from the body table and open_document_count. The menu itself is reached through the
 * callbacks stored by install_menu_state_procedures.
 */
#include "scarwick/commands.h"

#include <array>
#include <iterator>

#include "cseries/assertions.h"
#include "WinScarwick/scarwick_shell.h"

namespace
{
// The position in this array is the popup number, so the enum below has to keep the same order.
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

// The fields are the popup, the group within it (null outside Maps), the command number and the
// text. In the text, & marks the mnemonic and && gives a literal ampersand. The part after the tab
// is display text: the key is bound in accelerators, so changing a shortcut means editing both
// tables.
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

// These use the same command numbers as the items, so a key and a menu choice end in the same
// body: Ctrl+Q gives 32776, which is Quit.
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

// Indexed by tool number, from Preview at 0 to Reflection Painting at 15. The leading newline is
// part of what get_tool_button_string returns.
const char *const tool_button_strings[NUMBER_OF_TOOL_BUTTONS] = {"\nPreview", "\nSelect Vertex", "\nHeight Painter",
	"\nSelect Cell", "\nSubmesh", "\nPlace Scenery", "\nPlace Model", "\nPlace Unit", "\nPlace Observer",
	"\nTerrain Painting", "\nPlace Projectile", "\nPlace Sound Source", "\nMap Actions",
	"\nPlace Local Projectile Group", "\nPlace Model Animation", "\nReflection Painting"};

// Bodies -----------------------------------------------------------------------

void quit_command(void)
{
	quit_editor();
}

// Visual and Tools: show the window without activating it when hidden, then
// show it; the Windows popup is grayed without a map.
void show_main_window_command(void)
{
	// handle_menu_command turns this command away without a map, so the assertion holds for calls
	// that come through it.
	assertion(open_document_count > 0);
	show_shell_window(_shell_main_window);
}

void show_tool_bar_command(void)
{
	assertion(open_document_count > 0);
	show_shell_window(_shell_tool_bar_window);
}

struct menu_command_body
{
	uint16_t command;
	// Returns nothing, so handle_menu_command cannot tell whether the work succeeded.
	void (*body)(void);
	// Usable without an open map.
	bool without_map;
};

// The commands built so far. Every other command of the menu belongs to a
// later part of the editor and stays grayed until its body is here.
const menu_command_body menu_command_bodies[] = {
	{_command_quit, quit_command, true},
	{_command_window_visual, show_main_window_command, false},
	{_command_window_tools, show_tool_bar_command, false},
};

// Returns a pointer into the static table, or null for a command with no body. The number is
// compared at its full 32 bits, so 98312 (65536 + 32776) is not mistaken for Quit.
const menu_command_body *find_menu_command_body(uint32_t command)
{
	for (const menu_command_body &body : menu_command_bodies)
		if (body.command == command) return &body;
	return nullptr;
}

struct commands_globals_data
{
	menu_state_procedures menu_state;
};

commands_globals_data commands_globals;

void set_item_state(uint16_t command, bool enabled, bool checked = false)
{
	// Without an installed callback the new state is simply dropped.
	if (commands_globals.menu_state.set_item_state) commands_globals.menu_state.set_item_state(command, enabled, checked);
}

void set_popup_enabled(int16_t popup, bool enabled)
{
	if (commands_globals.menu_state.set_popup_enabled) commands_globals.menu_state.set_popup_enabled(popup, enabled);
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

void install_menu_state_procedures(const menu_state_procedures *procedures)
{
	// The structure is copied, so the caller's own need not outlive this call. Null puts back an
	// empty set, after which state updates are skipped and no item counts as checked.
	commands_globals.menu_state = procedures ? *procedures : menu_state_procedures{};
}

bool menu_command_is_built(uint16_t command)
{
	return find_menu_command_body(command) != nullptr;
}

// Returns true when a body ran. It returns false for a number outside the menu's range, a command
// with no body, or one that needs a map while none is open: Tools with open_document_count at 0 is
// found, but its without_map is false, so nothing runs.
bool handle_menu_command(uint32_t command)
{
	if (command < FIRST_MENU_COMMAND || command > LAST_MENU_COMMAND) return false;
	const menu_command_body *body = find_menu_command_body(command);
	if (!body) return false;
	// Accelerators reach here even when the item is grayed: a body that needs
	// a map does nothing without one.
	if (!body->without_map && open_document_count < 1) return false;
	body->body();
	// Comes after the body so that the menus show the state it left behind.
	update_menus();
	return true;
}

void update_menus(void)
{
	bool map_open = open_document_count > 0;
	for (const menu_item_definition &item : menu_items)
	{
		const menu_command_body *body = find_menu_command_body(item.command);
		// Overhead has no body and stays grayed even with a map open, while Quit stays enabled
		// without one.
		bool enabled = body && (map_open || body->without_map);
		// The current mark is read back and passed on, because set_item_state writes both states
		// at once and its default of false would clear the mark.
		bool checked = commands_globals.menu_state.item_is_checked && commands_globals.menu_state.item_is_checked(item.command);
		set_item_state(item.command, enabled, checked);
	}
	// Starts at 1 to skip File, whose Quit has to stay reachable without a map.
	for (int16_t popup = 1; popup < NUMBER_OF_MENU_POPUPS; ++popup) set_popup_enabled(popup, map_open);
	if (commands_globals.menu_state.redraw_menu_bar) commands_globals.menu_state.redraw_menu_bar();
}
