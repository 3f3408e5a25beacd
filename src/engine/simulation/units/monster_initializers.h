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

// Unit placement trading. Before the battle the captain of each team may
// exchange the team's tradable units for others of the same total point cost:
// the unit kinds of the team's unit markers are listed as placement entries,
// the captain's choice travels as a unit-adjustment command, and when it is
// executed (on every machine alike) the team's units are made again from its
// markers with the new counts.
enum
{
	MAXIMUM_MONSTER_PLACEMENT_ENTRIES = 16,
	NUMBER_OF_MONSTER_PLACEMENT_DIALOG_ENTRIES = 8,
	SIZEOF_STRUCT_MONSTER_PLACEMENT_ENTRY = 16,
	// The game option that allows trading.
	_game_option_unit_trading_flag = 0x10,
	// In a timed game, trades are taken this many ticks into the game.
	MAXIMUM_TRADING_TICKS_INTO_TIMED_GAME = 449
};

enum : uint16_t
{
	_monster_placement_entry_is_tradable_flag = 0x1
};

struct monster_placement_entry
{
	uint16_t flags;
	int16_t palette_index; // the unit palette entry that introduced the kind
	int16_t unit_definition_index;
	int16_t count; // markers of the kind in play (not hidden)
	int16_t minimum; // markers that cannot be traded away
	int16_t maximum; // every marker of the kind that counts in this game
	int16_t cost; // the kind's point cost, never negative
	int16_t unused;
};
static_assert(sizeof(monster_placement_entry) == SIZEOF_STRUCT_MONSTER_PLACEMENT_ENTRY);

// What trading needs of modules built beside it. A null entry does nothing
// (a null recording test counts a played-back recording as single-player).
struct monster_placement_hooks
{
	bool (*recording_is_single_player)(void);
	void (*record_unit_type_statistics)(int16_t unit_type, int32_t unit_delta, int32_t value_delta);
};
void install_monster_placement_hooks(const monster_placement_hooks *hooks);
const monster_placement_hooks *get_monster_placement_hooks(void);

// Fills `entries` (room for MAXIMUM_MONSTER_PLACEMENT_ENTRIES) with the team's
// unit kinds, tradable first, then dearest first, then most markers first;
// answers how many were built (0 for a team that is not in the game) and
// sets `offered_count` to the at most 8 the captain is offered.
int16_t build_monster_placement_entries(int16_t team_index, monster_placement_entry *entries, int16_t *offered_count);
// Executes a team's unit-adjustment command: one count per offered entry.
// A trade that doesn't fit (wrong count, a count out of its entry's range,
// dearer than what the team has, trading off or over) changes nothing;
// false then.
bool place_team_monsters(int16_t team_index, int16_t value_count, const int16_t *values);
// The most a row's count may rise to when `remaining` points are left.
int16_t monster_placement_row_maximum(const monster_placement_entry *entry, int16_t value, int32_t remaining);
// The palette entry's mask of the netgame types its markers count in (bit n
// for type n).
uint32_t get_unit_palette_entry_game_type_mask(const struct marker_palette_entry *entry);
void set_unit_palette_entry_game_type_mask(struct marker_palette_entry *entry, uint32_t mask);
