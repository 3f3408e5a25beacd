/*
 * Keeps squads as singly linked chains through one shared pool, with pool indices as links and
 * NONE as the end. A unit joins a squad by being unlinked from whichever squad holds it and then
 * appended to the new chain, so joining and leaving both go through remove_monster.
 * initialize_active_squads must have built the pool first; without it the functions that change
 * membership return without effect.
 */
#include "engine/simulation/groups/active_squads.h"

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"

namespace
{
data_array active_squad_array = {"active_squads", 0, MAXIMUM_ACTIVE_SQUADS, int16_t(sizeof(active_squad)), 0};

struct active_squads_globals
{
	squad_pool_entry *pool;
};
active_squads_globals squads;

active_squad *squad_of(int16_t squad_index)
{
	return static_cast<active_squad *>(get_datum(&active_squad_array, squad_index));
}

void free_entry(squad_pool_entry *entry)
{
	entry->monster_index = entry->next = int16_t(NONE);
}

// Unlinks the unit from every squad in use; `kept` is never deleted even when
// its chain becomes empty.
void remove_monster(int16_t monster_index, int16_t kept)
{
	for (int16_t s = 0; s < active_squad_array.count; ++s)
	{
		auto *squad = static_cast<active_squad *>(get_datum_if_used(&active_squad_array, s));
		if (!squad) continue;
		int16_t previous = int16_t(NONE);
		// In a chain 5, 9, 12 with the unit at 9, previous is 5 at the match, so 5 is linked to 12
		// and 9 is freed.
		for (int16_t entry = squad->first_member; entry != NONE; entry = squads.pool[entry].next)
		{
			if (squads.pool[entry].monster_index != monster_index)
			{
				previous = entry;
				continue;
			}
			// Read before free_entry clears the link.
			int16_t next = squads.pool[entry].next;
			if (previous == NONE)
				squad->first_member = next;
			else
				squads.pool[previous].next = next;
			free_entry(&squads.pool[entry]);
			// No slot index equals NONE, so with `kept` as NONE a squad that loses its last member
			// is deleted.
			if (squad->first_member == NONE && s != kept) delete_datum(&active_squad_array, s);
			break;
		}
	}
}
}

void allocate_active_squads(void)
{
	if (active_squad_array.count == 0 && !active_squad_array.data) allocate_data_array(&active_squad_array);
}

void initialize_active_squads(void)
{
	initialize_data_array(&active_squad_array);
	if (!squads.pool)
	{
		squads.pool = static_cast<squad_pool_entry *>(new_checked_pointer(
			int32_t(sizeof(squad_pool_entry)) * NUMBER_OF_SQUAD_POOL_ENTRIES, __FILE_NAME__, __LINE__));
		if (!squads.pool)
		{
			report_error_here(_error_out_of_memory, "couldn't allocate memory for squad monster pool");
			return;
		}
	}
	for (int16_t i = 0; i < NUMBER_OF_SQUAD_POOL_ENTRIES; ++i) free_entry(&squads.pool[i]);
}

void dispose_active_squads(void)
{
	invalidate_data_array(&active_squad_array);
	if (squads.pool) dispose_checked_pointer(squads.pool, __FILE_NAME__, __LINE__);
	// The null pointer makes the guards in this module refuse work and lets the next
	// initialization allocate again.
	squads.pool = nullptr;
}

int16_t new_active_squad(const active_squad_units *units)
{
	if (!squads.pool || active_squad_array.count == NONE) return int16_t(NONE);
	int32_t slot = new_datum(&active_squad_array);
	if (slot == NONE) return int16_t(NONE);
	auto squad_index = int16_t(slot);
	active_squad *squad = squad_of(squad_index);
	// The chain must be ended before set_active_squad_monsters runs, because its removal pass
	// walks this slot too.
	squad->first_member = int16_t(NONE);
	squad->reserved = 0;
	squad->squad_value = units->value;
	set_active_squad_monsters(squad_index, units->monster_indices, units->count);
	return squad_index;
}

void remove_monsters_from_active_squads(const int16_t *monster_indices, int16_t count)
{
	if (!squads.pool) return;
	for (int16_t i = 0; i < count; ++i) remove_monster(monster_indices[i], int16_t(NONE));
}

void set_active_squad_monsters(int16_t squad_index, const int16_t *monster_indices, int16_t count)
{
	if (!squads.pool) return;
	// Unlink the whole list before linking. If squad 3 holds units 10 and 11 and is given 11, 10,
	// it is empty for a moment, and only `kept` stops its deletion. Members not in the list stay
	// ahead of the appended ones.
	for (int16_t i = 0; i < count; ++i) remove_monster(monster_indices[i], squad_index);
	active_squad *squad = squad_of(squad_index);
	for (int16_t i = 0; i < count; ++i)
	{
		int16_t entry = find_free_squad_pool_entry();
		// With the pool full, the units left over end up in no squad, as they were unlinked above.
		if (entry == NONE) break;
		squads.pool[entry].monster_index = monster_indices[i];
		squads.pool[entry].next = int16_t(NONE);
		// Following the address of each link lets one store extend an empty chain and a filled one
		// alike.
		int16_t *link = &squad->first_member;
		while (*link != NONE) link = &squads.pool[*link].next;
		*link = entry;
	}
}

int16_t find_free_squad_pool_entry(void)
{
	if (!squads.pool) return int16_t(NONE);
	for (int16_t i = 0; i < NUMBER_OF_SQUAD_POOL_ENTRIES; ++i)
		if (squads.pool[i].monster_index == NONE) return i;
	return int16_t(NONE);
}

data_array *get_active_squad_data_array(void)
{
	return &active_squad_array;
}

active_squad *get_active_squad(int16_t squad_index)
{
	return squad_of(squad_index);
}

const squad_pool_entry *get_squad_pool(void)
{
	return squads.pool;
}
