#include "engine/simulation/world_checksum.h"

#include <cstring>

#include "engine/data/data.h"
#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/simulation/monster_definitions.h"
#include "engine/simulation/monsters.h"
#include "platform/platform_crc.h"

namespace
{
template <typename T> uint32_t add_value(uint32_t crc, T value)
{
	return platform_crc32(crc, &value, sizeof(value));
}

// A unit's record with its memory pointer zeroed: the pointer differs between
// machines and runs, what it points to is the ambient action's own state.
uint32_t add_monsters(uint32_t crc, data_array *monsters)
{
	for (int16_t i = 0; i < monsters->count; ++i)
	{
		monster_data copy;
		std::memcpy(&copy, static_cast<const uint8_t *>(monsters->data) + int64_t(i) * monsters->size, sizeof(copy));
		copy.ambient_action_data = nullptr;
		crc = platform_crc32(crc, &copy, sizeof(copy));
	}
	return crc;
}
}

uint32_t compute_world_checksum(void)
{
	uint32_t crc = 0;
	if (const game_data *game = get_game_data()) crc = add_value(crc, game->game_time);
	crc = add_value(crc, get_random_seed());
	data_array *monsters = get_monster_data_array();
	for (int32_t position = 0; position < get_cached_data_array_count(); ++position)
	{
		data_array *array = get_cached_data_array(position);
		if (array->count == NONE || !array->data) continue;
		crc = platform_crc32(crc, array->name, sizeof(array->name));
		crc = add_value(crc, array->count);
		if (array == monsters)
			crc = add_monsters(crc, monsters);
		else
			crc = platform_crc32(crc, array->data, size_t(array->count) * size_t(array->size));
	}
	definition_group *group = get_monster_definition_group();
	for (int16_t i = 0; group->count != NONE && i < group->count; ++i)
		if (auto *definition = static_cast<monster_definition *>(get_definition_if_loaded(group, i)))
			crc = add_value(crc, definition->name_counter);
	return crc;
}
