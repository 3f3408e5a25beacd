/*
 * Keeps the list of veteran records that carry surviving units from one map to the next, and
 * carries out a team's exchange of its placed units for others of equal or lower total cost.
 * Records enter either as a big-endian byte block or from the units alive at the end of a map, and
 * are handed out by best experience, with a flag marking those already given. Trading first
 * tallies a team's unit markers by unit type, then checks the wanted numbers against that tally,
 * and only then deletes units, shows or hides markers and creates units again. Both halves share
 * the veteran list, since a trade clears its used flags.
 */
#include "engine/simulation/units/monster_initializers.h"

#include <algorithm>
#include <cstring>

#include "cseries/formatting.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/markers.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/unit_definitions.h"
#include "platform/hook_tables.h"

namespace
{
enum : uint32_t
{
	OPTION_VETERANS = 0x20
};

// Two fixed arrays with their own counts. Only the first `count` records of a list are meaningful;
// what lies beyond is left over from earlier contents.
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
	// Without game data the option reads as off.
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
	// Players without a team all hold NONE, so without this test they would pass as teammates of
	// one another.
	if (owner_player->team_index == NONE) return false;
	for (int16_t i = 0; i < get_player_count(); ++i)
	{
		const player_data *player = get_player_data(i);
		if (player && player->team_index == owner_player->team_index && player->player_identifier == player_identifier)
			return true;
	}
	return false;
}

// The caller must have checked that the list has room and that the monster has an owner with
// player data; neither is tested here.
void append_survivor(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	const unit_definition *unit = get_unit_definition(monster->unit_definition_index);
	const player_data *player = get_player_data(monster->owner_player_index);
	const object_data *body = get_object(monster->object_index);
	monster_initializer &record = initializers.list[initializers.count++];
	// Clears the flags as well, so the new record starts out as not yet given.
	std::memset(&record, 0, sizeof(record));
	record.player_identifier = player->player_identifier;
	record.unit_tag = unit->unit_tag;
	record.monster_tag =
		int32_t(get_definition_subgroup_tag(get_monster_definition_group(), unit->monster_definition_index));
	record.experience = monster->experience;
	// Surviving a map is worth one rank: a unit that ended it at rank 2 is recorded with 3.
	record.rank = int8_t(monster->rank + 1);
	record.permutation =
		int8_t(get_collection_reference_permutation(unit->collection_reference_index, int16_t(body->permutation >> 3)));
	record.name_index = monster->name_index;
	std::memcpy(record.name, monster->name, sizeof(record.name));
	// Forces a terminator, because the copy above takes the full width of the field whether or not
	// the name ended inside it.
	record.name[MONSTER_INITIALIZER_NAME_SIZE - 1] = 0;
}
}

void initialize_monster_initializers(void)
{
	initializers.count = initializers.backup_count = 0;
}

// Leaves the backup alone, so a later restore can still bring the old list back.
void clear_monster_initializers(void)
{
	initializers.count = 0;
}

void reset_monster_initializers_used(void)
{
	for (int16_t i = 0; i < initializers.count; ++i) initializers.list[i].flags = 0;
}

// Replaces the list with a stored block. A size that is negative, not a whole number of records or
// more than the list holds is reported and refused, with the current list untouched. A size of 0
// is valid and empties the list.
bool set_monster_initializers(const void *bytes, int32_t size)
{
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
	// Must follow the byte swap and the new count. Stored flags are dropped, so that a record
	// marked as used when it was saved can be given again.
	reset_monster_initializers_used();
	return true;
}

// Writes the list in stored byte order. The size is set even when the buffer is null, so a caller
// can ask for it first and then pass a buffer of at least that many bytes.
void get_monster_initializers(void *buffer, int32_t *size)
{
	*size = initializers.count * SIZEOF_STRUCT_MONSTER_INITIALIZER;
	if (!buffer || !*size) return;
	std::memcpy(buffer, initializers.list, size_t(*size));
	// Swaps the copy and not the list, which has to stay in native order.
	byte_swap_monster_initializers(static_cast<monster_initializer *>(buffer), initializers.count);
}

monster_initializer *get_monster_initializer_list(int16_t *count)
{
	*count = initializers.count;
	return initializers.list;
}

// Copies the whole array, used flags included, so a restore returns the records as they stood at
// this moment, those already given still marked.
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

// Turns the list into the one for the next map: veterans that were never placed stay, living units
// are added while there is room, and the result is sorted by falling experience. Kept records come
// first, so they take up room before any survivor does.
void build_monster_initializers_from_survivors(void)
{
	int16_t kept = 0;
	for (int16_t i = 0; i < initializers.count; ++i)
	{
		const monster_initializer &record = initializers.list[i];
		// A used record is dropped because its unit, if still alive, is added again below with its
		// present experience. Copying in place works since `kept` never runs ahead of `i`.
		if (!(record.flags & _monster_initializer_used_flag) && record.experience > 0)
			initializers.list[kept++] = record;
	}
	initializers.count = kept;

	data_array *monsters = get_monster_data_array();
	for (int16_t i = 0; i < monsters->count && initializers.count < MAXIMUM_MONSTER_INITIALIZERS_PER_MAP; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(i);
		if (!monster || monster->action == _monster_action_dying || monster->owner_player_index == NONE) continue;
		const player_data *player = get_player_data(monster->owner_player_index);
		// Units of players with a nonzero entry value are not carried over.
		if (!player || player->entry_value != 0) continue;
		append_survivor(i);
	}
	// Stable, so that every machine keeps ties in the same order.
	std::stable_sort(initializers.list, initializers.list + initializers.count,
		[](const monster_initializer &a, const monster_initializer &b) { return a.experience > b.experience; });
}

// Picks the veteran for a new unit of this type and marks it used, so the next call cannot return
// it before the flags are reset. Returns null when veterans are off, the type has no owner or tag,
// or nothing fits. The result points into the live list, so rebuilding or replacing the list
// changes what it refers to.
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
		// Either tag is enough: a veteran may come back under a different unit type as long as the
		// monster type is the same.
		if (record.unit_tag != unit->unit_tag && record.monster_tag != monster_tag) continue;
		if (!player_may_receive(record.player_identifier, unit->owner_player_index)) continue;
		// The strict comparison lets the earlier record win a tie: with experiences 5, 9 and 9 the
		// second one is returned.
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

// Unit placement trading -----------------------------------------------------------------

namespace
{
enum : uint16_t
{
	PALETTE_TRADABLE = 0x2,
	// Entries with this flag are left out of both the tally and the trade.
	PALETTE_NEEDS_INITIALIZER = 0x8,
	// Makes the visible markers of a tradable entry count towards the minimum, so they cannot be
	// traded away.
	PALETTE_KEEPS_MINIMUM = 0x10
};

struct monster_placement_globals
{
	monster_placement_hooks hooks;
};
monster_placement_globals placement;

bool game_is_networked(void)
{
	const game_data *game = get_game_data();
	if (!game) return false;
	if (game->type == _game_type_network) return true;
	if (game->type != _game_type_playback) return false;
	// A playback counts as networked only if the hook is installed and says the recording is not
	// single player; with no hook it is treated as not networked.
	return placement.hooks.recording_is_single_player && !placement.hooks.recording_is_single_player();
}

// Whether the palette entry's markers count in this game.
bool palette_entry_counts(const marker_palette_entry *entry)
{
	if (!game_is_networked()) return true;
	int16_t type = get_game_data()->net_game_type;
	// Bit t of the mask stands for game type t, so type 3 needs mask bit 0x8. The range test comes
	// first because shifting a 32-bit value by a negative amount or by 32 or more is undefined.
	return type >= 0 && type < 32 && (get_unit_palette_entry_game_type_mask(entry) & (uint32_t(1) << type));
}

bool team_palette_entry(const marker_palette_entry *entry, int16_t team_index)
{
	return entry->team_index == team_index && !(entry->flags & PALETTE_NEEDS_INITIALIZER);
}

// Puts tradable kinds first, then dearer ones, then those with the larger maximum. This order
// decides which kinds are offered and which gain from leftover points.
int compare_placement_entries(const void *a, const void *b)
{
	const auto *x = static_cast<const monster_placement_entry *>(a);
	const auto *y = static_cast<const monster_placement_entry *>(b);
	bool x_tradable = x->flags & _monster_placement_entry_is_tradable_flag;
	bool y_tradable = y->flags & _monster_placement_entry_is_tradable_flag;
	if (x_tradable != y_tradable) return x_tradable ? -1 : 1;
	if (x->cost != y->cost) return x->cost > y->cost ? -1 : 1;
	if (x->maximum != y->maximum) return x->maximum > y->maximum ? -1 : 1;
	return 0;
}

int16_t kind_cost(int16_t unit_definition_index)
{
	const unit_definition *unit = get_unit_definition(unit_definition_index);
	return int16_t(get_monster_definition_cost(unit->monster_definition_index));
}

bool trading_window_is_open(void)
{
	const game_data *game = get_game_data();
	if (!game || !(game->option_flags & _game_option_unit_trading_flag)) return false;
	if (game->game_phase == _game_phase_placement) return true;
	// Limit minus countdown is the time already played: a limit of 1000 with 900 left gives 100
	// ticks. The 64-bit subtraction cannot overflow.
	return game->game_phase == _game_phase_timed &&
		int64_t(game->time_limit) - game->phase_countdown <= MAXIMUM_TRADING_TICKS_INTO_TIMED_GAME;
}

monster_data *unit_of_marker(const marker_data *marker)
{
	if (marker->object_index == NONE) return nullptr;
	monster_data *monster = get_monster_data_if_used(marker->object_index);
	// Comparing identifiers catches a slot that has since been reused by another monster, which
	// must not be deleted on this marker's behalf.
	return monster && monster->identifier == marker->object_identifier ? monster : nullptr;
}

// Takes the marker's unit out of play, then keeps the marker in play while
// the kind's count lasts.
void clear_marker_for_trade(marker_data *marker, int16_t *value)
{
	if (monster_data *monster = unit_of_marker(marker))
	{
		const object_data *body = get_object_if_used(monster->object_index);
		// Runs before the deletion, while the monster and its body can still be read. The unit is
		// reported as a count of -1 with its vitality negated.
		if (placement.hooks.record_unit_type_statistics)
			placement.hooks.record_unit_type_statistics(
				monster->unit_definition_index, -1, body ? -int32_t(body->vitality) : 0);
		delete_monster(marker->object_index, false);
	}
	marker->object_index = marker->object_identifier = int16_t(NONE);
	// A marker that was already hidden uses up none of the count; the caller decides afterwards
	// whether to show it.
	if (marker->flags & _unit_marker_hidden_flag) return;
	if (*value > 0)
		*value = int16_t(*value - 1);
	else
		marker->flags |= _unit_marker_hidden_flag;
}

void describe_monster_placement_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "monster_placement_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, placement.hooks, recording_is_single_player);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, placement.hooks, record_unit_type_statistics);
}

// Its initializer registers the table during static initialization; the value itself is not read.
[[maybe_unused]] const bool monster_placement_hooks_described = register_hook_table(describe_monster_placement_hooks);
} // namespace

// Copies the table, so the caller need not keep it. Null removes all hooks.
void install_monster_placement_hooks(const monster_placement_hooks *hooks)
{
	placement.hooks = hooks ? *hooks : monster_placement_hooks{};
}

const monster_placement_hooks *get_monster_placement_hooks(void)
{
	return &placement.hooks;
}

uint32_t get_unit_palette_entry_game_type_mask(const marker_palette_entry *entry)
{
	// The stored word at offset 12 of a unit palette entry.
	return uint32_t(entry->unused_12);
}

void set_unit_palette_entry_game_type_mask(marker_palette_entry *entry, uint32_t mask)
{
	entry->unused_12 = int32_t(mask);
}

// Fills one entry per unit type, merging palette entries that share a type. `count` is the visible
// markers, `maximum` all markers and `minimum` those that must stay. The array needs room for
// MAXIMUM_MONSTER_PLACEMENT_ENTRIES. All kinds are returned in sorted order, while `offered_count`
// is capped at what the dialog shows.
int16_t build_monster_placement_entries(int16_t team_index, monster_placement_entry *entries, int16_t *offered_count)
{
	*offered_count = 0;
	if (team_index < 0 || team_index >= get_team_count()) return 0;
	int16_t count = 0;
	marker_palette_iterator palettes;
	marker_palette_iterator_new(&palettes, _marker_unit, tag(NONE));
	while (const marker_palette_entry *palette = marker_palette_iterator_next(&palettes))
	{
		if (!team_palette_entry(palette, team_index) || palette->definition_index == NONE) continue;
		monster_placement_entry *entry = nullptr;
		for (int16_t i = 0; i < count && !entry; ++i)
			if (entries[i].unit_definition_index == palette->definition_index) entry = &entries[i];
		if (!entry)
		{
			// Goes on instead of stopping, since later palette entries may still add to a kind
			// already listed.
			if (count == MAXIMUM_MONSTER_PLACEMENT_ENTRIES) continue;
			entry = &entries[count++];
			*entry = {};
			entry->palette_index = palettes.palette_index;
			entry->unit_definition_index = palette->definition_index;
			entry->cost = kind_cost(palette->definition_index);
		}
		bool counts = palette_entry_counts(palette);
		marker_iterator markers;
		marker_iterator_new(&markers, _marker_unit, palettes.palette_index, int16_t(NONE));
		while (const marker_data *marker = marker_iterator_next(&markers))
		{
			if (palette->flags & PALETTE_TRADABLE) entry->flags |= _monster_placement_entry_is_tradable_flag;
			if (counts)
			{
				entry->maximum = int16_t(entry->maximum + 1);
				if (!(marker->flags & _unit_marker_hidden_flag))
				{
					entry->count = int16_t(entry->count + 1);
					// With three markers, one of them hidden, a tradable entry gives count 2,
					// minimum 0, maximum 3; if it also keeps its minimum, the minimum becomes 2.
					if (!(palette->flags & PALETTE_TRADABLE) || (palette->flags & PALETTE_KEEPS_MINIMUM))
						entry->minimum = int16_t(entry->minimum + 1);
				}
			}
			// Nothing can be chosen when both bounds agree. Tested after each marker, because the
			// next one may widen the range and set the flag again.
			if (entry->maximum == entry->minimum) entry->flags &= uint16_t(~_monster_placement_entry_is_tradable_flag);
		}
	}
	*offered_count = std::min<int16_t>(count, NUMBER_OF_MONSTER_PLACEMENT_DIALOG_ENTRIES);
	heap_sort(entries, unsigned(count), sizeof(monster_placement_entry), compare_placement_entries);
	return count;
}

// Values are matched to entries by position, so they must follow the sorted order of the tally.
// Every refusal happens before the first marker is touched, so a false result leaves the units as
// they were.
bool place_team_monsters(int16_t team_index, int16_t value_count, const int16_t *values)
{
	monster_placement_entry entries[MAXIMUM_MONSTER_PLACEMENT_ENTRIES];
	int16_t offered = 0;
	int16_t built = build_monster_placement_entries(team_index, entries, &offered);
	if (!built || !trading_window_is_open()) return false;
	if (value_count < 0 || value_count >= MAXIMUM_MONSTER_PLACEMENT_ENTRIES || value_count != offered) return false;

	int16_t counts[MAXIMUM_MONSTER_PLACEMENT_ENTRIES];
	int64_t old_points = 0, new_points = 0;
	for (int16_t i = 0; i < offered; ++i)
	{
		if (values[i] < entries[i].minimum || values[i] > entries[i].maximum) return false;
		counts[i] = values[i];
		old_points += int64_t(entries[i].count) * entries[i].cost;
		new_points += int64_t(values[i]) * entries[i].cost;
	}
	// Points left over buy more of the first kinds, as far as their maxima allow.
	for (int16_t i = 0; i < offered; ++i)
		while (old_points - new_points >= entries[i].cost && counts[i] < entries[i].maximum)
		{
			counts[i] = int16_t(counts[i] + 1);
			new_points += entries[i].cost;
		}
	if (new_points > old_points) return false;

	marker_palette_iterator palettes;
	marker_palette_iterator_new(&palettes, _marker_unit, tag(NONE));
	while (const marker_palette_entry *palette = marker_palette_iterator_next(&palettes))
	{
		if (!team_palette_entry(palette, team_index) || !palette_entry_counts(palette)) continue;
		int16_t kind = int16_t(NONE);
		for (int16_t i = 0; i < offered && kind == NONE; ++i)
			if (entries[i].unit_definition_index == palette->definition_index) kind = i;
		// Kinds beyond the offered ones have no requested number and keep their units.
		if (kind == NONE) continue;
		int16_t palette_index = palettes.palette_index;
		marker_iterator markers;
		marker_iterator_new(&markers, _marker_unit, palette_index, int16_t(NONE));
		while (marker_data *marker = marker_iterator_next(&markers)) clear_marker_for_trade(marker, &counts[kind]);
		// Hidden markers are shown only after the visible ones have taken their share, so existing
		// positions are filled first. Whatever count is left passes on to the next palette entry
		// of the same kind.
		marker_iterator_new(&markers, _marker_unit, palette_index, int16_t(NONE));
		while (marker_data *marker = marker_iterator_next(&markers))
			if ((marker->flags & _unit_marker_hidden_flag) && counts[kind] > 0)
			{
				marker->flags &= ~uint32_t(_unit_marker_hidden_flag);
				counts[kind] = int16_t(counts[kind] - 1);
			}
		reset_monster_initializers_used();
		marker_iterator_new(&markers, _marker_unit, palette_index, int16_t(NONE));
		while (marker_data *marker = marker_iterator_next(&markers)) new_monster_from_marker(marker);
	}
	log_message(SOURCE_MODULE, __LINE__, "team #%d traded its units", int(team_index));
	return true;
}

// Tells how high a row can go with the points still unspent: at value 2, cost 3 and 7 points
// remaining it is 2 + 7 / 3 = 4, capped by the entry's maximum. A cost of 0 skips the division and
// leaves the value as the limit.
int16_t monster_placement_row_maximum(const monster_placement_entry *entry, int16_t value, int32_t remaining)
{
	int64_t most = value;
	if (entry->cost > 0) most += remaining / entry->cost;
	return int16_t(std::clamp<int64_t>(most, 0, entry->maximum));
}
