/*
 * Turns the list of entries for a new game into players and teams, held in two data arrays until
 * the map is disposed. initialize_players must allocate the arrays first;
 * initialize_players_for_new_map then moves entries that take no part to the end, groups the rest
 * under captains, settles colours and gives captains a team slot that their members inherit. An
 * entry's position after that move is also its player index, so later steps must not reorder the
 * list. Sorting entries and separating their colours work on the entry list alone and touch
 * neither array.
 */
#include "engine/simulation/players/players.h"

#include <algorithm>
#include <cstring>

#include "cseries/memory.h"
#include "engine/data/data.h"
#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/players/alliances.h"
#include "map_actions/map_actions.h"

// Replacement colours for adjust_colors_apart, which walks the table in order and wraps at its
// end. Reordering it changes which colours clashing players receive.
const rgb_color built_in_player_colors[NUMBER_OF_BUILT_IN_PLAYER_COLORS] = {
	{0xE146, 0x0000, 0x0000, 0},
	{0x0000, 0xBD6F, 0x0000, 0},
	{0x7FFF, 0x2B84, 0x0000, 0},
	{0xF0A2, 0xF850, 0x0000, 0},
	{0xBAE0, 0xBAE0, 0xFFFF, 0},
	{0x547A, 0x51EB, 0x6666, 0},
	{0x0000, 0xD47A, 0xD47A, 0},
	{0x0000, 0x0000, 0xEE13, 0},
	{0xAE13, 0xFFFF, 0xFFFF, 0},
	{0xD47A, 0x5709, 0xFFFF, 0},
	{0xDEB7, 0xB851, 0x0000, 0},
	{0x6666, 0x6666, 0x0000, 0},
	{0x0000, 0xA665, 0xCA3C, 0},
	{0xFFFF, 0xA3D6, 0xA3D6, 0},
	{0xCA3C, 0x9709, 0xFFFF, 0},
	{0x0000, 0x3851, 0x8A3C, 0},
	{0x6B84, 0x0000, 0x6147, 0},
	{0xFFFF, 0xFFFF, 0xCF5B, 0},
	{0x35C2, 0x63D6, 0x0000, 0},
	{0xBFFF, 0xC28E, 0xA665, 0},
};

namespace
{
// The limit is 1360 squared. A red difference of 21760 alone becomes 1360 after the shift and just
// passes, while blue, counted twice, passes from a shifted difference of 962.
enum
{
	// Two colours whose components (differences shifted right by 4) make
	// dr² + dg² + 2·db² below this are too close.
	COLOR_CLASH_DISTANCE = 1849600,
	// Multiplied by the player identifier to pick where in the colour table the search for a
	// replacement starts.
	COLOR_CURSOR_FACTOR = 46
};

// Type of the map actions that get_excluded_team_mask reads; actions of other types are passed
// over.
inline constexpr tag EXCLUDED_TEAMS_ACTION_TYPE = four_cc("prta");

struct players_globals_data
{
	// Position after the entries that take no part were moved away, which may differ from the
	// index the caller passed. NONE when there is no local player or it takes no part.
	int16_t local_player_index = int16_t(NONE);
	int16_t local_team_index = int16_t(NONE);
	// Set only when the local player took a team slot itself, so a player without a captain counts
	// as one too.
	bool local_player_is_captain = false;
	// Teams that had at least one member once the players were placed; slots left empty are not
	// counted.
	int16_t starting_team_count = 0;
};

players_globals_data players_globals;

// Allocated once by initialize_players and reused by later maps, which only reset them. Slots are
// handed out in order from 0, and the set-up asserts this because indices double as positions in
// the entry list.
data_array player_array = {"player", 0, MAXIMUM_PLAYERS_PER_MAP, int16_t(sizeof(player_data)), 0};
data_array team_array = {"team", 0, MAXIMUM_TEAMS_PER_MAP, int16_t(sizeof(team_data)), 0};

// NONE while no game's players are built: the map keeps the count it had.
int32_t team_count_for_saving(void)
{
	return team_array.data && team_array.count != NONE ? team_array.count : NONE;
}

game_data *game(void)
{
	game_data *data = get_game_data();
	vassert(data, "game_data");
	return data;
}

// The excluded teams among the map's own 0 .. team_count - 1.
int16_t count_excluded_teams_below(uint32_t excluded, int16_t team_count)
{
	// Bits at or above team_count are ignored: mask 0xA with 3 teams counts only bit 1 and gives
	// 1.
	int16_t count = 0;
	for (int16_t team = 0; team < team_count; ++team) count += int16_t((excluded >> team) & 1);
	return count;
}

// One more than the highest team index of the palette's unit entries; an
// index that no team slot could hold is left out (and logged), since team
// indices become bits of 32-bit masks and slots of a 16-slot array.
int16_t count_palette_teams(void)
{
	// Without a mesh there are no teams, and the set-up then leaves each player with team NONE.
	if (!mesh_is_loaded()) return 0;
	int16_t count = 0;
	marker_palette_iterator iterator;
	marker_palette_iterator_new(&iterator, _marker_unit, tag(NONE));
	while (const marker_palette_entry *entry = marker_palette_iterator_next(&iterator))
	{
		if (entry->team_index < 0) continue;
		if (entry->team_index >= MAXIMUM_TEAMS_PER_MAP)
		{
			log_message(SOURCE_MODULE, __LINE__, "a unit palette entry's team #%d is not one of the #%d teams.",
				entry->team_index, MAXIMUM_TEAMS_PER_MAP);
			continue;
		}
		// Gaps still become teams: palette entries for teams 0 and 3 give a count of 4, so slots 1
		// and 2 exist too.
		count = std::max<int16_t>(count, int16_t(entry->team_index + 1));
	}
	return count;
}

inline bool team_is_excluded(uint32_t mask, int32_t team)
{
	// The range test comes before the shift, so NONE or an index too large for the mask reads as
	// not excluded.
	return team >= 0 && team < MAXIMUM_TEAMS_PER_MAP && (mask & (1u << team));
}

// Step 3: the entries that take no part go to the end of the list.
int16_t set_aside_entries(int16_t count, new_player_data *entries, int16_t *local)
{
	// Only the first entry with the flag draws its followers out of the game. Entries naming a
	// later one as captain stay in play and lose that captain when their positions are looked up
	// in initialize_players_for_new_map.
	bool has_watcher = false;
	int32_t watcher = 0;
	for (int16_t i = 0; i < count && !has_watcher; ++i)
		if (entries[i].flags & _new_player_takes_no_part_flag)
			has_watcher = true, watcher = entries[i].player_identifier;

	int16_t playing = count;
	// Going downwards, a move shifts only entries that were already examined, so none is skipped.
	// The entries set aside end up in reverse order: with B and D out, A B C D becomes A C D B.
	for (int16_t i = int16_t(count - 1); i >= 0; --i)
	{
		new_player_data *entry = &entries[i];
		bool aside =
			(entry->flags & _new_player_takes_no_part_flag) || (has_watcher && entry->captain_identifier == watcher);
		if (!aside) continue;
		new_player_data moved = *entry;
		moved.captain_identifier = NONE;
		std::memmove(entry, entry + 1, sizeof(new_player_data) * size_t(count - i - 1));
		entries[count - 1] = moved;
		playing -= 1;
		// Keeps *local on the same entry as the list closes up: with local at 2, removing entry 1
		// makes it 1. If the local entry itself is set aside, it becomes NONE and later moves
		// leave it so.
		if (*local == i)
			*local = int16_t(NONE);
		else if (*local > i)
			*local -= 1;
	}
	return playing;
}

// Working state for grouping. `captain` holds positions while the entries hold identifiers;
// free_entry and join_captain change both together, since the colour step later reads the
// identifiers.
struct team_forming
{
	// Positions at or above this take no part and are never given a captain here.
	int16_t playing;
	int16_t captain[MAXIMUM_PLAYERS_PER_MAP]; // position of each entry's captain, NONE for none
	new_player_data *entries;
};

void free_entry(team_forming *forming, int16_t i)
{
	forming->captain[i] = int16_t(NONE);
	forming->entries[i].captain_identifier = NONE;
}

void join_captain(team_forming *forming, int16_t i, int16_t captain)
{
	forming->captain[i] = captain;
	forming->entries[i].captain_identifier = forming->entries[captain].player_identifier;
}

// One pass of step 8; true when the teams are formed.
bool form_teams_pass(team_forming *forming, int16_t limit)
{
	// Indexed by the captain's position, and a captain counts itself, since its own entry points
	// to itself. A lone captain therefore has one member.
	int16_t members[MAXIMUM_PLAYERS_PER_MAP] = {};
	int16_t free_entries[MAXIMUM_PLAYERS_PER_MAP];
	int16_t free_count = 0, captain_count = 0;
	for (int16_t i = 0; i < forming->playing; ++i)
	{
		if (forming->captain[i] == NONE)
			free_entries[free_count++] = i;
		else
			members[forming->captain[i]] += 1;
		if (forming->captain[i] == i) captain_count += 1;
	}

	// Too many captains: the smallest team is broken up, the lowest position winning a tie, and
	// its members including the captain become free. They are placed again by later steps or
	// passes.
	while (captain_count > limit)
	{
		int16_t smallest = int16_t(NONE);
		for (int16_t c = 0; c < forming->playing; ++c)
			if (forming->captain[c] == c && (smallest == NONE || members[c] < members[smallest])) smallest = c;
		for (int16_t i = 0; i < forming->playing; ++i)
		{
			if (forming->captain[i] != smallest) continue;
			free_entry(forming, i);
			free_entries[free_count++] = i;
		}
		members[smallest] = 0;
		captain_count -= 1;
	}

	// Enough slots remain for each captain and each free entry to have its own, so nobody needs to
	// be joined. With a limit of 2 and five free entries, two passes name captains, three join
	// members, and the sixth ends here with teams of 3 and 2.
	if (limit >= captain_count + free_count) return true;
	if (captain_count < limit)
	{
		if (!free_count) return true;
		// Names one captain per pass, then has the caller run another pass, because the member
		// counts must be rebuilt. A free entry becomes a captain by being its own captain.
		int16_t chosen = free_entries[global_random() % uint32_t(free_count)];
		join_captain(forming, chosen, chosen);
		return false;
	}

	// Here the captains exactly fill the limit and free entries are left, so neither random modulo
	// below can be zero as long as the limit is at least 1. The caller ensures that by forming
	// teams only when a team is available.
	int16_t fewest = INT16_MAX;
	for (int16_t c = 0; c < forming->playing; ++c)
		if (forming->captain[c] == c) fewest = std::min(fewest, members[c]);
	int16_t smallest_teams[MAXIMUM_PLAYERS_PER_MAP], smallest_count = 0;
	for (int16_t c = 0; c < forming->playing; ++c)
		if (forming->captain[c] == c && members[c] == fewest) smallest_teams[smallest_count++] = c;
	// The two draws advance the global random sequence; changing their number or order changes the
	// teams formed from the same seed.
	int16_t joining = free_entries[global_random() % uint32_t(free_count)];
	int16_t captain = smallest_teams[global_random() % uint32_t(smallest_count)];
	join_captain(forming, joining, captain);
	return false;
}

void form_teams(team_forming *forming, int16_t limit)
{
	while (!form_teams_pass(forming, limit))
	{
	}
	int16_t members[MAXIMUM_PLAYERS_PER_MAP] = {};
	for (int16_t i = 0; i < forming->playing; ++i)
		if (forming->captain[i] != NONE) members[forming->captain[i]] += 1;
	// A captain left alone goes back to having none. It still picks a team of its own, as
	// choose_team serves both cases, and its captain_identifier is left untouched.
	for (int16_t c = 0; c < forming->playing; ++c)
		if (forming->captain[c] == c && members[c] < 2) forming->captain[c] = int16_t(NONE);
}

// Step 11 for one player that chooses its own team.
int16_t choose_team(int16_t i, const player_data *player, int16_t team_count, uint32_t excluded, bool patched)
{
	// A preferred team that was excluded has already been turned into NONE, so it takes the same
	// path as no preference.
	int32_t start = player->team_index;
	if (start == NONE)
	{
		// The random draw happens only for players without a preference. Otherwise the start is
		// spread by position: with a set-up value of 5, player 2 and 4 teams, (5 + 2) % 4 starts
		// at team 3.
		if (patched)
			start = int32_t(global_random() % uint32_t(team_count));
		else
			start = (int32_t(game()->team_setup_value) + i) % team_count;
	}
	if (start < 0 || start >= team_count) start = 0;
	// Searches round the slots from the start, so 4 teams starting at 3 are tried as 3, 0, 1, 2. A
	// preferred team already taken yields the next free one, and NONE means that no slot is left.
	for (int16_t n = 0; n < team_count; ++n)
	{
		int16_t team_index = int16_t((start + n) % team_count);
		if (get_team_data(team_index)->member_count == 0 && !team_is_excluded(excluded, team_index)) return team_index;
	}
	return int16_t(NONE);
}

inline int32_t color_distance(const rgb_color &a, const rgb_color &b)
{
	// The shift keeps the sum within 32 bits: a component differs by at most 4096 after it, so the
	// result stays at or below 67108864.
	int32_t dr = (int32_t(a.red) - int32_t(b.red)) >> 4;
	int32_t dg = (int32_t(a.green) - int32_t(b.green)) >> 4;
	int32_t db = (int32_t(a.blue) - int32_t(b.blue)) >> 4;
	return dr * dr + dg * dg + 2 * db * db;
}

int16_t find_entry(const new_player_data *entries, int16_t count, int32_t player_identifier)
{
	for (int16_t i = 0; i < count; ++i)
		if (entries[i].player_identifier == player_identifier) return i;
	return int16_t(NONE);
}
}

// Start-up and maps ---------------------------------------------------------------------

void initialize_players(void)
{
	for (data_array *array : {&player_array, &team_array})
	{
		// A repeated call keeps arrays that already exist. If an allocation fails, the function
		// returns before the globals are reset or the team count procedure is registered.
		if (array->data) continue;
		allocate_data_array(array);
		if (!array->data) return;
	}
	players_globals = players_globals_data{};
	set_mesh_team_count_procedure(team_count_for_saving);
}

// Fills the arrays for a map and rewrites the caller's entries on the way: their order, captains
// and colours may all change. The order of the steps matters, since colours need the final
// captains, and members need their captain's team.
void initialize_players_for_new_map(int16_t player_count, new_player_data *entries, int16_t local_player_index)
{
	vassert(player_count > 0 && player_count <= MAXIMUM_PLAYERS_PER_MAP,
		"player_count>0 && player_count<=MAXIMUM_PLAYERS_PER_MAP");
	vassert(local_player_index == NONE || (local_player_index >= 0 && local_player_index < player_count),
		"new_local_player_index==NONE || (new_local_player_index>=0 && new_local_player_index<player_count)");
	for (int16_t i = 0; i < player_count; ++i) terminate_player_names(&entries[i].appearance);

	uint32_t excluded;
	int16_t excluded_count;
	get_excluded_team_mask(&excluded, &excluded_count);

	int16_t local = local_player_index;
	int16_t playing = set_aside_entries(player_count, entries, &local);
	// Stored only after the move, because the index must refer to the new order.
	players_globals.local_player_index = local;
	players_globals.local_player_is_captain = false;

	reset_data_array(&player_array);
	reset_data_array(&team_array);
	// No alliance of the last game carries over to this one's teams.
	clear_alliances();

	int16_t team_count = count_palette_teams();
	for (int16_t t = 0; t < team_count; ++t)
	{
		int32_t index = new_datum(&team_array);
		assertion(index == t);
		team_data *team = get_team_data(int16_t(index));
		team->post_game_value = NONE;
		team->time_of_last_capture = NONE;
	}
	// Only the map's own teams that are excluded take teams away: an action
	// may name teams this map does not have.
	int16_t available = int16_t(std::max(team_count - count_excluded_teams_below(excluded, team_count), 0));

	team_forming forming;
	forming.playing = playing;
	forming.entries = entries;
	for (int16_t i = 0; i < player_count; ++i)
	{
		int32_t index = new_datum(&player_array);
		vassert(index == i, "player_index==new_player_index");
		player_data *player = get_player_data(int16_t(index));
		const new_player_data *entry = &entries[i];
		player->entry_value = entry->entry_value;
		player->team_index =
			team_is_excluded(excluded, entry->preferred_team_index) ? int16_t(NONE) : entry->preferred_team_index;
		player->flags |= entry->flags;
		player->player_identifier = entry->player_identifier;
		// A playing entry whose captain takes no part has no captain.
		int16_t captain = entry->captain_identifier == NONE
			? int16_t(NONE)
			: find_entry(entries, player_count, entry->captain_identifier);
		// A captain not found is NONE, which is below `playing` and so passes through unchanged.
		// Entries that take no part get NONE whatever they name.
		forming.captain[i] = i < playing && captain < playing ? captain : int16_t(NONE);
	}

	const game_data *data = game();
	if (available > 0 && !(data->option_flags & _game_option_kept_at_end_flag))
	{
		int16_t limit = available;
		// A limit of 0 or one above the available teams is ignored: with 6 available, a limit of 4
		// gives 4 but 8 gives 6.
		if (data->team_setup_limit > 0 && data->team_setup_limit <= available) limit = data->team_setup_limit;
		form_teams(&forming, limit);
	}

	// Must follow form_teams, which may have changed the captains, and precede the copy below that
	// gives the players their final appearance.
	assign_player_colors(entries, playing);
	for (int16_t i = 0; i < player_count; ++i)
	{
		player_data *player = get_player_data(i);
		int16_t source = find_entry(entries, playing, player->player_identifier);
		if (source != NONE) player->appearance = entries[source].appearance;
	}

	// Team choice, with the seed of the game's set-up at patch level 3 and up.
	bool patched = patch_level_from_options(data->option_flags) >= 3;
	// The choice draws from a sequence seeded by the set-up value, so it does not depend on
	// earlier draws. The saved seed is put back afterwards so that the rest of the game continues
	// its own sequence.
	uint32_t saved_seed = get_random_seed();
	if (patched) set_random_seed(uint32_t(int32_t(data->team_setup_value)));
	for (int16_t i = 0; i < playing; ++i)
	{
		player_data *player = get_player_data(i);
		int16_t team_index = int16_t(NONE);
		// Only captains and players without one choose here; the members wait for the next loop.
		if (available > 0 && (forming.captain[i] == NONE || forming.captain[i] == i))
		{
			team_index = choose_team(i, player, team_count, excluded, patched);
			if (team_index != NONE)
			{
				team_data *team = get_team_data(team_index);
				// Marks the slot as taken at once, since choose_team accepts only teams with no
				// member.
				team->member_count = 1;
				team->captain = i;
				if (i == local) players_globals.local_player_is_captain = true;
			}
		}
		// Members get NONE here and lose their own preference; the next loop relies on that to
		// give them the captain's team.
		player->team_index = team_index >= 0 && team_index < team_count ? team_index : int16_t(NONE);
	}
	if (patched) set_random_seed(saved_seed);

	// Needs its own loop because a captain may stand after its members in the list. If the captain
	// found no slot, the members stay without a team as well.
	for (int16_t i = 0; i < player_count; ++i)
	{
		player_data *player = get_player_data(i);
		int16_t captain = forming.captain[i];
		if (player->team_index == NONE && captain != NONE && captain != i)
		{
			int16_t captain_team = get_player_data(captain)->team_index;
			if (captain_team != NONE)
			{
				player->team_index = captain_team;
				get_team_data(captain_team)->member_count += 1;
			}
		}
		player->starting_team_index = player->team_index;
	}
	players_globals.starting_team_count = 0;
	for (int16_t t = 0; t < team_count; ++t)
	{
		team_data *team = get_team_data(t);
		team->starting_member_count = team->member_count;
		if (team->member_count > 0) players_globals.starting_team_count += 1;
	}
	// Covers entries set aside only because of their captain, which carry no such flag of their
	// own.
	for (int16_t i = playing; i < player_count; ++i) get_player_data(i)->flags |= _player_takes_no_part_flag;

	players_globals.local_team_index = local == NONE ? int16_t(NONE) : get_player_data(local)->team_index;
	// The map and the interface read the local team from the engine's services.
	set_local_team_index(players_globals.local_team_index);
	if (local == NONE)
	{
		game_data *changed = game();
		if (!(changed->option_flags & _game_option_kept_at_end_flag))
			changed->option_flags &= ~_game_option_cleared_at_end_flag;
	}
}

void dispose_players_for_map(void)
{
	// Both indices go to NONE together with the copy held by the engine's services, so nothing
	// there keeps naming a team of the disposed map.
	players_globals.local_player_index = players_globals.local_team_index = int16_t(NONE);
	set_local_team_index(int16_t(NONE));
	if (player_array.data) invalidate_data_array(&player_array);
	if (team_array.data) invalidate_data_array(&team_array);
}

void recount_players(void)
{
	recount_data_array(&player_array);
	recount_data_array(&team_array);
}

void delete_player(int16_t player_index)
{
	delete_datum(&player_array, player_index);
}

int16_t get_player_count(void)
{
	// A count of NONE means the array is not in use, which callers see as no players.
	return player_array.data && player_array.count != NONE ? player_array.count : 0;
}

int16_t get_team_count(void)
{
	return team_array.data && team_array.count != NONE ? team_array.count : 0;
}

player_data *get_player_data(int16_t player_index)
{
	return static_cast<player_data *>(get_datum(&player_array, player_index));
}

team_data *get_team_data(int16_t team_index)
{
	return static_cast<team_data *>(get_datum(&team_array, team_index));
}

int16_t find_player_by_identifier(int32_t player_identifier)
{
	for (int16_t i = 0; i < get_player_count(); ++i)
	{
		const auto *player = static_cast<const player_data *>(get_datum_if_used(&player_array, i));
		if (player && player->player_identifier == player_identifier) return i;
	}
	return int16_t(NONE);
}

int16_t get_local_player_index(void)
{
	return players_globals.local_player_index;
}

bool local_player_is_captain(void)
{
	return players_globals.local_player_is_captain;
}

int16_t get_starting_team_count(void)
{
	return players_globals.starting_team_count;
}

void mark_team_one_flag_short(int16_t team_index)
{
	team_data *team = get_team_data(team_index);
	// Repeated calls for the same team have no further effect.
	if (team->flags & _team_one_flag_short_flag) return;
	team->flags |= _team_one_flag_short_flag;
	// The announcement (game sound 3) is queued once the game sounds are built.
}

// Entries -----------------------------------------------------------------------------------

void byte_swap_player_appearance_data(player_appearance_data *appearance)
{
	byte_swap_data("player appearance data", appearance, sizeof(*appearance), 1, player_appearance_data_bs_data);
}

void byte_swap_new_player_data(new_player_data *player)
{
	byte_swap_data("new player data", player, NEW_PLAYER_DATA_SIZE, 1, new_player_data_bs_data);
}

void terminate_player_names(player_appearance_data *appearance)
{
	appearance->name[PLAYER_NAME_LENGTH - 1] = 0;
	appearance->team_name[PLAYER_NAME_LENGTH - 1] = 0;
}

int compare_new_players(const void *a, const void *b)
{
	const auto *first = static_cast<const new_player_data *>(a);
	const auto *second = static_cast<const new_player_data *>(b);
	// Higher sort orders come first, so 5 stands before 3, and equal ones go by the lower
	// identifier. The second key makes the result independent of the incoming order, which heap
	// sort would not preserve for equal entries.
	if (first->appearance.sort_order != second->appearance.sort_order)
		return second->appearance.sort_order > first->appearance.sort_order ? 1 : -1;
	if (first->player_identifier != second->player_identifier)
		return first->player_identifier < second->player_identifier ? -1 : 1;
	return 0;
}

// Orders entries so that each leader is followed by those naming it as captain, with leaders and
// members both in compare_new_players order. Entries whose captain is absent or is itself only a
// member are marked and the pass is repeated with them as leaders.
void sort_players_by_team(new_player_data *entries, int16_t count, bool clear_missing_captains)
{
	vassert(count >= 0 && count <= MAXIMUM_PLAYERS_PER_MAP, "count>=0 && count<=MAXIMUM_PLAYERS_PER_MAP");
	heap_sort(entries, unsigned(count), sizeof(new_player_data), compare_new_players);
	for (int16_t i = 0; i < count; ++i) entries[i].flags &= uint16_t(~_new_player_captain_missing_flag);
	auto *sorted =
		static_cast<new_player_data *>(new_checked_pointer_here(std::max<int32_t>(count, 1) * NEW_PLAYER_DATA_SIZE));
	// Without memory the entries stay sorted by the comparison but are not grouped by captain.
	if (!sorted) return;

	int16_t sorted_count;
	for (bool again = true; again;)
	{
		again = false;
		sorted_count = 0;
		auto take = [&](new_player_data *entry)
		{
			// The flag is set before the copy, so it remains in the returned entries. It also
			// stops an entry from being taken twice in one pass.
			entry->flags |= _new_player_sorted_flag;
			if (sorted_count < count) sorted[sorted_count] = *entry;
			sorted_count += 1;
		};
		for (int16_t i = 0; i < count; ++i) entries[i].flags &= uint16_t(~_new_player_sorted_flag);
		for (int16_t i = 0; i < count; ++i)
		{
			new_player_data *leader = &entries[i];
			// An entry marked as missing its captain leads even though it may still name one. Two
			// entries naming each other are both marked in the first pass; in the second the
			// earlier leads and the other follows, unless their captains were cleared.
			bool leads = leader->captain_identifier == leader->player_identifier ||
				leader->captain_identifier == NONE || (leader->flags & _new_player_captain_missing_flag);
			if ((leader->flags & _new_player_sorted_flag) || !leads) continue;
			take(leader);
			for (int16_t j = 0; j < count; ++j)
				if (!(entries[j].flags & _new_player_sorted_flag) &&
					entries[j].captain_identifier == leader->player_identifier)
					take(&entries[j]);
		}
		for (int16_t i = 0; i < count; ++i)
		{
			if (entries[i].flags & _new_player_sorted_flag) continue;
			entries[i].flags |= _new_player_captain_missing_flag;
			if (clear_missing_captains) entries[i].captain_identifier = NONE;
			// This keeps the count complete, but the pass is run again, so the copies made here
			// are overwritten.
			take(&entries[i]);
			again = true;
		}
	}
	if (sorted_count != count) report_error_here(_error_warning, "wanted #%d players but got #%d", count, sorted_count);
	std::memcpy(entries, sorted, sizeof(new_player_data) * size_t(std::min(count, sorted_count)));
	dispose_checked_pointer_here(sorted);
}

void assign_player_colors(new_player_data *entries, int16_t count)
{
	// Leaders are separated from one another first, then each one from its own followers. For a
	// player nobody follows, the group is that player alone and nothing changes.
	separate_team_colors(entries, count, NONE);
	for (int16_t i = 0; i < count; ++i) separate_team_colors(entries, count, entries[i].player_identifier);
	for (int16_t i = 0; i < count; ++i)
	{
		new_player_data *member = &entries[i];
		if (member->captain_identifier == NONE || member->captain_identifier == member->player_identifier) continue;
		int16_t captain = find_entry(entries, count, member->captain_identifier);
		if (captain == NONE) continue;
		// The member's own colour must be saved as secondary before the captain's replaces it.
		member->appearance.secondary_color = member->appearance.primary_color;
		member->appearance.primary_color = entries[captain].appearance.primary_color;
	}
}

void separate_team_colors(new_player_data *entries, int16_t count, int32_t captain_identifier)
{
	int16_t group[MAXIMUM_PLAYERS_PER_MAP] = {};
	int16_t group_count = 0;
	for (int16_t i = 0; i < count && group_count < MAXIMUM_PLAYERS_PER_MAP; ++i)
	{
		const new_player_data *entry = &entries[i];
		// NONE selects those leading themselves or having no captain; any other identifier selects
		// that player and those who name it as captain.
		bool member = captain_identifier == NONE
			? entry->captain_identifier == NONE || entry->captain_identifier == entry->player_identifier
			: entry->player_identifier == captain_identifier || entry->captain_identifier == captain_identifier;
		if (member) group[group_count++] = i;
	}
	adjust_colors_apart(group, group_count, entries);
}

void adjust_colors_apart(const int16_t *positions, int16_t count, new_player_data *entries)
{
	// Later positions are changed first, so of two players with the same colour the earlier
	// normally keeps it.
	for (int16_t p = int16_t(count - 1); p >= 0; --p)
	{
		new_player_data *entry = &entries[positions[p]];
		// Derived from the identifier, so the same player starts at the same colour without a
		// random draw. With 20 colours, identifier 3 starts at 138 % 20 = 18, then tries 19 and 0.
		uint32_t cursor = uint32_t(entry->player_identifier) * COLOR_CURSOR_FACTOR;
		int16_t replacements = 0;
		for (int16_t other = 0; other < count;)
		{
			if (other == p ||
				color_distance(entry->appearance.primary_color, entries[positions[other]].appearance.primary_color) >=
					COLOR_CLASH_DISTANCE)
			{
				++other;
				continue;
			}
			// Bounds the search when no colour fits; the last one tried is kept even if it still
			// clashes.
			if (replacements >= MAXIMUM_PLAYER_COLOR_REPLACEMENTS) break;
			entry->appearance.primary_color = built_in_player_colors[cursor % NUMBER_OF_BUILT_IN_PLAYER_COLORS];
			cursor += 1;
			replacements += 1;
			// The new colour may clash with one that was already passed, so the comparison starts
			// over.
			other = 0;
		}
	}
}

// Collects the teams that the map's actions exclude for the current netgame type. The mask may
// name teams the map lacks, so callers must limit it to their own team count.
void get_excluded_team_mask(uint32_t *mask, int16_t *count)
{
	*mask = 0;
	*count = 0;
	if (!map_actions_initialized()) return;
	int16_t net_game_type = game()->net_game_type;
	for (int16_t index = 0; index < get_map_action_count(); ++index)
	{
		const map_action *action = get_map_action_if_used(index);
		if (!action || action->type != EXCLUDED_TEAMS_ACTION_TYPE) continue;
		map_action_parameter_iterator iterator;
		new_map_action_parameter_iterator(
			&iterator, index, _map_action_iterator_no_links_flag, tag(NONE), _parameter_integer);
		map_action_parameter parameter;
		while (map_action_parameter_iterator_next(&iterator, &parameter))
		{
			// The first element is the netgame type and the rest are teams, so fewer than two
			// elements exclude nothing.
			if (parameter.count < 2) continue;
			const auto *elements = static_cast<const int32_t *>(get_map_action_parameter_data(&parameter));
			if (int16_t(elements[0]) != net_game_type) continue;
			for (int16_t n = 1; n < parameter.count; ++n)
			{
				int32_t team = elements[n];
				// Skipping teams already in the mask keeps the count equal to its set bits:
				// elements 5, 2, 3, 2 in netgame type 5 give mask 0xC and count 2.
				if (team < 0 || team >= MAXIMUM_TEAMS_PER_MAP || (*mask & (1u << team))) continue;
				*mask |= 1u << team;
				*count += 1;
			}
		}
	}
}
