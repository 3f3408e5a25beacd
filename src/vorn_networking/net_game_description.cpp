/*
 * Builds net game descriptions, checks those that come from elsewhere, and keeps the last one used
 * in a preferences record with the local player, the transport and the plug-in list. The
 * preferences functions share one definition object, whose loaded block is read on first use and
 * dropped by the dispose call. Loading copies parts of that block out to the caller. Saving copies
 * parts in and then writes the block. The password is stripped in both directions, and the
 * has-password flag is cleared with it. A map that cannot be read is replaced when settings are
 * defaulted or loaded, not when they are validated.
 */
#include "vorn_networking/net_game_description.h"

#include <cstring>

#include "bitmap_dialogs/entry_point_list_control.h"
#include "bitmap_dialogs/map_popup_control.h"
#include "cseries/checked_formatting.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "cseries/system_utilities.h"
#include "engine/data/preferences.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "vorn_networking/vorn_network_interface.h"

namespace
{
// Copies at most size - 1 characters and ends the field there.
void copy_field(char *field, size_t size, const char *text)
{
	std::memset(field, 0, size);
	// A null text leaves the field entirely zero, which reads as an empty string. The zero fill
	// also clears the bytes after a short text, so nothing left over travels with the record.
	if (text) std::memcpy(field, text, strnlen(text, size - 1));
}

void end_field(char *field, size_t size)
{
	field[size - 1] = 0;
}

enum : int16_t
{
	_net_default_game_name_string = 24,
	_net_default_team_name_string = 25
};

enum
{
	MAXIMUM_NET_SCORING_TYPE = 13,
	DEFAULT_NET_SCORING_TYPE = 2,
	MAXIMUM_NET_DIFFICULTY = 4,
	DEFAULT_NET_DIFFICULTY = 2
};

preferences_definition networking_preferences_definition = {"networking", SIZEOF_NETWORKING_PREFERENCES,
	NETWORKING_PREFERENCES_VERSION, default_networking_preferences, validate_networking_preferences,
	networking_preferences_bs_data.data(), PREFERENCES_VERSION_CODE};

// Probes a map by reading its mesh header. A map that cannot be read is an ordinary answer here,
// so the error state is cleared before returning and later error checks do not trip over it.
bool map_is_readable(tag map)
{
	mesh_header header;
	bool readable = map != tag(NONE) && read_mesh_header(map, &header);
	clear_error();
	return readable;
}

void default_net_player(new_player_data *player)
{
	*player = {};
	// NONE asks for no particular team; validate_networking_preferences puts the same value back
	// on each load.
	player->preferred_team_index = int16_t(NONE);
	player->flags = 1;
	player->captain_identifier = NONE;
	player->unused_24 = NONE;
	get_name_from_system(player->appearance.name, int16_t(sizeof(player->appearance.name)));
	end_field(player->appearance.name, sizeof(player->appearance.name));
	// The system may supply no name, and the team name below is built from this one, so it has to
	// be filled first.
	if (!player->appearance.name[0]) bounded_sprintf(player->appearance.name, "%s", "Player");
	char format[TEMPORARY_TEXT_SIZE];
	get_network_string(_net_default_team_name_string, format, sizeof(format));
	// With no string resource the format becomes a bare "%s", which makes the team name equal to
	// the player name.
	if (!format[0]) bounded_sprintf(format, "%s", "%s");
	char team[TEMPORARY_TEXT_SIZE];
	format_data_text(team, sizeof(team), format, "s", player->appearance.name);
	// The precision cuts the team name at 31 characters, since the formatted text can be as long
	// as the larger temporary buffer.
	bounded_sprintf(player->appearance.team_name, "%.31s", team);
	player->appearance.primary_color = {22936, 2291, 12107, 0};
	player->appearance.secondary_color = {50212, 36018, 6695, 0};
}

networking_preferences *loaded_networking_preferences(void)
{
	// The loaded block doubles as the "already loaded" mark. If loading leaves it null, this
	// returns null, and both callers test for that before touching the record.
	if (!networking_preferences_definition.loaded_data) load_preferences(&networking_preferences_definition);
	return static_cast<networking_preferences *>(networking_preferences_definition.loaded_data);
}
}

tag usable_net_game_map(tag map)
{
	if (map_is_readable(map)) return map;
	if (map_is_readable(DEFAULT_NET_GAME_MAP)) return DEFAULT_NET_GAME_MAP;
	// The list of entry points is built only once both direct choices have failed, so the usual
	// call costs one or two header reads.
	if (!entry_point_cache_is_built()) build_entry_point_cache();
	tag chosen = DEFAULT_NET_GAME_MAP;
	bool single_player = true;
	for (int16_t i = 0; i < get_entry_point_cache_count(); ++i)
	{
		const entry_point_data *entry = get_entry_point_cache_entry(i);
		if (!entry) continue;
		bool only_one = entry->flags & _entry_point_single_player_flag;
		// The first entry is taken whatever it is, then gives way once to the first entry that is
		// not single-player, after which single_player is false and the choice is fixed. With solo
		// A, solo B, shared C and shared D, A is taken, B skipped, C replaces A and D is skipped.
		// If the list holds solo maps alone, the first of them stays.
		if (single_player && (chosen == DEFAULT_NET_GAME_MAP || !only_one))
		{
			chosen = entry->map_tag;
			single_player = only_one;
		}
	}
	// With an empty list this is still the default tag, although its header could not be read, so
	// callers must not take the result as proof of a readable map.
	return chosen;
}

void byte_swap_net_game_description(net_game_description *description)
{
	byte_swap_data("net game description", description, sizeof(*description), 1, net_game_description_bs_data);
}

net_game_description *build_net_game_description(net_game_description *description, const char *game_name,
	const char *password, const new_game_parameter_data *parameters, uint16_t port, uint16_t flags,
	uint8_t player_count)
{
	// The record is wiped before the arguments are read, so none of them may point into it. To
	// rebuild a description from its own values, copy them out first, as
	// read_net_game_parameters_dialog does.
	std::memset(description, 0, sizeof(*description));
	copy_field(description->game_name, sizeof(description->game_name), game_name);
	copy_field(description->password, sizeof(description->password), password);
	description->parameters = *parameters;
	description->host_address = 0;
	description->round_trip_time = UNKNOWN_ROUND_TRIP_TIME;
	description->port = port;
	description->player_count = player_count;
	// A map that no entry point names leaves the name empty.
	find_entry_point_name(parameters->scenario_tag, description->map_name, sizeof(description->map_name));
	end_field(description->map_name, sizeof(description->map_name));
	if (description->password[0])
		flags |= _net_game_has_password_flag;
	else
		flags &= uint16_t(~_net_game_has_password_flag);
	description->flags = flags;
	return description;
}

// The three texts are ended before any test, so they can be printed even from a refused
// description. The numeric fields are tested but not changed; a value out of range refuses the
// whole record.
bool check_net_game_description(net_game_description *description, const char *source)
{
	end_field(description->game_name, sizeof(description->game_name));
	end_field(description->map_name, sizeof(description->map_name));
	end_field(description->password, sizeof(description->password));
	if (description->player_count > MAXIMUM_PLAYERS_PER_NET_GAME)
	{
		report_error_here(
			_error_data_corrupted, "%s: a game description with %d players", source, int(description->player_count));
		return false;
	}
	const new_game_parameter_data &parameters = description->parameters;
	int16_t maximum_players = parameters.maximum_players;
	if (maximum_players < 0 || maximum_players > MAXIMUM_PLAYERS_PER_NET_GAME)
	{
		report_error_here(
			_error_data_corrupted, "%s: a game description for at most %d players", source, int(maximum_players));
		return false;
	}
	// Both upper bounds are themselves legal values: scoring types run from 0 to 13 and
	// difficulties from 0 to 4.
	if (parameters.net_game_type < 0 || parameters.net_game_type > MAXIMUM_NET_SCORING_TYPE ||
		parameters.difficulty_level < 0 || parameters.difficulty_level > MAXIMUM_NET_DIFFICULTY)
	{
		report_error_here(_error_data_corrupted, "%s: a game description of scoring type %d at difficulty %d", source,
			int(parameters.net_game_type), int(parameters.difficulty_level));
		return false;
	}
	// Despite its name, unused_42 carries the number of plug-ins in the encoded list.
	if (parameters.unused_42 < 0 || parameters.unused_42 > MAXIMUM_ENCODED_PLUGINS)
	{
		report_error_here(
			_error_data_corrupted, "%s: a game description with %d plug-ins", source, int(parameters.unused_42));
		return false;
	}
	return true;
}

int16_t get_net_game_description_version(const net_game_description *description)
{
	return patch_level_from_options(description->parameters.option_flags);
}

// Bytes are compared as unsigned, so accented letters above 0x7F do not turn negative. " a" passes
// on its second byte, while an empty text, "   " or a lone 0xA0 (the no-break space) fails.
bool net_game_name_is_valid(const char *text)
{
	// Letters, digits and punctuation of the 8-bit text: anything printed
	// with ink, so a name of blanks (or control characters) is refused.
	for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; ++c)
		if ((*c > ' ' && *c < 0x7F) || *c > 0xA0) return true;
	return false;
}

void default_networking_preferences(void *block)
{
	auto *preferences = static_cast<networking_preferences *>(block);
	std::memset(preferences, 0, sizeof(*preferences));
	new_game_parameter_data parameters = {};
	// The map is resolved here, so fresh defaults already name a playable substitute when the
	// default map cannot be read and the entry point list offers another.
	set_default_new_game_data(&parameters, _game_type_network, usable_net_game_map(DEFAULT_NET_GAME_MAP));
	parameters.maximum_players = MAXIMUM_PLAYERS_PER_NET_GAME;
	char name[TEMPORARY_TEXT_SIZE];
	get_network_string(_net_default_game_name_string, name, sizeof(name));
	if (!name[0]) bounded_sprintf(name, "%s", "Skirmish");
	// The game starts with no password, no flags and a player count of 1.
	build_net_game_description(&preferences->description, name, "", &parameters, DEFAULT_NET_GAME_PORT, 0, 1);
	default_net_player(&preferences->player);
	preferences->protocol = four_cc("Inet");
}

// Works in two stages: counts out of range refuse the record before anything is changed, while
// other bad values are replaced one by one so that the remaining settings survive.
bool validate_networking_preferences(void *block)
{
	auto *preferences = static_cast<networking_preferences *>(block);
	net_game_description &description = preferences->description;
	new_game_parameter_data &parameters = description.parameters;
	// Counts that say how much of the record to read refuse it: the stored
	// settings are then the defaults, and the log says so.
	if (description.player_count > MAXIMUM_PLAYERS_PER_NET_GAME || preferences->plugin_count < 0 ||
		preferences->plugin_count > MAXIMUM_ENCODED_PLUGINS || parameters.unused_42 < 0 ||
		parameters.unused_42 > MAXIMUM_ENCODED_PLUGINS)
		return false;
	end_field(description.game_name, sizeof(description.game_name));
	end_field(description.map_name, sizeof(description.map_name));
	end_field(description.password, sizeof(description.password));
	parameters.type = _game_type_network;
	if (parameters.net_game_type < 0 || parameters.net_game_type > MAXIMUM_NET_SCORING_TYPE)
		parameters.net_game_type = DEFAULT_NET_SCORING_TYPE;
	// A value at or above the limit drops the whole set of options, not just the high bits:
	// 0x200002 becomes 0 and loses the teams bit too.
	if (parameters.option_flags >= NET_GAME_OPTION_FLAGS_LIMIT) parameters.option_flags = 0;
	if (parameters.difficulty_level < 0 || parameters.difficulty_level > MAXIMUM_NET_DIFFICULTY)
		parameters.difficulty_level = DEFAULT_NET_DIFFICULTY;
	// A stored 0 becomes 16 here, whereas check_net_game_description lets 0 through.
	if (parameters.maximum_players < 1 || parameters.maximum_players > MAXIMUM_PLAYERS_PER_NET_GAME)
		parameters.maximum_players = MAXIMUM_PLAYERS_PER_NET_GAME;
	new_player_data &player = preferences->player;
	player.preferred_team_index = int16_t(NONE);
	player.entry_value = 0;
	player.flags = 1;
	// A length equal to the field size means no terminator was found, so the name is discarded and
	// asked from the system again, not merely cut short.
	if (bounded_strlen(player.appearance.name, int32_t(sizeof(player.appearance.name))) >=
		int32_t(sizeof(player.appearance.name)))
	{
		std::memset(player.appearance.name, 0, sizeof(player.appearance.name));
		get_name_from_system(player.appearance.name, int16_t(sizeof(player.appearance.name)));
	}
	end_field(player.appearance.name, sizeof(player.appearance.name));
	end_field(player.appearance.team_name, sizeof(player.appearance.team_name));
	return true;
}

bool load_networking_preferences(
	net_game_description *description, new_player_data *player, new_game_data *new_game, uint32_t *protocol)
{
	networking_preferences *preferences = loaded_networking_preferences();
	if (!preferences) return false;
	if (description)
	{
		*description = preferences->description;
		// Ending the text at its first byte is enough for a copy in memory; the flag must go with
		// it, because the two are kept in agreement.
		description->password[0] = 0;
		description->flags &= uint16_t(~_net_game_has_password_flag);
		tag map = description->parameters.scenario_tag;
		tag usable = usable_net_game_map(map);
		if (usable != map)
		{
			// The map name was stored for the old map, so it is looked up again whenever the tag
			// changes. The loaded preferences keep the old tag, as the change is made to the
			// caller's copy.
			description->parameters.scenario_tag = usable;
			find_entry_point_name(usable, description->map_name, sizeof(description->map_name));
			end_field(description->map_name, sizeof(description->map_name));
		}
	}
	if (player) *player = preferences->player;
	if (new_game)
	{
		// Just the plug-in count and list are written; the other fields of the caller's record
		// keep their values.
		new_game->parameters.unused_42 = preferences->plugin_count;
		std::memcpy(new_game->parameters.encoded_plugin_list, preferences->plugin_list,
			sizeof(new_game->parameters.encoded_plugin_list));
	}
	if (protocol) *protocol = preferences->protocol;
	return true;
}

// A null argument leaves that part of the stored record as it was, so callers can update one part
// alone. If the preferences cannot be loaded, nothing is written.
void save_networking_preferences(const net_game_description *description, const new_player_data *player,
	const new_game_data *new_game, const uint32_t *protocol)
{
	networking_preferences *preferences = loaded_networking_preferences();
	if (!preferences) return;
	if (description)
	{
		// The game's password is not kept on disk: the next game asks anew.
		preferences->description = *description;
		// The whole field is cleared, not just its first byte, because the record goes to disk
		// with its full length.
		std::memset(preferences->description.password, 0, sizeof(preferences->description.password));
		preferences->description.flags &= uint16_t(~_net_game_has_password_flag);
	}
	if (player) preferences->player = *player;
	if (new_game)
	{
		preferences->plugin_count = new_game->parameters.unused_42;
		std::memcpy(
			preferences->plugin_list, new_game->parameters.encoded_plugin_list, sizeof(preferences->plugin_list));
	}
	if (protocol) preferences->protocol = *protocol;
	save_preferences(&networking_preferences_definition);
}

void dispose_networking_preferences(void)
{
	dispose_preferences(&networking_preferences_definition);
}
