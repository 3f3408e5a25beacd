/*
 * Makes the data the engine needs to start and to show a small map, and stores it either as five
 * archives in an application folder or as single tags in an open tag store. The make functions
 * build definitions, pictures and texts in memory, and the write functions copy them, swap the
 * copy to the stored byte order and return plain bytes. A sample_tag then points at such bytes
 * without owning them, so each buffer has to outlive the entries that name it. Tags find each
 * other through names turned into tags, which is why tags of several groups share one name. The
 * pictures come from fixed formulas and seeded noise, so equal arguments give equal pixels.
 */
#include "sample_data.h"
#include "sample_dialog_data.h"
#include "sample_bar_data.h"
#include "sample_front_end_data.h"
#include "sample_game_information_data.h"
#include "sample_map.h"
#include "sample_preferences_dialog_data.h"
#include "sample_sounds.h"

#include "sample_dialog_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "engine/graphics/shapes.h"
#include "engine/graphics/render_tables.h"

// Wraps a text as a tag that points at the caller's characters, so the text must stay in place
// until the tag is written. The size comes from strlen and leaves out the closing zero; a text
// with a zero inside it would be cut there. The foundation file index starts as NONE, which
// write_sample_local_tag takes as a plain local tag.
sample_tag sample_text_tag(tag group_tag, const char *name, const char *text)
{
	return sample_tag{group_tag, name, text, int32_t(std::strlen(text)), int16_t(NONE)};
}

namespace
{
// The lobby's texts 'inms', by number: the log-in's alerts and the connect
// text, the lobby screen's labels and tabs, the default lobby host (this
// machine, on the lobby's own port), the search filters' texts, the rooms'
// names and the join-failed texts, and the update's texts and file names.
std::string make_sample_lobby_strings(void)
{
	// The texts are found by position, so the whole list is filled with dashes first and the known
	// numbers are then set. A number that gets no text keeps its dash and still holds its place in
	// the joined list, so the texts behind it do not move up.
	std::vector<std::string> texts(164, "-");
	texts[0] = "Connecting to the lobby...";
	texts[1] = "The lobby did not accept that name and password.";
	texts[2] = "This version of the game cannot use the lobby.";
	texts[3] = "The lobby takes no games at this time.";
	texts[4] = "The lobby could not be reached.";
	texts[5] = "No room of the lobby could be joined.";
	texts[6] = "The connection to the lobby was lost.";
	texts[7] = "That name is already logged in.";
	texts[8] = "OK";
	texts[9] = "Mute";
	texts[10] = "Unmute";
	texts[11] = "127.0.0.1";
	texts[19] = "Players";
	texts[20] = "Buddy";
	texts[21] = "Unbuddy";
	texts[22] = "Order";
	texts[23] = "Games";
	texts[24] = "Search";
	// The search preferences' filters, three texts each by the button's state.
	const char *const filters[4] = {"full games", "games in progress", "closed games", "games of other data"};
	// Twelve texts fill the numbers 27 to 38, right before the room names. Filter 2 in state 1
	// lands on 27 + 3 * 2 + 1 = 34 and reads "Only closed games". A fifth filter or a fourth state
	// would run into the first room at 39.
	for (int filter = 0; filter < 4; ++filter)
	{
		const char *const forms[3] = {"Either: %s", "Only %s", "No %s"};
		for (int state = 0; state < 3; ++state)
		{
			char text[64];
			std::snprintf(text, sizeof(text), forms[state], filters[filter]);
			texts[size_t(27 + 3 * filter + state)] = text;
		}
	}
	static const char *const room_names[] = {"Ford", "Keep", "Marsh", "Barrow", "Heath", "Mill", "Tor", "Weir"};
	// The 86 rooms take the numbers 39 to 124, and the next text of its own is 125. The eight
	// names repeat with a running number from the second round on: room 7 is "Weir", room 8 is
	// "Ford 2", and the last, room 85, is "Mill 11" because 85 % 8 is 5 and 85 / 8 + 1 is 11.
	for (int room = 0; room < 86; ++room)
	{
		char name[32];
		if (room < 8)
			std::snprintf(name, sizeof(name), "%s", room_names[room % 8]);
		else
			std::snprintf(name, sizeof(name), "%s %d", room_names[room % 8], room / 8 + 1);
		texts[size_t(39 + room)] = name;
	}
	texts[125] = "Games played: %d";
	texts[126] = "Rank: %s";
	texts[134] = "Points: %d (place %d)";
	texts[135] = "Wins: %d";
	texts[136] = "Kills: %d";
	texts[137] = "Losses: %d";
	texts[138] = "Damage: %d";
	texts[139] = "Title: %s";
	texts[140] = "Name: %s";
	texts[141] = "Order: %s";
	texts[142] = "Updating the game";
	texts[143] = "Asking the update server what is new...";
	texts[144] = "Fetching the new game";
	texts[148] = "Fetching patch %d";
	texts[149] = "update_log.txt";
	texts[150] = "update.dat";
	texts[151] = "vorn2";
	texts[157] = "patch%d.vtp";
	texts[158] = "plugins";
	texts[161] = "(%d bytes in all)";
	texts[159] = "That game is played with other data than yours.";
	texts[160] = "That game has already begun.";
	texts[162] = "That account is locked.";
	texts[163] = "The lobby is closed to this game.";
	std::string list;
	// Each text, the last one too, ends with a carriage return and a line feed, the same form the
	// literal lists below have.
	for (const std::string &text : texts) list += text + "\r\n";
	return list;
}
} // namespace

// Hands out a pointer to a table that is built on the first call and kept for the life of the
// process, and returns its length. The caller owns nothing and must not free it. Every text it
// points at is static as well, so the entries can be copied into other lists, as
// build_sample_application_folder does.
int32_t get_sample_string_lists(const sample_tag **lists)
{
	// 'in#1' by entry: character set 0 (single-byte text), the ellipsis, the
	// characters dropped before it, those after which a line may break, the
	// double-byte ones after which it may not (none under set 0: a blank
	// keeps the place), those that may not begin a line, and language code 0.
	static const char language_strings[] = "0\r\n...\r\n \r\n -/\r\n \r\n.,;:!?)]}\r\n0\r\n";
	// 'insm': each command mode's prompt, its leading and its trailing text
	// (a space for none): preset, formation (the formation's name follows),
	// attack ground, special ability, rename, chat to the team, chat to
	// everyone, give units, alliance.
	static const char mode_prompts[] = "Preset: \r\ntap a number to recall, hold it to store\r\nFormation: \r\n \r\n"
									   "Attack the ground: \r\nclick where\r\nSpecial ability: \r\nclick a target\r\n"
									   "Name: \r\n \r\nTo your team: \r\n \r\nTo everyone: \r\n \r\n"
									   "Give the units to: \r\nchoose a player\r\nAlly with: \r\nchoose a team\r\n";
	// 'insp': the title of the note that a preset was stored.
	static const char preset_prompts[] = "Preset stored\r\n";
	// 'inom': the overhead map's colour modes: the note's title, then side
	// colours (mode 0) and team colours (mode 1).
	static const char overhead_map_colour_names[] = "Overhead map\r\nSide colours\r\nTeam colours\r\n";
	static const char console_strings[] =
		"The game is out of sync.\r\nThe game is paused.\r\nWaiting for the other players...\r\n";
	static const char speed_strings[] = "Game speed\r\nslowest\r\nslower\r\nslow\r\nrelaxed\r\nmoderate\r\n"
										"normal\r\nbrisk\r\nfast\r\nfaster\r\nfastest\r\n";
	static const char formation_strings[] = "Rows of four\r\nRows of eight\r\nWide rows\r\nStaggered rows\r\nBox\r\n"
											"Scatter\r\nQuarter arc\r\nThird arc\r\nWedge\r\nCircle\r\n";
	// 'inal': an alliance made, an alliance broken, the local team's own name.
	static const char alliance_strings[] = "%s is now allied with %s.\r\n%s has broken the alliance with %s.\r\n"
										   "you\r\n";
	// The post-game texts: the graph titles 'ingn', the ranking titles 'in01',
	// the standings titles 'in02' (7 the time of two numbers, 11 the mark of a
	// scoring team), the single-player report 'in03', the overlay's clock
	// states 'inne' and the names of the scoring rules 'innn'.
	static const char graph_titles[] = "Points\r\nKills\r\nDamage\r\nUnits remaining\r\nLosses to you\r\n";
	static const char ranking_titles[] = "Player\r\nPoints\r\nKills\r\nDamage\r\nLosses\r\n1st\r\n2nd\r\n3rd\r\n";
	static const char standings_titles[] = "Name\r\nLast capture\r\nTime held\r\nAlive\r\nKills\r\nDamage\r\n"
										   "Losses\r\n%d:%02d\r\nHill time\r\nFlags\r\nFound\r\n*\r\n";
	static const char report_texts[] = "Your one surviving unit\r\nYour %d surviving units\r\n-\r\nDamage\r\nKills\r\n"
									   "Lost\r\nThe enemy lost %d units\r\nUnit type\r\nLost\r\nVeterans\r\n"
									   "Name\r\nRank\r\nExperience\r\nDamage taken per value: %.2f\r\n"
									   "Kills per loss: %.2f\r\n-\r\n%s the %s\r\n%.0f%%\r\n%s\r\n%d\r\n%d of %d\r\n"
									   "No damage was taken.\r\nNo unit was lost.\r\n";
	static const char game_state_texts[] = "Playing\r\nWaiting\r\nVictory!\r\nGame over\r\nCustom game\r\n";
	static const char net_game_names[] = "Body count\r\nSteal the bacon\r\nLast man on the hill\r\n"
										 "Scavenger hunt\r\nFlag rally\r\nCapture the flag\r\nBalls on parade\r\n"
										 "Territories\r\nCaptures\r\nKing of the hill\r\nStampede\r\n"
										 "Assassination\r\nHunting\r\nCustom\r\n";
	// 'ingo': the texts of the game lists and the game picture, by number
	// (1 takes the round trip in seconds, 14 the players and the limit,
	// 20..33 the picture's lines about the options, 34 and 35 lead a lobby
	// game's round trip by the kind of its room); entries no control reads
	// hold a dash, as a list keeps no empty entries.
	static const char game_texts[] =
		"%d ms\r\n%.2f s\r\n%s\r\n%s\r\n on \r\n-\r\nStarting\r\n%d minutes\r\nNo time limit\r\nTeams\r\n"
		"-\r\nUnits return\r\n, \r\nPassword, \r\n%d of %d players\r\n%d players, playing\r\n"
		"%d player, playing\r\n%d minutes left\r\nLast minute\r\n-\r\n"
		"Units are traded before the battle\r\nVeterans carry over\r\nTeams allowed\r\nNo alliances\r\n"
		"The host watches\r\nEnemies hidden on the map\r\nUnits return\r\nTeams of %d\r\n"
		"Time limit: %d minutes\r\nPlacement: %d minutes\r\nPlacement: %d seconds\r\nDifficulty: %s\r\n"
		"A map for %d teams\r\nWaiting for more players\r\nRanked\r\nOpen\r\n";
	// 'indl': the difficulty levels 0..4 (2 is the usual one).
	static const char difficulty_names[] = "Timid\r\nSimple\r\nNormal\r\nHeroic\r\nLegendary\r\n";
	// 'inrf': the last recording's name and a new saved game's; with no
	// third entry a replay the player keeps is "Untitled Replay".
	static const char recording_names[] = "Last Recording\r\nSaved Game\r\n";
	// 'inas': the player information's scoring types, 0 every game and 1 to
	// 13 one each.
	static const char scoring_types[] = "All games\r\nKills\r\nLosses\r\nDamage\r\nHoldout\r\nTerritories\r\n"
										"Flags\r\nBall\r\nCaptures\r\nAssassination\r\nHunting\r\nStampede\r\n"
										"Tag\r\nCustom\r\n";
	// Must stand before the table, which takes the string's c_str() when it is filled. The string
	// is static and const, so its buffer stays where it is and the pointer in the table stays
	// good.
	static const std::string lobby_strings = make_sample_lobby_strings();
	// 'inmn': the network set-up's texts by number; 'innu': why networking
	// is not available, by the session layer's reason code.
	static const char network_strings[] =
		"Join Team\r\nLeave Team\r\nLeave Team\r\nCould not join the game: %s\r\nWaiting for %s...\r\n"
		"Waiting for the players...\r\nStarting the game...\r\n%s left the game.\r\nNet game %s\r\n"
		"No network transport is installed.\r\nUp to %d players over %s.\r\nThat transport is not installed.\r\n"
		"Log In\r\nLog In\r\nOK\r\nAccepting\r\nNot Accepting\r\nLog in to the lobby\r\nPlay in the arena\r\n"
		"Could not create the game: %s\r\nThe connection to the game was lost.\r\nOut of memory.\r\n"
		"The game is over.\r\nThe other players have left.\r\nSkirmish\r\n%s's Team\r\nCould not create the game: %s\r\n"
		"The network settings are not usable.\r\n-\r\n-\r\nThe player's data is not that of this game.\r\n-\r\n"
		"Lock Team\r\nUnlock Team\r\n-\r\nNot Ready\r\nReady\r\n";
	static const char network_unavailable_strings[] =
		"Networking is available.\r\nThe network could not be started.\r\nNo network transport is installed.\r\n";
	static const sample_tag sample_lists[] = {
		sample_text_tag(four_cc("stli"), "inms", lobby_strings.c_str()),
		sample_text_tag(four_cc("stli"), "inmn", network_strings),
		sample_text_tag(four_cc("stli"), "innu", network_unavailable_strings),
		sample_text_tag(four_cc("stli"), "ingn", graph_titles),
		sample_text_tag(four_cc("stli"), "in01", ranking_titles),
		sample_text_tag(four_cc("stli"), "in02", standings_titles),
		sample_text_tag(four_cc("stli"), "in03", report_texts),
		sample_text_tag(four_cc("stli"), "inne", game_state_texts),
		sample_text_tag(four_cc("stli"), "innn", net_game_names),
		sample_text_tag(four_cc("stli"), "ingo", game_texts),
		sample_text_tag(four_cc("stli"), "indl", difficulty_names),
		sample_text_tag(four_cc("stli"), "inas", scoring_types),
		sample_text_tag(four_cc("stli"), "in#1", language_strings),
		sample_text_tag(four_cc("stli"), "inal", alliance_strings),
		sample_text_tag(four_cc("stli"), "infn", formation_strings),
		sample_text_tag(four_cc("stli"), "ince", console_strings),
		sample_text_tag(four_cc("stli"), "insm", mode_prompts),
		sample_text_tag(four_cc("stli"), "insp", preset_prompts),
		sample_text_tag(four_cc("stli"), "inom", overhead_map_colour_names),
		sample_text_tag(four_cc("stli"), "inrs", speed_strings),
		sample_text_tag(four_cc("stli"), "inrf", recording_names),
	};
	*lists = sample_lists;
	return int32_t(number_of_elements(sample_lists));
}

// Gives the keyword list and the action templates in the same way as get_sample_string_lists: a
// static table and its length. Each template is lines of text: its title, then a keyword for when
// it deactivates, then one line per parameter with required or optional, the type, a short field
// name, and a title and a description set off by slashes. The type words have to be spelled as in
// the keyword list.
int32_t get_sample_map_action_templates(const sample_tag **tags)
{
	// Position 6 is the last deactivation keyword and the flag type's keyword.
	static const char keywords[] =
		"required\r\noptional\r\n"
		"on_trigger\r\non_execution\r\non_successful_execution\r\nnever\r\n"
		"flag\r\nstring\r\nmonster_identifier\r\naction_identifier\r\nangle\r\ninteger\r\n"
		"world_distance\r\nfield_name\r\nfixed\r\nprojectile_group_tag\r\nstring_list_tag\r\n"
		"sound_tag\r\nprojectile_tag\r\nworld_point2d\r\nworld_rectangle2d\r\nobject_identifier\r\n"
		"model_identifier\r\nsound_source_identifier\r\nworld_point3d\r\n"
		"local_projectile_group_identifier\r\nmodel_animation_identifier\r\nscenery_identifier\r\n"
		"scenery_tag\r\n";
	// The three parameters here stand under the name 'defa' and describe links between actions;
	// the other templates don't repeat them.
	static const char any_action[] =
		"Any action\r\non_trigger\r\n"
		"optional action_identifier actv / Activates / Actions activated when this one succeeds\r\n"
		"optional action_identifier deac / Deactivates / Actions deactivated when this one succeeds\r\n"
		"optional action_identifier link / Links / Actions whose parameters this one shares\r\n";
	static const char wait_action[] = "Wait\r\non_successful_execution\r\n"
									  "required integer coun / Count / How many times it waits\r\n"
									  "optional world_point2d wher / Where / Points on the ground to watch\r\n"
									  "optional angle faci / Facing / Which way the watcher looks\r\n";
	static const char excluded_teams[] =
		"Excluded teams\r\nnever\r\n"
		"required integer tea1 / Teams / A netgame type, then the teams it leaves out\r\n";
	static const char on_failure[] = "On failure\r\nflag\r\n"
									 "optional string mesg / Message / Shown when the action fails\r\n";
	// The script's procedures, under the type tags the game registers them by.
	static const char activate_others[] =
		"Activate others\r\non_successful_execution\r\n"
		"optional action_identifier acti / Activate / Actions to activate (the first 32)\r\n"
		"optional flag only / Only one / Activate exactly one of them, the first that can be\r\n"
		"optional flag rand / Random one / Activate exactly one, starting at a random place\r\n"
		"optional fixed acch / Activation chances / One chance (1 = always) per action to activate\r\n"
		"optional action_identifier deac / Deactivate / Actions to deactivate (the first 32)\r\n"
		"optional fixed dech / Deactivation chances / One chance per action to deactivate\r\n";
	static const char tutorial_test[] =
		"Tutorial test\r\nnever\r\n"
		"required integer case / Test case / What the player must do (a sniff type)\r\n"
		"optional integer time / Reminder times / Ticks between reminders, and their random part\r\n"
		"optional integer inde / First reminder / Ticks before the first reminder\r\n"
		"optional flag nclr / Stay armed / Keep watching after the first match\r\n"
		"optional flag keep / Keep reminding / Remind after the first match too\r\n";
	static const char staggered_release[] =
		"Staggered release\r\non_successful_execution\r\n"
		"required monster_identifier subj / Units / The units released one by one\r\n"
		"required fixed time / Period / Seconds over which they are released\r\n"
		"optional flag dist / Evenly / Release at even steps instead of at random\r\n"
		"required action_identifier resu / Receiver / The action given the released units\r\n"
		"optional field_name type / Receiver's list / The receiver's field for them (subj)\r\n";
	static const char victory[] = "Victory\r\non_execution\r\n"
								  "optional flag ligh / Light wins / Team 0 wins (else team 1)\r\n"
								  "optional flag fail / Failed / With light: the end state is a failure\r\n"
								  "optional flag noce / No celebration / The winners do not celebrate\r\n";
	static const char score_test[] = "Score test\r\nnever\r\n"
									 "optional integer type / Netgame types / Scoring rules for which it holds\r\n"
									 "optional integer team / Team / The team that must stand first\r\n"
									 "optional integer scor / Score / The least score that team needs\r\n"
									 "optional flag ties / Ties / Other teams may share the first place\r\n"
									 "optional integer patc / Patch level / The least patch level\r\n";
	static const char game_state_test[] = "Game state test\r\nnever\r\n"
										  "optional flag plan / Playing / Placement is over\r\n"
										  "optional flag deth / Won / The game was won\r\n"
										  "optional flag over / Over / The game is over\r\n"
										  "optional integer time / Time left / At most this many seconds are left\r\n";
	static const char player_count_test[] =
		"Player count test\r\nnever\r\n"
		"optional integer tc_= / Teams equal / The number of teams is this\r\n"
		"optional integer tc_< / Teams below / The number of teams is less\r\n"
		"optional integer tc_> / Teams above / The number of teams is greater\r\n"
		"optional integer pc_= / Players equal / The number of players (entry value 0) is this\r\n"
		"optional integer pc_< / Players below / The number of players is less\r\n"
		"optional integer pc_> / Players above / The number of players is greater\r\n";
	static const char null_action[] = "Null\r\nnever\r\n";
	static const char lock[] = "Lock\r\nnever\r\n"
							   "required action_identifier keys / Keys / Up to eight key actions\r\n"
							   "optional action_identifier acti / On actions / One per key: run when it turns on\r\n"
							   "optional action_identifier deac / Off actions / One per key: run when it turns off\r\n"
							   "optional flag reqs / Requires / Recorded with the lock\r\n"
							   "optional action_identifier 0 / No key / Transition, then inhibition, at 0 keys on\r\n"
							   "optional action_identifier 1 / One key / Transition, then inhibition, at 1 key on\r\n"
							   "optional action_identifier 2 / Two keys / Transition, then inhibition, at 2 keys on\r\n"
							   "optional action_identifier 3 / Three keys / Transition, then inhibition, at 3\r\n";
	// The keyword list goes out as a string list, group 'stli', while the templates themselves are
	// of group 'temp'. The second argument is the name under which the tag is stored, so it has to
	// match the action type it describes.
	static const sample_tag templates[] = {
		sample_text_tag(four_cc("stli"), "in#2", keywords),
		sample_text_tag(four_cc("temp"), "defa", any_action),
		sample_text_tag(four_cc("temp"), "wait", wait_action),
		sample_text_tag(four_cc("temp"), "prta", excluded_teams),
		sample_text_tag(four_cc("temp"), "fail", on_failure),
		sample_text_tag(four_cc("temp"), "acto", activate_others),
		sample_text_tag(four_cc("temp"), "tute", tutorial_test),
		sample_text_tag(four_cc("temp"), "stag", staggered_release),
		sample_text_tag(four_cc("temp"), "vict", victory),
		sample_text_tag(four_cc("temp"), "scte", score_test),
		sample_text_tag(four_cc("temp"), "gste", game_state_test),
		sample_text_tag(four_cc("temp"), "pcte", player_count_test),
		sample_text_tag(four_cc("temp"), "null", null_action),
		sample_text_tag(four_cc("temp"), "lock", lock),
	};
	*tags = templates;
	return int32_t(number_of_elements(templates));
}

// Creates one tag in the open store and fills it, returning its index or NONE. The creation uses
// the group's current version. When a later step fails the half-made tag is deleted again, so a
// caller that gets NONE has nothing to clean up for this tag.
tag_index write_sample_local_tag(const sample_tag *sample)
{
	tag_index index = tag_file_create(sample->group_tag, sample->name, get_tag_group_version(sample->group_tag));
	if (index == NONE) return NONE;
	// A tag of size zero skips the write and still counts as written. The foundation file index is
	// set only when the sample names one, and only after the data went in, since the && chain
	// stops at the first failure.
	bool written = (!sample->size || tag_file_write(&index, 0, sample->size, sample->data)) &&
		(sample->foundation_file_index == NONE ||
			tag_file_set_foundation_file_index(&index, sample->foundation_file_index));
	if (written) return index;
	tag_file_delete(index);
	return NONE;
}

// Writes the tags as local tags first, then has the engine pack them into one archive file, and
// last deletes the local ones. It returns false if any step failed. A list without tags skips the
// first loop and still asks for an archive with no entries.
bool write_sample_archive(
	const char *folder, const char *file_name, int16_t type, int16_t version, const sample_tag *tags, int32_t tag_count)
{
	std::vector<tag_index> indexes;
	bool good = true;
	for (int32_t i = 0; i < tag_count && good; ++i)
	{
		// The loop ends at the first tag that fails. That tag has already been removed by
		// write_sample_local_tag, so only the good indexes are collected, and these are the ones
		// the last loop has to delete.
		tag_index index = write_sample_local_tag(&tags[i]);
		good = index != NONE;
		if (good) indexes.push_back(index);
	}

	if (good)
	{
		file_reference reference;
		// The folder is taken relative to the application, so the archive lands beside the
		// program's own data and not at a path of the caller's choosing.
		file_reference_initialize(&reference, _file_reference_application_relative);
		file_reference_add_directory(&reference, folder);
		file_reference_set_name(&reference, file_name);
		good = write_monolithic_file(&reference, "", type, version, indexes.data(), int32_t(indexes.size()));
	}
	// Runs after success and after failure alike: the local tags were only the way into the
	// archive, and left behind they would stay in the store under the same group and name as the
	// archived ones.
	for (tag_index index : indexes) tag_file_delete(index);
	return good;
}

// The pattern of the write functions below: the argument is const and stays in the machine's
// order, a copy is swapped field by field by its layout table, and the swapped copy becomes the
// bytes. Reading a field from the copy after the swap would give its bytes reversed on a machine
// that needs swapping.
std::vector<uint8_t> write_observer_physics_constants_tag_data(const observer_physics_constants &constants)
{
	observer_physics_constants stored = constants;
	byte_swap_data("observer physics constants", &stored, sizeof(stored), 1, observer_physics_constants_bs_data);
	std::vector<uint8_t> bytes(sizeof(stored));
	std::memcpy(bytes.data(), &stored, sizeof(stored));
	return bytes;
}

sample_tag get_sample_observer_physics_constants(void)
{
	// Static, because the returned tag points into this vector; a local one would be gone before
	// the caller could write it.
	static const std::vector<uint8_t> stored =
		write_observer_physics_constants_tag_data(*get_default_observer_physics_constants());
	return {OBSERVER_PHYSICS_CONSTANTS_GROUP_TAG, "obpc", stored.data(), int32_t(stored.size()), int16_t(NONE)};
}

// Gathers the tags for the five foundation archives, writes each archive in turn and then reopens
// the store to see that all are found. All the byte vectors below are named locals and not
// temporaries because the tag entries hold only their addresses, and these must be good until the
// last archive is written. Returns false on the first step that fails.
bool build_sample_application_folder(void)
{
	static const char small_install_text[] =
		"Sample data for Scarwick, written by build_sample_data with the engine's own archive writer.\n";
	static const char sample_strings[] = "Scarwick\nsample data\nsmall install\n";
	static const char medium_install_text[] = "The medium install's sample text.\n";
	static const char large_install_text[] = "The large install's sample text.\n";
	static const char international_strings[] = "international\nsmall install\n";
	static const char international_large_text[] = "The international large install's sample text.\n";

	std::vector<sample_tag> small_install = {
		sample_text_tag(four_cc("text"), "sample data", small_install_text),
		sample_text_tag(four_cc("stli"), "sample strings", sample_strings),
	};
	const sample_tag *string_lists;
	int32_t string_list_count = get_sample_string_lists(&string_lists);
	// This copies the entries, not the texts: the new entries point at the same static characters
	// as the table they came from.
	small_install.insert(small_install.end(), string_lists, string_lists + string_list_count);
	const sample_tag *templates;
	int32_t template_count = get_sample_map_action_templates(&templates);
	small_install.insert(small_install.end(), templates, templates + template_count);
	small_install.push_back(get_sample_observer_physics_constants());
	// The font vector has to keep its contents unchanged from here on, since the next entry stores
	// its data pointer. The same holds for each vector of bytes made below.
	std::vector<uint8_t> font = write_font_tag_data(make_sample_font());
	small_install.push_back(
		{FONT_DEFINITION_GROUP_TAG, SAMPLE_FONT_NAME, font.data(), int32_t(font.size()), int16_t(NONE)});
	// The interface every map opens with: its colour strip and its fonts.
	std::vector<uint8_t> interface_art = write_collection_tag_data(make_sample_interface_collection());
	small_install.push_back({COLLECTION_GROUP_TAG, SAMPLE_INTERFACE_COLLECTION_NAME, interface_art.data(),
		int32_t(interface_art.size()), int16_t(NONE)});
	std::vector<uint8_t> interface = write_interface_tag_data(make_sample_interface_definition());
	small_install.push_back(
		{INTERFACE_DEFINITION_GROUP_TAG, "stin", interface.data(), int32_t(interface.size()), int16_t(NONE)});
	// The begin and the end come from two separate calls, so these functions must give back the
	// same container both times; one that built a new list per call could not be used like this.
	small_install.insert(small_install.end(), get_sample_dialog_tags().begin(), get_sample_dialog_tags().end());
	small_install.insert(small_install.end(), get_sample_front_end_tags().begin(), get_sample_front_end_tags().end());
	small_install.insert(small_install.end(), get_sample_bar_tags().begin(), get_sample_bar_tags().end());
	small_install.insert(
		small_install.end(), get_sample_preferences_dialog_tags().begin(), get_sample_preferences_dialog_tags().end());
	small_install.insert(
		small_install.end(), get_sample_game_information_tags().begin(), get_sample_game_information_tags().end());
	const sample_tag medium_install[] = {sample_text_tag(four_cc("text"), "medium sample", medium_install_text)};
	// The art: a landscape colour map for a map of 2 × 2 submeshes, a sprite
	// and the collection reference units would name it by.
	std::vector<uint8_t> landscape = write_collection_tag_data(make_sample_landscape_collection(2, 2, 1));
	std::vector<uint8_t> sprite = write_collection_tag_data(make_sample_sprite_collection());
	// Two permutations with one colour each, a blue and a green, kept in slot 0. The sprite
	// collection carries one hue change, the team colour, so the other slots can stay zero.
	collection_reference_definition sprite_colors = {};
	sprite_colors.collection_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	sprite_colors.permutation_count = 2;
	sprite_colors.permutations[0][0] = {20000, 20000, 60000, 0};
	sprite_colors.permutations[1][0] = {10000, 50000, 10000, 0};
	std::vector<uint8_t> sprite_reference = write_collection_reference_tag_data(sprite_colors);
	std::vector<uint8_t> sprite_physics = write_object_definition_tag_data(make_sample_object_definition());
	// A hut: its art, the colours it is drawn in, its geometry and its model.
	sample_hut_tags hut = make_sample_hut_tags();
	std::vector<sample_tag> large_install = {sample_text_tag(four_cc("text"), "large sample", large_install_text)};
	for (const sample_tag &hut_tag : hut.tags()) large_install.push_back(hut_tag);
	// The warrior and the archer the sample map's unit markers name.
	sample_unit_tags units = make_sample_unit_tags();
	for (const sample_tag &unit_tag : units.tags()) large_install.push_back(unit_tag);
	// Sounds: the sample map's sound source, fire and the announcer.
	sample_sound_tags sounds = make_sample_sound_tags();
	for (const sample_tag &sound_tag : sounds.tags()) large_install.push_back(sound_tag);
	large_install.insert(large_install.end(),
		{{COLLECTION_GROUP_TAG, SAMPLE_LANDSCAPE_COLLECTION_NAME, landscape.data(), int32_t(landscape.size()),
			 int16_t(NONE)},
			{COLLECTION_GROUP_TAG, SAMPLE_SPRITE_COLLECTION_NAME, sprite.data(), int32_t(sprite.size()), int16_t(NONE)},
			{COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_SPRITE_COLLECTION_NAME, sprite_reference.data(),
				int32_t(sprite_reference.size()), int16_t(NONE)},
			{OBJECT_DEFINITION_GROUP_TAG, SAMPLE_SPRITE_COLLECTION_NAME, sprite_physics.data(),
				int32_t(sprite_physics.size()), int16_t(NONE)}});
	const sample_tag international_small_install[] = {
		sample_text_tag(four_cc("stli"), "international strings", international_strings)};
	const sample_tag international_large_install[] = {
		sample_text_tag(four_cc("text"), "international sample", international_large_text)};

	struct archive
	{
		const sample_tag *tags;
		int32_t count;
	};
	// The order of the rows is the order of the foundation files: the row's index picks the
	// archive's file name and is also stored in each of its tags. The vectors' data pointers are
	// taken here, so no tag may be added to the small or the large install after this point, as
	// growing the vector could move its entries.
	const archive archives[NUMBER_OF_FOUNDATION_FILES] = {
		{small_install.data(), int32_t(small_install.size())},
		{medium_install, int32_t(number_of_elements(medium_install))},
		{large_install.data(), int32_t(large_install.size())},
		{international_small_install, int32_t(number_of_elements(international_small_install))},
		{international_large_install, int32_t(number_of_elements(international_large_install))},
	};

	// The store has to be open before the archives are made, because each one passes through local
	// tags created in it.
	if (!tag_files_open(false, nullptr, 0, int16_t(NONE))) return false;
	bool good = true;
	for (int16_t index = 0; index < NUMBER_OF_FOUNDATION_FILES && good; ++index)
	{
		// Works on a copy of the row, since the source entries are const and two of the lists are
		// const arrays. The copy's tags get the archive's index as their foundation file index in
		// place of NONE.
		std::vector<sample_tag> tags(archives[index].tags, archives[index].tags + archives[index].count);
		for (sample_tag &sample : tags) sample.foundation_file_index = index;
		good = write_sample_archive(get_tag_file_string(_tag_file_string_tags),
			get_tag_file_string(int16_t(_tag_file_string_first_foundation_file + index)), _tag_file_type_foundation, 0,
			tags.data(), int32_t(tags.size()));
	}
	// The second opening makes the store look at the folder again, now with the new archives in
	// it, and the last call then asks whether all are there. The && order matters: the question is
	// worth asking only after a good reopening.
	return good && tag_files_open(false, nullptr, 0, int16_t(NONE)) && tag_files_have_all_foundation_files();
}

// Collections -------------------------------------------------------------------

namespace
{
// Appends `size` bytes at a 4-byte boundary of the block; returns their offset.
int32_t append_block(std::vector<uint8_t> &block, const void *bytes, size_t size)
{
	// Rounds the block's end up to a multiple of four: 5 becomes 8, and 8 stays 8. The offset is
	// taken after the padding. With a size of zero nothing is inserted, but the padding is still
	// added and the offset is that of whatever comes next.
	block.resize((block.size() + 3) & ~size_t(3));
	int32_t offset = int32_t(block.size());
	if (size)
		block.insert(block.end(), static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + size);
	return offset;
}

// A stored record followed by its data block. Sized once: growing a vector
// that holds only the record by insertion trips a false bounds warning in
// the optimised build.
std::vector<uint8_t> record_then_block(const void *record, size_t record_size, const std::vector<uint8_t> &block)
{
	std::vector<uint8_t> bytes(record_size + block.size());
	std::memcpy(bytes.data(), record, record_size);
	std::copy(block.begin(), block.end(), bytes.begin() + ptrdiff_t(record_size));
	return bytes;
}

// Swaps a copy of the records and appends it, so the caller's records stay readable in the
// machine's order. An empty list skips the swap and gets an offset all the same. The layout table
// has to describe one record of type T, because it is applied once per record with sizeof(T) as
// the step.
template <typename T>
int32_t append_records(std::vector<uint8_t> &block, const std::vector<T> &records, const bs_data *codes)
{
	std::vector<T> stored(records);
	if (!stored.empty())
		byte_swap_data("sample record", stored.data(), int32_t(sizeof(T)), int32_t(stored.size()), codes);
	return append_block(block, stored.data(), stored.size() * sizeof(T));
}

// The offset counts from the start of the data block and not from the start of the tag; the
// header's data_offset says where the block begins. The record stays in the machine's order until
// the whole header is swapped.
void set_table(collection_table_reference *table, int32_t count, int32_t offset, int32_t size)
{
	*table = {count, offset, size, 0};
}

// Fills the field with zeros and copies at most one character less than it holds, so a name that
// is too long is cut and the field still ends in a zero. The zero fill also keeps stray bytes out
// of the stored data.
void copy_name(char (&destination)[COLLECTION_NAME_LENGTH], const std::string &name)
{
	std::memset(destination, 0, sizeof(destination));
	std::memcpy(destination, name.data(), std::min(name.size(), sizeof(destination) - 1));
}

// Lays out one sequence as a swapped header followed by its frames, each frame being a fixed part
// of zeros and then one 16-bit instance index per view. instance_indexes must hold frames_per_view
// * number_of_views entries, frame by frame, because they are read without a check of the length.
std::vector<uint8_t> stored_sequence(const sample_collection_sequence &sequence)
{
	sequence_data header = {};
	// The frame data flag is worked out here from the frame count, so callers need not set it;
	// their own flags are kept.
	header.flags = sequence.flags | (sequence.frames_per_view > 0 ? _sequence_has_frame_data_flag : 0);
	header.scale = sequence.scale;
	header.number_of_views = sequence.number_of_views;
	header.frames_per_view = sequence.frames_per_view;
	header.ticks_per_frame = sequence.ticks_per_frame;
	header.key_frame = sequence.key_frame;
	header.loop_frame = sequence.loop_frame;
	header.transfer_mode = sequence.transfer_mode;
	header.transfer_period = sequence.transfer_period;
	// NONE marks each of the three sounds as absent; the zero left by the initialiser would be a
	// sound's index.
	header.first_frame_sound = header.key_frame_sound = header.last_frame_sound = NONE;
	std::copy(std::begin(sequence.parameters), std::end(sequence.parameters), header.parameters);
	byte_swap_data("sample sequence", &header, sizeof(header), 1, sequence_data_bs_data);

	std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(&header), reinterpret_cast<uint8_t *>(&header + 1));
	for (int16_t frame = 0; frame < sequence.frames_per_view; ++frame)
	{
		std::vector<uint8_t> frame_bytes(size_t(get_sequence_frame_size(sequence.number_of_views)), 0);
		for (int16_t view = 0; view < sequence.number_of_views; ++view)
		{
			// With eight views, frame 1 and view 3 read entry 1 * 8 + 3 = 11. The index is written
			// by hand with its high byte first, the stored order, because these bytes do not pass
			// through a swap table. NONE comes out as two bytes of 0xFF.
			uint16_t index = uint16_t(sequence.instance_indexes[size_t(frame * sequence.number_of_views + view)]);
			frame_bytes[size_t(SIZEOF_STRUCT_SEQUENCE_FRAME_DATA + 2 * view)] = uint8_t(index >> 8);
			frame_bytes[size_t(SIZEOF_STRUCT_SEQUENCE_FRAME_DATA + 2 * view + 1)] = uint8_t(index);
		}
		bytes.insert(bytes.end(), frame_bytes.begin(), frame_bytes.end());
	}
	return bytes;
}

// Smooth noise in 0 ... 65535 from a seeded lattice.
uint32_t lattice_value(int32_t x, int32_t y, uint32_t seed)
{
	// A hash of the lattice point and the seed. The arithmetic is unsigned, so overflow wraps in a
	// defined way and the same point gives the same value on each run. The shifts mix high bits
	// into low ones, and the mask leaves 0 to 65,535.
	uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
	h = (h ^ (h >> 13)) * 1274126177u;
	return (h ^ (h >> 16)) & 0xFFFF;
}

// Blends the four lattice values around a point by its place within the cell. With a cell of 32, x
// = 40 gives cx = 1 and fx = 8 * 256 / 32 = 64, so column 1 weighs 192 and column 2 weighs 64. The
// coordinates must not be negative: division and remainder round toward zero and the fraction
// would then be negative.
int32_t value_noise(int32_t x, int32_t y, int32_t cell, uint32_t seed)
{
	int32_t cx = x / cell, cy = y / cell, fx = (x % cell) * 256 / cell, fy = (y % cell) * 256 / cell;
	// The products need 64 bits, since 65,535 * 256 * 256 is beyond a 32-bit signed number. The
	// weights of the two steps multiply to 65,536 in all, and the shift by 16 takes that out
	// again, so the result stays within the range of the lattice values.
	int64_t top = int64_t(lattice_value(cx, cy, seed)) * (256 - fx) + int64_t(lattice_value(cx + 1, cy, seed)) * fx;
	int64_t bottom =
		int64_t(lattice_value(cx, cy + 1, seed)) * (256 - fx) + int64_t(lattice_value(cx + 1, cy + 1, seed)) * fx;
	return int32_t((top * (256 - fy) + bottom * fy) >> 16);
}

// Adds three layers of noise, broad hills from cells of 128, smaller ones from 32 and roughness
// from 8, with the weights 4, 2 and 1. Dividing by their sum, 7, keeps the height in 0 to 65,535.
// Each layer has its own seed, or the layers would share a pattern at their common lattice points.
int32_t landscape_height(int32_t x, int32_t y, uint32_t seed)
{
	return (value_noise(x, y, 128, seed) * 4 + value_noise(x, y, 32, seed + 1) * 2 + value_noise(x, y, 8, seed + 2)) /
		7;
}

// Splits the table in two: the indexes below FIRST_SAMPLE_WATER_COLOR are the ground from low to
// high, and the water colours follow from shallow to deep. The landscape code turns a height or a
// depth straight into an index, so the order within each part has to stay a ramp.
color_table earth_color_table(void)
{
	color_table table = {};
	table.color_count = MAXIMUM_COLORS_PER_TABLE;
	for (int32_t i = 0; i < FIRST_SAMPLE_WATER_COLOR; ++i)
	{
		// Dark soil through grass to pale rock.
		int32_t t = i * 65535 / (FIRST_SAMPLE_WATER_COLOR - 1);
		uint16_t red = uint16_t(t < 32768 ? 14000 + t / 4 : 22000 + (t - 32768) * 1);
		// Green changes slope halfway and the two branches meet: at t = 32,768 both formulas give
		// 44,768. At the upper end it reaches 44,768 + 10,922 = 55,690, within 16 bits.
		uint16_t green = uint16_t(t < 32768 ? 12000 + t : 44768 + (t - 32768) / 3);
		uint16_t blue = uint16_t(8000 + t / 3);
		table.colors[i] = {red, green, blue, 0};
	}
	for (int32_t k = 0; k < NUMBER_OF_SAMPLE_WATER_COLORS; ++k)
	{
		// Pale green-blue shallows to a deep blue.
		int32_t d = k * 65535 / (NUMBER_OF_SAMPLE_WATER_COLORS - 1);
		// At the deepest colour d is 65,535, which leaves red at 3,809, green at 9,425 and blue at
		// 39,078. The subtractions stay above zero, so the casts to 16 unsigned bits do not wrap.
		uint16_t red = uint16_t(12000 - d / 8), green = uint16_t(34000 - d * 3 / 8), blue = uint16_t(50000 - d / 6);
		table.colors[FIRST_SAMPLE_WATER_COLOR + k] = {red, green, blue, 0};
	}
	return table;
}

// The water colour of a depth in world units, with a faint ripple.
uint8_t sample_water_color(int32_t depth, int32_t x, int32_t y, uint32_t seed)
{
	// The ripple is -1 to 2 colour steps, and halving x makes each ripple two texels wide. A depth
	// of 900 or more ends at the last water colour whatever the ripple is, and the clamp keeps the
	// result among the water indexes, so water can't take a ground colour.
	int32_t ripple = int32_t(lattice_value(x / 2, y, seed + 11) & 3) - 1;
	int32_t k = std::clamp(depth * NUMBER_OF_SAMPLE_WATER_COLORS / 900 + ripple, 0, NUMBER_OF_SAMPLE_WATER_COLORS - 1);
	return uint8_t(FIRST_SAMPLE_WATER_COLOR + k);
}

// Draws a picture by asking the pixel procedure for each place and packs every row as a header
// with two counts, then the runs of opaque pixels, then the opaque pixels alone. A value of 0
// means clear and is not stored. Returns null when no bitmap could be made; otherwise the caller
// has to dispose of it.
bitmap_definition *new_span_bitmap(int16_t width, int16_t height,
	uint8_t (*pixel)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t variant), int32_t variant)
{
	// The largest size a row can take: 4 bytes of header, 4 for each run, one byte for each pixel
	// and 2 spare. Opaque and clear pixels taking turns give the most runs, (width + 1) / 2. For a
	// width of 24 that makes 4 + 48 + 24 + 2 = 78 bytes.
	int16_t row_capacity = int16_t(4 + 4 * ((width + 1) / 2) + width + 2);
	bitmap_definition *bitmap = new_bitmap(width, height, row_capacity, _bitmap_encoding_8bit,
		_1bit_transparency_encoded_flag | _word_aligned_encoding_flag);
	if (!bitmap) return nullptr;
	uint8_t *row = bitmap_pixel_base(bitmap);
	for (int32_t y = 0; y < height; ++y)
	{
		std::vector<bitmap_span> spans;
		std::vector<uint8_t> pixels;
		for (int32_t x = 0; x < width; ++x)
		{
			uint8_t value = pixel(x, y, width, height, variant);
			if (!value) continue;
			// A run's end is one past its last pixel, so a pixel continues the run exactly when
			// that end equals its own x. Opaque pixels at 3, 4, 5 and 9 give the runs 3 to 6 and 9
			// to 10, with four pixel values behind them.
			if (spans.empty() || spans.back().end != x)
				spans.push_back({int16_t(x), int16_t(x + 1)});
			else
				spans.back().end = int16_t(x + 1);
			pixels.push_back(value);
		}
		bitmap_span_header header = {int16_t(spans.size()), int16_t(pixels.size())};
		std::memcpy(row, &header, sizeof(header));
		// A row may be empty: nothing is copied from an empty list.
		if (!spans.empty())
		{
			std::memcpy(row + sizeof(header), spans.data(), spans.size() * sizeof(bitmap_span));
			std::memcpy(row + sizeof(header) + spans.size() * sizeof(bitmap_span), pixels.data(), pixels.size());
		}
		size_t size = sizeof(header) + spans.size() * sizeof(bitmap_span) + pixels.size();
		// Rows follow each other without a fixed step, each rounded up to an even size as the
		// word-aligned encoding asks: 33 bytes take 34.
		row += (size + 1) & ~size_t(1);
	}
	// Has to come after the rows are filled: their lengths differ, so where a row starts can be
	// told only from what the rows before it hold.
	build_bitmap_row_table(bitmap);
	return bitmap;
}

// A shaded blob that leans with the view and bobs with the frame; colours
// 1-127 are its red (team) body, 128-255 its grey trim.
uint8_t blob_pixel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t variant)
{
	// A variant packs a stored view and a frame as 2 * view + frame, the order in which
	// make_sprite_collection_of asks for them. Variant 7 is view 3, frame 1.
	int32_t view = variant / 2, frame = variant % 2;
	int32_t cx = w / 2 + (view - 2), cy = h / 2 + frame;
	int32_t dx = x - cx, dy = y - cy;
	int32_t r2 = (w / 2 - 1) * (w / 2 - 1);
	// The test is an ellipse taller than it is wide. For a picture of 24 by 24, r2 is 121 and the
	// limit 363, so on the centre row the body reaches 9 pixels to each side, as 4 * 81 = 324
	// still fits and 4 * 100 does not.
	if (dx * dx * 4 + dy * dy * 2 > r2 * 3) return 0;
	if (dy < -h / 4) return uint8_t(160 + std::min(90, (dx + w) * 2));
	// The clamp and the added 1 keep the body within 1 to 127: a 0 would punch a clear hole, and a
	// value of 128 or more would fall among the greys, which the team colour does not reach.
	return uint8_t(1 + std::clamp(64 + dx * 4 - dy * 3, 0, 126));
}

// A round spot that fades outward. The doubled terms put the centre at w / 2 and h / 2, and the
// larger factor on y makes a picture half as high as wide come out as a full ellipse. The value
// runs from 255 in the middle to 55 at the rim, so a pixel inside is not taken for a clear one.
uint8_t shadow_pixel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t)
{
	int32_t dx = 2 * x - w, dy = 4 * y - 2 * h;
	int32_t d = dx * dx + dy * dy;
	return d > w * w ? 0 : uint8_t(255 - d * 200 / (w * w));
}
}

// Stores the bitmap into a buffer of the size the engine asks for, so the result no longer needs
// the bitmap: callers dispose of theirs right after, or draw the next picture into it. The bitmap
// must not be null, as its width and height are read at once.
sample_collection_bitmap make_sample_collection_bitmap(const char *name, const bitmap_definition *bitmap)
{
	sample_collection_bitmap result = {name, bitmap->width, bitmap->height, {}};
	result.stored.resize(size_t(get_stored_bitmap_size(bitmap)));
	write_stored_bitmap(bitmap, result.stored.data(), int32_t(result.stored.size()));
	return result;
}

// Builds a collection tag as a header and one data block. The tables go into the block one after
// another, and the header keeps the count, offset and size of each. The block's vector may move
// whenever it grows, so places in it are kept as offsets and not as pointers. The header is
// swapped last, when the offsets and the block's size are known.
std::vector<uint8_t> write_collection_tag_data(const sample_collection &collection)
{
	collection_header header = {};
	header.user_data_flags = collection.user_data_flags;
	std::vector<uint8_t> block;
	collection_table_reference *tables = header.tables;

	color_table colors = collection.colors;
	byte_swap_color_table(&colors);
	set_table(
		&tables[_collection_color_tables], 1, append_block(block, &colors, sizeof(colors)), int32_t(sizeof(colors)));
	// Appends one kind of record and notes its table in the header. The count and size come from
	// the unswapped list, and an empty list gives a table with a count and size of zero.
	auto set_records = [&](int16_t table, const auto &records, const bs_data *codes)
	{
		int32_t size = int32_t(records.size() * sizeof(records[0]));
		set_table(&tables[table], int32_t(records.size()), append_records(block, records, codes), size);
	};
	set_records(_collection_hue_changes, collection.hue_changes, hue_change_bs_data);

	// References first; their offsets are filled in once the data lie behind them.
	std::vector<bitmap_reference> bitmap_references(collection.bitmaps.size());
	std::vector<sequence_reference> sequence_references(collection.sequences.size());
	// The references are still empty here; this only reserves their room in the block. Their
	// number must not change from now on, because the finished ones are copied back over exactly
	// this many bytes.
	int32_t bitmap_references_offset =
		append_block(block, bitmap_references.data(), bitmap_references.size() * sizeof(bitmap_reference));
	set_records(_collection_bitmap_instances, collection.instances, bitmap_instance_data_bs_data);
	int32_t sequence_references_offset =
		append_block(block, sequence_references.data(), sequence_references.size() * sizeof(sequence_reference));
	set_records(_collection_shadow_maps, collection.shadow_maps, shadow_map_data_bs_data);

	for (size_t n = 0; n < collection.sequences.size(); ++n)
	{
		std::vector<uint8_t> stored = stored_sequence(collection.sequences[n]);
		copy_name(sequence_references[n].name, collection.sequences[n].name);
		// Sequences and bitmaps lie behind the fixed tables, each at a 4-byte boundary. The size
		// noted is the true one, without the padding that append_block may put in front of the
		// next.
		sequence_references[n].offset = append_block(block, stored.data(), stored.size());
		sequence_references[n].size = int32_t(stored.size());
	}
	for (size_t n = 0; n < collection.bitmaps.size(); ++n)
	{
		const sample_collection_bitmap &bitmap = collection.bitmaps[n];
		copy_name(bitmap_references[n].name, bitmap.name);
		bitmap_references[n].offset = append_block(block, bitmap.stored.data(), bitmap.stored.size());
		bitmap_references[n].size = int32_t(bitmap.stored.size());
		bitmap_references[n].width = bitmap.width;
		bitmap_references[n].height = bitmap.height;
	}
	// The order is fixed: offsets and sizes are filled in first, then the references are swapped,
	// and the swapped ones replace the reserved bytes. Swapped before the loops above, they would
	// end up with a mix of both byte orders. Empty lists skip the swap, and the copies below then
	// copy nothing.
	if (!bitmap_references.empty())
		byte_swap_data("sample bitmap references", bitmap_references.data(), SIZEOF_STRUCT_BITMAP_REFERENCE,
			int32_t(bitmap_references.size()), bitmap_reference_bs_data);
	if (!sequence_references.empty())
		byte_swap_data("sample sequence references", sequence_references.data(), SIZEOF_STRUCT_SEQUENCE_REFERENCE,
			int32_t(sequence_references.size()), sequence_reference_bs_data);
	std::copy_n(reinterpret_cast<const uint8_t *>(bitmap_references.data()),
		bitmap_references.size() * sizeof(bitmap_reference), block.begin() + bitmap_references_offset);
	std::copy_n(reinterpret_cast<const uint8_t *>(sequence_references.data()),
		sequence_references.size() * sizeof(sequence_reference), block.begin() + sequence_references_offset);
	set_table(&tables[_collection_bitmap_references], int32_t(bitmap_references.size()), bitmap_references_offset,
		int32_t(bitmap_references.size() * sizeof(bitmap_reference)));
	set_table(&tables[_collection_sequence_references], int32_t(sequence_references.size()), sequence_references_offset,
		int32_t(sequence_references.size() * sizeof(sequence_reference)));

	// A collection without a blend or remap table leaves that entry of the header all zero, so its
	// count of 0 says that there is none. The tables are single bytes and need no swap.
	if (!collection.blend_table.empty())
		set_table(&tables[_collection_blend_table], 1,
			append_block(block, collection.blend_table.data(), collection.blend_table.size()),
			int32_t(collection.blend_table.size()));
	if (!collection.remap_table.empty())
		set_table(&tables[_collection_remap_table], 1,
			append_block(block, collection.remap_table.data(), collection.remap_table.size()),
			int32_t(collection.remap_table.size()));

	// Pads the end too, so the stored data size is a multiple of four. The header and the block
	// lie directly behind each other, which is why the data offset is the header's size.
	block.resize((block.size() + 3) & ~size_t(3));
	header.data_offset = SIZEOF_STRUCT_COLLECTION_HEADER;
	header.data_size = int32_t(block.size());
	byte_swap_data("sample collection header", &header, sizeof(header), 1, collection_header_bs_data);

	std::vector<uint8_t> data(sizeof(header) + block.size());
	std::memcpy(data.data(), &header, sizeof(header));
	std::copy(block.begin(), block.end(), data.begin() + sizeof(header));
	return data;
}

// The collection and shading table indexes are cleared in the copy: they belong to a running game,
// and stored as they are, the bytes would depend on what was loaded when the tag was made.
std::vector<uint8_t> write_collection_reference_tag_data(const collection_reference_definition &reference)
{
	collection_reference_definition stored = reference;
	stored.collection_index = 0;
	std::fill(std::begin(stored.shading_table_indexes), std::end(stored.shading_table_indexes), int16_t(0));
	byte_swap_data("sample collection reference", &stored, sizeof(stored), 1, collection_reference_definition_bs_data);
	return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&stored), reinterpret_cast<uint8_t *>(&stored + 1));
}

// Generating a landscape (the noise, and the blend table's search for the
// nearest colour of each of 65,536 pairs) costs a good second under the test
// build's sanitizers, and most tests build the same few: each one is made once
// per process and copied after.
static sample_collection generate_sample_landscape_collection(
	int16_t columns, int16_t rows, uint32_t seed, sample_water_depth_procedure water_depth);

// Looks the landscape up by its four arguments and makes it only if none matches. A water
// procedure is told apart by its address, so it has to give the same depth for the same place each
// time: what it answered at the first call is kept for later ones. Callers get a copy, and changes
// to it, such as an added overview, don't reach the stored one.
sample_collection make_sample_landscape_collection(
	int16_t columns, int16_t rows, uint32_t seed, sample_water_depth_procedure water_depth)
{
	struct made_landscape
	{
		int16_t columns;
		int16_t rows;
		uint32_t seed;
		sample_water_depth_procedure water_depth;
		sample_collection collection;
	};
	static std::mutex made_lock;
	static std::vector<made_landscape> made;

	// The lock is held while a landscape is generated too, so a second thread that wants the same
	// one waits and then finds it, instead of making it again. It also guards the list itself,
	// which may move its entries as it grows. The returned copy is made before the lock is let go.
	std::lock_guard<std::mutex> hold(made_lock);
	for (const made_landscape &landscape : made)
		if (landscape.columns == columns && landscape.rows == rows && landscape.seed == seed &&
			landscape.water_depth == water_depth)
			return landscape.collection;
	made.push_back(
		{columns, rows, seed, water_depth, generate_sample_landscape_collection(columns, rows, seed, water_depth)});
	return made.back().collection;
}

// Draws the whole landscape at one pixel for each 8 texels, 32 by 32 pixels a tile, and adds it as
// the collection's first sequence. Columns, rows, seed and water procedure must be those the
// collection was made with, or the picture shows another land. If no bitmap can be made the
// collection stays as it was.
void add_sample_landscape_overview(sample_collection *collection, int16_t columns, int16_t rows, uint32_t seed,
	sample_water_depth_procedure water_depth)
{
	enum
	{
		TILE = 256,
		STEP = 8
	};
	const int16_t width = int16_t(columns * TILE / STEP), height = int16_t(rows * TILE / STEP);
	bitmap_definition *picture = new_bitmap(width, height, width, _bitmap_encoding_8bit, 0);
	if (!picture) return;
	for (int32_t y = 0; y < height; ++y)
		for (int32_t x = 0; x < width; ++x)
		{
			// The overhead map's x runs opposite to the world's (and the texels').
			int32_t tx = (width - 1 - x) * STEP, ty = y * STEP;
			int32_t depth = water_depth ? water_depth(tx, ty) : 0;
			int32_t ground = landscape_height(tx, ty, seed);
			bitmap_row_address(picture, y)[x] = depth > 0
				? sample_water_color(depth, tx, ty, seed)
				: uint8_t(
					  std::clamp(1 + ground * (FIRST_SAMPLE_WATER_COLOR - 2) / 65535, 1, FIRST_SAMPLE_WATER_COLOR - 1));
		}
	collection->bitmaps.push_back(make_sample_collection_bitmap("overview", picture));
	dispose_bitmap(picture);
	bitmap_instance_data instance = {};
	instance.bitmap_index = int16_t(collection->bitmaps.size() - 1);
	collection->instances.push_back(instance);
	// The picture and its instance go to the end of their lists, so indexes already in use stay
	// right. The sequence goes to the front: it becomes number 0 and each sequence that was there
	// before moves up by one.
	collection->sequences.insert(collection->sequences.begin(),
		{"overview", 0, 0x10000, 1, 1, {0, 0, 0}, {int16_t(collection->instances.size() - 1)}});
}

// The blend table and the remap table (which darkens, for scorching) of a
// landscape's colours.
static sample_collection make_earth_color_tables(const color_table &colors)
{
	sample_collection tables;
	// The blend table is filled by the engine from the colours, and the buffer must have its full
	// fixed size before the call because only a pointer is passed.
	tables.blend_table.resize(COLOR_BLEND_TABLE_SIZE);
	build_color_blend_table(&colors, tables.blend_table.data());
	tables.remap_table.resize(REMAP_TABLE_SIZE);
	for (int32_t i = 0; i < REMAP_TABLE_SIZE; ++i)
	{
		const rgb_color &color = colors.colors[i];
		rgb_color scorched = {uint16_t(color.red / 3), uint16_t(color.green / 4), uint16_t(color.blue / 4), 0};
		// Scorching leaves a third of the red and a quarter of the green and blue, then takes the
		// nearest colour the table has. A result of 0 is raised to 1, so scorched ground keeps off
		// colour 0, which the ground formulas avoid as well.
		tables.remap_table[size_t(i)] = uint8_t(std::max<int16_t>(find_closest_color(&colors, &scorched), 1));
	}
	return tables;
}

// Does the work for make_sample_landscape_collection. Each tile gives two bitmaps in a row, so
// tile n has its texture at 2n and its shading at 2n + 1. Noise is asked for by the texel's place
// in the whole map and not in its tile, so neighbouring tiles join without a seam.
static sample_collection generate_sample_landscape_collection(
	int16_t columns, int16_t rows, uint32_t seed, sample_water_depth_procedure water_depth)
{
	enum
	{
		TILE = 256
	};
	sample_collection collection;
	collection.user_data_flags = _collection_is_color_map_flag;
	collection.colors = earth_color_table();

	// One pair of bitmaps serves all the tiles, since each finished tile is copied into the
	// collection before the next is drawn. If either could not be made, the loop below does not
	// start and the collection comes back without bitmaps.
	bitmap_definition *texture = new_bitmap(TILE, TILE, TILE, _bitmap_encoding_8bit, _no_row_address_table_flag);
	bitmap_definition *shadow = new_bitmap(TILE, TILE, TILE, _bitmap_encoding_8bit, _no_row_address_table_flag);
	for (int32_t n = 0; texture && shadow && n < columns * rows; ++n)
	{
		// Tiles are numbered along the rows: with two columns, tile 3 starts at left 256 and top
		// 256.
		int32_t left = (n % columns) * TILE, top = (n / columns) * TILE;
		for (int32_t y = 0; y < TILE; ++y)
		{
			uint8_t *texels = bitmap_row_address(texture, y), *shades = bitmap_row_address(shadow, y);
			for (int32_t x = 0; x < TILE; ++x)
			{
				int32_t height = landscape_height(left + x, top + y, seed);
				// Grain shifts the colour by -4 to 3 places in the ramp. The clamp after it is
				// needed at both ends, where the shift would otherwise reach colour 0 or the first
				// water colour.
				int32_t grain = int32_t(lattice_value(left + x, top + y, seed + 7) & 7) - 4;
				int32_t depth = water_depth ? water_depth(left + x, top + y) : 0;
				texels[x] = depth > 0 ? sample_water_color(depth, left + x, top + y, seed)
									  : uint8_t(std::clamp(1 + height * (FIRST_SAMPLE_WATER_COLOR - 2) / 65535 + grain,
											1, FIRST_SAMPLE_WATER_COLOR - 1));
				// Light from the west: brighter where the ground rises eastward.
				int32_t slope = landscape_height(left + x + 2, top + y, seed) - height;
				shades[x] = uint8_t(std::clamp(192 + slope / 16, 40, 255));
			}
		}
		char name[32];
		std::snprintf(name, sizeof(name), "texture %d", int(n));
		collection.bitmaps.push_back(make_sample_collection_bitmap(name, texture));
		std::snprintf(name, sizeof(name), "shadow %d", int(n));
		collection.bitmaps.push_back(make_sample_collection_bitmap(name, shadow));
	}
	dispose_bitmap(texture);
	dispose_bitmap(shadow);

	// Every landscape has the earth colours, so their tables are searched once.
	static const sample_collection earth_tables = make_earth_color_tables(collection.colors);
	collection.blend_table = earth_tables.blend_table;
	collection.remap_table = earth_tables.remap_table;
	return collection;
}

namespace
{
// What a sprite collection is drawn from: frames of width × height pixels
// (five stored views of two frames), a shadow of shadow width × height
// texels of 64 world units, the sequences' scale (world units = pixels ×
// scale × 10 / 65,536) and the objects' radius in pixels.
struct sample_sprite_art
{
	const char *name;
	int16_t width, height;
	// Gives the colour index at a place in the picture, with 0 for clear. The variant is 2 * view
	// + frame; a procedure that looks the same from all sides may ignore it.
	uint8_t (*pixel)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t variant);
	int16_t shadow_width, shadow_height;
	int32_t scale;
	int32_t radius;
	// When set, the collection gets a hue change for its reds. The pixel procedure should then
	// keep to those colours for the parts that show the team.
	bool team_colors;
};

// Turns a drawing procedure into a whole sprite collection: ten frame bitmaps and a shadow, 17
// instances, a "standing" and a "walking" sequence and one shadow map. Only five of the eight
// views are drawn, as the others mirror them. The caller may rely on "standing" being sequence 0
// and "walking" sequence 1.
sample_collection make_sprite_collection_of(const sample_sprite_art &art, const color_table &colors)
{
	enum
	{
		STORED_VIEWS = 5,
		FRAMES = 2,
		VIEWS = 8
	};
	sample_collection collection;
	collection.colors = colors;
	if (art.team_colors)
	{
		hue_change team = {};
		copy_name(team.name, "team color");
		// The start lies above the end, so the range runs over the top of the hue scale and on
		// from zero, which is where the reds are. The least saturation keeps greys out, whose hue
		// means little.
		team.hue_start = 60000;
		team.hue_end = 5000;
		team.minimum_saturation = 8192;
		team.flags = _hue_change_uses_primary_color_flag;
		// Needs the colours in place already, as the mask is worked out from the collection's own
		// table.
		build_hue_change_color_mask(&collection.colors, &team);
		collection.hue_changes.push_back(team);
	}

	// Bitmaps 0-9: stored view v, frame f at 2v + f; bitmap 10: the shadow.
	for (int32_t variant = 0; variant < STORED_VIEWS * FRAMES; ++variant)
	{
		bitmap_definition *frame = new_span_bitmap(art.width, art.height, art.pixel, variant);
		char name[32];
		std::snprintf(name, sizeof(name), "%s view %d frame %d", art.name, int(variant / 2), int(variant % 2));
		if (frame) collection.bitmaps.push_back(make_sample_collection_bitmap(name, frame));
		dispose_bitmap(frame);
	}
	bitmap_definition *shadow = new_span_bitmap(art.shadow_width, art.shadow_height, shadow_pixel, 0);
	char shadow_name[32];
	std::snprintf(shadow_name, sizeof(shadow_name), "%s shadow", art.name);
	if (shadow) collection.bitmaps.push_back(make_sample_collection_bitmap(shadow_name, shadow));
	dispose_bitmap(shadow);

	// One instance per view and frame of "walking" (the mirrored views' are
	// filled in at load), then the one of "standing".
	for (int32_t frame = 0; frame < FRAMES; ++frame)
		for (int32_t view = 0; view < VIEWS; ++view)
		{
			bitmap_instance_data instance = {};
			instance.origin_x = int16_t(art.width / 2);
			// The origin is at the middle of the picture and two rows above its height, which is
			// the last row the soldier and tree drawings fill, so the figure stands on its point
			// instead of sinking into the ground or hanging over it.
			instance.origin_y = int16_t(art.height - 2);
			instance.key_x = int16_t(art.width / 2 + view % 3);
			instance.key_y = 3;
			instance.bitmap_index = int16_t(view < STORED_VIEWS ? 2 * view + frame : NONE);
			collection.instances.push_back(instance);
		}
	// "Standing" uses a copy of view 0 in frame 0 as instance 16, VIEWS * FRAMES, so its only
	// index points past those of "walking".
	bitmap_instance_data standing = collection.instances[0];
	collection.instances.push_back(standing);

	// Radius, lowest and highest point in pixels.
	const int32_t extents[3] = {art.radius << 16, 0, (art.height - 2) << 16};
	sample_collection_sequence walking = {
		"walking", _sequence_mirrored_flag, art.scale, VIEWS, FRAMES, {extents[0], extents[1], extents[2]}, {}};
	walking.ticks_per_frame = 4;
	walking.key_frame = 1;
	for (int16_t index = 0; index < VIEWS * FRAMES; ++index) walking.instance_indexes.push_back(index);
	sample_collection_sequence still = {"standing", _sequence_has_no_rotation_flag, art.scale, 1, 1,
		{extents[0], extents[1], extents[2]}, {int16_t(VIEWS * FRAMES)}};
	collection.sequences = {still, walking};

	// The shadow lies centred under the object's point: half its texels of
	// 64 world units back and up, in 1/1,024 units.
	shadow_map_data shadow_map = {};
	// A shadow 24 texels wide has 12 * 64 = 768 world units on each side of the point, stored as
	// 768 * 1,024 = 786,432.
	shadow_map.values[_shadow_map_x_offset] = (art.shadow_width / 2 * 64) << 10;
	shadow_map.values[_shadow_map_y_offset] = (art.shadow_height / 2 * 64) << 10;
	// The shadow was the last bitmap added, so it is the last index: 10 when all ten frames are
	// there.
	shadow_map.bitmap_index = int16_t(collection.bitmaps.size() - 1);
	collection.shadow_maps.push_back(shadow_map);
	return collection;
}

// Pixel noise in 0 ... 255 for the art's grain.
int32_t art_grain(int32_t x, int32_t y, uint32_t seed)
{
	return int32_t(lattice_value(x, y, seed) & 0xFF);
}

// A soldier seen from the side the view gives: a helmeted head, a tunic in
// the team's colour (colours 1-127, the hue change's reds) with sleeves and
// hands, a belt, trousers and boots, striding in frame 1, and a spear.
// Colours 128-191 are metal greys, 192-223 skin, 224-255 cloth blues.
uint8_t soldier_pixel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t variant)
{
	// The parts are tested from front to back and the first hit returns, so the spear covers the
	// rest and the head covers the shoulders. Moving a test changes what hides what. The body
	// leans by one pixel only in views 0 and 4, because (view - 2) / 2 rounds toward zero for the
	// others.
	int32_t view = variant / 2, frame = variant % 2;
	int32_t cx = w / 2 + (view - 2) / 2;
	int32_t dx = x - cx;
	// The spear, held on the right, its point at the top.
	int32_t spear_x = cx + w * 9 / 24;
	if (x == spear_x && y >= 1 && y < h - 3) return uint8_t(y < 4 ? 190 : 150 + (y & 1) * 8);
	// Head and helmet.
	int32_t head_y = h * 7 / 40, head_dy = y - head_y;
	// At a height of 40 the head's centre is row 7, and the limit of 20 makes a disc a little over
	// 4 pixels in radius. Rows more than one above the centre are helmet, in the metal colours,
	// and the rest is face; each clamp holds its part within its own range of colours.
	if (dx * dx + head_dy * head_dy <= 20)
	{
		if (head_dy < -1) return uint8_t(std::clamp(176 - dx * 4 - head_dy * 3, 128, 191));
		return uint8_t(std::clamp(208 - dx * 2 - head_dy, 192, 223));
	}
	int32_t shoulders = h * 12 / 40, waist = h * 27 / 40;
	if (y >= shoulders && y < waist)
	{
		// At the sample's size the tunic is 5 pixels to each side at the shoulders, row 12, and
		// narrows by one pixel for every six rows, to 3 at row 26. The arms stand at 7 pixels from
		// the middle, so a clear gap remains between.
		int32_t half = w * 5 / 24 - (y - shoulders) / 6;
		if (std::abs(dx) <= half)
		{
			// The belt is drawn before the tunic's shading, two rows of one cloth colour. Rows 24
			// and 25 have it when the waist is at 27.
			if (y >= waist - 3 && y < waist - 1) return uint8_t(228);
			return uint8_t(1 + std::clamp(70 - dx * 6 - (y - shoulders) * 2 + art_grain(x, y, 5) / 32, 0, 126));
		}
		// Arms: sleeves, then the hands.
		int32_t arm = w * 7 / 24;
		if (y < waist - 3 && (std::abs(dx + arm) <= 1 || std::abs(dx - arm) <= 1))
			return y < shoulders + 6 ? uint8_t(1 + std::clamp(50 - dx * 3, 0, 126)) : uint8_t(200 - (dx > 0) * 6);
	}
	// Legs, apart in the stride of frame 1; boots at the bottom.
	if (y >= waist && y < h - 1)
	{
		// In frame 0 the legs stay 3 pixels from the middle. In frame 1 they part by one more
		// pixel for every four rows down, 2 at the feet, which gives the stride.
		int32_t spread = frame ? (y - waist) / 4 : 0;
		int32_t left = cx - 3 - spread, right = cx + 3 + spread;
		if (std::abs(x - left) <= 1 || std::abs(x - right) <= 1)
			return y >= h - 5 ? uint8_t(226) : uint8_t(std::clamp(244 - (x - cx) - (y - waist) / 3, 224, 255));
	}
	return 0;
}

// Fills the four ranges soldier_pixel draws in and leaves colour 0 black, as it stands for clear
// pixels. The steps are small enough for 16 bits: the brightest red is 20000 + 127 * 350 = 64,450.
// The first range has to stay reddish, since the hue change finds the team's colours by their hue.
color_table soldier_colors(void)
{
	color_table colors = {};
	colors.color_count = MAXIMUM_COLORS_PER_TABLE;
	for (int32_t i = 1; i < 128; ++i)
		colors.colors[i] = {uint16_t(20000 + i * 350), uint16_t(4000 + i * 60), uint16_t(3000 + i * 50), 0};
	for (int32_t k = 0; k < 64; ++k)
		colors.colors[128 + k] = {uint16_t(12000 + k * 700), uint16_t(12000 + k * 700), uint16_t(13000 + k * 720), 0};
	for (int32_t k = 0; k < 32; ++k)
		colors.colors[192 + k] = {uint16_t(40000 + k * 700), uint16_t(32000 + k * 620), uint16_t(20000 + k * 420), 0};
	for (int32_t k = 0; k < 32; ++k)
		colors.colors[224 + k] = {uint16_t(6000 + k * 400), uint16_t(7000 + k * 420), uint16_t(9000 + k * 480), 0};
	return colors;
}

// An oak: a tall trunk that flares into roots, under a round crown of
// leaves lit from the upper left. Colours 1-63 are bark, 64-191 leaves.
uint8_t tree_pixel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t)
{
	int32_t cx = w / 2, dx = x - cx;
	int32_t crown_y = h * 36 / 100, dy = y - crown_y;
	int32_t rx = w / 2 - 2, ry = h * 33 / 100;
	// The distance from the crown's centre, scaled so that 10,000 is the ellipse's edge. At 48 by
	// 96 pixels the half axes are 22 and 31 around row 34.
	int64_t reach = int64_t(dx) * dx * 10000 / (int64_t(rx) * rx) + int64_t(dy) * dy * 10000 / (int64_t(ry) * ry);
	// The lump is 0 to 17 and is the same for blocks of 3 by 3 pixels. It pulls the edge in by up
	// to 1,700 of the 10,000, so the crown gets a ragged outline of leaf clumps instead of a
	// smooth one.
	int32_t lump = art_grain(x / 3, y / 3, 9) * 18 / 256;
	if (reach <= 10000 - lump * 100)
	{
		int32_t light = 64 - dx * 40 / rx - dy * 50 / ry + art_grain(x, y, 10) * 24 / 256 - 12;
		return uint8_t(64 + std::clamp(light, 0, 127));
	}
	// The trunk begins at half the height, well inside the crown, and the crown is tested first,
	// so the two join without a gap. In the last rows the trunk widens by one pixel a row on each
	// side below the line of the roots.
	int32_t trunk_top = h * 50 / 100, roots = h - 7;
	int32_t half = w / 12 + (y > roots ? (y - roots) : 0);
	if (y >= trunk_top && y < h - 1 && std::abs(dx) <= half)
		return uint8_t(1 + std::clamp(30 - dx * 6 + art_grain(x, y, 11) * 10 / 256, 0, 62));
	return 0;
}

// Bark takes 1 to 63 and leaves take 64 to 191, as tree_pixel expects. The colours from 192 up
// stay black because the drawing does not use them.
color_table tree_colors(void)
{
	color_table colors = {};
	colors.color_count = MAXIMUM_COLORS_PER_TABLE;
	for (int32_t k = 0; k < 63; ++k)
		colors.colors[1 + k] = {uint16_t(12000 + k * 420), uint16_t(8000 + k * 260), uint16_t(5000 + k * 120), 0};
	for (int32_t k = 0; k < 128; ++k)
		colors.colors[64 + k] = {uint16_t(3000 + k * 130), uint16_t(12000 + k * 330), uint16_t(4000 + k * 120), 0};
	return colors;
}
} // namespace

// Sets up the colours blob_pixel draws with: a ramp of reds for the body, which the hue change
// turns into team colours, and near greys from 128 up for the trim, which it leaves alone.
sample_collection make_sample_sprite_collection(void)
{
	color_table colors = {};
	colors.color_count = MAXIMUM_COLORS_PER_TABLE;
	for (int32_t i = 1; i < 128; ++i)
		colors.colors[i] = {uint16_t(20000 + i * 350), uint16_t(4000 + i * 60), uint16_t(3000 + i * 50), 0};
	for (int32_t i = 128; i < 256; ++i) colors.colors[i] = {uint16_t(i * 200), uint16_t(i * 200), uint16_t(i * 210), 0};
	// Five world units a pixel: the blob is 24 pixels high.
	const sample_sprite_art blob = {"blob", 24, 24, blob_pixel, 24, 12, 0x8000, 8, true};
	return make_sprite_collection_of(blob, colors);
}

sample_collection make_sample_tree_collection(void)
{
	// 12.5 world units a pixel: the oak stands 1,200 world units, over two
	// cells, and its crown is as wide as a cell.
	const sample_sprite_art oak = {"oak", 48, 96, tree_pixel, 12, 6, 0x14000, 5, false};
	return make_sprite_collection_of(oak, tree_colors());
}

// Object definitions ------------------------------------------------------------

std::vector<uint8_t> write_object_definition_tag_data(const object_definition &definition)
{
	object_definition stored = definition;
	byte_swap_data("sample object definition", &stored, sizeof(stored), 1, object_definition_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&stored);
	return std::vector<uint8_t>(bytes, bytes + sizeof(stored));
}

// Begins with the engine's default definition and changes a few fields, so the fields not named
// here hold usable values instead of zeros. The soldier's physics are built on this one in turn.
object_definition make_sample_object_definition(void)
{
	object_definition definition = *get_default_object_definition();
	definition.elasticity = 160;
	definition.vitality_base = 100;
	definition.vitality_range = 20;
	definition.damage_threshold = 2;
	return definition;
}

// Local effects ----------------------------------------------------------------

std::vector<uint8_t> write_local_physics_tag_data(const local_physics_definition &definition)
{
	local_physics_definition stored = definition;
	// The parameter words mean different things from one model to the next, so their layout is
	// looked up by the model number. That has to happen before the second swap, which turns the
	// model number itself round. A model without a layout of its own skips this step.
	if (const bs_data *layout = get_local_physics_parameter_bs_data(definition.model))
		byte_swap_data("sample local physics", &stored.words, sizeof(stored.words), 1, layout);
	byte_swap_data("sample local physics", &stored, sizeof(stored), 1, local_physics_definition_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&stored);
	return std::vector<uint8_t>(bytes, bytes + sizeof(stored));
}

std::vector<uint8_t> write_local_projectile_group_tag_data(const local_projectile_group_definition &definition)
{
	local_projectile_group_definition stored = definition;
	byte_swap_data(
		"sample local projectile group", &stored, sizeof(stored), 1, local_projectile_group_definition_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&stored);
	return std::vector<uint8_t>(bytes, bytes + sizeof(stored));
}

std::vector<uint8_t> write_particle_system_tag_data(const particle_system_definition &definition)
{
	particle_system_definition stored = definition;
	byte_swap_data("sample particle system", &stored, sizeof(stored), 1, particle_system_definition_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&stored);
	return std::vector<uint8_t>(bytes, bytes + sizeof(stored));
}

// Fonts ------------------------------------------------------------------------

std::vector<uint8_t> write_font_tag_data(const sample_font &font)
{
	// The characters are packed one behind the other as a swapped header and the coverage bytes.
	// They go into their own vector first because the font's record, which comes before them, has
	// to state their total size.
	std::vector<uint8_t> characters;
	for (const sample_font_character &source : font.characters)
	{
		font_character header = {
			int16_t(source.code), source.advance, source.width, source.height, source.origin_x, source.origin_y, 0, 0};
		byte_swap_data("font character", &header, sizeof(header), 1, font_character_bs_data);
		const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&header);
		characters.insert(characters.end(), bytes, bytes + sizeof(header));
		characters.insert(characters.end(), source.coverage.begin(), source.coverage.end());
		// A character with an odd number of coverage bytes gets one zero more, so the next header
		// begins at an even offset. The sample glyphs have 6 * 7 = 42 bytes and need none.
		if (source.coverage.size() & 1) characters.push_back(0);
	}

	font_definition definition = {};
	definition.ascent = font.ascent;
	definition.descent = font.descent;
	definition.leading = font.leading;
	definition.character_count = int32_t(font.characters.size());
	// The characters start right behind the record, and record_then_block puts them there. The
	// offset would have to change with any data placed between the two.
	definition.character_data_offset = int32_t(sizeof(font_definition));
	definition.character_data_size = int32_t(characters.size());
	std::copy(std::begin(font.style_font_tags), std::end(font.style_font_tags), definition.style_font_tags);
	byte_swap_data("font", &definition, sizeof(definition), 1, font_definition_bs_data);
	return record_then_block(&definition, sizeof(definition), characters);
}

namespace
{
// Five columns per row, the top bit the leftmost.
struct glyph_rows
{
	char code;
	uint8_t rows[7];
};

const glyph_rows sample_glyphs[] = {
	{'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
	{'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
	{'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
	{'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
	{'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
	{'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
	{'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
	{'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
	{'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
	{'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
	{'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
	{'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
	{'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
	{'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
	{'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
	{'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
	{'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
	{'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
	{'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
	{'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
	{'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
	{'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
	{'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
	{'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
	{'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
	{'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
	{'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
	{'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
	{'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
	{'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
	{'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
	{'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
	{'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
	{'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
	{'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
	{'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
	{'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
	{',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
	{'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
	{'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
	{'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
	{':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
	{'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
	{'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
	{'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
	// The bullet a password field shows for each character.
	{char(0xA5), {0x00, 0x00, 0x0E, 0x0E, 0x0E, 0x00, 0x00}},
};

enum
{
	// Rows are 6 bytes apart in the coverage although a glyph has five columns of its own; the
	// sixth gives the last column room for its edge.
	SAMPLE_GLYPH_WIDTH = 6, // five columns and the soft edge
	SAMPLE_GLYPH_HEIGHT = 7,
	// Lies between 255, an empty pixel, and 0, full ink: coverage counts backward here, and 192 is
	// a quarter of the way to ink.
	SAMPLE_EDGE_COVERAGE = 192
};

// Spreads the seven row patterns into one byte a pixel, beginning with all pixels empty at 255.
// The same value of six serves as the advance and the width, so the edge column is also the gap to
// the next letter. The rows must hold seven entries.
sample_font_character make_sample_glyph(uint16_t code, const uint8_t rows[7])
{
	sample_font_character glyph = {code, SAMPLE_GLYPH_WIDTH, SAMPLE_GLYPH_WIDTH, SAMPLE_GLYPH_HEIGHT, 0,
		SAMPLE_GLYPH_HEIGHT, std::vector<uint8_t>(SAMPLE_GLYPH_WIDTH * SAMPLE_GLYPH_HEIGHT, 255)};
	for (int32_t y = 0; y < SAMPLE_GLYPH_HEIGHT; ++y)
		for (int32_t x = 0; x < 5; ++x)
		{
			// The mask 0x10 >> x takes the columns from the left. The top row of 'A', 0x0E, sets
			// columns 1, 2 and 3 to ink and column 4 to the edge value, while 0 and 5 stay empty.
			// Going left to right matters: an ink column overwrites the edge its left neighbour
			// has just put there.
			if (!(rows[y] & (0x10 >> x))) continue;
			glyph.coverage[size_t(y * SAMPLE_GLYPH_WIDTH + x)] = 0;
			uint8_t &edge = glyph.coverage[size_t(y * SAMPLE_GLYPH_WIDTH + x + 1)];
			if (edge == 255) edge = SAMPLE_EDGE_COVERAGE;
		}
	return glyph;
}
}

// Makes the font from the glyph table. The ascent equals the glyph height of 7, and no glyph
// reaches into the two rows of descent. A character without a glyph in the table is simply not in
// the font.
sample_font make_sample_font(void)
{
	sample_font font;
	font.ascent = 7;
	font.descent = 2;
	font.leading = 1;
	for (const glyph_rows &glyph : sample_glyphs)
	{
		// The code goes through uint8_t first: where char is signed, the bullet's 0xA5 is negative
		// and would widen to 0xFFA5 in 16 bits instead of 165.
		font.characters.push_back(make_sample_glyph(uint8_t(glyph.code), glyph.rows));
		if (glyph.code >= 'A' && glyph.code <= 'Z')
			font.characters.push_back(make_sample_glyph(uint8_t(glyph.code | 0x20), glyph.rows));
	}
	return font;
}

// Geometries and models ------------------------------------------------------------

namespace
{
// 65,536 for one texture divided by 16 gives the 4,096 world units that one texture spans.
constexpr int32_t SAMPLE_TEXTURE_UNITS_PER_WORLD_UNIT = 16;
}

// Makes a triangle with its normal, plane and texture coordinates from three vertex indexes. The
// geometry's vertices have to be there already. The three corners must not lie on one line,
// because the normal is divided by its length, and their order decides which side is the front.
geometry_surface make_sample_geometry_surface(
	const sample_geometry &geometry, int16_t a, int16_t b, int16_t c, int16_t material_index, uint16_t flags)
{
	const geometry_vertex *v[3] = {
		&geometry.vertices[size_t(a)], &geometry.vertices[size_t(b)], &geometry.vertices[size_t(c)]};
	// Corners run clockwise seen from the front: the normal is (c - a) x (b - a).
	double ca[3] = {double(v[2]->x - v[0]->x), double(v[2]->y - v[0]->y), double(v[2]->z - v[0]->z)};
	double ba[3] = {double(v[1]->x - v[0]->x), double(v[1]->y - v[0]->y), double(v[1]->z - v[0]->z)};
	// For the hut's corners 0, 4 and 5 the two edges are (512, 0, 256) and (0, 0, 256), and their
	// product is (0, -131072, 0). It points toward negative y, away from the box, so the wall
	// faces out.
	double n[3] = {ca[1] * ba[2] - ca[2] * ba[1], ca[2] * ba[0] - ca[0] * ba[2], ca[0] * ba[1] - ca[1] * ba[0]};
	double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);

	geometry_surface surface = {};
	surface.flags = flags;
	surface.normal = {int16_t(std::lround(n[0] * TRIG_MAGNITUDE / length)),
		int16_t(std::lround(n[1] * TRIG_MAGNITUDE / length)), int16_t(std::lround(n[2] * TRIG_MAGNITUDE / length))};
	// The offset makes normal * point + offset zero on the plane. It uses the rounded normal that
	// is stored, so the sum is exactly zero at the first corner; worked out from the precise
	// normal it would be slightly off there.
	surface.plane_offset = -(int32_t(surface.normal.x) * v[0]->x + int32_t(surface.normal.y) * v[0]->y +
		int32_t(surface.normal.z) * v[0]->z);
	surface.material_index = material_index;
	const int16_t corners[3] = {a, b, c};
	for (int i = 0; i < 3; ++i)
	{
		// The horizontal texture coordinate below adds x and y so that it moves along walls that
		// run in x as well as those that run in y. The corner (512, 0, 256) gets 8,192 across and
		// 4,096 up. The results have to fit 16 signed bits, so x + y may be 2,047 at most.
		surface.corners[i].vertex_index = corners[i];
		// 16-bit fractions of the texture (65,536 is once across): a texture
		// every 4,096 world units, so the hut's walls show a quarter of one.
		surface.corners[i].texture_coordinates[0] = int16_t((v[i]->x + v[i]->y) * SAMPLE_TEXTURE_UNITS_PER_WORLD_UNIT);
		surface.corners[i].texture_coordinates[1] = int16_t(v[i]->z * SAMPLE_TEXTURE_UNITS_PER_WORLD_UNIT);
	}
	// A new surface depends on no other. A caller that wants an order of painting sets the start
	// of a list afterwards, as the hut does for its roof.
	surface.dependency_list_start = int16_t(NONE);
	return surface;
}

// Stores materials, surfaces, vertices and dependencies in one block behind a header. It works on
// copies wherever something is changed, so the geometry can still be used for the model. The
// counts are kept in 16 bits, which limits each list to 32,767 entries.
std::vector<uint8_t> write_geometry_tag_data(const sample_geometry &geometry)
{
	std::vector<geometry_material> materials(geometry.materials);
	for (geometry_material &material : materials)
		material.collection_index = material.color_table_index = material.bitmap_index = 0;
	// Records of 64 bytes first keep every section aligned without padding.
	std::vector<uint8_t> block;
	int32_t materials_offset = append_records(block, materials, geometry_material_bs_data);
	int32_t surfaces_offset = append_records(block, geometry.surfaces, geometry_surface_bs_data);
	int32_t vertices_offset = append_records(block, geometry.vertices, geometry_vertex_bs_data);
	std::vector<int16_t> dependencies(geometry.dependencies);
	// The dependencies are bare 16-bit numbers and not records, so they are swapped as memory of
	// two-byte units instead of through a layout table.
	if (!dependencies.empty())
		byte_swap_memory("sample dependencies", dependencies.data(), int32_t(dependencies.size()), _2byte);
	int32_t dependencies_offset = append_block(block, dependencies.data(), dependencies.size() * sizeof(int16_t));

	geometry_definition header = {};
	header.collection_reference_tag = geometry.collection_reference_tag;
	header.material_count = int16_t(geometry.materials.size());
	header.vertex_count = int16_t(geometry.vertices.size());
	header.surface_count = int16_t(geometry.surfaces.size());
	header.dependency_count = int16_t(geometry.dependencies.size());
	header.origin = geometry.origin;
	// Each section notes its offset within the block, its size in bytes and a zero. The sizes come
	// from the element counts and so leave out padding between sections.
	header.materials = {materials_offset, int32_t(materials.size() * sizeof(geometry_material)), 0};
	header.vertices = {vertices_offset, int32_t(geometry.vertices.size() * sizeof(geometry_vertex)), 0};
	header.surfaces = {surfaces_offset, int32_t(geometry.surfaces.size() * sizeof(geometry_surface)), 0};
	header.dependencies = {dependencies_offset, int32_t(dependencies.size() * sizeof(int16_t)), 0};
	header.data_offset = SIZEOF_STRUCT_GEOMETRY_DEFINITION;
	header.data_size = int32_t(block.size());
	// The bounds begin with the first vertex, not with zero, which would wrongly pull a geometry
	// far from the origin toward it. Entry 0 takes the smallest x, y and z and entry 1 the
	// largest. Without vertices both stay zero.
	if (!geometry.vertices.empty())
	{
		header.bounds[0] = header.bounds[1] = geometry.vertices[0];
		for (const geometry_vertex &v : geometry.vertices)
		{
			header.bounds[0] = {std::min(header.bounds[0].x, v.x), std::min(header.bounds[0].y, v.y),
				std::min(header.bounds[0].z, v.z)};
			header.bounds[1] = {std::max(header.bounds[1].x, v.x), std::max(header.bounds[1].y, v.y),
				std::max(header.bounds[1].z, v.z)};
		}
	}
	byte_swap_data("sample geometry", &header, sizeof(header), 1, geometry_definition_bs_data);

	return record_then_block(&header, sizeof(header), block);
}

// The same plan as for a geometry: vertex flags, permutations and cells in one block, with their
// offsets in the header. The flags must be as many as the geometry's vertices and in their order,
// since nothing but the position ties a flag to its vertex.
std::vector<uint8_t> write_model_tag_data(const sample_model &model)
{
	std::vector<model_permutation> permutations(model.permutations);
	for (model_permutation &permutation : permutations)
		permutation.collection_index = permutation.color_table_index = 0;
	std::vector<uint32_t> vertex_flags(model.vertex_flags);
	if (!vertex_flags.empty())
		byte_swap_memory("sample vertex flags", vertex_flags.data(), int32_t(vertex_flags.size()), _4byte);
	std::vector<uint8_t> block;
	int32_t flags_offset = append_block(block, vertex_flags.data(), vertex_flags.size() * sizeof(uint32_t));
	int32_t permutations_offset = append_records(block, permutations, model_permutation_bs_data);
	int32_t cells_offset = append_records(block, model.cells, model_cell_bs_data);

	model_definition header = {};
	header.geometry_tag = model.geometry_tag;
	header.model_geometry_vertex_count = int16_t(model.vertex_flags.size());
	header.model_permutation_count = int16_t(model.permutations.size());
	header.model_cell_count = int16_t(model.cells.size());
	header.vertex_flags = {flags_offset, int32_t(vertex_flags.size() * sizeof(uint32_t)), 0};
	header.model_permutations = {permutations_offset, int32_t(permutations.size() * sizeof(model_permutation)), 0};
	header.model_cells = {cells_offset, int32_t(model.cells.size() * sizeof(model_cell)), 0};
	header.data_offset = SIZEOF_STRUCT_MODEL_DEFINITION;
	header.data_size = int32_t(block.size());
	byte_swap_data("sample model", &header, sizeof(header), 1, model_definition_bs_data);

	return record_then_block(&header, sizeof(header), block);
}

sample_collection make_sample_hut_collection(void)
{
	enum
	{
		SIZE = 32
	};
	sample_collection collection;
	collection.colors.color_count = 64;
	for (int32_t i = 0; i < 64; ++i)
		collection.colors.colors[i] = {
			uint16_t(12000 + i * 800), uint16_t(9000 + i * 600), uint16_t(6000 + i * 400), 0};
	// Planks (vertical stripes) for the walls, thatch (diagonal hatching) for the roof.
	const char *names[] = {"planks", "thatch"};
	// Bitmap, instance and sequence all have the same number for each texture, so a material can
	// name its texture by the sequence: 0 for planks, 1 for thatch.
	for (int32_t texture = 0; texture < 2; ++texture)
	{
		bitmap_definition *bitmap = new_bitmap(SIZE, SIZE, SIZE, _bitmap_encoding_8bit, 0);
		for (int16_t y = 0; y < SIZE; ++y)
			for (int16_t x = 0; x < SIZE; ++x)
				bitmap_row_address(bitmap, y)[x] =
					uint8_t(texture == 0 ? 20 + (x % 8) * 4 + (y % 3) : 30 + ((x + y) % 6) * 5);
		collection.bitmaps.push_back(make_sample_collection_bitmap(names[texture], bitmap));
		dispose_bitmap(bitmap);

		bitmap_instance_data instance = {};
		instance.bitmap_index = int16_t(texture);
		collection.instances.push_back(instance);
		collection.sequences.push_back({names[texture], 0, 0x10000, 1, 1, {0, 0, 0}, {int16_t(texture)}});
	}
	return collection;
}

// Builds the hut's shape. Vertices 0 to 3 are the corners on the ground, 4 to 7 the same corners
// at the top of the walls and 8 the tip of the roof. They are set before the surfaces, because
// each surface works out its plane from them.
sample_geometry make_sample_hut_geometry(tag collection_reference_tag)
{
	sample_geometry hut;
	hut.collection_reference_tag = collection_reference_tag;
	hut.origin = {0, 0, 0};
	// A 512 x 512 box of walls 256 high under a pyramid roof; no floor.
	hut.vertices = {{0, 0, 0}, {512, 0, 0}, {512, 512, 0}, {0, 512, 0}, {0, 0, 256}, {512, 0, 256}, {512, 512, 256},
		{0, 512, 256}, {256, 256, 448}};
	geometry_material walls = {}, roof = {};
	copy_tag_name(walls.name, "planks");
	walls.sequence_index = 0;
	copy_tag_name(roof.name, "thatch");
	roof.sequence_index = 1;
	hut.materials = {walls, roof};

	// Each wall as two triangles, corners clockwise seen from outside.
	const int16_t walls_quads[4][4] = {{0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
	for (const auto &q : walls_quads)
	{
		hut.surfaces.push_back(make_sample_geometry_surface(hut, q[0], q[1], q[2], 0, 0));
		hut.surfaces.push_back(make_sample_geometry_surface(hut, q[0], q[2], q[3], 0, 0));
	}
	const int16_t roof_faces[4][3] = {{4, 8, 5}, {5, 8, 6}, {6, 8, 7}, {7, 8, 4}};
	for (const auto &f : roof_faces)
		hut.surfaces.push_back(
			make_sample_geometry_surface(hut, f[0], f[1], f[2], 1, _geometry_surface_two_sided_flag));
	// The front roof face is painted after the front wall.
	hut.dependencies = {0, 1, int16_t(NONE)};
	hut.surfaces[8].dependency_list_start = 0;
	return hut;
}

// Makes the model that places the geometry on the map. It goes through the geometry's vertices in
// order, so entry n of the flags belongs to vertex n; for the hut, 0 to 3 are flagged because only
// they have z = 0.
sample_model make_sample_hut_model(tag geometry_tag, const sample_geometry &geometry)
{
	sample_model hut;
	hut.geometry_tag = geometry_tag;
	// The corners standing on the ground pull the landscape to them.
	for (const geometry_vertex &v : geometry.vertices)
		hut.vertex_flags.push_back(v.z == 0 ? _model_vertex_sets_mesh_height_flag : 0u);
	for (int16_t number = 0; number < 2; ++number)
	{
		model_permutation permutation = {};
		permutation.permutation_number = number;
		// All material slots are first marked as having no view, and then the two the hut uses,
		// walls and roof, get view 0. Done the other way round, the fill would hide both
		// materials.
		std::fill(
			std::begin(permutation.material_views), std::end(permutation.material_views), MODEL_PERMUTATION_NO_VIEW);
		permutation.material_views[0] = permutation.material_views[1] = 0;
		hut.permutations.push_back(permutation);
	}
	hut.cells = {{0, 0, _model_cell_solid_flag, 0}};
	return hut;
}

// Makes the four tags of the hut under one name, told apart by their group. That one name is how
// the model finds the geometry, the geometry its colours and the colours the art. The returned
// object owns the bytes that its tags() entries point at.
sample_hut_tags make_sample_hut_tags(void)
{
	sample_hut_tags hut;
	const tag hut_tag = subgroup_tag_from_name(SAMPLE_HUT_NAME);
	hut.art = write_collection_tag_data(make_sample_hut_collection());
	// The two permutations keep their colours at zero: the hut's art has no hue change that would
	// use them.
	collection_reference_definition colors = {};
	colors.collection_tag = hut_tag;
	colors.permutation_count = 2;
	hut.colors = write_collection_reference_tag_data(colors);
	sample_geometry geometry = make_sample_hut_geometry(hut_tag);
	hut.geometry = write_geometry_tag_data(geometry);
	hut.model = write_model_tag_data(make_sample_hut_model(hut_tag, geometry));
	return hut;
}

// The entries hold addresses of this object's vectors. They are good only while the object exists
// and its vectors are not changed, so the object has to be kept in a variable for as long as the
// entries are used.
std::array<sample_tag, 4> sample_hut_tags::tags(void) const
{
	return {{{COLLECTION_GROUP_TAG, SAMPLE_HUT_NAME, art.data(), int32_t(art.size()), int16_t(NONE)},
		{COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_HUT_NAME, colors.data(), int32_t(colors.size()), int16_t(NONE)},
		{GEOMETRY_DEFINITION_GROUP_TAG, SAMPLE_HUT_NAME, geometry.data(), int32_t(geometry.size()), int16_t(NONE)},
		{MODEL_DEFINITION_GROUP_TAG, SAMPLE_HUT_NAME, model.data(), int32_t(model.size()), int16_t(NONE)}}};
}

// Writes the four tags into the open store and returns the tag they share. It stops at the first
// one that fails and returns NONE; the ones written before it stay in the store.
tag write_sample_hut(void)
{
	sample_hut_tags hut = make_sample_hut_tags();
	for (const sample_tag &hut_tag : hut.tags())
		if (write_sample_local_tag(&hut_tag) == NONE) return tag(NONE);
	return subgroup_tag_from_name(SAMPLE_HUT_NAME);
}

// Plays one model in a loop, showing its permutations 0 and 1 in turn, the two numbers
// make_sample_hut_model provides. frame_count must not be greater than the number of frames the
// definition holds, as the loop writes without a check.
model_animation_definition make_sample_model_animation(tag model_tag, int16_t frame_count)
{
	model_animation_definition animation = *get_default_model_animation_definition();
	animation.flags = _model_animation_loops_flag | _model_animation_starts_running_flag;
	animation.number_of_frames = frame_count;
	animation.ticks_per_frame = 2;
	for (int16_t n = 0; n < frame_count; ++n)
	{
		animation.frames[n].model_tag = model_tag;
		animation.frames[n].permutation = int16_t(n % 2);
	}
	animation.shadow_map_width = animation.shadow_map_height = animation.shadow_map_stride = 16;
	animation.shadow_map_x_offset = animation.shadow_map_y_offset = -256;
	return animation;
}

// Draws one map per frame, the frames one after another and each row stride bytes long. A dark
// square in the middle grows with the frame so that the frames can be told apart. The definition
// has to carry its size, stride and frame count already.
std::vector<uint8_t> make_sample_model_animation_shadow_maps(const model_animation_definition &animation)
{
	int32_t h = animation.shadow_map_height, stride = animation.shadow_map_stride, w = animation.shadow_map_width;
	std::vector<uint8_t> maps(size_t(animation.number_of_frames) * size_t(h) * size_t(stride), 255);
	for (int32_t n = 0; n < animation.number_of_frames; ++n)
		for (int32_t r = 0; r < h; ++r)
			for (int32_t k = 0; k < w; ++k)
			{
				// Frame 0 darkens 3 by 3 texels to 80, because |r - 8| < 2 holds for rows 7 to 9.
				// Frame 1 darkens 7 by 7 to 90. The value fits a byte up to frame 17, which has
				// 250.
				int32_t reach = 2 + n * 2;
				if (std::abs(r - h / 2) < reach && std::abs(k - w / 2) < reach)
					maps[size_t(n * h * stride + r * stride + k)] = uint8_t(80 + 10 * n);
			}
	return maps;
}

// Stores the definition with the shadow maps right behind it. The offset therefore is the size of
// the definition, or 0 if there are no maps. The slot, the model indexes and the event markers are
// set to zero, as their values mean something only in a running game.
std::vector<uint8_t> write_model_animation_tag_data(
	const model_animation_definition &animation, const std::vector<uint8_t> &shadow_maps)
{
	model_animation_definition stored = animation;
	stored.shadow_maps_offset = shadow_maps.empty() ? 0 : int32_t(sizeof(stored));
	stored.shadow_maps_size = int32_t(shadow_maps.size());
	stored.shadow_maps_slot = 0;
	for (model_animation_frame &frame : stored.frames) frame.model_index = 0;
	stored.start_event_marker = stored.end_event_marker = 0;
	byte_swap_data("sample model animation", &stored, sizeof(stored), 1, model_animation_definition_bs_data);
	std::vector<uint8_t> bytes(sizeof(stored) + shadow_maps.size());
	std::memcpy(bytes.data(), &stored, sizeof(stored));
	std::copy(shadow_maps.begin(), shadow_maps.end(), bytes.begin() + std::ptrdiff_t(sizeof(stored)));
	return bytes;
}

// Takes only the fixed record; the swapped copy is turned into bytes from its first address to one
// past its end, so the structure must hold no pointers or containers.
std::vector<uint8_t> write_mesh_lighting_tag_data(const mesh_lighting_data &lighting)
{
	mesh_lighting_data stored = lighting;
	byte_swap_data("sample mesh lighting", &stored, sizeof(stored), 1, mesh_lighting_data_bs_data);
	return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&stored), reinterpret_cast<uint8_t *>(&stored + 1));
}

// Makes two textures, the rail as sequence 0 and the post as sequence 1, the numbers
// make_sample_connector_definition refers to. Both patterns end at colour 11, within the 16
// colours set here.
sample_collection make_sample_fence_collection(void)
{
	enum
	{
		SIZE = 32
	};
	sample_collection collection;
	collection.colors.color_count = 16;
	for (int32_t i = 0; i < 16; ++i)
		collection.colors.colors[i] = {
			uint16_t(20000 + i * 2000), uint16_t(14000 + i * 1500), uint16_t(8000 + i * 900), 0};
	const char *names[] = {"rail", "post"};
	for (int16_t n = 0; n < 2; ++n)
	{
		bitmap_definition *bitmap = new_bitmap(SIZE, SIZE, SIZE, _bitmap_encoding_8bit, 0);
		// Rails: grain along the length; posts: rings.
		for (int16_t y = 0; y < SIZE; ++y)
			for (int16_t x = 0; x < SIZE; ++x)
				bitmap_row_address(bitmap, y)[x] = uint8_t(n == 0 ? 2 + (y % 4) * 3 : 3 + ((x + y) % 5) * 2);
		collection.bitmaps.push_back(make_sample_collection_bitmap(names[n], bitmap));
		dispose_bitmap(bitmap);
		bitmap_instance_data instance = {};
		instance.flags = _bitmap_instance_texture_flag;
		instance.bitmap_index = n;
		// Centred: the rail reaches 64 units above and below its line (the
		// scale makes 16 pixels 64 world units).
		instance.origin_x = SIZE / 2;
		instance.origin_y = SIZE / 2;
		collection.instances.push_back(instance);
		// A scale of 26,214 is 0.4 of 65,536, and at ten world units for a full scale a pixel is 4
		// units, so the 16 pixels from the middle to the edge are 64.
		collection.sequences.push_back({names[n], 0, 26214, 1, 1, {0, 0, 0}, {n}});
	}
	return collection;
}

// The three indexes are found again when the tag is loaded, so the copy stores zeros for them.
std::vector<uint8_t> write_connector_definition_tag_data(const connector_definition &definition)
{
	connector_definition stored = definition;
	stored.collection_reference_index = stored.collection_index = stored.shading_block_index = 0;
	byte_swap_data("sample connector definition", &stored, sizeof(stored), 1, connector_definition_bs_data);
	return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&stored), reinterpret_cast<uint8_t *>(&stored + 1));
}

// Sequence 0 is the rail and sequence 1 the post of the fence's art. Half of
// CONNECTOR_ATTACH_HEIGHT_ONE puts the attachment halfway up, and the remaining fields keep the
// engine's defaults.
connector_definition make_sample_connector_definition(tag collection_reference_tag)
{
	connector_definition definition = *get_default_connector_definition();
	definition.collection_reference_tag = collection_reference_tag;
	definition.sequence = 0;
	definition.second_sequence = 1;
	definition.attach_height = CONNECTOR_ATTACH_HEIGHT_ONE / 2;
	definition.piece_length = 256;
	return definition;
}

// Built like the hut's tags: art, colours and definition share the fence's name, and the
// definition finds its colours through it. A single permutation is enough here.
sample_fence_tags make_sample_fence_tags(void)
{
	sample_fence_tags fence;
	const tag fence_tag = subgroup_tag_from_name(SAMPLE_FENCE_NAME);
	fence.art = write_collection_tag_data(make_sample_fence_collection());
	collection_reference_definition colors = {};
	colors.collection_tag = fence_tag;
	colors.permutation_count = 1;
	fence.colors = write_collection_reference_tag_data(colors);
	fence.definition = write_connector_definition_tag_data(make_sample_connector_definition(fence_tag));
	return fence;
}

// As with the hut, the entries point into this object, which must outlive them.
std::array<sample_tag, 3> sample_fence_tags::tags(void) const
{
	return {{{COLLECTION_GROUP_TAG, SAMPLE_FENCE_NAME, art.data(), int32_t(art.size()), int16_t(NONE)},
		{COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_FENCE_NAME, colors.data(), int32_t(colors.size()), int16_t(NONE)},
		{CONNECTOR_DEFINITION_GROUP_TAG, SAMPLE_FENCE_NAME, definition.data(), int32_t(definition.size()),
			int16_t(NONE)}}};
}

// The same rule as write_sample_hut: the shared tag on success, NONE at the first failure, with
// earlier tags left in place.
tag write_sample_fence(void)
{
	sample_fence_tags fence = make_sample_fence_tags();
	for (const sample_tag &fence_tag : fence.tags())
		if (write_sample_local_tag(&fence_tag) == NONE) return tag(NONE);
	return subgroup_tag_from_name(SAMPLE_FENCE_NAME);
}

// Gives the process an empty tag store of its own: it makes a fresh folder, moves into it,
// arranges for its removal at exit and opens the store there. The working folder is changed before
// the tag files are initialised, so relative paths lead into the new folder. Any failure ends the
// process, as nothing after it could work.
void open_tag_store_in_temporary_folder(const char *prefix)
{
	// Static, so that the exit handler can still read it; the lambda captures nothing. The string
	// is constructed before the handler is registered, so it is destroyed only after the handler
	// has run.
	static std::string folder;
	folder = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
	// mkdtemp replaces the six X characters in the string's own buffer with a unique ending, so
	// from here on folder holds the real name.
	if (!mkdtemp(folder.data())) std::abort();
	std::filesystem::current_path(folder);
	std::atexit(
		[]
		{
			// The overload with an error code reports a failed removal there and does not throw
			// for it, which would end the process abnormally while it is already exiting.
			std::error_code ignored;
			std::filesystem::remove_all(folder, ignored);
		});
	initialize_tag_files();
	if (!tag_files_open(false, nullptr, 0, int16_t(NONE))) std::abort();
}

// The interface ------------------------------------------------------------------

namespace
{
// The pointers: sequence 3 of the interface collection, one 16 x 16 view per
// cursor type (ground, the arrow, own unit, enemy unit, object, view edge,
// busy), after three one-pixel sequences that keep their places.
void add_sample_cursor_sequences(sample_collection &collection)
{
	enum : uint8_t
	{
		CLEAR = 0,
		// The cursor colours take five places in a row from 100 on. They share the table with the
		// interface strip, which begins at 8, so the two ranges must stay apart.
		WHITE = 100,
		BLACK,
		RED,
		GREEN,
		GOLD
	};
	collection.colors.colors[WHITE] = {65535, 65535, 65535, 0};
	collection.colors.colors[BLACK] = {0, 0, 0, 0};
	collection.colors.colors[RED] = {62000, 9000, 6000, 0};
	collection.colors.colors[GREEN] = {12000, 60000, 12000, 0};
	collection.colors.colors[GOLD] = {64000, 52000, 12000, 0};
	for (const char *name : {"reserved 0", "reserved 1", "reserved 2"})
	{
		// Each of the three gets a picture of one black pixel, and the returned number is the
		// instance its sequence shows. They are added before the cursors, which makes the pointers
		// sequence 3; one more or one less would shift that number.
		int16_t dot = add_sample_picture(collection, name, 1, 1, 0, 0, [](int16_t, int16_t) { return uint8_t(BLACK); });
		collection.sequences.push_back({name, 0, 0x10000, 1, 1, {0, 0, 0}, {dot}});
	}
	// One fill colour for each cursor type, by its number: the own unit is green, an enemy red,
	// the ground and the view edge gold.
	const uint8_t fills[7] = {GOLD, WHITE, GREEN, RED, WHITE, GOLD, WHITE};
	std::vector<int16_t> views;
	for (int16_t type = 0; type < 7; ++type)
	{
		const uint8_t fill = fills[type];
		// The arrow: a 16-row wedge outlined in black, its hot spot at its tip.
		bool arrow = type == 1 || type == 2 || type == 3 || type == 6;
		views.push_back(add_sample_picture(collection, "cursor", 16, 16, arrow ? 0 : 7, arrow ? 0 : 7,
			[=](int16_t x, int16_t y) -> uint8_t
			{
				if (arrow)
				{
					// The arrow fills the places where x is at most y and at most 10, in rows 0 to
					// 14. Its left side, the slanted side and the bottom row are black, and the
					// fill is inside. In row 5, columns 0 and 5 are black and 1 to 4 filled.
					if (x > y || x > 10 || y > 14) return CLEAR;
					if (x == 0 || x == y || y == 14) return BLACK;
					return fill;
				}
				// A cross for the ground and the edge, a ring for an object.
				const int dx = x - 7, dy = y - 7;
				if (type == 4)
				{
					int d = dx * dx + dy * dy;
					// Squared distances of 25 to 42 from the middle are the ring and 43 to 56 its
					// dark outline. Everything nearer or farther is clear, so the object under the
					// pointer stays visible.
					return d >= 25 && d <= 42 ? fill : d > 42 && d <= 56 ? uint8_t(BLACK) : uint8_t(CLEAR);
				}
				// Both bars of the cross are three pixels thick: the middle line has the fill
				// colour and the lines beside it are black, so it shows on light and dark ground
				// alike.
				if ((dx >= -1 && dx <= 1) || (dy >= -1 && dy <= 1)) return (dx == 0 || dy == 0) ? fill : uint8_t(BLACK);
				return CLEAR;
			}));
	}
	// The seven pictures are the seven views of one frame, added in the order of the cursor types,
	// so a type can be used directly as the view number.
	collection.sequences.push_back({"cursors", 0, 0x10000, 7, 1, {0, 0, 0}, views});
}
}

// Builds the interface's colours and pointers. The colours lie in the table from index 8 on, and a
// picture one row high lists their indexes, so entry i of the interface colours is found by
// reading pixel i. The strip is added first and is therefore bitmap 0.
sample_collection make_sample_interface_collection(void)
{
	constexpr int32_t FIRST_STRIP_INDEX = 8;
	sample_collection collection;
	collection.colors.color_count = MAXIMUM_COLORS_PER_TABLE;
	// First gives each interface colour a value from a ramp, so that none is left black by
	// accident, and the lines after it replace the ones with a meaning. The order matters, since
	// the loop would overwrite them.
	for (int32_t i = 0; i < NUMBER_OF_INTERFACE_COLORS; ++i)
		collection.colors.colors[FIRST_STRIP_INDEX + i] = {
			uint16_t(i * 1100), uint16_t(30000 + i * 500), uint16_t(60000 - i * 1000), 0};
	collection.colors.colors[FIRST_STRIP_INDEX + _interface_facing_arrow_color] = {65535, 60000, 0, 0};
	// Selection boxes: units the player controls, hostile, allied, and objects.
	collection.colors.colors[FIRST_STRIP_INDEX + 2] = {0, 65535, 0, 0};
	collection.colors.colors[FIRST_STRIP_INDEX + 3] = {65535, 8000, 8000, 0};
	collection.colors.colors[FIRST_STRIP_INDEX + 4] = {20000, 45000, 65535, 0};
	collection.colors.colors[FIRST_STRIP_INDEX + 5] = {65535, 65535, 65535, 0};
	collection.colors.colors[FIRST_STRIP_INDEX + _interface_console_text_color] = {65535, 65535, 65535, 0};

	bitmap_definition *strip = new_bitmap(64, 1, 64, _bitmap_encoding_8bit, 0);
	if (strip)
	{
		uint8_t *row = bitmap_row_address(strip, 0);
		// Pixel x holds 8 + x for each interface colour. The rest of the 64 pixels repeat index 8,
		// so a read beyond the last colour gives a real colour and not the clear index 0.
		for (int32_t x = 0; x < 64; ++x) row[x] = uint8_t(FIRST_STRIP_INDEX + (x < NUMBER_OF_INTERFACE_COLORS ? x : 0));
		collection.bitmaps.push_back(make_sample_collection_bitmap("interface colors", strip));
		dispose_bitmap(strip);
	}
	add_sample_cursor_sequences(collection);
	return collection;
}

// The font, collection and shading table indexes are looked up again from the tags when the
// interface is loaded, so they are stored as zeros.
std::vector<uint8_t> write_interface_tag_data(const interface_definition &definition)
{
	interface_definition stored = definition;
	for (int16_t &index : stored.font_indexes) index = 0;
	stored.collection_index = 0;
	stored.shading_table_index = 0;
	byte_swap_data("interface", &stored, sizeof(stored), 1, interface_definition_bs_data);
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&stored);
	return std::vector<uint8_t>(bytes, bytes + sizeof(stored));
}

// Fills in only the tags: the collection with the colour strip, and the one sample font for the
// first six slots. The last two slots hold NONE and so have no font.
interface_definition make_sample_interface_definition(void)
{
	interface_definition definition = {};
	definition.collection_tag = subgroup_tag_from_name(SAMPLE_INTERFACE_COLLECTION_NAME);
	tag font = subgroup_tag_from_name(SAMPLE_FONT_NAME);
	// Slot 4 is the prologue's story text.
	const tag fonts[NUMBER_OF_INTERFACE_FONT_SLOTS] = {font, font, font, font, font, font, tag(NONE), tag(NONE)};
	std::copy(std::begin(fonts), std::end(fonts), definition.font_tags);
	return definition;
}

// Units --------------------------------------------------------------------------

sample_collection make_sample_soldier_collection(void)
{
	// 12.5 world units a pixel: a soldier stands 500 world units, about a cell.
	const sample_sprite_art soldier = {"soldier", 24, 40, soldier_pixel, 8, 4, 0x14000, 6, true};
	sample_collection collection = make_sprite_collection_of(soldier, soldier_colors());
	// The two sequences are copied and not referred to, because the clear on the next line
	// destroys the originals.
	const sample_collection_sequence standing = collection.sequences[0], walking = collection.sequences[1];
	collection.sequences.clear();
	// A monster needs one sequence in each required slot. The soldier has only two drawings, so
	// the editor slot gets "walking" and the others all get "standing". The slot's number is the
	// sequence's number, which make_sample_monster_definition counts on.
	for (int32_t slot = 0; slot < NUMBER_OF_REQUIRED_MONSTER_SEQUENCES; ++slot)
		collection.sequences.push_back(slot == _monster_sequence_editor ? walking : standing);
	return collection;
}

std::vector<uint8_t> write_monster_definition_tag_data(const monster_definition &definition)
{
	monster_definition stored = definition;
	// Each attack is swapped by its own layout and the surrounding record by another.
	for (monster_attack_definition &attack : stored.attacks)
		byte_swap_data("sample monster attack", &attack, sizeof(attack), 1, monster_attack_definition_bs_data);
	byte_swap_data("sample monster definition", &stored, sizeof(stored), 1, monster_definition_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&stored);
	return std::vector<uint8_t>(bytes, bytes + sizeof(stored));
}

std::vector<uint8_t> write_unit_definition_tag_data(const unit_definition &definition)
{
	unit_definition stored = definition;
	byte_swap_data("sample unit definition", &stored, sizeof(stored), 1, unit_definition_bs_data);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&stored);
	return std::vector<uint8_t>(bytes, bytes + sizeof(stored));
}

// Starts from the engine's default monster and ties it to the soldier's art and physics. Slot n
// uses sequence n, as the soldier's collection is laid out by slot. Either name list may be NONE,
// as it is for the ambient units.
monster_definition make_sample_monster_definition(tag personal_names, tag type_names, int16_t sight)
{
	monster_definition definition = *get_default_monster_definition();
	definition.collection_tag = subgroup_tag_from_name(SAMPLE_SOLDIER_NAME);
	definition.object_definition_tag = subgroup_tag_from_name(SAMPLE_SOLDIER_NAME);
	for (int16_t slot = 0; slot < NUMBER_OF_REQUIRED_MONSTER_SEQUENCES; ++slot) definition.sequences[slot] = slot;
	definition.string_list_tags[_monster_personal_name_list] = personal_names;
	definition.string_list_tags[_monster_type_name_list] = type_names;
	definition.sight = sight;
	return definition;
}

// A step is speed × (factor + 1) / 256 a tick: at factor 0 a soldier (500
// units, about a cell, tall) would creep a cell in eight seconds. On grass
// and dirt it walks a cell in a second and a half; sand, rock and snow slow it.
void set_sample_soldier_terrain_factors(monster_definition *definition)
{
	const struct
	{
		int16_t terrain;
		uint8_t factor;
	} factors[] = {{_terrain_sand, 2}, {_terrain_dirt, 4}, {_terrain_rock, 2}, {_terrain_grass, 4}, {_terrain_snow, 1}};
	// The array is indexed by terrain type, and terrains not in the list keep what the default
	// definition gave them. A factor of 4 moves a soldier 5 / 256 of its speed each tick, five
	// times as far as factor 0, and so turns eight seconds a cell into about 1.6.
	for (const auto &entry : factors) definition->raw_92[entry.terrain] = entry.factor;
}

// Gives a monster its single attack, a blow for the melee kind and a thrown stone for the other,
// along with the matching class and targeting values. It overwrites the first attack with the
// engine's default and then sets fields, so anything a caller wants to change in the attack has to
// be set after this call.
void add_sample_attack(monster_definition *definition, bool melee)
{
	// 'mons' words at 108: turn rate, search radius, engagement distance,
	// alert radius, keep-away distance.
	const int16_t targeting[5] = {0, 4096, 1024, 2048, 0};
	std::copy(std::begin(targeting), std::end(targeting), definition->values_108);
	definition->monster_class = melee ? 0 : 1;
	definition->attack_count = 1;
	monster_attack_definition &attack = definition->attacks[0];
	attack = *get_default_monster_attack();
	// The archer may shoot without a clear solution, whatever its class says.
	attack.flags = melee ? 0 : 0x200 | 0x2;
	attack.value_2 = 0;
	attack.projectile_tag = subgroup_tag_from_name(melee ? "sample blow" : "sample stone");
	attack.values_8[0] = 0;
	attack.values_8[1] = int16_t(melee ? 700 : 4000);
	// Every slot names a sequence of the collection; only the first is ever chosen.
	for (monster_attack_sequence &sequence : attack.sequences) sequence = {0, _monster_sequence_stand, 0, {0, 0}};
	// The walking sequence (slot 2 of the soldier) has a key frame.
	attack.sequences[0] = {0x1, _monster_sequence_editor, 0, {0, 0}};
	const int16_t values[9] = {1, int16_t(melee ? 0 : 80), int16_t(melee ? 0 : 10), int16_t(melee ? 0 : 2),
		int16_t(melee ? 30 : 60), 0, 0, 0, 0};
	std::copy(std::begin(values), std::end(values), attack.values_44);
}

namespace
{
const char warrior_names[] = "Aldric\r\nBram\r\nCedric\r\nDunstan\r\nEdric\r\n";
const char warrior_type_names[] = "Warrior\r\nWarriors\r\n";
const char archer_names[] = "Wynn\r\nOswy\r\nTola\r\n";
const char archer_type_names[] = "Archer\r\nArchers\r\n";

// The three lists run in parallel: index 0 is the warrior and 1 the archer, the same number the
// loops below call type. A third kind needs an entry in each.
const char *const unit_type_names[2] = {SAMPLE_WARRIOR_NAME, SAMPLE_ARCHER_NAME};
const char *const personal_name_lists[2] = {"warrior names", "archer names"};
const char *const type_name_lists[2] = {"warrior types", "archer types"};
}

// Makes both kinds of soldier. Art and physics are made once and shared under the soldier's name,
// while colours, monster and unit are made per kind. The returned object owns all the bytes, so it
// has to be kept until its tags are written.
sample_unit_tags make_sample_unit_tags(void)
{
	sample_unit_tags units;
	units.art = write_collection_tag_data(make_sample_soldier_collection());
	object_definition physics = make_sample_object_definition();
	physics.scale_range = 32;
	// Knocked down, a soldier gets up a little sooner than the standard time.
	physics.down_time_scale = 224;
	units.physics = write_object_definition_tag_data(physics);
	const rgb_color team_colors[2][2] = {
		{{50000, 12000, 9000, 0}, {40000, 10000, 8000, 0}}, {{9000, 14000, 52000, 0}, {20000, 50000, 20000, 0}}};
	for (int32_t type = 0; type < 2; ++type)
	{
		collection_reference_definition colors = {};
		colors.collection_tag = subgroup_tag_from_name(SAMPLE_SOLDIER_NAME);
		colors.permutation_count = 2;
		// Each kind gets two permutations, a first and a second team colour. The warrior has two
		// reds, the archer a blue and a green.
		colors.permutations[0][0] = team_colors[type][0];
		colors.permutations[1][0] = team_colors[type][1];
		units.colors[type] = write_collection_reference_tag_data(colors);
		// The archer sees farther than the warrior.
		monster_definition monster = make_sample_monster_definition(subgroup_tag_from_name(personal_name_lists[type]),
			subgroup_tag_from_name(type_name_lists[type]), int16_t(type == 0 ? 0 : 1));
		add_sample_attack(&monster, type == 0);
		set_sample_soldier_terrain_factors(&monster);
		monster.point_cost = int16_t(type == 0 ? SAMPLE_WARRIOR_POINT_COST : SAMPLE_ARCHER_POINT_COST);
		units.monsters[type] = write_monster_definition_tag_data(monster);
		unit_definition unit = *get_default_unit_definition();
		// The unit, its monster and its colours carry the same name in three groups, so one tag
		// value serves both fields. A unit is no more than this link between a monster and its
		// colours.
		unit.monster_tag = unit.collection_reference_tag = subgroup_tag_from_name(unit_type_names[type]);
		units.units[type] = write_unit_definition_tag_data(unit);
	}
	return units;
}

// Two shared tags, then five for each kind: colours, monster, unit and two name lists. The name
// lists point at constant texts, the others into this object, which must therefore outlive the
// returned entries.
std::array<sample_tag, 12> sample_unit_tags::tags(void) const
{
	auto tag_of = [](tag group, const char *name, const std::vector<uint8_t> &bytes) {
		return sample_tag{group, name, bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
	};
	return {{tag_of(COLLECTION_GROUP_TAG, SAMPLE_SOLDIER_NAME, art),
		tag_of(OBJECT_DEFINITION_GROUP_TAG, SAMPLE_SOLDIER_NAME, physics),
		tag_of(COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_WARRIOR_NAME, colors[0]),
		tag_of(MONSTER_DEFINITION_GROUP_TAG, SAMPLE_WARRIOR_NAME, monsters[0]),
		tag_of(UNIT_DEFINITION_GROUP_TAG, SAMPLE_WARRIOR_NAME, units[0]),
		sample_text_tag(four_cc("stli"), personal_name_lists[0], warrior_names),
		sample_text_tag(four_cc("stli"), type_name_lists[0], warrior_type_names),
		tag_of(COLLECTION_REFERENCE_GROUP_TAG, SAMPLE_ARCHER_NAME, colors[1]),
		tag_of(MONSTER_DEFINITION_GROUP_TAG, SAMPLE_ARCHER_NAME, monsters[1]),
		tag_of(UNIT_DEFINITION_GROUP_TAG, SAMPLE_ARCHER_NAME, units[1]),
		sample_text_tag(four_cc("stli"), personal_name_lists[1], archer_names),
		sample_text_tag(four_cc("stli"), type_name_lists[1], archer_type_names)}};
}

const sample_ambient_unit sample_ambient_units[NUMBER_OF_SAMPLE_AMBIENT_UNITS] = {
	{"sample chicken", four_cc("chic")},
	{"sample deer", four_cc("deer")},
	{"sample peasant", four_cc("peas")},
	{"sample bird", four_cc("soar")},
};

// Adds the units that live on the map by themselves. They have no art of their own and name the
// soldier's collection and physics by tag, so those have to be present for the units to be drawn;
// this function does not write them. Returns false at the first tag that can't be written.
bool write_sample_ambient_units(void)
{
	for (const sample_ambient_unit &kind : sample_ambient_units)
	{
		// A kind whose unit tag is already known is passed over, so calling this again adds
		// nothing for it. The test looks at the unit alone, which works because the unit is
		// written last of the three: where it exists, the colours and the monster were written
		// before it.
		if (tag_file_find(UNIT_DEFINITION_GROUP_TAG, subgroup_tag_from_name(kind.name)) != NONE) continue;
		// The soldier's art in the warrior's colours, without an attack.
		collection_reference_definition colors = {};
		colors.collection_tag = subgroup_tag_from_name(SAMPLE_SOLDIER_NAME);
		colors.permutation_count = 1;
		colors.permutations[0][0] = {30000, 40000, 20000, 0};
		// The two NONE values leave these units without lists of personal and type names, and
		// add_sample_attack is not called for them.
		monster_definition monster = make_sample_monster_definition(tag(NONE), tag(NONE), 0);
		monster.ambient_life_kind = kind.kind;
		unit_definition unit = *get_default_unit_definition();
		unit.monster_tag = unit.collection_reference_tag = subgroup_tag_from_name(kind.name);
		const std::vector<uint8_t> stored[3] = {write_collection_reference_tag_data(colors),
			write_monster_definition_tag_data(monster), write_unit_definition_tag_data(unit)};
		const tag groups[3] = {COLLECTION_REFERENCE_GROUP_TAG, MONSTER_DEFINITION_GROUP_TAG, UNIT_DEFINITION_GROUP_TAG};
		for (int i = 0; i < 3; ++i)
		{
			const sample_tag written = {
				groups[i], kind.name, stored[i].data(), int32_t(stored[i].size()), int16_t(NONE)};
			if (write_sample_local_tag(&written) == NONE) return false;
		}
	}
	return true;
}

// Writes all twelve tags without asking whether they are there already, unlike the two functions
// beside it. The soldier's art and physics and the name lists among them are what the ambient and
// the battle units refer to.
bool write_sample_units(void)
{
	sample_unit_tags units = make_sample_unit_tags();
	for (const sample_tag &unit_tag : units.tags())
		if (write_sample_local_tag(&unit_tag) == NONE) return false;
	return true;
}

// Adds a second warrior and archer for battles, with one strong team colour each. They borrow the
// art, the physics and the name lists that write_sample_units stores. Kinds that exist are passed
// over, and the unit is written last for the same reason as with the ambient units.
bool write_sample_battle_units(void)
{
	const char *const names[2] = {SAMPLE_BATTLE_WARRIOR_NAME, SAMPLE_BATTLE_ARCHER_NAME};
	const rgb_color colours[2] = {{56000, 8000, 6000, 0}, {6000, 10000, 56000, 0}};
	for (int32_t type = 0; type < 2; ++type)
	{
		if (tag_file_find(UNIT_DEFINITION_GROUP_TAG, subgroup_tag_from_name(names[type])) != NONE) continue;
		collection_reference_definition colors = {};
		colors.collection_tag = subgroup_tag_from_name(SAMPLE_SOLDIER_NAME);
		colors.permutation_count = 1;
		colors.permutations[0][0] = colours[type];
		monster_definition monster = make_sample_monster_definition(subgroup_tag_from_name(personal_name_lists[type]),
			subgroup_tag_from_name(type_name_lists[type]), int16_t(type == 0 ? 0 : 1));
		// The attacks are those of the ordinary soldiers. The terrain factors are not set here, so
		// these units keep the default ones.
		add_sample_attack(&monster, type == 0);
		// What the scripted armies weigh: strength, and how far an archer's
		// stones carry.
		monster.strength = int16_t(type == 0 ? SAMPLE_BATTLE_WARRIOR_STRENGTH : SAMPLE_BATTLE_ARCHER_STRENGTH);
		monster.value_496 = int16_t(type == 0 ? SAMPLE_BATTLE_WARRIOR_REACH : SAMPLE_BATTLE_ARCHER_REACH);
		monster.point_cost = int16_t(type == 0 ? SAMPLE_WARRIOR_POINT_COST : SAMPLE_ARCHER_POINT_COST);
		unit_definition unit = *get_default_unit_definition();
		unit.monster_tag = unit.collection_reference_tag = subgroup_tag_from_name(names[type]);
		const std::vector<uint8_t> stored[3] = {write_collection_reference_tag_data(colors),
			write_monster_definition_tag_data(monster), write_unit_definition_tag_data(unit)};
		const tag groups[3] = {COLLECTION_REFERENCE_GROUP_TAG, MONSTER_DEFINITION_GROUP_TAG, UNIT_DEFINITION_GROUP_TAG};
		for (int i = 0; i < 3; ++i)
		{
			const sample_tag written = {
				groups[i], names[type], stored[i].data(), int32_t(stored[i].size()), int16_t(NONE)};
			if (write_sample_local_tag(&written) == NONE) return false;
		}
	}
	return true;
}
