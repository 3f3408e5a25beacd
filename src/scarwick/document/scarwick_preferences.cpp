/*
 * Keeps the editor's tool and painter settings as one record that is loaded, defaulted and saved
 * through the preferences library. A single definition ties together the record's name, size,
 * version, layout table and callbacks, and its loaded data is the live copy the accessor hands
 * out. Loading has to come before the settings can be read or applied. Applying passes a painter
 * its part of that record through installed procedures, and only while that painter is the current
 * mesh tool.
 */
#include "scarwick/document/scarwick_preferences.h"

#include <bit>
#include <cstring>

#include "cseries/cseries.h"
#include "scarwick/scarwick_shell.h"

namespace
{
enum
{
	// These must match the numbers get_current_mesh_tool_or_none returns, or applying the
	// preferences skips the painter or picks the wrong one.
	HEIGHT_PAINTER_TOOL = 2,
	TERRAIN_PAINTER_TOOL = 9,
	// Three cells each way.
	DEFAULT_DISPLACEMENT_BOUND = 3 * 512
};

struct scarwick_preferences_globals_data
{
	painter_preferences_procedures painters;
};

scarwick_preferences_globals_data scarwick_preferences_globals;

preferences_definition scarwick_preferences_definition = {SCARWICK_PREFERENCES_NAME, SCARWICK_PREFERENCES_SIZE,
	SCARWICK_PREFERENCES_VERSION, default_scarwick_preferences, verify_scarwick_preferences,
	scarwick_preferences_bs_data, PREFERENCES_VERSION_CODE};
}

// Follows the record field by field, so a field added, moved or resized there needs the same
// change here, along with a look at the size and version in the definition.
const bs_data scarwick_preferences_bs_data[] = {_bs_array_start, 1,
	// The tool flags and the reserved word.
	_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, _2byte, 2, _bs_array_end,
	// The height painter.
	_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte, 2, _4byte, _4byte, _bs_array_start, 3, _4byte, _bs_array_end,
	_bs_array_start, 4, _4byte, _bs_array_end, _bs_array_end,
	// The terrain painter.
	_bs_array_start, 1, _4byte, _2byte, 2, _4byte, _bs_array_end,
	// The displacement bounds.
	_4byte, _4byte, _bs_array_end};

preferences_definition *get_scarwick_preferences_definition(void)
{
	return &scarwick_preferences_definition;
}

void default_scarwick_preferences(void *record)
{
	scarwick_preferences *preferences = static_cast<scarwick_preferences *>(record);
	// Clearing first gives the reserved word, any padding and every field not set below a known
	// zero value.
	std::memset(preferences, 0, sizeof(*preferences));
	preferences->sound_source_tool_flags =
		_tool_show_all_flag | _tool_show_inner_radii_flag | _tool_show_outer_radii_flag;
	preferences->unit_tool_flags = _tool_show_all_flag;
	preferences->scenery_tool_flags = _tool_show_all_flag;
	preferences->model_tool_flags = _tool_show_all_flag | _tool_constrain_to_grid_flag;
	preferences->model_animation_tool_flags = _tool_show_all_flag | _tool_constrain_to_grid_flag;

	height_painter_preferences &height = preferences->height_painter;
	height.join_strokes = 1;
	height.radius = 2.5f;
	height.feather = 2.5f;
	// One twelfth, exactly as stored.
	height.raise_rate = std::bit_cast<float>(uint32_t(0x3DAAAAAB));
	height.elevation = 0.0f;
	height.filter_effect_rate = 1.0f;
	height.elevation_adjustment = 1.0f;
	height.absolute_elevation = 0.0f;
	height.smoothing_radius = 3.0f;
	height.noise = 0.5f;

	preferences->terrain_painter.join_strokes = 1;
	preferences->terrain_painter.radius = 2.5f;

	// The bounds are symmetric: -1536 to 1536.
	preferences->displacement_lower_bound = -DEFAULT_DISPLACEMENT_BOUND;
	preferences->displacement_upper_bound = DEFAULT_DISPLACEMENT_BOUND;
}

// Accepts any record, so no field is range-checked here and stored values reach the painters as
// loaded.
bool verify_scarwick_preferences(void *)
{
	return true;
}

bool load_scarwick_preferences(void)
{
	return load_preferences(&scarwick_preferences_definition) != nullptr;
}

void save_scarwick_preferences(void)
{
	// The save has to precede the dispose, which gives up the loaded record. Call this when
	// finished with the preferences, not after each edit.
	save_preferences(&scarwick_preferences_definition);
	dispose_preferences(&scarwick_preferences_definition);
}

scarwick_preferences *get_scarwick_preferences(void)
{
	// Points into the definition's own loaded record, not a copy. Callers must allow for null, as
	// apply_scarwick_preferences does.
	return static_cast<scarwick_preferences *>(scarwick_preferences_definition.loaded_data);
}

void install_painter_preferences_procedures(const painter_preferences_procedures *procedures)
{
	scarwick_preferences_globals.painters = procedures ? *procedures : painter_preferences_procedures{};
}

void apply_scarwick_preferences(void)
{
	scarwick_preferences *preferences = get_scarwick_preferences();
	if (!preferences) return;
	const painter_preferences_procedures &painters = scarwick_preferences_globals.painters;
	int16_t tool = get_current_mesh_tool_or_none();
	// Each procedure is tested separately because the installed table may be partly filled. Under
	// any other tool nothing is handed over.
	if (tool == HEIGHT_PAINTER_TOOL && painters.set_height_painter_preferences)
		painters.set_height_painter_preferences(&preferences->height_painter);
	if (tool == TERRAIN_PAINTER_TOOL && painters.set_terrain_painter_preferences)
		painters.set_terrain_painter_preferences(&preferences->terrain_painter);
}
