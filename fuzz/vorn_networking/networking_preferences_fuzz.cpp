// The "networking" preferences record as stored: whatever the bytes, a record
// the load takes holds a description the game's own check accepts, ended
// names and a plug-in count the list holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "tag_files/tag_files.h"
#include "vorn_networking/net_game_description.h"

void write_fuzz_seeds(void)
{
	// The description names its map through the entry points: an empty store
	// answers none.
	initialize_tag_files();
	networking_preferences record = {};
	new_game_parameter_data parameters;
	set_default_new_game_data(&parameters, _game_type_network, four_cc("85gi"));
	parameters.net_game_type = 20;
	parameters.option_flags = 0x300000;
	build_net_game_description(&record.description, "Seed game", "", &parameters, DEFAULT_NET_GAME_PORT, 0, 1);
	record.player.preferred_team_index = 3;
	std::strcpy(record.player.appearance.name, "Seed player");
	record.protocol = four_cc("Inet");
	record.plugin_count = 2;
	byte_swap_data("networking", &record, sizeof(record), 1, networking_preferences_bs_data.data());
	add_fuzz_seed("repaired_on_load", &record, sizeof(record));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	networking_preferences record = {};
	std::memcpy(&record, data, size < sizeof(record) ? size : sizeof(record));
	byte_swap_data("networking", &record, sizeof(record), 1, networking_preferences_bs_data.data());
	if (!validate_networking_preferences(&record)) return 0;
	if (!check_net_game_description(&record.description, "fuzz")) abort();
	if (record.plugin_count < 0 || record.plugin_count > MAXIMUM_ENCODED_PLUGINS) abort();
	if (record.description.parameters.option_flags >= NET_GAME_OPTION_FLAGS_LIMIT) abort();
	if (std::strlen(record.player.appearance.name) >= sizeof(record.player.appearance.name)) abort();
	if (std::strlen(record.player.appearance.team_name) >= sizeof(record.player.appearance.team_name)) abort();
	return 0;
}
