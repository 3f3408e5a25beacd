// Active squads: fixed groups of units whose members live in one shared pool
// of 256 entries. A squad is a slot of the "active_squads" data array holding
// the first entry of its member chain; a unit is in at most one squad.
#pragma once

#include <cstdint>

#include "engine/data/data.h"
#include "engine/simulation/units/monsters.h"

enum
{
	MAXIMUM_ACTIVE_SQUADS = 16,
	SIZEOF_STRUCT_ACTIVE_SQUAD = 8,
	NUMBER_OF_SQUAD_POOL_ENTRIES = 256
};

struct active_squad
{
	int16_t identifier;
	int16_t first_member; // pool entry, NONE when empty
	int16_t reserved;
	int16_t squad_value;
};
static_assert(sizeof(active_squad) == SIZEOF_STRUCT_ACTIVE_SQUAD);

struct squad_pool_entry
{
	int16_t monster_index; // NONE when the entry is free
	int16_t next; // the next entry of the same squad, NONE at the end
};
static_assert(sizeof(squad_pool_entry) == 4);

// The record a squad is made from.
struct active_squad_units
{
	int16_t monster_indices[MAXIMUM_MONSTERS_PER_MAP];
	int16_t count;
	int16_t value;
};

// Lifecycle: the array at start-up; a fresh pool for each map.
void allocate_active_squads(void);
void initialize_active_squads(void);
void dispose_active_squads(void);

int16_t new_active_squad(const active_squad_units *units);
void remove_monsters_from_active_squads(const int16_t *monster_indices, int16_t count);
void set_active_squad_monsters(int16_t squad_index, const int16_t *monster_indices, int16_t count);
int16_t find_free_squad_pool_entry(void);

data_array *get_active_squad_data_array(void);
active_squad *get_active_squad(int16_t squad_index);
// NULL while no map is open.
const squad_pool_entry *get_squad_pool(void);
