/*
 * Turns a choice in the popup into one action on the submesh under a world point. The installed
 * menu procedure answers an item id, the item table maps it to a command code, and the code picks
 * a protection toggle, a lighting command, an import or an export. The point is converted to a
 * submesh again at each stage and checked against the mesh's size, so a point off the map brings
 * up no menu and runs no command. The result reports a changed map and changed lighting
 * separately.
 */
#include "scarwick/pictures/shadow_tool_popup.h"

#include "cseries/assertions.h"
#include "engine/map/mesh.h"
#include "scarwick/pictures/shadow_editor.h"
#include "scarwick/pictures/shadow_map_utils.h"

namespace
{
// The high 16 bits are the group and the low 16 the item: 0x8F0003 is group 0x8F, item 3. The
// codes from no shadows to model shading must stay consecutive, because
// `shadow_tool_code_changes_lighting` tests them as a range.
enum : uint32_t
{
	_code_protected = 0x8F0001,
	_code_no_shadows = 0x8F0003,
	_code_basic_lighting = 0x8F0004,
	_code_mesh_shading = 0x8F0005,
	_code_model_shading = 0x8F0006,
	_code_import_shadow = 0x8F0008,
	_code_export_shadow = 0x8F0009,
	_code_import_color = 0x900001,
	_code_export_color = 0x900002,
	_code_import_displacement = 0x910001,
	_code_export_displacement = 0x910002,
	_code_import_water_level = 0x910004,
	_code_export_water_level = 0x910005,
	_code_import_terrain = 0x920001,
	_code_export_terrain = 0x920002
};

// Rows are found by item id, not by text, since "Import..." and "Export..." occur in several
// submenus. `get_shadow_tool_item_state` compares ids 32870 to 32874 as literals, so renumbering
// those rows means changing it too.
const shadow_tool_item shadow_tool_items[NUMBER_OF_SHADOW_TOOL_ITEMS] = {
	{32870, "Protected", _code_protected, nullptr, false},
	{32871, "No Shadows", _code_no_shadows, nullptr, true},
	{32872, "Basic Lighting", _code_basic_lighting, nullptr, false},
	{32873, "Add Mesh Shading", _code_mesh_shading, nullptr, false},
	{32874, "Add Model Shading", _code_model_shading, nullptr, false},
	{32875, "Import...", _code_import_shadow, "Shadow Map", true},
	{32876, "Export...", _code_export_shadow, "Shadow Map", false},
	{32877, "Import...", _code_import_color, "Color Map", false},
	{32878, "Export...", _code_export_color, "Color Map", false},
	{32879, "Import...", _code_import_displacement, "Displacement Map", false},
	{32880, "Export...", _code_export_displacement, "Displacement Map", false},
	{32881, "Import Water Level...", _code_import_water_level, "Displacement Map", false},
	{32882, "Export Water Level...", _code_export_water_level, "Displacement Map", false},
	{32883, "Import...", _code_import_terrain, "Terrain Map", false},
	{32884, "Export...", _code_export_terrain, "Terrain Map", false},
};

struct shadow_tool_popup_globals_data
{
	shadow_tool_menu_procedure menu;
};

shadow_tool_popup_globals_data shadow_tool_popup_globals = {};

struct submesh
{
	int32_t column, row;
};

// A submesh is 1 << 14 = 16384 world units wide, so x = 40000 lies in column 2. The shift rounds
// down, so x = -1 gives column -1, which `in_map` rejects; a division would give 0.
submesh submesh_at(const world_point2d *point)
{
	return {point->x >> 14, point->y >> 14};
}

// The divisions count whole submeshes: a mesh 100 cells wide has columns 0 to 2.
bool in_map(submesh s)
{
	return s.column >= 0 && s.row >= 0 && s.column < get_mesh_width() / SUBMESH_CELL_WIDTH &&
		s.row < get_mesh_height() / SUBMESH_CELL_WIDTH;
}
} // namespace

const shadow_tool_item *get_shadow_tool_item(int16_t index)
{
	assertion(index >= 0 && index < NUMBER_OF_SHADOW_TOOL_ITEMS);
	return &shadow_tool_items[index];
}

uint32_t get_shadow_tool_code(uint16_t item)
{
	for (const shadow_tool_item &entry : shadow_tool_items)
		if (entry.item == item) return entry.code;
	return 0;
}

void get_shadow_tool_item_state(uint16_t item, const world_point2d *point, bool *enabled, bool *checked)
{
	submesh s = submesh_at(point);
	// `in_map` comes first so that protection is not looked up for a submesh outside the map.
	bool is_protected = in_map(s) && submesh_shadow_map_is_protected(s.column, s.row);
	*checked = item == 32870 && is_protected;
	*enabled = in_map(s);
	// Protection grays just these four items; "Protected" itself, the imports and the exports stay
	// enabled. No Shadows does not depend on `lighting_commands_enabled`.
	if (item >= 32871 && item <= 32874)
		*enabled = *enabled && !is_protected && (item == 32871 || lighting_commands_enabled());
}

bool run_shadow_tool_command(uint32_t code, const world_point2d *point)
{
	submesh s = submesh_at(point);
	if (code == 0 || !in_map(s)) return false;
	switch (code)
	{
	case _code_protected: toggle_submesh_shadow_map_protection(s.column, s.row); return true;
	case _code_no_shadows: return clear_shadow_maps(s.column, s.row);
	case _code_basic_lighting: return run_lighting_command(_lighting_basic, s.column, s.row);
	case _code_mesh_shading: return run_lighting_command(_lighting_mesh_shading, s.column, s.row);
	case _code_model_shading: return run_lighting_command(_lighting_model_shading, s.column, s.row);
	case _code_import_shadow: return import_map_bitmap(_map_bitmap_shadow, s.column, s.row);
	// Exports answer false even when they succeed, because they leave the map as it was. Imports
	// pass on their own result.
	case _code_export_shadow: export_map_bitmap(_map_bitmap_shadow, s.column, s.row); return false;
	case _code_import_color: return import_map_bitmap(_map_bitmap_color, s.column, s.row);
	case _code_export_color: export_map_bitmap(_map_bitmap_color, s.column, s.row); return false;
	case _code_import_displacement: return import_map_bitmap(_map_bitmap_displacement, s.column, s.row);
	case _code_export_displacement: export_map_bitmap(_map_bitmap_displacement, s.column, s.row); return false;
	case _code_import_water_level: return import_map_bitmap(_map_bitmap_water_level, s.column, s.row);
	case _code_export_water_level: export_map_bitmap(_map_bitmap_water_level, s.column, s.row); return false;
	case _code_import_terrain: return import_map_bitmap(_map_bitmap_terrain, s.column, s.row);
	case _code_export_terrain: export_map_bitmap(_map_bitmap_terrain, s.column, s.row); return false;
	default: return false;
	}
}

bool shadow_tool_code_changes_lighting(uint32_t code)
{
	return code >= _code_no_shadows && code <= _code_model_shading;
}

void install_shadow_tool_menu(shadow_tool_menu_procedure procedure)
{
	shadow_tool_popup_globals.menu = procedure;
}

uint32_t show_shadow_tool_popup(int16_t x, int16_t y, const world_point2d *point)
{
	// The map test comes before the menu is called, so the procedure is handed only points inside
	// the map.
	if (!shadow_tool_popup_globals.menu || !in_map(submesh_at(point))) return 0;
	return get_shadow_tool_code(shadow_tool_popup_globals.menu(x, y, point));
}

shadow_tool_result run_shadow_tool_popup(int16_t x, int16_t y, const world_point2d *point)
{
	shadow_tool_result result = {show_shadow_tool_popup(x, y, point), false, false};
	if (result.code == 0) return result;
	result.map_changed = run_shadow_tool_command(result.code, point);
	// A cancelled or refused command reports neither change. A shadow import sets `map_changed`
	// alone, as its code 0x8F0008 lies outside the lighting range.
	result.lighting_changed = result.map_changed && shadow_tool_code_changes_lighting(result.code);
	return result;
}
