/*
 * Ties the numbers of the map picture, lighting and shadow commands to the functions that carry
 * them out, and handles these pictures as a map document opens, is saved and closes. A caller
 * finds an entry by number or index, asks whether it is enabled and runs its body, whose result
 * says whether the map changed. The commands for one model animation get their subject through an
 * installed procedure.
 */
#include "scarwick/pictures/map_picture_commands.h"

#include <iterator>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/map/mesh.h"
#include "engine/map/model_animations.h"
#include "scarwick/pictures/model_animation_shadows.h"
#include "scarwick/pictures/reflection_map_utils.h"
#include "scarwick/pictures/shadow_editor.h"
#include "scarwick/pictures/shadow_map_utils.h"

namespace
{
struct map_picture_commands_globals_data
{
	int16_t (*selected_model_animation)(void) = nullptr;
};

map_picture_commands_globals_data map_picture_commands_globals;

// Answers NONE when no procedure is installed, so the commands below need only one test.
int16_t selected_model_animation(void)
{
	auto procedure = map_picture_commands_globals.selected_model_animation;
	return procedure ? procedure() : int16_t(NONE);
}

// The kind is a template argument because a table body takes no parameters; each instance is a
// plain function that fits the pointer.
template <int16_t kind> bool import_whole_map(void)
{
	return import_map_bitmap(kind, -1, -1);
}

template <int16_t kind> bool export_whole_map(void)
{
	// Exporting leaves the map as it was, so the answer is false whatever the export did.
	export_map_bitmap(kind, -1, -1);
	return false;
}

template <int16_t mode> bool light_whole_map(void)
{
	return run_lighting_command(mode, -1, -1);
}

// The lambdas capture nothing, which lets them convert to the body pointer. The last field of an
// entry is true for commands that need the map's lighting.
const map_picture_command map_picture_commands[] = {
	{32784,
		[]
		{
			unprotect_all_submeshes();
			return true;
		},
		false},
	{32785, [] { return clear_shadow_maps(-1, -1); }, false},
	{32786, light_whole_map<_lighting_basic>, true},
	{32787, light_whole_map<_lighting_mesh_shading>, true},
	{32788, light_whole_map<_lighting_model_shading>, true},
	{32789, import_whole_map<_map_bitmap_shadow>, false},
	{32790, export_whole_map<_map_bitmap_shadow>, false},
	{32791,
		[]
		{
			int16_t animation = selected_model_animation();
			// The shadows are written to the model animation's own tag, so the answer is false and
			// the map is not marked changed.
			if (animation != NONE) calculate_model_animation_shadows(animation);
			return false;
		},
		true},
	{32888,
		[]
		{
			int16_t animation = selected_model_animation();
			// Clearing works on the definition, not on the placed animation, so other placements
			// of the same definition lose their shadows too. No light is needed for this, unlike
			// calculating.
			if (animation != NONE) clear_model_animation_shadow(get_model_animation(animation)->definition);
			return false;
		},
		false},
	{32792, import_whole_map<_map_bitmap_color>, false},
	{32793, export_whole_map<_map_bitmap_color>, false},
	{32794, [] { return import_reflection_map(true); }, false},
	{32895, [] { return import_reflection_map(false); }, false},
	{32887,
		[]
		{
			export_reflection_map();
			return false;
		},
		false},
	{32796, import_whole_map<_map_bitmap_displacement>, false},
	{32896, import_whole_map<_map_bitmap_displacement_leaving_markers>, false},
	{32797, export_whole_map<_map_bitmap_displacement>, false},
	{32798, import_whole_map<_map_bitmap_water_level>, false},
	{32799, export_whole_map<_map_bitmap_water_level>, false},
	{32800, import_whole_map<_map_bitmap_terrain>, false},
	{32801, export_whole_map<_map_bitmap_terrain>, false},
};
} // namespace

int16_t get_map_picture_command_count(void)
{
	return int16_t(std::size(map_picture_commands));
}

const map_picture_command *get_map_picture_command(int16_t index)
{
	// Valid indexes run from 0 to the count less one; find_map_picture_command is the one that
	// accepts unknown values.
	assertion(index >= 0 && index < get_map_picture_command_count());
	return &map_picture_commands[index];
}

// The first match wins, so a command number should appear once in the table. An unknown number
// gives null.
const map_picture_command *find_map_picture_command(uint16_t command)
{
	for (const map_picture_command &entry : map_picture_commands)
		if (entry.command == command) return &entry;
	return nullptr;
}

bool map_picture_command_enabled(const map_picture_command *command)
{
	// The lighting is asked about only once a mesh is loaded and only for entries that need it.
	return mesh_is_loaded() && (!command->needs_lighting || lighting_commands_enabled());
}

void begin_map_pictures_for_document(void)
{
	forget_landscape_changes();
	// A landscape kept from another map's resize is nothing of this one's.
	keep_rebuilt_landscape();
	// Reads the mesh header, so the mesh must be loaded before this function is called.
	initialize_shadow_editor_for_document(get_mesh_header()->mesh_lighting_tag);
}

bool save_map_pictures_for_document(void)
{
	return store_landscape_changes();
}

void end_map_pictures_for_document(void)
{
	dispose_shadow_editor_for_document();
	// A resize the designer did not save leaves the landscape's tag as the
	// saved map knows it.
	restore_landscape_before_resize();
	forget_landscape_changes();
}

void set_selected_model_animation_procedure(int16_t (*procedure)(void))
{
	// Passing null removes the procedure, after which the animation commands do nothing.
	map_picture_commands_globals.selected_model_animation = procedure;
}
