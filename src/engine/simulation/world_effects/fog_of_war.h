// The fog of war: map cells the local side does not see are covered with
// sprites of a fog definition (an 'lpgr' used only for its look), four to a
// cell, half transparent over cells seen before and opaque over cells never
// seen. The fog is a setting: without a fog tag (the default) the module
// draws nothing. With one, a cell's visibility comes from the units' sight
// (the published visibility bitmaps of the local side).
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

enum
{
	// Cell visibility bits.
	_fog_cell_seen_before_bit = 0x1, // half fog
	_fog_cell_seen_now_bit = 0x2, // no fog
	// The fog's sprites float at this height (the mirrored image at minus it).
	FOG_OF_WAR_SPRITE_HEIGHT = 1024,
	// Sprites this far from the eye, or farther, are not drawn.
	MAXIMUM_FOG_OF_WAR_DRAW_DISTANCE = 30720,
	FOG_OF_WAR_SEEN_BEFORE_TRANSPARENCY = 0x8000
};

// The fog tag the next map loads ('lpgr'; NONE, the default, for no fog).
void set_fog_of_war_tag(tag fog_tag);
tag get_fog_of_war_tag(void);

// The fog definition of the fog tag, NONE when there is none.
void initialize_fog_of_war_for_new_map(void);
int16_t get_fog_of_war_definition_index(void);
// Whether this map has fog.
bool fog_of_war_query(void);

// The cell's two visibility bits (3, no fog, without a map's sight).
int16_t get_fog_of_war_cell_visibility(int32_t cell_x, int32_t cell_y);
// What tests and tools put in place of the units' sight (null: the units').
typedef int16_t (*fog_of_war_visibility_procedure)(int32_t cell_x, int32_t cell_y);
void set_fog_of_war_visibility_procedure(fog_of_war_visibility_procedure procedure);
