/*
 * Picks one speaker from a list of units and plays a sound where it stands. Listed identifiers are
 * translated to units, those under player command are dropped unless the override flag is set, and
 * the unit nearest the camera's focus is chosen. Having no speaker or no sound to play still
 * counts as success; only bad parameters or a failed translation do not.
 */
#include "map_actions/procedures/sound_action_proc.h"

#include "engine/camera/observer.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "sound/sound_manager.h"
#include "sound_utils/sound_definitions.h"
#include "tag_files/tag_files.h"

namespace
{
inline constexpr tag SUBJECTS_FIELD = four_cc("subj");
inline constexpr tag OVERRIDE_FIELD = four_cc("over");
inline constexpr tag SOUND_FIELD = four_cc("soun");

const map_action_parameter_expectation sound_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(MAXIMUM_SOUND_ACTION_SUBJECTS)},
	{OVERRIDE_FIELD, _parameter_flag, int16_t(NONE)}, {SOUND_FIELD, _parameter_sound_tag, 1}};

constexpr int32_t SUCCEEDED = 0x2;
}

// Squared distances order the units just as true distances would, without a root, and are summed
// in 64 bits because squared coordinates pass 32. Units without a location are passed over.
int16_t find_unit_nearest_point(const int16_t *units, int16_t count, const world_point3d *point)
{
	int16_t nearest = int16_t(NONE);
	int64_t best = 0;
	for (int16_t n = 0; n < count; ++n)
	{
		world_point3d position;
		if (!get_monster_location(units[n], &position)) continue;
		int64_t dx = int64_t(position.x) - point->x, dy = int64_t(position.y) - point->y,
				dz = int64_t(position.z) - point->z;
		int64_t squared = dx * dx + dy * dy + dz * dz;
		// The NONE test lets the first located unit in whatever its distance, since best starts at
		// 0; the strict comparison then keeps the earlier unit on ties.
		if (nearest == NONE || squared < best) nearest = units[n], best = squared;
	}
	return nearest;
}

int32_t sound_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, sound_parameters, int32_t(number_of_elements(sound_parameters)))) return 0;
	int16_t identifiers[MAXIMUM_SOUND_ACTION_SUBJECTS], units[MAXIMUM_SOUND_ACTION_SUBJECTS];
	int16_t count = int16_t(get_map_action_parameter_array(
		index, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_SOUND_ACTION_SUBJECTS));
	int16_t unit_count = 0;
	if (!translate_listed_monsters(index, SUBJECTS_FIELD, identifiers, count, units, &unit_count)) return 0;
	if (!map_action_has_flag(index, OVERRIDE_FIELD))
		unit_count = remove_player_commanded_monsters_from_list(units, unit_count);
	const world_location *focus = get_observer_focus_point();
	// Without a camera focus there is no speaker, and the action ends below in silence.
	int16_t speaker = focus ? find_unit_nearest_point(units, unit_count, &focus->location) : int16_t(NONE);
	int32_t sound_tag;
	if (!get_map_action_long_parameter(index, SOUND_FIELD, _parameter_sound_tag, &sound_tag, 0)) return SUCCEEDED;
	// The sound is played at the chosen unit; a tag the game data lacks
	// plays nothing.
	world_point3d where;
	// The tag is looked up before loading, so a definition is loaded only for a tag that was
	// found.
	if (speaker == NONE || !get_monster_location(speaker, &where) ||
		tag_file_find(SOUND_DEFINITION_GROUP_TAG, tag(sound_tag)) == NONE)
		return SUCCEEDED;
	int32_t sound = load_sound_definition(tag(sound_tag));
	if (sound != NONE) play_sound_at_point(int16_t(sound), &where, 0);
	return SUCCEEDED;
}
