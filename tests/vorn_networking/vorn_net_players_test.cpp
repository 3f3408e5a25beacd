// The network game's player list on one machine: whatever order the arrival
// notices come in, the players are listed the same way, so that every machine
// builds the same game's players from it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "cseries/cseries.h"
#include "engine/lifecycle/lifecycle_network_hooks.h"
#include "engine/simulation/players/players.h"
#include "networking/network.h"
#include "networking/network_queues.h"
#include "networking/network_startup.h"
#include "networking/packet_construction.h"
#include "uber/netmodulemanager/uber.h"
#include "vorn_networking/vorn_networking.h"

namespace
{
new_player_data named_player(const char *name)
{
	new_player_data player = {};
	player.preferred_team_index = int16_t(NONE);
	player.captain_identifier = NONE;
	std::strncpy(player.appearance.name, name, sizeof(player.appearance.name) - 1);
	return player;
}

// What the session queues for the game when the server announces a player.
void queue_arrival(int16_t identifier, const char *name)
{
	new_player_data player = named_player(name);
	byte_swap_new_player_data(&player);
	new_player_packet_public arrival = {};
	arrival.header = {uint16_t(_new_player_packet_public),
		uint16_t(offsetof(new_player_packet_public, data) + sizeof(player)), 0, NETWORK_SERVER_ADDRESS, 0};
	std::strncpy(arrival.name, name, sizeof(arrival.name) - 1);
	arrival.player_id = identifier;
	std::memcpy(arrival.data, &player, sizeof(player));
	queue_status_packet(get_vorn_network_game(), &arrival.header);
}

class VornNetPlayers : public testing::Test
{
  protected:
	void SetUp() override
	{
		install_network_play();
		initialize_network_when_linked();
		ASSERT_TRUE(new_vorn_network_game(four_cc("Inet")));
		char failure[256] = {};
		new_player_data host = named_player("host");
		ASSERT_TRUE(host_vorn_network_game(0, &host, failure)) << failure;
	}
	void TearDown() override
	{
		dispose_vorn_network_game(true);
		install_lifecycle_network_hooks(nullptr);
		release_uber();
	}
};

TEST_F(VornNetPlayers, ThePlayersAreListedByIdentifierWhateverOrderTheyArriveIn)
{
	// The server announces a player when its join is accepted: a player that
	// connected later can be announced first.
	queue_arrival(3, "third");
	queue_arrival(1, "first");
	queue_arrival(2, "second");
	queue_arrival(1, "first again");
	for (int pass = 0; pass < 20; ++pass) idle_vorn_networking();
	ASSERT_EQ(get_net_player_count(), 4);
	const char *names[] = {"host", "first", "second", "third"};
	for (int16_t index = 0; index < 4; ++index)
	{
		EXPECT_EQ(get_net_player(index)->player_identifier, index);
		EXPECT_STREQ(get_net_player(index)->appearance.name, names[index]);
	}
}
}
