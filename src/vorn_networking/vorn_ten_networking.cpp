/*
 * Turns arena options into game and player records, and the finished game's scores into a text
 * report for the arena. The report is built line by line in a bounded buffer that either holds all
 * of it or is given up. keep_ten_game_results stores the text in the shared globals while teams
 * and players can still be read, and report_ten_game_results later takes it out and sends it,
 * formatting one on the spot when none is kept. The launch half finds the configured arena program
 * and hands control over to it.
 */
#include "vorn_networking/vorn_ten_networking.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "bitmap_dialogs/map_popup_control.h"
#include "cseries/cseries.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/bitmaps.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "platform/platform_arena.h"

namespace
{
enum
{
	TEN_OPTION_VALUE_SIZE = 64,
	REPORT_MAP_NAME_SIZE = 128,
	// Option bits the report names.
	_ten_report_veteran_units_flag = 0x20,
	_ten_report_unit_trading_flag = 0x10
};

struct ten_globals_data
{
	char game_name[TEN_GAME_NAME_SIZE];
	// The report kept when the game was decided; empty when none is.
	std::string kept_report;
};
ten_globals_data ten_globals = {};

// True when getStringParam returns 0. The value buffer must hold TEN_OPTION_VALUE_SIZE bytes,
// because that size is passed on whatever the caller's array is.
bool read_option(const char *options, const char *key, char *value)
{
	return getStringParam(options, key, value, TEN_OPTION_VALUE_SIZE) == 0;
}

// "r g b" in hexadecimal, each 0..ffff; anything else leaves the colour.
void read_color_option(const char *options, const char *key, rgb_color *color)
{
	char value[TEN_OPTION_VALUE_SIZE];
	// Read into full unsigned values so the range test comes before the narrowing to 16 bits:
	// "10000 0 0" is refused instead of turning into black, while "ffff 0 8000" gives 65535, 0,
	// 32768.
	unsigned red = 0, green = 0, blue = 0;
	if (read_option(options, key, value) && std::sscanf(value, "%x %x %x", &red, &green, &blue) == 3 && red <= 0xFFFF &&
		green <= 0xFFFF && blue <= 0xFFFF)
		set_rgb_color(color, uint16_t(red), uint16_t(green), uint16_t(blue));
}

// The report is read by the arena as key 'value' pairs: a quote or a line
// break inside a name would end its value early and forge the fields after
// it, so those become blanks.
std::string report_text(const char *text, size_t size)
{
	// strnlen stops at the field's size, so a name that fills its array without a terminator is
	// not read past its end. Blanks replace characters one for one: "Bob's" becomes "Bob s".
	std::string kept(text, strnlen(text, size));
	for (char &c : kept)
		if (c == '\'' || c == '\n' || c == '\r') c = ' ';
	return kept;
}

// Invariant: length stays below size, leaving room for the terminator. Once overflowed is set it
// stays set, so a short line cannot follow one that was dropped.
struct report_buffer
{
	char *text;
	int32_t size;
	int32_t length;
	bool overflowed;
};

void append_report(report_buffer *report, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append_report(report_buffer *report, const char *format, ...)
{
	if (report->overflowed) return;
	va_list arguments;
	va_start(arguments, format);
	int written =
		std::vsnprintf(report->text + report->length, size_t(report->size - report->length), format, arguments);
	va_end(arguments);
	// vsnprintf returns the length it wanted without the terminator, so equality is already too
	// long: with 4 bytes left, 3 characters fit and 4 do not. Length stays as it was, though the
	// buffer may hold a cut piece of the line.
	if (written < 0 || written >= report->size - report->length)
	{
		report->overflowed = true;
		return;
	}
	report->length += written;
}

const score_entry *find_score_entry(const score_entry *entries, int16_t count, int16_t index)
{
	// The entry's own index field is compared because its position in the table need not match the
	// team or player it describes.
	for (int16_t i = 0; i < count; ++i)
		if (entries[i].index == index) return &entries[i];
	return nullptr;
}

int16_t team_of(const player_data *player)
{
	// A player who changed sides counts for the team the game began with; the current team serves
	// only when no starting team is recorded.
	return player->starting_team_index != NONE ? player->starting_team_index : player->team_index;
}

bool team_in_play(int16_t team_index)
{
	// The range test comes before get_team_data, so an index taken from a score entry can be
	// passed in unchecked.
	const team_data *team = team_index >= 0 && team_index < get_team_count() ? get_team_data(team_index) : nullptr;
	return team && team->member_count != 0;
}

std::string scoring_type_name(int16_t type)
{
	int32_t list = load_string_list(four_cc("innn"));
	// A missing list only costs the report its type name, so the error is cleared and an empty
	// text is returned.
	clear_error();
	if (list == NONE || type < 0 || type >= get_string_list_count(list)) return "";
	const char *name = get_string_from_list(list, type);
	return name ? report_text(name, 255) : "";
}
}

void set_ten_game_name(const char *name)
{
	// At most 31 characters are kept, which with the terminator fill TEN_GAME_NAME_SIZE. A null
	// name is stored as an empty one.
	bounded_sprintf(ten_globals.game_name, "%.31s", name ? name : "");
}

const char *get_ten_game_name(void)
{
	return ten_globals.game_name;
}

int16_t get_ten_originator_player_id(void)
{
	return TEN_ORIGINATOR_PLAYER_IDENTIFIER;
}

void build_ten_game_description(net_game_description *description)
{
	std::memset(description, 0, sizeof(*description));
	set_default_new_game_data(&description->parameters, _game_type_network, usable_net_game_map(TEN_GAME_MAP));
	if (!find_entry_point_name(
			description->parameters.scenario_tag, description->map_name, int32_t(sizeof(description->map_name))))
		description->map_name[0] = 0;
	// A map without a known name leaves the name empty, and the failed lookup must not stay behind
	// as a pending error.
	clear_error();
	bounded_sprintf(description->game_name, "%.31s", ten_globals.game_name);
}

void build_ten_player_data(const char *options, int16_t player_identifier, void *player_data, int32_t *length)
{
	// Fields are filled in host order on a zeroed record, so an absent "coat" leaves icon frame 0
	// and absent colours stay zero.
	new_player_data player = {};
	player.preferred_team_index = int16_t(NONE);
	player.entry_value = 0;
	player.flags = 1;
	player.captain_identifier = NONE;
	player.player_identifier = player_identifier;
	player.unused_24 = NONE; // no lobby player
	char value[TEN_OPTION_VALUE_SIZE];
	if (read_option(options, "name", value))
		bounded_sprintf(player.appearance.name, "%.31s", value);
	else
		bounded_sprintf(player.appearance.name, "PID: %d", int(player_identifier));
	if (read_option(options, "team", value))
		bounded_sprintf(player.appearance.team_name, "%.31s", value);
	else
		bounded_sprintf(player.appearance.team_name, "PID's Team: %d", int(player_identifier));
	if (read_option(options, "coat", value)) player.appearance.icon_frame = int16_t(std::atoi(value));
	read_color_option(options, "pcol", &player.appearance.primary_color);
	read_color_option(options, "scol", &player.appearance.secondary_color);
	// The swap to network order has to follow the last field written and precede the copy. The
	// caller's buffer must have room for a whole new_player_data.
	byte_swap_new_player_data(&player);
	std::memcpy(player_data, &player, sizeof(player));
	*length = int32_t(sizeof(player));
}

int32_t format_ten_game_results(const new_game_data *new_game, char *text, int32_t size)
{
	report_buffer report = {text, size, 0, false};
	// Terminates the text before anything is appended, so size must be at least 1.
	text[0] = 0;
	const new_game_parameter_data &parameters = new_game->parameters;
	char map_name[REPORT_MAP_NAME_SIZE] = {};
	if (!find_entry_point_name(parameters.scenario_tag, map_name, int32_t(sizeof(map_name)))) map_name[0] = 0;
	clear_error();
	const int16_t team_count = std::min<int16_t>(get_team_count(), MAXIMUM_STATISTICS_TEAMS);
	const int16_t player_count = std::min<int16_t>(get_player_count(), MAXIMUM_STATISTICS_PLAYERS);
	int16_t teams_in_play = 0;
	for (int16_t team_index = 0; team_index < team_count; ++team_index)
		if (team_in_play(team_index)) ++teams_in_play;
	// The strings made by report_text are temporaries that live until the end of this statement,
	// long enough for their c_str pointers. The time limit goes from ticks to seconds: 18000 / 30
	// = 600, and a negative limit is shown as 0.
	append_report(&report,
		"mapname '%s' game_type '%s' num_players '%d' num_teams '%d' time_limit '%d' veteran_units '%d' "
		"unit_trading '%d'\n",
		report_text(map_name, sizeof(map_name)).c_str(), scoring_type_name(parameters.net_game_type).c_str(),
		int(new_game->player_count), int(teams_in_play), int(std::max(0, parameters.time_limit / 30)),
		(parameters.option_flags & _ten_report_veteran_units_flag) ? 1 : 0,
		(parameters.option_flags & _ten_report_unit_trading_flag) ? 1 : 0);

	const score_entry *team_entries = get_team_score_entries();
	for (int16_t i = 0; i < team_count; ++i)
	{
		const score_entry &entry = team_entries[i];
		if (!team_in_play(entry.index)) continue;
		const team_data *team = get_team_data(entry.index);
		const player_data *leader =
			team->captain >= 0 && team->captain < get_player_count() ? get_player_data(team->captain) : nullptr;
		// The team's players: those that began the game on it.
		int16_t members = 0;
		for (int16_t player_index = 0; player_index < player_count; ++player_index)
			if (team_of(get_player_data(player_index)) == entry.index) ++members;
		// Damage drops its low 8 bits: a stored 640 is reported as 2. A team without a valid
		// captain gets empty team and leader names.
		append_report(&report,
			"team_name '%s' team_leader '%s' num_players '%d' end_position '%d' units_killed '%d' units_lost '%d'  "
			"points_inflicted '%d' points_lost '%d' \n",
			leader ? report_text(leader->appearance.team_name, PLAYER_NAME_LENGTH).c_str() : "",
			leader ? report_text(leader->appearance.name, PLAYER_NAME_LENGTH).c_str() : "", int(members),
			int(entry.place), int(entry.kills), int(entry.units_lost), int(entry.damage >> 8), int(entry.value_lost));
	}

	const score_entry *player_entries = get_player_score_entries();
	for (int16_t i = 0; i < new_game->player_count && i < MAXIMUM_PLAYERS_PER_GAME; ++i)
	{
		// The lines follow the record the game started with, not the world's players, so someone
		// no longer found there still gets a line, with zeros for place and scores. The place is
		// that of the player's team.
		const new_player_data &entry = new_game->players[i];
		int16_t player_index = find_player_by_identifier(entry.player_identifier);
		const score_entry *score =
			player_index != NONE ? find_score_entry(player_entries, player_count, player_index) : nullptr;
		const score_entry *team_score = player_index != NONE
			? find_score_entry(team_entries, team_count, team_of(get_player_data(player_index)))
			: nullptr;
		append_report(&report,
			"name '%s' team_name '%s' end_position '%d' units_killed '%d' units_lost '%d' points_inflicted '%d' "
			"points_lost '%d' \n",
			report_text(entry.appearance.name, PLAYER_NAME_LENGTH).c_str(),
			report_text(entry.appearance.team_name, PLAYER_NAME_LENGTH).c_str(),
			team_score ? int(team_score->place) : 0, score ? int(score->kills) : 0, score ? int(score->units_lost) : 0,
			score ? int(score->damage >> 8) : 0, score ? int(score->value_lost) : 0);
	}
	return report.overflowed ? int32_t(NONE) : report.length;
}

void keep_ten_game_results(const new_game_data *new_game)
{
	// One byte more than the report's limit, for the terminator.
	std::string text(MAXIMUM_TEN_REPORT_SIZE + 1, '\0');
	int32_t length = format_ten_game_results(new_game, text.data(), int32_t(text.size()));
	if (length == NONE)
	{
		log_message(SOURCE_MODULE, __LINE__, "the game's results do not fit the arena's report (not reported)");
		ten_globals.kept_report.clear();
		return;
	}
	ten_globals.kept_report.assign(text.data(), size_t(length));
}

void report_ten_game_results(const new_game_data *new_game)
{
	if (ten_globals.kept_report.empty()) keep_ten_game_results(new_game);
	if (ten_globals.kept_report.empty()) return;
	std::string text;
	// The swap empties the kept report before the send, so the same text is not handed over twice.
	// It is given up even when the arena returns an error.
	text.swap(ten_globals.kept_report);
	int32_t error = tenArReportResults(text.c_str());
	if (error) log_message(SOURCE_MODULE, __LINE__, "Error %d reporting the game's results to the arena", int(error));
}

bool ten_is_offered(void)
{
	return get_language_code() == 0 && find_ten_setup_program()[0] != 0;
}

const char *find_ten_setup_program(void)
{
	// The returned pointer refers to this static array, which the next call overwrites.
	static char path[256];
	path[0] = 0;
	const char *configured = std::getenv(ARENA_LAUNCHER_VARIABLE);
	struct stat status;
	// Only a program file that is there: the launcher starts it as it is.
	if (configured && std::strlen(configured) < sizeof(path) && stat(configured, &status) == 0 &&
		S_ISREG(status.st_mode) && (status.st_mode & S_IXUSR))
		bounded_sprintf(path, "%s", configured);
	return path;
}

void launch_ten(void)
{
	// The finder is registered before the run so that the launch can ask it for the program's
	// path.
	tenLaunchSetSetupFinder(find_ten_setup_program);
	int32_t result = tenLaunchRun();
	if (result == 0)
	{
		// The arena program runs the game from here on.
		halt(0);
	}
	if (result >= 3801 && result <= 3805)
		print_debug_message("Got ten error code %d?", int(result));
	else
		print_debug_message("What is error code %d?", int(result));
}
