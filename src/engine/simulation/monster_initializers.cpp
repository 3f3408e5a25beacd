/*
 * Carries the identity of surviving units from one map to the next through a fixed table of
 * records. At a map's end the table is cut down to its unclaimed records, the survivors join them
 * and the whole is sorted. On the next map a new unit may claim one record, which is then flagged
 * so that it is not given twice. A second table holds a copy that can be put back whole. Byte
 * blocks are swapped on the way in and out, so the list in memory stays in native order.
 */
#include "engine/simulation/monster_initializers.h"

#include <algorithm>
#include <cstring>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/objects.h"
#include "engine/simulation/monster_definitions.h"
#include "engine/simulation/monsters.h"
#include "engine/simulation/players.h"
#include "engine/simulation/unit_definitions.h"

namespace
{
enum : uint32_t
{
	OPTION_VETERANS = 0x20
};

struct monster_initializer_globals
{
	int16_t count;
	int16_t backup_count;
	monster_initializer list[MAXIMUM_MONSTER_INITIALIZERS_PER_MAP];
	monster_initializer backup[MAXIMUM_MONSTER_INITIALIZERS_PER_MAP];
};
// Lives for the program's life: veterans outlast maps.
monster_initializer_globals initializers;

bool veterans_are_on(void)
{
	const game_data *game = get_game_data();
	return game && (game->option_flags & OPTION_VETERANS);
}

// The record's player may give a veteran to `owner`: it is the owner, or a
// player of the owner's team carries its identifier.
bool player_may_receive(int32_t player_identifier, int16_t owner)
{
	const player_data *owner_player = get_player_data(owner);
	if (!owner_player) return false;
	if (owner_player->player_identifier == player_identifier) return true;
	// NONE is no team: without this test two teamless players would pass as team mates, since
	// their team indices are equal.
	if (owner_player->team_index == NONE) return false;
	for (int16_t i = 0; i < get_player_count(); ++i)
	{
		const player_data *player = get_player_data(i);
		if (player && player->team_index == owner_player->team_index && player->player_identifier == player_identifier)
			return true;
	}
	return false;
}

// Adds the unit at the end of the list. The caller must have checked that the unit has an owner
// with a player record and that the list has room, since neither is tested here.
void append_survivor(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	const unit_definition *unit = get_unit_definition(monster->unit_definition_index);
	const player_data *player = get_player_data(monster->owner_player_index);
	const object_data *body = get_object(monster->object_index);
	monster_initializer &record = initializers.list[initializers.count++];
	std::memset(&record, 0, sizeof(record));
	record.player_identifier = player->player_identifier;
	record.unit_tag = unit->unit_tag;
	record.monster_tag =
		int32_t(get_definition_subgroup_tag(get_monster_definition_group(), unit->monster_definition_index));
	record.experience = monster->experience;
	record.rank = int8_t(monster->rank + 1);
	// The upper five bits of the body's colour byte are the colour index, so a byte of 42 gives 5.
	record.permutation =
		int8_t(get_collection_reference_permutation(unit->collection_reference_index, int16_t(body->permutation >> 3)));
	record.name_index = monster->name_index;
	std::memcpy(record.name, monster->name, sizeof(record.name));
	// The copied name may fill the whole field, so the last byte is forced to zero; at most 17
	// characters survive.
	record.name[MONSTER_INITIALIZER_NAME_SIZE - 1] = 0;
}
}

void initialize_monster_initializers(void)
{
	initializers.count = initializers.backup_count = 0;
}

void clear_monster_initializers(void)
{
	initializers.count = 0;
}

void reset_monster_initializers_used(void)
{
	for (int16_t i = 0; i < initializers.count; ++i) initializers.list[i].flags = 0;
}

bool set_monster_initializers(const void *bytes, int32_t size)
{
	// With 40-byte records, 80 bytes pass as two records and 90 are refused; the largest block
	// taken is 16000 bytes.
	if (size < 0 || size % SIZEOF_STRUCT_MONSTER_INITIALIZER != 0 ||
		size / SIZEOF_STRUCT_MONSTER_INITIALIZER > MAXIMUM_MONSTER_INITIALIZERS_PER_MAP)
	{
		report_error_here(_error_data_corrupted, "a block of %d bytes is no list of monster initializers.", int(size));
		return false;
	}
	int32_t count = size / SIZEOF_STRUCT_MONSTER_INITIALIZER;
	if (count) std::memcpy(initializers.list, bytes, size_t(size));
	initializers.count = int16_t(count);
	byte_swap_monster_initializers(initializers.list, count);
	// A used flag that came with the block must not keep its record from being claimed in this
	// run.
	reset_monster_initializers_used();
	return true;
}

void get_monster_initializers(void *buffer, int32_t *size)
{
	*size = initializers.count * SIZEOF_STRUCT_MONSTER_INITIALIZER;
	// The size is already set, so a caller can pass no buffer to learn how much room it needs,
	// then call again.
	if (!buffer || !*size) return;
	std::memcpy(buffer, initializers.list, size_t(*size));
	byte_swap_monster_initializers(static_cast<monster_initializer *>(buffer), initializers.count);
}

monster_initializer *get_monster_initializer_list(int16_t *count)
{
	*count = initializers.count;
	return initializers.list;
}

void backup_monster_initializers(void)
{
	std::memcpy(initializers.backup, initializers.list, sizeof(initializers.list));
	initializers.backup_count = initializers.count;
}

void restore_monster_initializers(void)
{
	std::memcpy(initializers.list, initializers.backup, sizeof(initializers.list));
	initializers.count = initializers.backup_count;
}

void build_monster_initializers_from_survivors(void)
{
	// Unclaimed records move down in place. `kept` never passes `i`, so no record is overwritten
	// before it is read: when records 0 and 2 are kept, record 2 moves to place 1.
	int16_t kept = 0;
	for (int16_t i = 0; i < initializers.count; ++i)
	{
		const monster_initializer &record = initializers.list[i];
		if (!(record.flags & _monster_initializer_used_flag) && record.experience > 0)
			initializers.list[kept++] = record;
	}
	initializers.count = kept;

	data_array *monsters = get_monster_data_array();
	// Kept records take their room first: 398 of them leave places for two survivors, however
	// experienced the later ones are.
	for (int16_t i = 0; i < monsters->count && initializers.count < MAXIMUM_MONSTER_INITIALIZERS_PER_MAP; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(i);
		if (!monster || monster->action == _monster_action_dying || monster->owner_player_index == NONE) continue;
		const player_data *player = get_player_data(monster->owner_player_index);
		if (!player || player->entry_value != 0) continue;
		append_survivor(i);
	}
	// Stable, so that every machine keeps ties in the same order.
	std::stable_sort(initializers.list, initializers.list + initializers.count,
		[](const monster_initializer &a, const monster_initializer &b) { return a.experience > b.experience; });
}

monster_initializer *find_monster_initializer(int16_t unit_definition_index)
{
	if (!veterans_are_on() || unit_definition_index == NONE) return nullptr;
	const unit_definition *unit = get_unit_definition(unit_definition_index);
	if (unit->owner_player_index == NONE || unit->unit_tag == 0 || unit->unit_tag == NONE) return nullptr;
	int32_t monster_tag =
		int32_t(get_definition_subgroup_tag(get_monster_definition_group(), unit->monster_definition_index));

	monster_initializer *best = nullptr;
	for (int16_t i = 0; i < initializers.count; ++i)
	{
		monster_initializer &record = initializers.list[i];
		if (record.flags & _monster_initializer_used_flag) continue;
		// Either tag is enough: a unit with another unit tag can still take a record of the same
		// monster type.
		if (record.unit_tag != unit->unit_tag && record.monster_tag != monster_tag) continue;
		if (!player_may_receive(record.player_identifier, unit->owner_player_index)) continue;
		// Strictly greater, so among records of equal experience the first in the list wins and
		// the same list gives the same choice everywhere.
		if (!best || record.experience > best->experience) best = &record;
	}
	if (best) best->flags |= _monster_initializer_used_flag;
	return best;
}

void byte_swap_monster_initializers(monster_initializer *records, int32_t count)
{
	if (count > 0)
		byte_swap_data(
			"monster initializer", records, SIZEOF_STRUCT_MONSTER_INITIALIZER, count, monster_initializer_bs_data);
}
