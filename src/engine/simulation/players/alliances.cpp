/*
 * Keeps a table of which team calls which an ally, and answers from it whether two teams or two
 * units are on one side. A change goes through `set_alliance`, which checks the game's option and
 * both teams, writes one entry and then tells the players by sound or console line.
 * `initialize_alliances` also hands the test to the spatial groups, so it has to run before they
 * can learn of any allies.
 */
#include "engine/simulation/players/alliances.h"

#include <cstring>

#include "cseries/formatting.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/simulation/simulation_interface.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "platform/hook_tables.h"

namespace
{
struct alliances_globals
{
	int32_t matrix[MAXIMUM_TEAMS_PER_MAP][MAXIMUM_TEAMS_PER_MAP];
	alliance_hooks hooks;
};
static_assert(sizeof(alliances_globals::matrix) == 1024);
alliances_globals alliances;

// The game's team count and the table's size are both checked, so an index that passes can be used
// on the matrix without a further test.
bool team_is_valid(int16_t team_index)
{
	return team_index >= 0 && team_index < get_team_count() && team_index < MAXIMUM_TEAMS_PER_MAP;
}

void queue_sound(int16_t sound_index)
{
	if (alliances.hooks.queue_game_sound) alliances.hooks.queue_game_sound(sound_index);
}

int16_t game_type(void)
{
	const game_data *game = get_game_data();
	// With no game data the answer is playback, which makes `announce_alliance` keep the other
	// team's real name.
	return game ? game->type : int16_t(_game_type_playback);
}

// A team of one is its captain's name; a larger team goes by its team name.
const char *team_name(int16_t team_index)
{
	const team_data *team = get_team_data(team_index);
	if (team->captain < 0 || team->captain >= get_player_count()) return "";
	const player_data *captain = get_player_data(team->captain);
	return team->member_count < 2 ? captain->appearance.name : captain->appearance.team_name;
}

const char *alliance_string(int32_t list_index, int32_t string_number)
{
	// Null for a missing list or one too short lets the caller drop the line or keep the name it
	// already has.
	if (list_index == NONE || string_number >= get_string_list_count(list_index)) return nullptr;
	return get_string_from_list(list_index, string_number);
}

void announce_alliance(int16_t team_index, int16_t other_team_index, bool allied)
{
	if (!string_lists_are_ready()) return;
	int32_t list = load_string_list(ALLIANCE_STRING_LIST_TAG);
	const char *format = alliance_string(list, allied ? _alliance_made_string : _alliance_broken_string);
	if (!format) return;
	const char *other_name = team_name(other_team_index);
	// The reader's own team is called by the list's third string, if there is one; in a playback
	// the real name stays.
	if (other_team_index == get_local_team_index() && game_type() != _game_type_playback)
		if (const char *own = alliance_string(list, _alliance_local_team_name_string)) other_name = own;
	char line[TEMPORARY_TEXT_SIZE];
	build_alliance_announcement(line, sizeof(line), format, team_name(team_index), other_name);
	print_simulation_console_line(false, line);
}

bool teams_allied_hook(int16_t team_index, int16_t other_team_index)
{
	return teams_are_allied(team_index, other_team_index);
}

const spatial_group_hooks alliance_spatial_group_hooks = {teams_allied_hook};
}

namespace
{
void describe_alliance_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "alliance_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, alliances.hooks, queue_game_sound);
}

[[maybe_unused]] const bool alliance_hooks_described = register_hook_table(describe_alliance_hooks);
} // namespace

void install_alliance_hooks(const alliance_hooks *hooks)
{
	alliances.hooks = hooks ? *hooks : alliance_hooks{};
}

void initialize_alliances(void)
{
	clear_alliances();
	install_spatial_group_hooks(&alliance_spatial_group_hooks);
}

void clear_alliances(void)
{
	std::memset(alliances.matrix, 0, sizeof(alliances.matrix));
}

void set_alliance(int16_t team_index, int16_t other_team_index, bool allied)
{
	const game_data *game = get_game_data();
	if (!game || !(game->option_flags & _game_option_alliances_allowed_flag)) return;
	if (!team_is_valid(team_index) || !team_is_valid(other_team_index) || team_index == other_team_index) return;
	// One direction only is written: team 2 allying with team 5 sets [2][5], and [5][2] stays as
	// it was.
	alliances.matrix[team_index][other_team_index] = allied ? 1 : 0;
	int16_t local_team = get_local_team_index();
	if (team_index == local_team) queue_sound(allied ? _game_sound_alliance_made : _game_sound_alliance_broken);
	// In a playback the local team's own changes are printed as well as sounded; in other games
	// that team only hears them.
	if (team_index != local_team || game->type == _game_type_playback)
		announce_alliance(team_index, other_team_index, allied);
}

bool teams_are_allied(int16_t team_index, int16_t other_team_index)
{
	vassert(team_index >= 0 && other_team_index >= 0 && team_index < MAXIMUM_TEAMS_PER_MAP &&
			other_team_index < MAXIMUM_TEAMS_PER_MAP,
		"team0 < MAXIMUM_TEAMS_PER_MAP && team1 < MAXIMUM_TEAMS_PER_MAP");
	return team_index == other_team_index || alliances.matrix[team_index][other_team_index] != 0;
}

bool monsters_are_friendly(const monster_data *monster, const monster_data *other)
{
	// Both units are tested before their teams are looked at, so a routed unit is no friend even
	// of itself.
	for (const monster_data *unit : {monster, other})
	{
		if (unit->extra_flags & _monster_is_routed_flag) return false;
		if (unit->monster_definition_index >= 0 &&
			get_monster_definition(unit->monster_definition_index)->monster_class ==
				_monster_class_friendly_with_nobody)
			return false;
	}
	// Units of no team (NONE) are friends of nobody but themselves.
	if (monster->team_index < 0 || other->team_index < 0) return monster == other;
	return teams_are_allied(monster->team_index, other->team_index);
}

void break_all_alliances(void)
{
	int16_t team_count = get_team_count();
	bool any = false;
	// Both loops stop at the first alliance found; with none there is nothing to clear and no
	// sound is played.
	for (int16_t a = 0; a < team_count && a < MAXIMUM_TEAMS_PER_MAP && !any; ++a)
		for (int16_t b = 0; b < team_count && b < MAXIMUM_TEAMS_PER_MAP && !any; ++b)
			any = a != b && alliances.matrix[a][b] != 0;
	if (!any) return;
	// The list is readied here so that the announcements that follow find it.
	if (string_lists_are_ready()) load_string_list(ALLIANCE_STRING_LIST_TAG);
	clear_alliances();
	queue_sound(_game_sound_alliance_broken);
}

void build_alliance_announcement(
	char *buffer, size_t size, const char *format, const char *first_name, const char *second_name)
{
	if (!size) return;
	size_t length = 0;
	int16_t names_used = 0;
	auto put = [&](char c)
	{
		// The last byte is kept for the closing zero: with a size of 8, "Red and Blue" is cut to
		// "Red and".
		if (length + 1 < size) buffer[length++] = c;
	};
	for (const char *p = format; *p; ++p)
	{
		if (p[0] == '%' && p[1] == 's' && names_used < 2)
		{
			// The loop's first part runs once per name, so each "%s" raises the count by one; a
			// third "%s" fails the test above and is copied as text.
			for (const char *name = names_used++ == 0 ? first_name : second_name; *name; ++name) put(*name);
			++p;
		}
		else if (p[0] == '%' && p[1] == '%')
		{
			put('%');
			++p;
		}
		else
			put(*p);
	}
	buffer[length] = 0;
}
