// The lobby's game as the net game description a join hands on: names,
// parameters, where the host is, the lobby's identifier, and a placeholder
// password for a game that asks for one, so that the join asks the player;
// and an older host's data checksum brought to this version's terms.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/data/game_data.h"
#include "engine/services/network_services.h"
#include "metaserver/metaserver_games.h"
#include "tag_files/plugin_fixture.h"
#include "vorn_networking/net_game_description.h"

TEST(MetaserverGameDescription, TheEntryBecomesTheDescription)
{
	struct case_data
	{
		const char *name;
		uint16_t flags;
		const char *password;
	} cases[] = {{"open game", 0x0, ""}, {"game with a password", 0x2, "a"}, {"game in progress", 0x1, ""}};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		metaserver_game game = {};
		game.parameters.net_game_type = 9;
		game.parameters.maximum_players = 6;
		game.parameters.scenario_tag = four_cc("l1  ");
		game.data_checksum = int32_t(0x89ABCDEF);
		game.value_704 = 77;
		game.flags = c.flags;
		game.player_count = 3;
		std::strcpy(game.name, "Battle");
		std::strcpy(game.map_name, "Ford of Scarwick");
		game.game_identifier = 41;
		game.host_address = 0x7F000001;
		game.port = 3453;
		game.time_left = 0x1234;

		net_game_description description;
		std::memset(&description, 0xEE, sizeof(description));
		build_metaserver_game_description(&game, &description);
		EXPECT_STREQ(description.game_name, "Battle");
		EXPECT_STREQ(description.map_name, "Ford of Scarwick");
		EXPECT_STREQ(description.password, c.password);
		EXPECT_EQ(description.parameters.net_game_type, 9);
		EXPECT_EQ(description.parameters.maximum_players, 6);
		EXPECT_EQ(description.parameters.scenario_tag, four_cc("l1  "));
		EXPECT_EQ(description.host_address, 0x7F000001u);
		EXPECT_EQ(description.port, 3453);
		EXPECT_EQ(description.flags, c.flags);
		EXPECT_EQ(description.lobby_game_identifier, 41);
		EXPECT_EQ(description.data_checksum, 0x89ABCDEFu);
		EXPECT_EQ(description.lobby_value, 77);
		EXPECT_EQ(description.player_count, 3);
		// The time left rides in the last two bytes, as the game list reads it.
		uint16_t time_left;
		std::memcpy(&time_left, reinterpret_cast<const uint8_t *>(&description) + 710, sizeof(time_left));
		EXPECT_EQ(time_left, 0x1234);
		// Nothing of the fill is left in the names' tails.
		EXPECT_EQ(description.game_name[NET_GAME_NAME_SIZE - 1], 0);
		EXPECT_EQ(description.password[NET_GAME_PASSWORD_SIZE - 1], 0);
		// It is a description the game protocol takes.
		EXPECT_TRUE(check_net_game_description(&description, "lobby"));
	}
}

namespace
{
class MetaserverGameChecksum : public PluginTest
{
  protected:
	// The game as a host of that version advertises it, read back as the
	// lobby reads a game entry.
	static metaserver_game read_back(int16_t host_version, uint32_t data_checksum)
	{
		metaserver_game game = {};
		game.parameters.option_flags = uint32_t(host_version - MINIMUM_GAME_PATCH_LEVEL)
			<< GAME_OPTION_PATCH_LEVEL_SHIFT;
		game.data_checksum = int32_t(data_checksum);
		std::strcpy(game.name, "Raid");
		std::strcpy(game.map_name, "Ford");
		uint8_t data[MAXIMUM_METASERVER_GAME_DATA_SIZE];
		int32_t length = build_metaserver_game_data(data, &game, 0, false);
		game_list_entry entry = {};
		entry.game_identifier = 5;
		metaserver_game read = {};
		EXPECT_TRUE(read_metaserver_game_entry(&entry, data, int16_t(length), &read));
		return read;
	}
};
} // namespace

TEST_F(MetaserverGameChecksum, AnOlderHostsChecksumIsBroughtToThisVersionsTerms)
{
	write_foundation_file(0, {text_tag("green hill", "one")});
	write_archive("plugins", "patch two", _tag_file_type_patch, 2, {text_tag("green hill", "two")});
	write_archive("plugins", "patch three", _tag_file_type_patch, 3, {text_tag("green hill", "three")});
	ASSERT_EQ(get_latest_patch_version(), 3);
	const uint32_t ours = get_tag_data_checksum();
	const uint32_t patch_three = get_plugin_checksum(3);
	ASSERT_NE(patch_three, 0u);
	// What a host of version 2 with the same foundation file and patch 2
	// computes: its own version's seed, and no patch 3.
	const uint32_t version_two_host = ours ^ get_tag_data_checksum_version_term(NET_GAME_VERSION) ^
		get_tag_data_checksum_version_term(PREVIOUS_NET_GAME_VERSION) ^ patch_three;
	ASSERT_NE(version_two_host, ours);
	const struct
	{
		const char *name;
		int16_t host_version;
		uint32_t sent;
		bool same_data;
	} cases[] = {
		{"version 2, same data", 2, version_two_host, true},
		{"version 2, other data", 2, version_two_host ^ 0x100, false},
		{"version 2 sending our checksum as it stands", 2, ours, false},
		{"version 3, same data", 3, ours, true},
		{"version 3, other data", 3, ours ^ 0x100, false},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		metaserver_game game = read_back(c.host_version, c.sent);
		EXPECT_EQ(uint32_t(game.data_checksum) == ours, c.same_data);
		if (c.host_version == NET_GAME_VERSION) EXPECT_EQ(uint32_t(game.data_checksum), c.sent) << "used as it is";
	}
}
