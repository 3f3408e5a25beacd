// The plug-ins a description from the originator needs, looked up while the
// players set the game up: a joiner that lacks one leaves with the list shown
// (never a halt), and the originator drops a list it cannot honour itself
// and sends the game again; a damaged list from a peer counts as missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/engine_tag_fixture.h"
#include "engine/lifecycle/lifecycle_network_hooks.h"
#include "networking/network_startup.h"
#include "uber/netmodulemanager/uber.h"
#include "vorn_networking/configure_game_dialog.h"
#include "vorn_networking/vorn_networking.h"

namespace
{
// An encoded list naming one plug-in by checksum, name and address.
std::vector<uint8_t> plugin_list_naming(const char *name)
{
	std::vector<uint8_t> bytes = {0, 1, 0x12, 0x34, 0x56, 0x78};
	bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
	const char url[] = "plugins.example/";
	bytes.insert(bytes.end(), url, url + sizeof(url));
	return bytes;
}

class NetGamePlugins : public EngineTagTest
{
  protected:
	net_game_description own = {};
	net_game_description kept = {};

	void SetUp() override
	{
		EngineTagTest::SetUp();
		kept = *get_current_net_game_description();
	}

	void TearDown() override
	{
		*get_current_net_game_description() = kept;
		vorn_net_dialog_state *state = get_vorn_net_dialog_state();
		state->current_dialog = 0;
		state->forced_item = int16_t(NONE);
		state->join_failure_text[0] = 0;
		state->originator_description = nullptr;
		dispose_vorn_network_game(true);
		install_lifecycle_network_hooks(nullptr);
		release_uber();
		EngineTagTest::TearDown();
	}

	// The game as it arrives, needing the plug-ins of that list.
	void arrive(const std::vector<uint8_t> &list, int16_t count)
	{
		net_game_description *description = get_current_net_game_description();
		new_game_parameter_data parameters = {};
		set_default_new_game_data(&parameters, _game_type_network, four_cc("none"));
		parameters.unused_42 = count;
		if (!list.empty())
			std::memcpy(parameters.encoded_plugin_list, list.data(),
				std::min(list.size(), sizeof(parameters.encoded_plugin_list)));
		build_net_game_description(description, "Far game", "", &parameters, DEFAULT_NET_GAME_PORT, 0, 2);
		get_vorn_net_dialog_state()->current_dialog = CONFIGURE_GAME_DIALOG;
		check_net_game_plugins();
	}
};
} // namespace

TEST_F(NetGamePlugins, AJoinerWithoutTheGamesPluginsLeavesWithTheListShown)
{
	struct case_data
	{
		const char *name;
		std::vector<uint8_t> list;
		int16_t count;
		const char *shown;
	} cases[] = {
		{"a missing plug-in", plugin_list_naming("Marsh maps"), 1, "Marsh maps - http://plugins.example/"},
		{"a list of 40 plug-ins", {0, 40, 1, 2}, 1, "damaged"},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		vorn_net_dialog_state *state = get_vorn_net_dialog_state();
		state->forced_item = int16_t(NONE);
		state->join_failure_text[0] = 0;
		arrive(c.list, c.count);
		EXPECT_EQ(state->forced_item, _configure_leave_item);
		EXPECT_NE(std::string(state->join_failure_text).find(c.shown), std::string::npos) << state->join_failure_text;
		EXPECT_EQ(get_pending_error(), _error_none);
	}
	// A game that needs nothing leaves the set-up alone.
	get_vorn_net_dialog_state()->forced_item = int16_t(NONE);
	arrive({}, 0);
	EXPECT_EQ(get_vorn_net_dialog_state()->forced_item, NONE);
}

TEST_F(NetGamePlugins, TheOriginatorDropsAListItCannotHonourAndSendsTheGameAgain)
{
	install_network_play();
	initialize_network_when_linked();
	ASSERT_TRUE(new_vorn_network_game(four_cc("Inet")));
	char failure[256] = {};
	new_player_data host = {};
	host.preferred_team_index = int16_t(NONE);
	host.captain_identifier = NONE;
	std::strcpy(host.appearance.name, "host");
	ASSERT_TRUE(host_vorn_network_game(0, &host, failure)) << failure;
	ASSERT_TRUE(local_machine_is_net_game_originator());
	std::vector<uint8_t> list = plugin_list_naming("Marsh maps");
	own.parameters.unused_42 = 1;
	std::memcpy(own.parameters.encoded_plugin_list, list.data(), list.size());
	get_vorn_net_dialog_state()->originator_description = &own;
	arrive(list, 1);
	EXPECT_EQ(own.parameters.unused_42, 0);
	EXPECT_EQ(own.parameters.encoded_plugin_list[1], 0);
	EXPECT_EQ(get_current_net_game_description()->parameters.unused_42, 0) << "the game sent again";
	EXPECT_EQ(get_vorn_net_dialog_state()->forced_item, NONE) << "the originator stays";
}
