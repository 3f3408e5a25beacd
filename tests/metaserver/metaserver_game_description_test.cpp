// The lobby's game as the net game description a join hands on: names,
// parameters, where the host is, the lobby's identifier, and a placeholder
// password for a game that asks for one, so that the join asks the player.
#include <gtest/gtest.h>

#include <cstring>

#include "metaserver/metaserver_games.h"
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
