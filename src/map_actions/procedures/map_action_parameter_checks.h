// The checks a procedure makes on its action's parameters before it uses
// them. A map's actions come from outside: a parameter of the wrong type or
// size, or one that names a unit, marker, projectile or action the map does not
// have, is a mistake of the map's script, not of the program. Each check that
// fails says what was wrong (always shown) and reports the action's error, so
// that its error lists run, and the procedure then gives up on this execution.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

struct object_data;

// One parameter a procedure reads: its name, the type it must have, and the
// most elements it may hold (NONE: any number).
struct map_action_parameter_expectation
{
	tag field_name;
	int16_t type;
	int16_t maximum_count;
};

// Logs the formatted complaint with map_action_message and reports the
// action's error.
void report_map_action_parameter_error(int16_t action_index, const char *format, ...)
	__attribute__((format(printf, 2, 3)));

// True when every non-empty parameter the action reads (links followed) under
// each expected name has the expected type and no more elements than allowed;
// otherwise the first mismatch is reported as an error.
bool check_map_action_parameters(
	int16_t action_index, const map_action_parameter_expectation *expectations, int32_t expectation_count);

// Whether a unit identifier can name a unit of this map: one alive now, one a
// unit marker makes (markers hand their identifiers to their units), or one
// given at run time (routed and converted units get identifiers from 0x8000
// on). Any other identifier names nothing the map ever had.
bool monster_identifier_is_known(int16_t identifier);

// The unit indices of the listed identifiers, in list order; units that are
// gone are dropped, as a script expects of units that died. False, with the
// error reported, when an identifier can name no unit of the map.
bool translate_listed_monsters(int16_t action_index, tag field_name, const int16_t *identifiers, int16_t count,
	int16_t *indices, int16_t *index_count);

// The unit of an identifier when it is alive; NONE when it is gone. False,
// with the error reported, when the identifier can name no unit of the map.
bool find_listed_monster(int16_t action_index, tag field_name, int16_t identifier, int16_t *monster_index);

// False, with the error reported, when no projectile definition of that tag
// is in the tag store.
bool check_projectile_tag(int16_t action_index, tag field_name, tag projectile_tag);

// The tag a loaded projectile definition came from; NONE for an index that
// holds none.
tag get_projectile_definition_tag(int32_t definition_index);

// Whether the object is an item lying on the ground (a dormant projectile)
// whose definition was loaded from that tag.
bool object_is_dormant_projectile_of_type(const object_data *object, tag projectile_tag);

// Where a unit stands: its body's location.
bool get_monster_location(int16_t monster_index, world_point3d *position);

// Whether a flag is present, empty or not, on the action or an action it
// links to.
bool map_action_has_flag(int16_t action_index, tag field_name);

// False, with the error reported, when one of the listed identifiers names
// no action of the map.
bool check_listed_map_actions_exist(int16_t action_index, tag field_name, const int16_t *identifiers, int32_t count);
