// The lobby against our test lobby server on loopback: this process is one
// player (the client library and the lobby's own code), a lobby_client
// process another. Log-in with right and wrong passwords under both answer
// types, the room list and the remembered room, full and damaged rooms,
// chat, games advertised and seen by the other player, a lost connection
// and the keep-alive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "piped_program.h"
#include "bitmap_dialogs/dialog_fixture.h"
#include "bitmap_dialogs/game_list_control.h"
#include "bitmap_dialogs/game_list_pref_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/room_list_control.h"
#include "engine/shell/game_controls.h"
#include "engine/shell/main_menu.h"
#include "engine/data/preferences.h"
#include "engine/services/network_services.h"
#include "metaserver/metaserver_lobby.h"
#include "metaserver/metaserver_lobby_dialogs.h"
#include "metaserver/metaserver_lobby_screen.h"
#include "metaserver/metaserver_rooms.h"
#include "metaserver_lib/client/common/metaserver_client.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "networking/ping.h"
#include "platform/platform_time.h"
#include "sample_data.h"
#include "sample_front_end_data.h"
#include "uber/netmodulemanager/uber.h"

namespace
{
// The limit for the polling loops in this file, compared with differences of platform_tick_count.
// A process that never answers then fails its test instead of hanging the run.
constexpr int LINE_TIMEOUT_MS = 5000;

// A lobby server run as a child process, with the ports it reported. start() has to succeed before
// host() gives an address that can be used.
struct lobby_server_process
{
	piped_program program;
	// Zero means that no login line has been read, and start() does not accept "ready" while it is
	// still zero.
	uint16_t login_port = 0;
	// Filled in the order the room lines arrive; the room number in the line is read but not kept.
	// room_ports[1] is therefore room 1 only as long as the server lists its rooms in order from
	// 0.
	std::vector<uint16_t> room_ports;

	// Starts the server with the two shared accounts followed by the test's own options, then
	// reads its output until "ready". A line "login 4000" sets login_port to 4000 and "room 1
	// 4001" appends 4001; other lines are passed over. An empty line counts as failure.
	bool start(const std::vector<std::string> &options)
	{
		// The order matters: the statistics test expects Briar's numbers to be those of account 1,
		// the second one here counted from 0.
		std::vector<std::string> arguments = {"--account", "Ardent:wolfsbane", "--account", "Briar:thistle"};
		arguments.insert(arguments.end(), options.begin(), options.end());
		if (!program.start(program_beside_tests("lobby_server"), arguments)) return false;
		for (;;)
		{
			std::string line = program.next_line();
			if (line.empty()) return false;
			unsigned a, b;
			if (std::sscanf(line.c_str(), "login %u", &a) == 1) login_port = uint16_t(a);
			if (std::sscanf(line.c_str(), "room %u %u", &a, &b) == 2) room_ports.push_back(uint16_t(b));
			if (line == "ready") return login_port != 0;
		}
	}

	// The port the server reported is part of the text, so the client finds this test's own server
	// and not one on a fixed port.
	std::string host(void) const
	{
		return "127.0.0.1:" + std::to_string(login_port);
	}
};

// Starts from a zeroed structure and lets snprintf cut off a name that is too long, so both texts
// stay terminated. "Ardent" gives the team name "Team Ardent".
player_appearance_data appearance_named(const char *name)
{
	player_appearance_data appearance = {};
	std::snprintf(appearance.name, sizeof(appearance.name), "%s", name);
	std::snprintf(appearance.team_name, sizeof(appearance.team_name), "Team %s", name);
	appearance.primary_color = {0x1000, 0x2000, 0x3000, 0};
	return appearance;
}

// The time fake_clock reports. It is a global because the clock function takes no argument through
// which a test could hand it a value. The keep-alive test moves it forward by hand, so minutes
// pass without waiting.
uint32_t fake_time = 0;
uint32_t fake_clock(void)
{
	return fake_time;
}

// Brings the network layer up before each test and checks after it that nothing is left open.
// Tests call remember() first and log_in() second, then keep the connection going with pump() or
// pump_until().
class Lobby : public DialogTest
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		initialize_uber();
		// A fatal failure here makes gtest skip the test body, while TearDown still runs.
		ASSERT_EQ(ProtocolStartupModule(TCP_IP_MODULE_TYPE), 0);
	}

	// The order counts: the connection is closed before the endpoints are counted, and the network
	// layer is released only after the count. Resetting the clock keeps the fake time of one test
	// out of the next.
	void TearDown() override
	{
		// Some tests have disconnected already or never got a connection, so this call also comes
		// when there is nothing to close.
		disconnect_from_metaserver();
		set_metaserver_clock(nullptr);
		EXPECT_FALSE(connected_to_metaserver());
		EXPECT_EQ(count_uber_endpoints(), 0);
		release_uber();
		DialogTest::TearDown();
	}

	// Stores the server's address and the room to try first. log_in() passes no address of its
	// own, so this has to be called before it.
	static void remember(const std::string &host, int16_t room)
	{
		save_metaserver_state(room, host.c_str(), nullptr, NONE);
	}

	// Runs the lobby's pump until the condition holds; false after the time-out.
	static bool pump_until(const std::function<bool()> &condition)
	{
		// The condition is tested before the first pump, so one that already holds returns true at
		// once, without taking in any packets.
		uint32_t start = platform_tick_count();
		while (!condition())
		{
			// The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10
			// is 0x20, or 32 ticks.
			if (platform_tick_count() - start > uint32_t(LINE_TIMEOUT_MS)) return false;
			idle_metaserver_lobby();
			// Gives the server and the other client time to run between turns instead of keeping
			// the processor busy.
			platform_sleep_milliseconds(1);
		}
		return true;
	}

	// The account name also becomes the name in the appearance, which is why the tests find
	// "Ardent" and "Briar" in the player list and the chat.
	static int16_t log_in(const char *name, const char *password)
	{
		player_appearance_data appearance = appearance_named(name);
		return log_in_to_metaserver(&appearance, name, password);
	}

	// Passed to wait_for so that this process goes on serving its own lobby connection while it
	// waits for a line from another process.
	static void pump(void)
	{
		idle_metaserver_lobby();
	}

	// A fresh server; this process logs in as Ardent to room 0, and Briar
	// from a lobby_client of its own.
	static void log_in_with_second_player(
		lobby_server_process &server, piped_program &second, const std::vector<std::string> &options = {})
	{
		// An ASSERT returns from this function only, not from the test that called it. Callers
		// therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on without a second
		// player.
		ASSERT_TRUE(server.start(options));
		remember(server.host(), 0);
		ASSERT_EQ(log_in("Ardent", "wolfsbane"), _metaserver_logged_in);
		// The directory has to exist before the client is started with its name; create_directory
		// does not mind one that is already there.
		std::filesystem::create_directory("second");
		ASSERT_TRUE(second.start(program_beside_tests("lobby_client"), {"Briar", "thistle", server.host()}, "second"));
		// The tests address Briar as player 1001 from here on, so a different id has to stop them
		// at this point. Ardent, logged in just before, is 1000.
		ASSERT_EQ(second.wait_for("result", pump), "result 1 state 2 room 0 id 1001");
	}
};
}

// Makes eight log-ins: four cases under each of two answer types, with a fresh server for each
// type. A refused log-in must leave the client able to try again on the same server.
TEST_F(Lobby, LogInWithRightAndWrongPasswordsUnderBothAnswerTypes)
{
	struct case_data
	{
		const char *name;
		const char *user;
		const char *password;
		int16_t result;
		int16_t state;
	} cases[] = {
		{"right password", "Ardent", "wolfsbane", _metaserver_logged_in, _metaserver_connected},
		{"wrong password", "Ardent", "wolfsbanE", _metaserver_log_in_refused, _metaserver_uninitialized},
		{"another account's password", "Ardent", "thistle", _metaserver_log_in_refused, _metaserver_uninitialized},
		{"unknown user", "Nobody", "wolfsbane", _metaserver_log_in_refused, _metaserver_uninitialized},
	};
	for (const char *type : {"1", "0"})
	{
		lobby_server_process server;
		// Under answer type 1 the server's packets trickle in a few bytes at
		// a time, each put together from many reads; under type 0 several
		// arrive in one read.
		ASSERT_TRUE(server.start({"--authentication", type, "--trickle", type}));
		remember(server.host(), 0);
		for (const case_data &c : cases)
		{
			SCOPED_TRACE(std::string(c.name) + ", answer type " + type);
			EXPECT_EQ(log_in(c.user, c.password), c.result);
			EXPECT_EQ(get_metaserver_state(), c.state);
			EXPECT_EQ(connected_to_metaserver(), c.state == _metaserver_connected);
			// The challenge is expected for "Nobody" as well: an unknown user is challenged like a
			// known one and refused only afterwards.
			EXPECT_EQ(server.program.wait_for("challenge"), std::string("challenge ") + c.user + " type " + type);
			// The next case logs in to the same server and has to start unconnected, even after
			// the one log-in that succeeds.
			disconnect_from_metaserver();
			EXPECT_FALSE(connected_to_metaserver());
		}
	}
	// Nothing of a password reaches the log.
	std::string log = read_whole_file(LOG_FILE_NAME);
	for (const char *password : {"wolfsbane", "thistle"}) EXPECT_EQ(log.find(password), std::string::npos);
}

// Starts a server only to learn a port, then stops it, so that nobody listens there. The result
// must be "failed", which the lobby keeps apart from "refused", the answer to a wrong password.
TEST_F(Lobby, NoServerMeansTheConnectionCouldNotBeOpened)
{
	lobby_server_process server;
	ASSERT_TRUE(server.start({}));
	// Taken before the stop, while the server that owns the port is still running.
	std::string host = server.host();
	server.program.stop();
	remember(host, 0);
	EXPECT_EQ(log_in("Ardent", "wolfsbane"), _metaserver_log_in_failed);
	EXPECT_FALSE(connected_to_metaserver());
}

// Starts in the remembered room 2 of three, so a client that simply took the first room would
// fail. It then moves to room 1 and checks that the server's view and the client's own state
// agree.
TEST_F(Lobby, TheRoomsAreListedAndTheRememberedRoomIsJoined)
{
	lobby_server_process server;
	ASSERT_TRUE(server.start({"--rooms", "3"}));
	remember(server.host(), 2);
	ASSERT_EQ(log_in("Ardent", "wolfsbane"), _metaserver_logged_in);
	EXPECT_EQ(count_metaserver_rooms(), 3);
	EXPECT_EQ(get_metaserver_current_room(), 2);
	EXPECT_EQ(server.program.wait_for("joined"), "joined room 2: Ardent");
	EXPECT_EQ(get_metaserver_local_player_id(), 1000) << "the room told it before it accepted the log-in";
	EXPECT_FALSE(in_restricted_metaserver_room());
	int16_t first, second, kind;
	int32_t address;
	int16_t port;
	ASSERT_TRUE(get_metaserver_room_info(1, &first, &second, &address, &port, &kind));
	// The address is a number with the first part in the highest byte: 0x7F000001 is 127.0.0.1.
	EXPECT_EQ(address, 0x7F000001);
	// The port comes back in a signed 16-bit variable, so one above 32767 reads as negative: 50000
	// would be -15536. The cast brings it back before the comparison.
	EXPECT_EQ(uint16_t(port), server.room_ports[1]);
	EXPECT_EQ(kind, _restricted_metaserver_room);
	// Moving rooms: room 1 is the restricted one.
	EXPECT_EQ(change_metaserver_lobby_room(1, 1), 1);
	EXPECT_EQ(server.program.wait_for("joined"), "joined room 1: Ardent");
	EXPECT_TRUE(in_restricted_metaserver_room());
	EXPECT_TRUE(connected_to_metaserver());
	// The player list is filled by packets that arrive after the move, so the lobby has to be
	// pumped. The one player is Ardent himself.
	ASSERT_TRUE(pump_until([] { return get_lobby_player_count() == 1; }));
	EXPECT_STREQ(get_lobby_player(0)->appearance.name, "Ardent");
}

// Room 0 is remembered but cannot be used, and the log-in must still succeed, ending in room 1.
// Each case gives room 0 another reason to fail and checks that the server really took that path.
TEST_F(Lobby, AFullOrDamagedRoomIsPassedForTheNextRoomUpward)
{
	struct case_data
	{
		const char *name;
		const char *option;
		const char *server_line;
	} cases[] = {
		{"full", "--full-room", "room 0 full"},
		{"damaged", "--damaged-room", "sent a damaged packet in room 0"},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		lobby_server_process server;
		ASSERT_TRUE(server.start({c.option, "0"}));
		remember(server.host(), 0);
		ASSERT_EQ(log_in("Ardent", "wolfsbane"), _metaserver_logged_in);
		// The server's own line proves that room 0 was tried and failed as planned. Without it, a
		// client that went straight to room 1 would pass too.
		EXPECT_EQ(server.program.wait_for(c.server_line), c.server_line);
		EXPECT_EQ(get_metaserver_current_room(), 1);
		EXPECT_FALSE(metaserver_room_exists(0)) << "an unreachable room leaves the table";
		ASSERT_TRUE(pump_until([] { return get_lobby_player_count() == 1; }));
		EXPECT_EQ(get_lobby_player(0)->player_id, 1000) << "nothing of the damaged packet was taken";
		// The next case begins with a new server on another port, so this connection must not last
		// until TearDown.
		disconnect_from_metaserver();
	}
}

// Follows one visit from both sides. The steps build on each other: the chat count stays at 2 for
// the check on the marked player, and the game list grows from none to two and shrinks to one.
TEST_F(Lobby, TwoPlayersChatAndSeeEachOthersGames)
{
	lobby_server_process server;
	piped_program second;
	ASSERT_NO_FATAL_FAILURE(log_in_with_second_player(server, second));
	// The other client's view is checked first, then this one's, since each gets its player list
	// over its own connection.
	EXPECT_EQ(second.wait_for("player 1000", pump), "player 1000 Ardent");
	uint32_t start = platform_tick_count();
	while (!find_lobby_player(1001) && platform_tick_count() - start < LINE_TIMEOUT_MS) pump();
	ASSERT_TRUE(find_lobby_player(1001));
	EXPECT_STREQ(find_lobby_player(1001)->appearance.name, "Briar");

	// Chat both ways.
	send_metaserver_chat("Well met, Briar", NONE);
	EXPECT_EQ(second.wait_for("chat", pump), "chat Ardent: Well met, Briar");
	second.send("chat And you, Ardent");
	start = platform_tick_count();
	// The room's chat comes back to its sender too, first this player's line.
	while (get_lobby_chat_line_count() < 2 && platform_tick_count() - start < LINE_TIMEOUT_MS) pump();
	ASSERT_EQ(get_lobby_chat_line_count(), 2);
	EXPECT_STREQ(get_lobby_chat_line(0)->name, "Ardent");
	EXPECT_STREQ(get_lobby_chat_line(0)->text, "Well met, Briar");
	EXPECT_STREQ(get_lobby_chat_line(1)->name, "Briar");
	EXPECT_STREQ(get_lobby_chat_line(1)->text, "And you, Ardent");
	EXPECT_EQ(get_lobby_chat_line(1)->kind, _lobby_chat_to_room);

	// A marked player's chat is not shown.
	set_lobby_player_marked(1001, true);
	second.send("chat unseen");
	// Briar has sent two chat lines by now, and the server's output is read in order. The first
	// wait takes the line for "And you, Ardent", the second the one for "unseen", so the unseen
	// chat has reached the server before the check below.
	EXPECT_EQ(server.program.wait_for("chat in room 0 from Briar"), "chat in room 0 from Briar");
	EXPECT_EQ(server.program.wait_for("chat in room 0 from Briar"), "chat in room 0 from Briar");
	// There is nothing to wait for when a line must not appear, so fifty turns give it the chance
	// to arrive.
	for (int i = 0; i < 50; ++i) pump();
	EXPECT_EQ(get_lobby_chat_line_count(), 2);

	// The second player's game reaches this one, and this one's the second.
	second.send("game Duel Forest Heart");
	start = platform_tick_count();
	while (get_lobby_game_count() == 0 && platform_tick_count() - start < LINE_TIMEOUT_MS) pump();
	ASSERT_EQ(get_lobby_game_count(), 1);
	const metaserver_game *game = get_lobby_game(0);
	// The command's first word is the game's name and the rest is the map's, so "Forest Heart"
	// stays whole.
	EXPECT_STREQ(game->name, "Duel");
	EXPECT_STREQ(game->map_name, "Forest Heart");
	EXPECT_EQ(game->host_address, 0x7F000001);
	// The command names only the game and the map. This port, the checksum and the game type below
	// are what lobby_client itself puts into each game it advertises.
	EXPECT_EQ(game->port, 3453);
	EXPECT_EQ(game->data_checksum, 0x1234);
	EXPECT_EQ(game->parameters.net_game_type, 2);
	EXPECT_FALSE(game->has_password);
	// Kept by value for the last check, which comes after Briar's game has left the list.
	int32_t briars_game = game->game_identifier;

	metaserver_game mine = {};
	mine.parameters.type = 1;
	mine.player_count = 1;
	std::strcpy(mine.name, "Ardent's game");
	std::strcpy(mine.map_name, "Hollow");
	// The port and the password mark are passed as arguments and are not set in the structure. The
	// entry that comes back from the server must show both.
	advertise_metaserver_game(_advertise_create_game, &mine, 3454, true);
	// The second player saw its own game first (game 1), then this one.
	EXPECT_EQ(second.wait_for("game 2", pump), "game 2 Ardent's game Hollow");
	start = platform_tick_count();
	while (get_lobby_game_count() < 2 && platform_tick_count() - start < LINE_TIMEOUT_MS) pump();
	ASSERT_EQ(get_lobby_game_count(), 2);
	EXPECT_TRUE(get_lobby_game(1)->has_password);
	EXPECT_EQ(get_lobby_game(1)->port, 3454);

	// The second player leaves: its row and its game go.
	second.send("quit");
	start = platform_tick_count();
	// The player and the game may go in different turns, so the loop runs until both changes have
	// been seen.
	while ((find_lobby_player(1001) || get_lobby_game_count() != 1) && platform_tick_count() - start < LINE_TIMEOUT_MS)
		pump();
	EXPECT_FALSE(find_lobby_player(1001));
	ASSERT_EQ(get_lobby_game_count(), 1);
	// A count of one would also fit if the wrong game had been removed; the identifier shows that
	// Ardent's is the one left.
	EXPECT_NE(get_lobby_game(0)->game_identifier, briars_game);
}

namespace
{
// The lobby screen of the game's data, with the network layer's own ping
// service timing its games.
class LobbyScreenWithServer : public Lobby
{
  protected:
	void SetUp() override
	{
		Lobby::SetUp();
		// The lobby screen is built from tags, so the sample ones are written before anything
		// opens it.
		for (const sample_tag &sample : get_sample_front_end_tags()) ASSERT_NE(write_sample_local_tag(&sample), NONE);
		ASSERT_TRUE(register_game_control_types());
		install_online_lobby();
		const game_list_ping_hooks ping = {start_ping, stop_ping, ping_started, send_ping_request};
		install_game_list_ping_hooks(&ping);
	}

	// The screen is closed while the ping hooks are still installed, since closing it is what
	// stops the service. Only then are the hooks taken out, and the connection goes last. The
	// screen is null when a test ended before opening it.
	void TearDown() override
	{
		if (screen) close_lobby_screen(screen);
		EXPECT_FALSE(ping_started()) << "the room's game list stops the service";
		install_game_list_ping_hooks(nullptr);
		install_room_list_lobby_hooks(nullptr);
		install_player_list_lobby_hooks(nullptr);
		install_game_list_pref_lobby_hooks(nullptr);
		install_network_setup_hooks(nullptr);
		Lobby::TearDown();
	}

	// Returns a copy of one row of the game list. The structure starts zeroed, so a row that was
	// not filled in has a round trip of 0, which the test treats as not timed yet.
	net_game_description row(int16_t index)
	{
		net_game_description shown = {};
		int16_t length = sizeof(shown);
		get_list_row_data(screen, _lobby_games_item, index, &shown, &length);
		return shown;
	}

	// Set by the test and closed by TearDown, so an assertion that fails midway does not leave it
	// open.
	dialog_data *screen = nullptr;
};
} // namespace

TEST_F(LobbyScreenWithServer, TwoGamesOfOneHostAreTwoRowsAndEachIsTimed)
{
	lobby_server_process server;
	piped_program second;
	ASSERT_NO_FATAL_FAILURE(log_in_with_second_player(server, second));
	// Both players are on this machine: both games are the loopback's.
	second.send("game Duel Forest Heart");
	metaserver_game mine = {};
	mine.parameters.type = 1;
	std::strcpy(mine.name, "Ardent's game");
	advertise_metaserver_game(_advertise_create_game, &mine, 3454, false);
	ASSERT_TRUE(pump_until([] { return get_lobby_game_count() == 2; }));
	// The rest of the test means something only if the two games really share a host.
	ASSERT_EQ(get_lobby_game(0)->host_address, get_lobby_game(1)->host_address);

	screen = open_lobby_screen();
	ASSERT_TRUE(screen);
	ASSERT_EQ(get_list_row_count(screen, _lobby_games_item), 2);
	EXPECT_NE(row(0).lobby_game_identifier, row(1).lobby_game_identifier);
	if (!ping_started()) GTEST_SKIP() << "no ICMP socket is permitted here: nothing can time the games";
	// The screen's turns: the lobby pumped (ping replies come with the
	// socket events), the lists refreshed and idled.
	auto timed = [this]
	{
		// Each row has to have its own time: if a reply were given to only one row of an address,
		// this would stay false until the time-out.
		for (int16_t i = 0; i < get_list_row_count(screen, _lobby_games_item); ++i)
		{
			const int32_t time = row(i).round_trip_time;
			if (time == 0 || time == UNKNOWN_ROUND_TRIP_TIME) return false;
		}
		return true;
	};
	// The condition also does the screen's work: pump_until pumps the lobby, and each test of the
	// condition refreshes the rows and lets the list idle. Without these two calls the rows would
	// never show a new time.
	ASSERT_TRUE(pump_until(
		[&]
		{
			refresh_lobby_screen(screen);
			idle_network_game_list(screen, _lobby_games_item);
			return timed();
		}))
		<< "the games' round trips stay unknown";

	// The other player's game goes; this player's, of the same host, stays.
	second.send("remove-game");
	ASSERT_TRUE(pump_until(
		[&]
		{
			refresh_lobby_screen(screen);
			return get_list_row_count(screen, _lobby_games_item) == 1;
		}));
	EXPECT_STREQ(row(0).game_name, "Ardent's game");
	second.send("quit");
}

// The server offers a web page in place of the lobby, and the log-in must wait for the player's
// answer. Neither answer leads into a room: accepting ends it with the page to open, declining
// with a plain failure.
TEST_F(Lobby, AWebPageInsteadOfTheLobbyIsAnsweredBeforeTheLogInGoesOn)
{
	const struct
	{
		const char *name;
		bool accepted;
		int16_t result;
		const char *kept;
	} cases[] = {
		{"accepted", true, _metaserver_log_in_web_page, "http://127.0.0.1/news"},
		{"declined", false, _metaserver_log_in_failed, ""},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		lobby_server_process server;
		ASSERT_TRUE(server.start({"--log-in-web-page", "0:http://127.0.0.1/news"}));
		remember(server.host(), 0);
		player_appearance_data appearance = appearance_named("Ardent");
		// Uses the log-in in its separate steps, begin, idle and finish, because the offer has to
		// be answered while it is still under way.
		ASSERT_TRUE(begin_metaserver_log_in(&appearance, "Ardent", "wolfsbane"));
		lobby_web_page_offer offer;
		uint32_t start = platform_tick_count();
		// Each turn must still report "connecting"; a log-in that finished without waiting for the
		// answer fails here.
		while (!take_lobby_web_page_offer(&offer) && platform_tick_count() - start < uint32_t(LINE_TIMEOUT_MS))
			ASSERT_EQ(idle_metaserver_log_in(), _metaserver_connecting);
		EXPECT_EQ(offer.event, _metaserver_web_page_instead_event);
		EXPECT_STREQ(offer.message, "News from the lobby");
		EXPECT_STREQ(offer.address, "http://127.0.0.1/news");
		EXPECT_EQ(get_metaserver_state(), _metaserver_connecting) << "no room was joined before the answer";
		// Returns the address to open, or null when the offer was declined; the table writes null
		// as an empty string.
		const char *kept = answer_lobby_web_page_offer(&offer, c.accepted);
		EXPECT_STREQ(kept ? kept : "", c.kept);
		// One turn after the answer is enough to end the wait, and finish_metaserver_log_in then
		// tells which way it ended.
		EXPECT_NE(idle_metaserver_log_in(), _metaserver_connecting);
		EXPECT_EQ(finish_metaserver_log_in(), c.result);
		EXPECT_FALSE(connected_to_metaserver());
	}
}

// Sends four offers over one connection. Two reach the player, and two must be dropped: one with a
// file address and one of kind 7. None of them may end the visit.
TEST_F(Lobby, WebPagesOfferedInARoomAreKeptForTheEndWhenAccepted)
{
	lobby_server_process server;
	ASSERT_TRUE(server.start({}));
	remember(server.host(), 0);
	ASSERT_EQ(log_in("Ardent", "wolfsbane"), _metaserver_logged_in);
	EXPECT_EQ(server.program.wait_for("joined"), "joined room 0: Ardent");
	lobby_web_page_offer offer;
	const struct
	{
		const char *command;
		int16_t event; // NONE: nothing is offered
		bool accepted;
		const char *kept;
	} cases[] = {
		{"web-page 1 https://127.0.0.1/ladder", _metaserver_web_page_at_exit_event, true, "https://127.0.0.1/ladder"},
		{"web-page 2 http://127.0.0.1/notice", _metaserver_web_page_notice_event, false, ""},
		{"web-page 1 file:///etc/passwd", NONE, false, ""},
		{"web-page 7 http://127.0.0.1/other", NONE, false, ""},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.command);
		server.program.send(c.command);
		EXPECT_EQ(server.program.wait_for("offered", pump),
			"offered web page " + std::string(c.command + std::strlen("web-page ")) + " to Ardent");
		if (c.event == NONE)
		{
			// The server has already reported sending the offer, so if there is still none after
			// fifty turns, the client has dropped it.
			for (int i = 0; i < 50; ++i) idle_metaserver_lobby();
			EXPECT_FALSE(take_lobby_web_page_offer(&offer));
			continue;
		}
		// The condition takes the offer as well as testing for it, so offer is filled in on the
		// turn that ends the wait.
		ASSERT_TRUE(pump_until([&offer] { return take_lobby_web_page_offer(&offer); }));
		EXPECT_EQ(offer.event, c.event);
		const char *kept = answer_lobby_web_page_offer(&offer, c.accepted);
		EXPECT_STREQ(kept ? kept : "", c.kept);
		EXPECT_EQ(get_metaserver_state(), _metaserver_connected) << "the visit goes on";
	}
	EXPECT_TRUE(connected_to_metaserver());
}

TEST_F(Lobby, ALostServerEndsTheLobbyConnection)
{
	lobby_server_process server;
	ASSERT_TRUE(server.start({}));
	remember(server.host(), 0);
	ASSERT_EQ(log_in("Ardent", "wolfsbane"), _metaserver_logged_in);
	ASSERT_TRUE(connected_to_metaserver());
	// Comes only after the connection is confirmed, so the loop below sees the state change from
	// connected to lost.
	server.program.kill_now();
	uint32_t start = platform_tick_count();
	while (get_metaserver_state() == _metaserver_connected && platform_tick_count() - start < LINE_TIMEOUT_MS)
		idle_metaserver_lobby();
	// A lost connection has a state of its own, different from the uninitialized one that a
	// refused log-in leaves.
	EXPECT_EQ(get_metaserver_state(), _metaserver_connection_lost);
	EXPECT_FALSE(connected_to_metaserver());
}

TEST_F(Lobby, AKeepAliveGoesOnlyAfterMoreThanThreeMinutesOfSilence)
{
	lobby_server_process server;
	ASSERT_TRUE(server.start({}));
	remember(server.host(), 0);
	fake_time = 50000;
	// Installed before the log-in, so that the packets of the log-in itself are timed at 50000 and
	// not by the real clock.
	set_metaserver_clock(fake_clock);
	ASSERT_EQ(log_in("Ardent", "wolfsbane"), _metaserver_logged_in);
	EXPECT_EQ(server.program.wait_for("joined"), "joined room 0: Ardent");
	// The last packet went at 50000: nothing at exactly three minutes after.
	fake_time = 50000 + METASERVER_KEEP_ALIVE_INTERVAL;
	keep_metaserver_connection_alive();
	send_metaserver_chat("marker", NONE);
	// An empty text matches whatever line comes next. The chat serves as a marker: a keep-alive
	// sent before it would be the next line and fail the comparison.
	EXPECT_EQ(server.program.wait_for(""), "chat in room 0 from Ardent") << "no keep-alive came before the chat";
	// The chat itself restarted the silence.
	fake_time += METASERVER_KEEP_ALIVE_INTERVAL;
	keep_metaserver_connection_alive();
	send_metaserver_chat("marker", NONE);
	EXPECT_EQ(server.program.wait_for(""), "chat in room 0 from Ardent");
	fake_time += METASERVER_KEEP_ALIVE_INTERVAL + 1;
	keep_metaserver_connection_alive();
	EXPECT_EQ(server.program.wait_for(""), "keep-alive from Ardent");
}

// Covers the lists and answers that come from the server and not from the room. Briar is moved to
// room 2 first, so a room_id of 2 cannot be mistaken for Ardent's own room 0.
TEST_F(Lobby, SearchBuddiesOrderMembersAndPlayerInformationComeFromTheServer)
{
	lobby_server_process server;
	piped_program second;
	ASSERT_NO_FATAL_FAILURE(log_in_with_second_player(server, second, {"--order", "Ardent", "--order", "Briar"}));
	second.send("room 2");
	EXPECT_EQ(second.wait_for("joined", pump), "joined 2");

	// Results count only while a search runs.
	send_metaserver_player_search("Bri");
	EXPECT_EQ(server.program.wait_for("search", pump), "search Bri: 1 found");
	// The server has found one player, so the answer is on its way; these turns let it arrive and
	// be ignored.
	for (int i = 0; i < 50; ++i) pump();
	EXPECT_EQ(get_lobby_listed_player_count(_lobby_player_search_list), 0);
	set_lobby_player_search_running(true);
	send_metaserver_player_search("Bri");
	ASSERT_TRUE(pump_until([] { return get_lobby_listed_player_count(_lobby_player_search_list) == 1; }));
	const lobby_listed_player *found = get_lobby_listed_player(_lobby_player_search_list, 0);
	EXPECT_STREQ(found->player.appearance.name, "Briar");
	EXPECT_EQ(found->player.player_id, 1001);
	EXPECT_EQ(found->room_id, 2);
	// A second answer adds to the results until the search takes them.
	send_metaserver_player_search("Ard");
	ASSERT_TRUE(pump_until([] { return get_lobby_listed_player_count(_lobby_player_search_list) == 2; }));
	EXPECT_STREQ(get_lobby_listed_player(_lobby_player_search_list, 1)->player.appearance.name, "Ardent");
	EXPECT_EQ(get_lobby_listed_player(_lobby_player_search_list, 1)->room_id, 0);
	take_lobby_player_search_results();
	EXPECT_EQ(get_lobby_listed_player_count(_lobby_player_search_list), 0);
	set_lobby_player_search_running(false);

	// A buddy added comes back in the buddy list, online in its room; removed, it goes.
	send_metaserver_buddy_list_update(1001, 1);
	ASSERT_TRUE(pump_until([] { return find_lobby_listed_player(_lobby_buddy_list, 1001) != nullptr; }));
	// The update above carries 1 to add the buddy, but the state then reads 2, so the two numbers
	// are not on one scale.
	EXPECT_EQ(get_metaserver_buddy_state(1001), 2);
	EXPECT_TRUE(find_lobby_listed_player(_lobby_buddy_list, 1001)->active);
	EXPECT_EQ(find_lobby_listed_player(_lobby_buddy_list, 1001)->room_id, 2);
	send_metaserver_buddy_list_update(1001, 0);
	ASSERT_TRUE(pump_until([] { return get_lobby_listed_player_count(_lobby_buddy_list) == 0; }));
	EXPECT_EQ(get_metaserver_buddy_state(1001), 0);

	// Both are members of the order; Briar's coming made it active.
	ASSERT_TRUE(pump_until(
		[]
		{
			const lobby_listed_player *member = find_lobby_listed_player(_lobby_order_list, 1001);
			return member && member->active;
		}));
	EXPECT_EQ(find_lobby_listed_player(_lobby_order_list, 1001)->room_id, 2);
	ASSERT_TRUE(find_lobby_listed_player(_lobby_order_list, 1000));
	EXPECT_EQ(find_lobby_listed_player(_lobby_order_list, 1000)->room_id, 0);

	// Information asked for under another name is not taken.
	ask_lobby_player_info(1001, "Somebody");
	// The server goes by the id and reports on Briar although "Somebody" was asked for. The client
	// is the one that compares the names and drops the answer.
	EXPECT_EQ(server.program.wait_for("info", pump), "info on Briar for Ardent");
	for (int i = 0; i < 50; ++i) pump();
	EXPECT_FALSE(lobby_player_info_arrived());
	EXPECT_EQ(get_lobby_player_info(), nullptr);
	ask_lobby_player_info(1001, "Briar");
	ASSERT_TRUE(pump_until([] { return lobby_player_info_arrived(); }));
	const metaserver_player_info *info = get_lobby_player_info();
	EXPECT_STREQ(info->name, "Briar");
	EXPECT_STREQ(info->title, "Recruit");
	EXPECT_STREQ(info->order_name, "Wardens");
	EXPECT_EQ(info->head.in_order, 1);
	lobby_player_statistics statistics;
	ASSERT_TRUE(get_lobby_player_statistics(info, 0, 0, &statistics));
	// The server's numbers for Briar (account 1), score and rank record 1.
	EXPECT_EQ(statistics.points, 1001);
	EXPECT_EQ(statistics.rank, 4);
	EXPECT_EQ(statistics.values[0], 11);
	EXPECT_EQ(statistics.games, 1);
	EXPECT_STREQ(statistics.rank_title, "Rank 1");
	stop_asking_lobby_player_info();

	// The player's own texts go to the server and come back in its information.
	const char *texts[4] = {"Fenwick", "Hold fast", "", "Late nights"};
	send_metaserver_player_information(texts);
	// The empty third text still takes its place, seen as the two bars in a row, so "Late nights"
	// stays the fourth.
	EXPECT_EQ(server.program.wait_for("texts", pump), "texts of Ardent: Fenwick|Hold fast||Late nights");
	ask_lobby_player_info(1000, "Ardent");
	ASSERT_TRUE(pump_until([] { return lobby_player_info_arrived(); }));
	EXPECT_STREQ(get_lobby_player_info()->free_texts[0], "Fenwick");
	EXPECT_STREQ(get_lobby_player_info()->free_texts[3], "Late nights");
	second.send("quit");
}

// Ardent stays in room 0 while Briar's game is in room 2, so a hit can come only from the search
// and not from the room's own game list.
TEST_F(Lobby, TheGameSearchFindsGamesOfEveryRoomAndFollowsThem)
{
	lobby_server_process server;
	piped_program second;
	ASSERT_NO_FATAL_FAILURE(log_in_with_second_player(server, second));
	second.send("room 2");
	EXPECT_EQ(second.wait_for("joined", pump), "joined 2");
	second.send("game Nightfall Forest Heart");
	// Waits until the server knows the game; an earlier query could rightly find nothing.
	EXPECT_EQ(server.program.wait_for("game 1", pump), "game 1 in room 2 by Briar");

	// The lobby_client's games are of scoring type 2.
	struct case_data
	{
		const char *name;
		const char *game_name;
		const char *map_name;
		int16_t game_type;
		int found;
	} cases[] = {
		{"a part of the name, any case", "NIGHT", "", NONE, 1},
		{"the map's name", "", "Forest Heart", NONE, 1},
		{"the scoring type", "", "", 2, 1},
		{"another scoring type", "", "", 3, 0},
		{"another map", "fall", "Hollow", NONE, 0},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		metaserver_game_search_query query = {};
		query.first = int16_t(NONE);
		query.game_type = c.game_type;
		std::strcpy(query.game_name, c.game_name);
		std::strcpy(query.map_name, c.map_name);
		// This call alone sends the query to the server and also stores it in the preferences, as
		// the checks below show.
		set_lobby_search_query(&query);
		EXPECT_EQ(server.program.wait_for("game search by Ardent", pump),
			"game search by Ardent: " + std::to_string(c.found) + " found");
		// The server's line comes before its answer has been taken in, so the count is waited for.
		// It has to fall as well as rise: the case after the scoring type goes from 1 back to 0.
		ASSERT_TRUE(pump_until([&c] { return get_lobby_search_game_count() == c.found; }));
	}
	// The last query is the one the preferences keep.
	metaserver_game_search_query kept;
	ASSERT_TRUE(get_stored_metaserver_search_query(&kept));
	EXPECT_STREQ(kept.map_name, "Hollow");

	metaserver_game_search_query query = {};
	query.first = int16_t(NONE);
	query.game_type = int16_t(NONE);
	std::strcpy(query.game_name, "fall");
	set_lobby_search_query(&query);
	ASSERT_TRUE(pump_until([] { return get_lobby_search_game_count() == 1; }));
	const metaserver_game *found = get_lobby_search_game(0);
	EXPECT_STREQ(found->name, "Nightfall");
	int16_t room;
	// The room is stored at a byte offset inside the parameters. Copying the bytes avoids reading
	// an int16_t through a pointer that may not be aligned for it.
	std::memcpy(
		&room, reinterpret_cast<const uint8_t *>(&found->parameters) + METASERVER_GAME_ROOM_OFFSET, sizeof(room));
	EXPECT_EQ(room, 2) << "a join goes to the game's room";
	EXPECT_EQ(get_lobby_game_count(), 0) << "this room's own list is another";
	// A game that ends leaves the results.
	second.send("remove-game");
	// No new query is sent here: the results on show must follow the games by themselves.
	ASSERT_TRUE(pump_until([] { return get_lobby_search_game_count() == 0; }));
}
