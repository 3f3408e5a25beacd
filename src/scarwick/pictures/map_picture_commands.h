// The menu commands of the map pictures, lighting and model animation
// shadows (the Maps menu's Shadow Map, Color Map, Reflection Map,
// Displacement Map and Terrain Map submenus), as bodies the command table
// runs: each answers whether it changed the map, so that the caller marks the
// document changed; the lighting commands are usable only while the map's
// lighting is.
#pragma once

#include <cstdint>

struct map_picture_command
{
	uint16_t command;
	// True when the map changed.
	bool (*body)(void);
	// Needs the map's lighting (else it is grayed).
	bool needs_lighting;
};

int16_t get_map_picture_command_count(void);
const map_picture_command *get_map_picture_command(int16_t index);
const map_picture_command *find_map_picture_command(uint16_t command);
bool map_picture_command_enabled(const map_picture_command *command);

// The map document's steps: when a map opens (its lighting from the mesh
// header's lighting tag, no changes pending), when it is saved (the changed
// landscape bitmaps and colour tables written before the mesh) and when it
// closes (whatever was not saved dropped).
void begin_map_pictures_for_document(void);
bool save_map_pictures_for_document(void);
void end_map_pictures_for_document(void);

// The model animation the model-animation shadow commands act on; the model
// placement installs its selection (NONE, or none installed: the commands do
// nothing).
void set_selected_model_animation_procedure(int16_t (*procedure)(void));
