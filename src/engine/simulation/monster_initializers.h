// Veterans: at the end of a map every surviving unit is written into a list
// of initializers (its types, owner, experience, rank, colours and name);
// when the next map creates a unit from a marker, the best unused matching
// initializer gives the new unit that veteran's identity. The list lives for
// the program's life and travels with recordings as a big-endian byte block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"

enum
{
	MAXIMUM_MONSTER_INITIALIZERS_PER_MAP = 400,
	SIZEOF_STRUCT_MONSTER_INITIALIZER = 40,
	MONSTER_INITIALIZER_NAME_SIZE = 18
};

enum : uint32_t
{
	_monster_initializer_used_flag = 0x1
};

struct monster_initializer
{
	uint32_t flags;
	int32_t player_identifier;
	int32_t unit_tag;
	int32_t monster_tag;
	int8_t experience;
	int8_t rank; // the unit's rank plus one
	int8_t permutation; // of the unit's collection reference
	int8_t name_index;
	uint8_t reserved[2];
	char name[MONSTER_INITIALIZER_NAME_SIZE];
};
static_assert(sizeof(monster_initializer) == SIZEOF_STRUCT_MONSTER_INITIALIZER);
static_assert(offsetof(monster_initializer, experience) == 16 && offsetof(monster_initializer, name) == 22);

inline constexpr bs_data monster_initializer_bs_data[] = {
	_bs_array_start, 1, _4byte, _4byte, _4byte, _4byte, 4, 2, 18, _bs_array_end};

void initialize_monster_initializers(void);
void clear_monster_initializers(void);
void reset_monster_initializers_used(void);

// A block from outside (a recording): false, with error 10 reported and the
// list unchanged, when its size is negative, not a whole number of records or
// more than the list holds.
bool set_monster_initializers(const void *bytes, int32_t size);
// The list's size in bytes; with a buffer, a big-endian copy of the list.
void get_monster_initializers(void *buffer, int32_t *size);
monster_initializer *get_monster_initializer_list(int16_t *count);
void backup_monster_initializers(void);
void restore_monster_initializers(void);

// The end of a map: keeps the unused records that have experience, appends
// the survivors in slot order (up to the limit) and sorts by experience,
// highest first (ties keep their order).
void build_monster_initializers_from_survivors(void);
// The best unused record for a new unit of the definition, marked used; null
// when veterans are off or none matches.
monster_initializer *find_monster_initializer(int16_t unit_definition_index);
void byte_swap_monster_initializers(monster_initializer *records, int32_t count);
