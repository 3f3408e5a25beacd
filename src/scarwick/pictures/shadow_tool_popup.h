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
};
const shadow_tool_item *get_shadow_tool_item(int16_t index);
// The code of a menu item, 0 for none.
uint32_t get_shadow_tool_code(uint16_t item);

// "Protected" is checked on a protected submesh, and the four lighting items
// are grayed there (and without the map's lighting).
void get_shadow_tool_item_state(uint16_t item, const world_point2d *point, bool *enabled, bool *checked);
// Carries out the code on the submesh under the point; true when the map changed.
bool run_shadow_tool_command(uint32_t code, const world_point2d *point);
