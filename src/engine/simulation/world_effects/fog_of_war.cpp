/*
 * Holds the fog setting and answers how well a map cell is seen. The tag set beforehand is turned
 * into a definition index when a map starts, and that index decides whether the map has fog. Cell
 * visibility comes from an installed procedure or, without one, from the two sight bitmaps.
 */
#include "engine/simulation/world_effects/fog_of_war.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/data/world.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/units/monster_visibility.h"

namespace
{
struct fog_of_war_globals_data
{
	tag fog_tag = tag(NONE);
	int16_t definition_index = int16_t(NONE);
	fog_of_war_visibility_procedure visibility = nullptr;
};
fog_of_war_globals_data fog_of_war_globals;

// The local side's sight: seen now where the front bitmap shows the cell,
// seen before where the explored bitmap does.
int16_t visibility_from_sight(int32_t x, int32_t y)
{
	const uint32_t *front = get_front_visibility_bitmap();
	const uint32_t *permanent = get_permanent_visibility_bitmap();
	// Both bitmaps are needed; if either is missing the cell counts as fully seen, so no fog hides
	// it.
	if (!front || !permanent) return _fog_cell_seen_now_bit | _fog_cell_seen_before_bit;
	int16_t value = 0;
	if (get_visibility_cell_value(front, x, y) != _cell_unseen) value |= _fog_cell_seen_now_bit;
	if (get_visibility_cell_value(permanent, x, y) != _cell_unseen) value |= _fog_cell_seen_before_bit;
	return value;
}
}

void set_fog_of_war_tag(tag fog_tag)
{
	// Takes effect at the next initialize_fog_of_war_for_new_map; the current map keeps its
	// definition.
	fog_of_war_globals.fog_tag = fog_tag;
}

tag get_fog_of_war_tag(void)
{
	return fog_of_war_globals.fog_tag;
}

void initialize_fog_of_war_for_new_map(void)
{
	// Reset first, so a map started without a tag does not keep the previous map's fog.
	fog_of_war_globals.definition_index = int16_t(NONE);
	if (fog_of_war_globals.fog_tag == tag(NONE)) return;
	int32_t index = load_local_projectile_group_definition(fog_of_war_globals.fog_tag);
	fog_of_war_globals.definition_index = int16_t(index);
}

int16_t get_fog_of_war_definition_index(void)
{
	return fog_of_war_globals.definition_index;
}

bool fog_of_war_query(void)
{
	return fog_of_war_globals.definition_index != NONE;
}

int16_t get_fog_of_war_cell_visibility(int32_t cell_x, int32_t cell_y)
{
	// The replacement is asked first and its value is returned unchecked.
	if (fog_of_war_globals.visibility) return fog_of_war_globals.visibility(cell_x, cell_y);
	return visibility_from_sight(cell_x, cell_y);
}

void set_fog_of_war_visibility_procedure(fog_of_war_visibility_procedure procedure)
{
	fog_of_war_globals.visibility = procedure;
}
