// The records the lobby reads out of packet bodies: the lobby player data,
// the lobby game data behind a game entry and the game's chat packet. Each
// reader must refuse what does not fit; what it accepts must be written back
// by its writer to a record the reader takes again as the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/data/game_data.h"
#include "fuzz_support.h"
#include "metaserver/metaserver_chat.h"
#include "metaserver/metaserver_games.h"
#include "metaserver_lib/client/common/metaserver_login.h"

void write_fuzz_seeds(void)
{
	uint8_t seed[1 + MAXIMUM_METASERVER_GAME_DATA_SIZE];
	player_appearance_data appearance = {};
	std::strcpy(appearance.name, "Ardent");
	std::strcpy(appearance.team_name, "Wolves");
	seed[0] = 0;
	int32_t length = build_metaserver_player_data(seed + 1, &appearance, 1);
	add_fuzz_seed("player data", seed, size_t(length) + 1);
	metaserver_game game = {};
	std::strcpy(game.name, "Duel");
	std::strcpy(game.map_name, "Forest Heart");
	seed[0] = 1;
	length = build_metaserver_game_data(seed + 1, &game, 3, true);
	add_fuzz_seed("game data", seed, size_t(length) + 1);
	rgb_color color = {1, 2, 3, 4};
	seed[0] = 2;
	length = build_metaserver_chat_packet(seed + 1, &color, true, 5, 6, "Ardent", "hello");
	add_fuzz_seed("chat", seed, size_t(length) + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 2048) return 0;
	std::vector<uint8_t> record(data + 1, data + size);
	int32_t length = int32_t(record.size());
	switch (data[0] % 3)
	{
	case 0:
	{
		player_appearance_data appearance, again;
		int16_t state, state_again;
		if (!read_metaserver_player_data(record.data(), length, &appearance, &state)) return 0;
		uint8_t written[MAXIMUM_METASERVER_PLAYER_DATA_SIZE];
		int32_t written_length = build_metaserver_player_data(written, &appearance, state);
		if (written_length != length) std::abort();
		if (!read_metaserver_player_data(written, written_length, &again, &state_again)) std::abort();
		if (std::memcmp(&again, &appearance, sizeof(again)) != 0 || state != state_again) std::abort();
		break;
	}
	case 1:
	{
		game_list_entry entry = {};
		metaserver_game game, again;
		if (!read_metaserver_game_entry(&entry, record.data(), int16_t(std::min(length, 32767)), &game)) return 0;
		uint8_t written[MAXIMUM_METASERVER_GAME_DATA_SIZE];
		int16_t room;
		std::memcpy(&room, reinterpret_cast<const uint8_t *>(&game.parameters) + METASERVER_GAME_ROOM_OFFSET, 2);
		int32_t written_length = build_metaserver_game_data(written, &game, room, game.has_password);
		if (!read_metaserver_game_entry(&entry, written, int16_t(written_length), &again)) std::abort();
		// Read, the checksum of an older host is brought to this version's
		// terms; written and read again, it is brought once more.
		const uint32_t checksum_again = adjust_metaserver_game_checksum(
			uint32_t(game.data_checksum), patch_level_from_options(game.parameters.option_flags));
		if (std::strcmp(game.name, again.name) != 0 || std::strcmp(game.map_name, again.map_name) != 0 ||
			uint32_t(again.data_checksum) != checksum_again || game.player_count != again.player_count)
			std::abort();
		break;
	}
	default:
	{
		metaserver_chat_line line, again;
		if (!read_metaserver_chat_packet(record.data(), length, &line)) return 0;
		uint8_t written[MAXIMUM_CHAT_PACKET_SIZE];
		int32_t written_length = build_metaserver_chat_packet(
			written, &line.color, line.to_one_player, line.sender_id, line.addressee_id, line.name, line.message);
		if (!read_metaserver_chat_packet(written, written_length, &again)) std::abort();
		if (std::strcmp(line.name, again.name) != 0 || std::strcmp(line.message, again.message) != 0) std::abort();
		break;
	}
	}
	return 0;
}
