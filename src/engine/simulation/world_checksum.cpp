#include "engine/simulation/world_checksum.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstring>

#include "engine/data/data.h"
#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/map/mesh.h"
#include "engine/map/model_animations.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/units/ambient_life.h"
#include "engine/simulation/world_effects/fire.h"
#include "engine/simulation/groups/formations.h"
#include "engine/simulation/projectiles/mirror_groups.h"
#include "engine/simulation/players/game_flags.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "engine/simulation/world_effects/wind.h"
#include "platform/platform_crc.h"

namespace
{
template <typename T> uint32_t add_value(uint32_t crc, T value)
{
	return platform_crc32(crc, &value, sizeof(value));
}

// Records that hold a memory pointer are summed with it zeroed: an address
// differs between machines, runs and builds; what it points to is the
// owner's own state.
struct record_with_pointer
{
	data_array *array;
	size_t pointer_offset;
	size_t pointer_size = sizeof(void *);
};

uint32_t add_records_without_pointer(uint32_t crc, const record_with_pointer &records)
{
	const data_array *array = records.array;
	uint8_t copy[256];
	assertion(size_t(array->size) <= sizeof(copy));
	for (int16_t i = 0; i < array->count; ++i)
	{
		std::memcpy(copy, static_cast<const uint8_t *>(array->data) + int64_t(i) * array->size, size_t(array->size));
		std::memset(copy + records.pointer_offset, 0, records.pointer_size);
		crc = platform_crc32(crc, copy, size_t(array->size));
	}
	return crc;
}
}

uint32_t compute_world_checksum(void)
{
	uint32_t crc = 0;
	if (const game_data *game = get_game_data()) crc = add_value(crc, game->game_time);
	crc = add_value(crc, get_random_seed());
	const record_with_pointer records_with_pointers[] = {
		{get_monster_data_array(), offsetof(monster_data, ambient_action_data)},
		// A mirror's decal count follows the particles, which only this
		// machine makes.
		{get_mirror_group_data_array(), offsetof(mirror_group_data, decals_left), sizeof(int16_t)},
	};
	// What only this machine draws (local projectile groups, weather) differs
	// between machines by design and stays out.
	const data_array *local_arrays[] = {
		get_local_projectile_group_data_array(), get_local_projectile_data_array(), get_particle_data_array()};
	for (int32_t position = 0; position < get_cached_data_array_count(); ++position)
	{
		data_array *array = get_cached_data_array(position);
		if (array->count == NONE || !array->data) continue;
		if (std::find(std::begin(local_arrays), std::end(local_arrays), array) != std::end(local_arrays)) continue;
		crc = platform_crc32(crc, array->name, sizeof(array->name));
		crc = add_value(crc, array->count);
		const record_with_pointer *with_pointer = nullptr;
		for (const record_with_pointer &records : records_with_pointers)
			if (records.array == array) with_pointer = &records;
		if (with_pointer)
			crc = add_records_without_pointer(crc, *with_pointer);
		else
			crc = platform_crc32(crc, array->data, size_t(array->count) * size_t(array->size));
	}
	definition_group *group = get_monster_definition_group();
	for (int16_t i = 0; group->count != NONE && i < group->count; ++i)
		if (auto *definition = static_cast<monster_definition *>(get_definition_if_loaded(group, i)))
			crc = add_value(crc, definition->name_counter);
	// What the units' ambient actions keep in their blocks (timers, homes).
	int32_t ambient_bytes = 0;
	const uint8_t *ambient_pool = get_ambient_life_pool(&ambient_bytes);
	crc = add_value(crc, ambient_bytes);
	if (ambient_pool && ambient_bytes > 0) crc = platform_crc32(crc, ambient_pool, size_t(ambient_bytes));
	// The players' formation records, which formation data commands change.
	for (int16_t player = 0; player < MAXIMUM_FORMATION_PLAYERS; ++player)
		crc = add_value(crc, *get_player_formation_definition(player));
	// The teams' goal lines, where balls score.
	for (int16_t team = 0; team < MAXIMUM_FLAG_TEAM_AREAS; ++team) crc = add_value(crc, *get_team_flag_area(team));
	// The alliances, which ally commands and broken alliances change.
	for (int16_t team = 0; team < MAXIMUM_TEAMS_PER_MAP; ++team)
		for (int16_t other = 0; other < MAXIMUM_TEAMS_PER_MAP; ++other)
			crc = add_value(crc, uint8_t(teams_are_allied(team, other)));
	// The wind's run-time words: its countdown, vector and target.
	if (const wind_definition *wind = get_wind_definition())
	{
		crc = add_value(crc, wind->change_countdown);
		crc = add_value(crc, wind->current);
		crc = add_value(crc, wind->target);
	}
	// The ground the world effects reshape and set alight: every vertex's
	// height and media height and every cell's flags; and fire's countdown.
	if (mesh_is_loaded())
	{
		int64_t cell_count = int64_t(get_mesh_width()) * get_mesh_height();
		const mesh_cell *cells = get_mesh_cells();
		for (int64_t i = 0; i < cell_count; ++i)
		{
			const int16_t words[3] = {cells[i].height, cells[i].media_height, int16_t(cells[i].flags)};
			crc = platform_crc32(crc, words, sizeof(words));
		}
	}
	crc = add_value(crc, get_fire_spread_countdown());
	return crc;
}
