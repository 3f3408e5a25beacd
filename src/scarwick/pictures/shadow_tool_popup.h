// The Submesh tool's "Shadow Tool" popup: what each of its items does to the
// submesh under the pointer. The window shell shows the menu (its items'
// check and gray state from `get_shadow_tool_item_state`) and hands the
// chosen code here; 0 means the menu was dismissed.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

enum
{
	SHADOW_TOOL_MENU_RESOURCE_ID = 158,
	FIRST_SHADOW_TOOL_ITEM = 32870,
	LAST_SHADOW_TOOL_ITEM = 32884,
	NUMBER_OF_SHADOW_TOOL_ITEMS = LAST_SHADOW_TOOL_ITEM - FIRST_SHADOW_TOOL_ITEM + 1
};

struct shadow_tool_item
{
	uint16_t item;
	const char *text;
	uint32_t code; // group x 65536 + item
	// The submenu that holds the item ("Shadow Map", "Color Map",
	// "Displacement Map", "Terrain Map"), or NULL for the popup itself.
	const char *submenu;
	// A separator goes before the item.
	bool starts_section;
};
const shadow_tool_item *get_shadow_tool_item(int16_t index);
// The code of a menu item, 0 for none.
uint32_t get_shadow_tool_code(uint16_t item);

// "Protected" is checked on a protected submesh, and the four lighting items
// are grayed there (and without the map's lighting).
void get_shadow_tool_item_state(uint16_t item, const world_point2d *point, bool *enabled, bool *checked);
// Carries out the code on the submesh under the point; true when the map changed.
bool run_shadow_tool_command(uint32_t code, const world_point2d *point);
// True for the codes that change the map's lighting (No Shadows and the
// three lighting items): Save then writes the shadow maps back.
bool shadow_tool_code_changes_lighting(uint32_t code);

// The window shell's popup menu: shown at the main window's client point
// (x, y) with the items' state for the world point; answers the chosen item,
// 0 when dismissed. Without one installed the popup is never shown.
typedef uint16_t (*shadow_tool_menu_procedure)(int16_t x, int16_t y, const world_point2d *point);
void install_shadow_tool_menu(shadow_tool_menu_procedure procedure);
// Tracks the popup for the submesh under the world point; the chosen item's
// code, 0 when none.
uint32_t show_shadow_tool_popup(int16_t x, int16_t y, const world_point2d *point);

// What the Submesh tool's held press did.
struct shadow_tool_result
{
	uint32_t code;
	bool map_changed;
	bool lighting_changed;
};
// Shows the popup and carries out the chosen item on the submesh under the point.
shadow_tool_result run_shadow_tool_popup(int16_t x, int16_t y, const world_point2d *point);
