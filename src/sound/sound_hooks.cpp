/*
 * Connects simulation events to sound by handing function pointers to the simulation's modules.
 * Objects get a procedure that plays a sound at a point, four modules get the announcer's queue
 * function, and fires get a loader that turns an ambient sound definition into the few values they
 * use.
 */
#include "sound/sound_hooks.h"

#include "engine/map/objects.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/game_flags.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/world_effects/fire.h"
#include "sound/game_sounds.h"
#include "sound/sound_manager.h"
#include "sound_utils/ambient_sound_definitions.h"
#include "sound_utils/sound_definitions.h"
#include "tag_files/tag_files.h"

namespace
{
// The fire's 'amso' as the fire module reads it; false when the game data
// has none (fires then burn without a sound).
bool load_fire_ambient_sound(tag ambient_sound_tag, fire_ambient_sound *sound)
{
	const definition_group *group = get_ambient_sound_definition_group();
	// These tests come before the load, so a tag that cannot be found ends in a quiet false
	// instead of a load attempt.
	if (!group->definitions || group->count == NONE ||
		tag_file_find(AMBIENT_SOUND_DEFINITION_GROUP_TAG, ambient_sound_tag) == NONE)
		return false;
	int32_t index = load_ambient_sound_definition(ambient_sound_tag);
	if (index == NONE) return false;
	const ambient_sound_definition *ambient = get_ambient_sound_definition(index);
	sound->definition_index = int16_t(index);
	// These values stand when the ambient sound has no main sound: a base volume of 256 with no
	// random part.
	sound->volume_base = 256;
	sound->volume_range = 0;
	if (ambient->main_sound_index != NONE)
	{
		const sound_definition *main = get_sound_definition(ambient->main_sound_index);
		sound->volume_base = main->volume;
		sound->volume_range = main->volume_random_range;
	}
	sound->minimum_distance = ambient->near_distance;
	sound->maximum_distance = ambient->far_distance;
	return true;
}

// A sound at an object (a unit's answer, a projectile group's firing): the
// index is a loaded sound definition's; anything else is not heard.
void play_object_sound(int16_t sound_index, const world_point3d *location)
{
	if (!sound_definition_is_loaded(sound_index)) return;
	play_sound_at_point(sound_index, location, 0);
}
}

void install_sound_hooks(void)
{
	set_object_sound_procedure(play_object_sound);
	alliance_hooks alliances = {queue_game_sound};
	install_alliance_hooks(&alliances);
	// The installed hooks are copied, one member is replaced and the whole set is put back, so
	// members that were set earlier survive. The statistics, ownership and fire hooks below follow
	// the same pattern; building a fresh structure there would drop the other members.
	game_flag_hooks flags = *get_game_flag_hooks();
	flags.queue_game_sound = queue_game_sound;
	install_game_flag_hooks(&flags);
	player_statistics_hooks statistics = *get_player_statistics_hooks();
	statistics.queue_game_sound = queue_game_sound;
	install_player_statistics_hooks(&statistics);
	monster_ownership_hooks ownership = *get_monster_ownership_hooks();
	ownership.queue_game_sound = queue_game_sound;
	install_monster_ownership_hooks(&ownership);
	fire_hooks fire = *get_fire_hooks();
	fire.load_ambient_sound = load_fire_ambient_sound;
	install_fire_hooks(&fire);
}
