#include "vorn_networking/net_game_description.h"

#include <cstring>

#include "bitmap_dialogs/map_popup_control.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"

namespace
{
// Copies at most size - 1 characters and ends the field there.
void copy_field(char *field, size_t size, const char *text)
{
	std::memset(field, 0, size);
	if (text) std::strncpy(field, text, size - 1);
}

void end_field(char *field, size_t size)
{
	field[size - 1] = 0;
}
}

void byte_swap_net_game_description(net_game_description *description)
{
	byte_swap_data("net game description", description, sizeof(*description), 1, net_game_description_bs_data);
}

net_game_description *build_net_game_description(net_game_description *description, const char *game_name,
	const char *password, const new_game_parameter_data *parameters, uint16_t port, uint16_t flags,
	uint8_t player_count)
{
	std::memset(description, 0, sizeof(*description));
	copy_field(description->game_name, sizeof(description->game_name), game_name);
	copy_field(description->password, sizeof(description->password), password);
	description->parameters = *parameters;
	description->host_address = 0;
	description->carried_value = NET_GAME_DESCRIPTION_CARRIED_VALUE;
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
	int16_t maximum_players = description->parameters.maximum_players;
	if (maximum_players < 0 || maximum_players > MAXIMUM_PLAYERS_PER_NET_GAME)
	{
		report_error_here(
			_error_data_corrupted, "%s: a game description for at most %d players", source, int(maximum_players));
		return false;
	}
	return true;
}

int16_t get_net_game_description_version(const net_game_description *description)
{
	return patch_level_from_options(description->parameters.option_flags);
}

bool net_game_name_is_valid(const char *text)
{
	// Letters, digits and punctuation of the 8-bit text: anything printed
	// with ink, so a name of blanks (or control characters) is refused.
	for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; ++c)
		if ((*c > ' ' && *c < 0x7F) || *c > 0xA0) return true;
	return false;
}
