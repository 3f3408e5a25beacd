// The network game list: games sorted by state and then by the round trip
// the ping service measures, a game in progress counting down its time left,
// a description from the lobby checked before anything pings its address,
// and the ping slots shared by the games; the lobby's search results list
// beside it, pinging through the same table. The ping service is the test's own,
// answering as the network layer's does; time is the list controls' clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmap_dialogs/game_list_control.h"
#include "bitmap_dialogs/game_list_pref_control.h"
#include "bitmap_dialogs/room_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "dialog_fixture.h"

namespace
{
constexpr tag GAME_LIST_DIALOG = four_cc("tgam");
constexpr int16_t LIST_ITEM = 1;

struct fake_ping_service
{
	game_list_ping_reply reply = nullptr;
	void *callback_data = nullptr;
	bool running = false;
	std::vector<std::pair<uint32_t, uint16_t>> requests;
};
fake_ping_service ping;
uint32_t clock_now = 0;

// A host of the documentation range 192.0.2.0/24.
uint32_t host(uint8_t last)
{
	return 0xC0000200u | last;
}

net_game_description game(uint8_t last, uint16_t flags = 0, int16_t time_left = -1)
{
	net_game_description description = {};
	std::snprintf(description.game_name, sizeof(description.game_name), "Game %d", last);
	description.parameters.type = 1;
	description.host_address = host(last);
	description.flags = flags;
	description.time_left = time_left;
	description.lobby_game_identifier = last;
	return description;
}

class GameList : public DialogTest
{
  protected:
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		DialogTest::SetUp();
		ping = {};
		clock_now = 10000;
		set_list_control_clock([] { return clock_now; });
		const game_list_ping_hooks hooks = {[](game_list_ping_reply reply, void *data)
			{
				ping.reply = reply;
				ping.callback_data = data;
				ping.running = true;
				return true;
			},
			[] { ping.running = false; }, [] { return ping.running; },
			[](uint32_t address, uint16_t sequence)
			{
				ASSERT_TRUE(ping.running) << "a request without the service";
				ping.requests.push_back({address, sequence});
			}};
		install_game_list_ping_hooks(&hooks);
		// Texts 0, 1, 6, 17 and 18 of the list's string list (a list has no empty entries).
		write_text_tag(four_cc("stli"), "ingo",
			"%d ms\r\n%.3f s\r\n%s\r\n3\r\n4\r\n5\r\nstarting\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n"
			"15\r\n16\r\n"
			"%d minutes left\r\nlast %d minute\r\n19\r\n20\r\n21\r\n22\r\n23\r\n24\r\n25\r\n26\r\n27\r\n28\r\n"
			"29\r\n30\r\n31\r\n32\r\n33\r\nranked\r\nopen\r\n");
		ASSERT_TRUE(add_dialog_control_type(NETWORK_GAME_LIST_CONTROL_TYPE, network_game_list_control_handler));
		write_resource(GAME_LIST_DIALOG, {20, 20, 300, 420},
			{{NETWORK_GAME_LIST_CONTROL_TYPE, LIST_ITEM, 0, 0, {10, 10, 270, 390}, ""}});
		dialog = new_dialog(GAME_LIST_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
		ASSERT_EQ(count_dialog_controls(dialog), 1);
		ASSERT_TRUE(start_network_game_pinging());
	}

	void TearDown() override
	{
		while (dialog_data *open = get_first_dialog()) dispose_dialog(open);
		EXPECT_FALSE(ping.running) << "the list stops the service it used";
		install_game_list_ping_hooks(nullptr);
		set_list_control_clock(nullptr);
		DialogTest::TearDown();
	}

	std::vector<int> order(void)
	{
		std::vector<int> shown;
		for (int16_t row = 0; row < get_list_row_count(dialog, LIST_ITEM); ++row)
		{
			net_game_description description;
			int16_t length = sizeof(description);
			get_list_row_data(dialog, LIST_ITEM, row, &description, &length);
			shown.push_back(int(description.host_address & 0xFF));
		}
		return shown;
	}

	net_game_description row_of(uint8_t last)
	{
		net_game_description description = {};
		const int16_t row = find_network_game_list_row(dialog, LIST_ITEM, last);
		EXPECT_NE(row, NONE);
		int16_t length = sizeof(description);
		if (row != NONE) get_list_row_data(dialog, LIST_ITEM, row, &description, &length);
		return description;
	}

	bool add(const net_game_description &description)
	{
		return add_network_game_list_game(dialog, LIST_ITEM, &description);
	}

	void idle_at(uint32_t time)
	{
		clock_now = time;
		idle_network_game_list(dialog, LIST_ITEM);
	}

	void reply(uint8_t last, uint32_t milliseconds)
	{
		ASSERT_NE(ping.reply, nullptr);
		ping.reply(ping.callback_data, host(last), 0, milliseconds);
	}
};
} // namespace

TEST_F(GameList, GamesSortByStateThenByTheirMeasuredRoundTrip)
{
	for (uint8_t last : {1, 2, 3}) ASSERT_TRUE(add(game(last)));
	ASSERT_TRUE(add(game(4, _net_game_closed_flag)));
	ASSERT_TRUE(add(game(5, _net_game_in_progress_flag, 300)));
	// The first pass pings every game once.
	idle_at(12000);
	ASSERT_EQ(ping.requests.size(), 5u);
	EXPECT_EQ(ping.requests[0].second, 0);
	reply(1, 120);
	reply(3, 80);
	idle_at(12100);
	EXPECT_EQ(row_of(1).round_trip_time, 120);
	EXPECT_EQ(row_of(3).round_trip_time, 80);
	// Sorted at the next redraw pass: known times first, unknown after, the
	// game in progress after the open ones, the closed one last.
	idle_at(14200);
	EXPECT_EQ(order(), (std::vector<int>{3, 1, 2, 5, 4}));
	// Two replies average.
	reply(1, 40);
	idle_at(14300);
	EXPECT_EQ(row_of(1).round_trip_time, 80);
}

TEST_F(GameList, PingingStopsAfterTenRequestsAndLateRepliesStillCount)
{
	ASSERT_TRUE(add(game(7)));
	for (uint32_t time = 12000; time < 40000; time += 1501) idle_at(time);
	EXPECT_EQ(ping.requests.size(), size_t(MAXIMUM_GAME_PING_REQUESTS));
	for (size_t n = 0; n < ping.requests.size(); ++n) EXPECT_EQ(ping.requests[n].second, n);
	reply(7, 1234);
	idle_at(41000);
	EXPECT_EQ(row_of(7).round_trip_time, 1234);
	char text[64];
	net_game_description shown = row_of(7);
	format_net_game_round_trip(text, sizeof(text), &shown);
	EXPECT_STREQ(text, "1.234 s");
	shown.round_trip_time = UNKNOWN_ROUND_TRIP_TIME;
	format_net_game_round_trip(text, sizeof(text), &shown);
	EXPECT_STREQ(text, "--");
	// An update from the lobby keeps the time measured so far.
	net_game_description updated = game(7);
	std::strcpy(updated.game_name, "Renamed");
	update_network_game_list_game(dialog, LIST_ITEM, &updated);
	EXPECT_EQ(row_of(7).round_trip_time, 1234);
	EXPECT_STREQ(row_of(7).game_name, "Renamed");
}

TEST_F(GameList, AGameInProgressCountsDownItsTimeLeft)
{
	ASSERT_TRUE(add(game(9, _net_game_in_progress_flag, 90)));
	char text[64];
	net_game_description shown = row_of(9);
	format_net_game_round_trip(text, sizeof(text), &shown);
	EXPECT_STREQ(text, "1 minutes left");
	for (int pass = 1; pass <= 30; ++pass) idle_at(10000 + uint32_t(pass) * 1001);
	shown = row_of(9);
	EXPECT_EQ(shown.time_left, 60);
	format_net_game_round_trip(text, sizeof(text), &shown);
	EXPECT_STREQ(text, "last 1 minute");
	// A game whose time is not known does not count.
	ASSERT_TRUE(add(game(10, _net_game_in_progress_flag, -1)));
	idle_at(60000);
	EXPECT_EQ(row_of(10).time_left, -1);
}

TEST_F(GameList, ALobbysDescriptionIsCheckedBeforeItsAddressIsPinged)
{
	const struct
	{
		uint32_t address;
		bool accepted;
	} cases[] = {
		{0x00000000, false}, // nobody
		{0x00112233, false}, // this network
		{0xE0000001, false}, // multicast
		{0xF0000001, false}, // reserved
		{0xFFFFFFFF, false}, // broadcast
		{0x7F000001, true}, // loopback: a server of this machine
		{host(20), true},
	};
	for (const auto &one : cases)
	{
		net_game_description description = game(1);
		description.host_address = one.address;
		description.lobby_game_identifier = int32_t(one.address & 0xFF);
		// Names without a terminator inside their fields.
		std::memset(description.game_name, 'n', sizeof(description.game_name));
		std::memset(description.map_name, 'm', sizeof(description.map_name));
		EXPECT_EQ(add_network_game_list_game(dialog, LIST_ITEM, &description), one.accepted) << std::hex << one.address;
	}
	ASSERT_EQ(get_list_row_count(dialog, LIST_ITEM), 2);
	EXPECT_EQ(std::strlen(row_of(20).game_name), size_t(NET_GAME_NAME_SIZE - 1));
	EXPECT_EQ(std::strlen(row_of(20).map_name), size_t(NET_GAME_MAP_NAME_SIZE - 1));
	idle_at(12000);
	for (const auto &request : ping.requests) EXPECT_TRUE(net_game_address_may_be_pinged(request.first));
	EXPECT_EQ(ping.requests.size(), 2u);
}

TEST_F(GameList, ARemovedGameFreesItsPingSlotForTheNext)
{
	for (uint8_t last = 1; last <= USED_GAME_LIST_PING_SLOTS + 1; ++last) ASSERT_TRUE(add(game(last)));
	idle_at(12000);
	// The table is full: the last game is listed but never pinged.
	EXPECT_EQ(ping.requests.size(), size_t(USED_GAME_LIST_PING_SLOTS));
	remove_network_game_list_game(dialog, LIST_ITEM, 1);
	EXPECT_EQ(find_network_game_list_row(dialog, LIST_ITEM, 1), NONE);
	ASSERT_TRUE(add(game(200)));
	ping.requests.clear();
	idle_at(13600);
	bool pinged = false;
	for (const auto &request : ping.requests) pinged |= request.first == host(200);
	EXPECT_TRUE(pinged);
	select_network_game_list_game(dialog, LIST_ITEM, 200);
	net_game_description selected;
	ASSERT_TRUE(get_selected_net_game_description(dialog, LIST_ITEM, &selected));
	EXPECT_EQ(selected.host_address, host(200));
	clear_network_game_list(dialog, LIST_ITEM);
	EXPECT_EQ(get_list_row_count(dialog, LIST_ITEM), 0);
}

TEST_F(GameList, TwoGamesOfOneHostAreTwoRowsSharingOnePing)
{
	// The lobby's games 1 and 2, both offered by host 9.
	net_game_description first = game(9), second = game(9);
	first.lobby_game_identifier = 1;
	second.lobby_game_identifier = 2;
	std::strcpy(second.game_name, "Second");
	ASSERT_TRUE(add(first));
	ASSERT_TRUE(add(second));
	ASSERT_EQ(get_list_row_count(dialog, LIST_ITEM), 2);
	idle_at(12000);
	EXPECT_EQ(ping.requests.size(), 1u) << "one host, one ping";
	reply(9, 60);
	idle_at(12100);
	for (int32_t key : {1, 2})
	{
		const int16_t row = find_network_game_list_row(dialog, LIST_ITEM, key);
		ASSERT_NE(row, NONE) << key;
		net_game_description shown;
		int16_t length = sizeof(shown);
		get_list_row_data(dialog, LIST_ITEM, row, &shown, &length);
		EXPECT_EQ(shown.round_trip_time, 60) << key;
		EXPECT_STREQ(shown.game_name, key == 1 ? "Game 9" : "Second");
	}
	// Changing one leaves the other as it was.
	std::strcpy(second.game_name, "Renamed");
	update_network_game_list_game(dialog, LIST_ITEM, &second);
	net_game_description shown;
	int16_t length = sizeof(shown);
	get_list_row_data(dialog, LIST_ITEM, find_network_game_list_row(dialog, LIST_ITEM, 1), &shown, &length);
	EXPECT_STREQ(shown.game_name, "Game 9");
	// Removing one keeps the host's ping for the other.
	remove_network_game_list_game(dialog, LIST_ITEM, 1);
	ASSERT_EQ(get_list_row_count(dialog, LIST_ITEM), 1);
	reply(9, 120);
	idle_at(12200);
	get_list_row_data(dialog, LIST_ITEM, find_network_game_list_row(dialog, LIST_ITEM, 2), &shown, &length);
	EXPECT_STREQ(shown.game_name, "Renamed");
	EXPECT_EQ(shown.round_trip_time, 90);
}

TEST_F(GameList, ARoundTripWithinTheMillisecondIsKnown)
{
	ASSERT_TRUE(add(game(4)));
	idle_at(12000);
	reply(4, 0);
	idle_at(12100);
	EXPECT_EQ(row_of(4).round_trip_time, 1);
	char text[64];
	net_game_description shown = row_of(4);
	format_net_game_round_trip(text, sizeof(text), &shown);
	EXPECT_STREQ(text, "1 ms");
}

namespace
{
struct fake_lobby
{
	std::vector<std::vector<uint8_t>> records_set;
	int sends = 0;
};
fake_lobby lobby;
} // namespace

TEST_F(GameList, TheLobbysSearchListSortsAtOnceAndKeepsSendingThePreferences)
{
	lobby = {};
	const game_list_pref_lobby_hooks hooks = {[](const void *record, int32_t size)
		{
			const uint8_t *bytes = static_cast<const uint8_t *>(record);
			lobby.records_set.emplace_back(bytes, bytes + size);
		},
		[] { ++lobby.sends; }};
	install_game_list_pref_lobby_hooks(&hooks);
	// Room 1 is of kind 1 (ranked), every other room of kind 0.
	const room_list_lobby_hooks rooms = {[](int16_t) { return true; },
		[](int16_t room, int16_t *first, int16_t *second, int16_t *kind)
		{
			*first = *second = 0;
			*kind = int16_t(room == 1 ? 1 : 0);
			return true;
		},
		[] { return int16_t(16); }, [] { return int16_t(8); }, [](int16_t room) { return room; }};
	install_room_list_lobby_hooks(&rooms);
	ASSERT_TRUE(add_dialog_control_type(NETWORK_GAME_PREF_LIST_CONTROL_TYPE, network_game_pref_list_control_handler));
	write_resource(four_cc("tgap"), {20, 20, 300, 420},
		{{NETWORK_GAME_PREF_LIST_CONTROL_TYPE, LIST_ITEM, 0, 0, {10, 10, 270, 390}, ""}});
	dialog_data *search = new_dialog(four_cc("tgap"), nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_EQ(count_dialog_controls(search), 1);

	// It starts by handing the lobby its record: no first value, type 5,
	// the five filters 1, no names.
	ASSERT_EQ(lobby.records_set.size(), 1u);
	ASSERT_EQ(lobby.records_set[0].size(), size_t(SIZEOF_GAME_LIST_PREFERENCES));
	int16_t shorts[8];
	std::memcpy(shorts, lobby.records_set[0].data(), sizeof(shorts));
	EXPECT_EQ(std::vector<int16_t>(shorts, shorts + 7), (std::vector<int16_t>{-1, 5, 1, 1, 1, 1, 1}));
	EXPECT_EQ(lobby.records_set[0][16], 0);

	net_game_description first = game(1), second = game(2);
	second.parameters.unused_40 = 1;
	ASSERT_TRUE(add_network_game_pref_list_game(search, LIST_ITEM, &first));
	ASSERT_TRUE(add_network_game_pref_list_game(search, LIST_ITEM, &second));
	clock_now = 12000;
	idle_network_game_pref_list(search, LIST_ITEM);
	EXPECT_EQ(ping.requests.size(), 2u) << "both games are pinged through the shared table";
	reply(1, 120);
	reply(2, 80);
	clock_now = 12010;
	idle_network_game_pref_list(search, LIST_ITEM);
	// Sorted at once, without waiting for a redraw pass.
	std::vector<int> shown;
	for (int16_t row = 0; row < get_list_row_count(search, LIST_ITEM); ++row)
	{
		net_game_description description;
		int16_t length = sizeof(description);
		get_list_row_data(search, LIST_ITEM, row, &description, &length);
		shown.push_back(int(description.host_address & 0xFF));
		char text[256];
		format_net_game_pref_round_trip(text, sizeof(text), &description);
		EXPECT_EQ(std::string(text), description.parameters.unused_40 == 1 ? "ranked 80 ms" : "open 120 ms");
	}
	EXPECT_EQ(shown, (std::vector<int>{2, 1}));

	// The stored record goes again after ten seconds, not before.
	EXPECT_EQ(lobby.sends, 0);
	clock_now = 10000 + GAME_LIST_PREFERENCES_INTERVAL + 1;
	idle_network_game_pref_list(search, LIST_ITEM);
	EXPECT_EQ(lobby.sends, 1);
	clock_now += GAME_LIST_PREFERENCES_INTERVAL / 2;
	idle_network_game_pref_list(search, LIST_ITEM);
	EXPECT_EQ(lobby.sends, 1);

	// Closing it leaves the ping service to the game list.
	dispose_dialog(search);
	EXPECT_TRUE(ping.running);
	install_game_list_pref_lobby_hooks(nullptr);
	install_room_list_lobby_hooks(nullptr);
}

TEST(NetworkGameOrder, OnlyTheGameListBreaksTiesByItsOwnField)
{
	net_game_description a = game(1), b = game(2);
	a.round_trip_time = b.round_trip_time = 90;
	a.lobby_game_identifier = 7;
	b.lobby_game_identifier = 3;
	const int16_t size = sizeof(net_game_description);
	EXPECT_GT(compare_net_games(&a, size, &b, size), 0);
	EXPECT_EQ(compare_net_games_without_tie_break(&a, size, &b, size), 0);
}
