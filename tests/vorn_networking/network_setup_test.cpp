// The network set-up's rules: transport configuration strings, typed
// addresses, teams formed and dissolved on the originator's table, who gets a
// chat line, the minimum of players and the uniform teams of a start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorn_networking/configure_game_dialog.h"
#include "vorn_networking/vorn_network_interface.h"

namespace
{
// Tables of cases drive these checks: each test copies or builds its input in memory, makes one
// call per case and compares the result with the row, using the row's name in the failure message.
// The team, chat and start tests share one path: compact entry rows become new_player_data through
// make_table, the function under test gets that array with its count, and captains and changed
// turn the outcome into vectors. Those vectors compare element by element, so the order of players
// and of reported identifiers is checked too.
struct config_case
{
	const char *name;
	const char *before;
	const char *key;
	const char *value; // null: remove the key
	const char *after;
};

TEST(NetworkSetup, ConfigurationStringsChangeOnlyTheirKeys)
{
	// Entries are key=value pairs separated by tabs, and a removed entry takes its tab with it:
	// "ATName=x\tmode=2\tATName=y\t" without ATName is just "mode=2\t". The last entry may lack a
	// tab, and replacing its value must not add one.
	const config_case cases[] = {
		{"a value replaced", "IPaddr=1.2.3.4\tIPport=3453\t", "IPport", "1234", "IPaddr=1.2.3.4\tIPport=1234\t"},
		{"every entry of the key", "gameName=a\tgameName=b\t", "gameName", "c", "gameName=c\tgameName=c\t"},
		{"a missing key is not added", "IPaddr=1.2.3.4\t", "IPport", "1", "IPaddr=1.2.3.4\t"},
		{"the last entry without a tab", "mode=2\tIPport=1", "IPport", "77", "mode=2\tIPport=77"},
		{"a key removed", "ATName=x\tmode=2\tATName=y\t", "ATName", nullptr, "mode=2\t"},
		{"removing a missing key", "mode=2\t", "IPport", nullptr, "mode=2\t"},
	};
	for (const config_case &one : cases)
	{
		// The calls edit the string in place, so each literal is first copied into a writable
		// buffer with room for a longer value.
		char text[128];
		std::strcpy(text, one.before);
		if (one.value)
			set_config_string_value(text, sizeof(text), one.key, one.value);
		else
			remove_config_key(text, one.key);
		EXPECT_STREQ(text, one.after) << one.name;
	}
	// A value that would not fit leaves the string as it was.
	char small[24] = "IPaddr=1.2.3.4\t";
	// The new entry would need 7 characters for "IPaddr=", 23 for the value, a tab and the
	// terminator: 32 bytes against the 24 of the buffer. The old value must survive whole, not cut
	// short.
	set_config_string_value(small, sizeof(small), "IPaddr", "255.255.255.255.255.255");
	EXPECT_STREQ(small, "IPaddr=1.2.3.4\t");
	// The match points at the value behind the equals sign, and an entry that ends the string
	// without a tab still counts. A key that is absent gives null, even beside one that starts
	// with the same letters.
	EXPECT_STREQ(match_config_key("IPport=3453", "IPport"), "3453");
	EXPECT_EQ(match_config_key("IPaddr=1", "IPport"), nullptr);
}

TEST(NetworkSetup, TypedAddressesGiveHostAndPort)
{
	struct address_case
	{
		const char *text;
		bool valid;
		uint32_t address;
		uint16_t port;
	} cases[] = {
		{"127.0.0.1", true, 0x7F000001, 3453},
		{"10.1.2.3:1234", true, 0x0A010203, 1234},
		{" 192.168.0.9:80", true, 0xC0A80009, 80},
		{"1.2.3", false, 0, 0},
		{"1.2.3.256", false, 0, 0},
		{"1.2.3.4:", false, 0, 0},
		{"1.2.3.4:70000", false, 0, 0},
		{"1.2.3.4:12a", false, 0, 0},
		{"1.2.3.4.5", false, 0, 0},
		{"host", false, 0, 0},
		{"", false, 0, 0},
	};
	for (const address_case &one : cases)
	{
		uint32_t address = 0;
		// The port starts at 3453, which is what the row without a typed port expects back; rows
		// with a port must overwrite it.
		uint16_t port = 3453;
		EXPECT_EQ(parse_network_address(one.text, &address, &port), one.valid) << one.text;
		// A refused text is judged by the return value alone; address and port are not compared.
		if (!one.valid) continue;
		EXPECT_EQ(address, one.address) << one.text;
		EXPECT_EQ(port, one.port) << one.text;
	}
}

// A table of players: identifier, captain, team lock, ready, order, flags.
struct entry
{
	// A captain equal to the player's own identifier marks the team's captain, and -1 means no
	// team. The defaults let a row stop early: {1, 0} is player 1 in the team of player 0,
	// unlocked, ready, with order 0 and no flags.
	int32_t identifier;
	int32_t captain;
	int32_t lock = 0;
	int32_t ready = 1;
	int16_t order = 0;
	uint16_t flags = 0;
};

std::vector<new_player_data> make_table(const std::vector<entry> &entries)
{
	std::vector<new_player_data> players;
	for (const entry &one : entries)
	{
		// Zeroing the record first gives every field without a column in the row a known value.
		new_player_data player = {};
		player.player_identifier = one.identifier;
		player.captain_identifier = one.captain;
		player.team_lock = one.lock;
		player.status = one.ready;
		// The order column travels in unused_6, the field that tells the teams' orders apart in
		// the uniform team cases below.
		player.unused_6 = one.order;
		player.flags = one.flags;
		players.push_back(player);
	}
	return players;
}

std::vector<int32_t> captains(const std::vector<new_player_data> &players)
{
	std::vector<int32_t> result;
	for (const new_player_data &player : players) result.push_back(player.captain_identifier);
	return result;
}

std::vector<int32_t> changed(const net_team_changes &changes)
{
	// Only the first count identifiers are copied, so a request that changes nothing gives an
	// empty vector.
	return std::vector<int32_t>(changes.identifiers, changes.identifiers + changes.count);
}

TEST(NetworkSetup, TeamRequestsOnTheOriginatorsTable)
{
	// A captain of -1 asks to leave the team. The sent column lists the players whose rows
	// changed: when player 1 joins the teamless player 0, both rows get captain 0 and {0, 1} is
	// reported, while joining an existing captain reports the newcomer alone. A refused request
	// leaves the table as it was and reports nobody.
	struct team_case
	{
		const char *name;
		std::vector<entry> before;
		int32_t player, captain;
		std::vector<int32_t> captains_after, sent;
	} cases[] = {
		{"joining a player in no team makes it captain", {{0, -1}, {1, -1}}, 1, 0, {0, 0}, {0, 1}},
		{"joining a captain", {{0, 0}, {1, 0}, {2, -1}}, 2, 0, {0, 0, 0}, {2}},
		{"a locked team refuses", {{0, 0, 1}, {1, 0}, {2, -1}}, 2, 0, {0, 0, -1}, {}},
		{"a member of another team is no captain", {{0, 0}, {1, 0}, {2, -1}}, 2, 1, {0, 0, -1}, {}},
		{"an unknown captain", {{0, -1}, {1, -1}}, 1, 7, {-1, -1}, {}},
		{"a member leaving a team of two dissolves it", {{0, 0}, {1, 0}}, 1, -1, {-1, -1}, {0, 1}},
		{"a member leaving a team of three", {{0, 0}, {1, 0}, {2, 0}}, 2, -1, {0, 0, -1}, {2}},
		{"the captain leaving dissolves the team", {{0, 0}, {1, 0}, {2, 0}}, 0, -1, {-1, -1, -1}, {0, 1, 2}},
		{"leaving without a team", {{0, -1}, {1, -1}}, 1, -1, {-1, -1}, {}},
	};
	for (team_case &one : cases)
	{
		std::vector<new_player_data> players = make_table(one.before);
		net_team_changes changes = {};
		change_player_team(players.data(), int16_t(players.size()), one.player, one.captain, &changes);
		EXPECT_EQ(captains(players), one.captains_after) << one.name;
		EXPECT_EQ(changed(changes), one.sent) << one.name;
	}
	// Unlocking lets the next request through.
	std::vector<new_player_data> players = make_table({{0, 0, 1}, {1, 0}, {2, -1}});
	// The same request is made twice on one table, with only the captain's lock cleared in
	// between, so the lock alone accounts for the different outcome.
	net_team_changes changes = {};
	change_player_team(players.data(), 3, 2, 0, &changes);
	EXPECT_EQ(players[2].captain_identifier, -1);
	players[0].team_lock = 0;
	change_player_team(players.data(), 3, 2, 0, &changes);
	EXPECT_EQ(players[2].captain_identifier, 0);
}

TEST(NetworkSetup, ADepartedPlayerLeavesItsTeam)
{
	// The departed player's own row stays as it was; the others are adjusted and reported. When
	// captain 1 goes, players 2 and 3 lose both team and ready mark, and player 0 is untouched.
	// When player 2 leaves a team of three, captain 0 stays ready, member 1 does not, and both are
	// reported.
	struct departure_case
	{
		const char *name;
		std::vector<entry> before;
		int32_t departed;
		std::vector<int32_t> captains_after, ready_after, sent;
	} cases[] = {
		{"the captain leaves", {{0, -1}, {1, 1, 1}, {2, 1}, {3, 1}}, 1, {-1, 1, -1, -1}, {1, 1, 0, 0}, {2, 3}},
		{"a member of two leaves", {{0, 0}, {1, 0}}, 1, {-1, 0}, {1, 1}, {0}},
		{"a member of three leaves", {{0, 0}, {1, 0}, {2, 0}}, 2, {0, 0, 0}, {1, 0, 1}, {0, 1}},
		{"a player in no team", {{0, -1}, {1, -1}}, 1, {-1, -1}, {1, 1}, {}},
	};
	for (departure_case &one : cases)
	{
		std::vector<new_player_data> players = make_table(one.before);
		net_team_changes changes = {};
		remove_departed_player_from_teams(players.data(), int16_t(players.size()), one.departed, 0, &changes);
		EXPECT_EQ(captains(players), one.captains_after) << one.name;
		std::vector<int32_t> ready;
		for (const new_player_data &player : players) ready.push_back(player.status);
		EXPECT_EQ(ready, one.ready_after) << one.name;
		EXPECT_EQ(changed(changes), one.sent) << one.name;
		// A lock must not outlive its team: whoever remains without a captain has to be unlocked.
		// The departed player's row is exempt.
		for (const new_player_data &player : players)
			if (player.captain_identifier == -1 && player.player_identifier != one.departed)
				EXPECT_EQ(player.team_lock, 0) << one.name;
	}
}

TEST(NetworkSetup, WhoGetsAChatLine)
{
	const std::vector<new_player_data> players = make_table({{0, 0}, {1, 0}, {2, -1}, {3, 0}});
	// Addressees come in a fixed order: team members in table order with an outside sender last,
	// or the private target followed by the sender. For a team line the target is the captain's
	// identifier. A line to everybody sets the flag and leaves the list empty.
	struct chat_case
	{
		const char *name;
		int32_t sender;
		int16_t kind;
		int32_t target;
		bool valid, everybody;
		std::vector<int32_t> addressees;
	} cases[] = {
		{"a team line from a member reaches each member once", 1, _chat_to_team, 0, true, false, {0, 1, 3}},
		{"a team line from outside also goes back to the sender", 2, _chat_to_team, 0, true, false, {0, 1, 3, 2}},
		{"a private line reaches the player and the sender", 1, _chat_to_player, 2, true, false, {2, 1}},
		{"a private line to oneself comes once", 2, _chat_to_player, 2, true, false, {2}},
		{"a line to everybody goes once to all", 3, _chat_to_everybody, -1, true, true, {}},
		{"a kind that does not exist", 1, 7, 0, false, false, {}},
	};
	for (const chat_case &one : cases)
	{
		// The plan is not initialised here, so it is read only after the call has accepted the
		// kind.
		net_chat_delivery delivery;
		EXPECT_EQ(
			plan_chat_delivery(players.data(), int16_t(players.size()), one.sender, one.kind, one.target, &delivery),
			one.valid)
			<< one.name;
		if (!one.valid) continue;
		EXPECT_EQ(delivery.to_everybody, one.everybody) << one.name;
		EXPECT_EQ(std::vector<int32_t>(delivery.identifiers, delivery.identifiers + delivery.count), one.addressees)
			<< one.name;
	}
}

TEST(NetworkSetup, EnoughPlayersReadyAndUniformTeams)
{
	// The two answers differ on purpose: one unready player among two is still enough players, but
	// not all ready. Too few players fail both, even when each one present is ready.
	struct count_case
	{
		const char *name;
		std::vector<entry> players;
		int16_t minimum;
		bool enough, all_ready;
	} cases[] = {
		{"two players, no minimum", {{0, -1}, {1, -1}}, 0, true, true},
		{"two of four", {{0, -1}, {1, -1}}, 4, false, false},
		{"one not ready", {{0, -1}, {1, -1, 0, 0}}, 0, true, false},
		// The watching host (flag 0x40) is not counted, nor one more when it
		// leads nobody.
		{"a watching host leading nobody", {{0, -1, 0, 1, 0, 0x40}, {1, -1}, {2, -1}}, 2, true, true},
		{"a watching host, too few", {{0, -1, 0, 1, 0, 0x40}, {1, -1}, {2, -1}}, 3, false, false},
		{"a watching host leading one", {{0, 0, 0, 1, 0, 0x40}, {1, 0}, {2, -1}}, 1, true, true},
	};
	for (const count_case &one : cases)
	{
		std::vector<new_player_data> players = make_table(one.players);
		EXPECT_EQ(enough_net_players(players.data(), int16_t(players.size()), one.minimum), one.enough) << one.name;
		EXPECT_EQ(all_net_players_ready(players.data(), int16_t(players.size()), one.minimum), one.all_ready)
			<< one.name;
	}
	// A uniform start needs more than one team, no player without a team, and a single nonzero
	// order within each team. The row {3, 3, 0, 1, 6} reads as player 3, captain of its own team,
	// unlocked, ready, with order 6; one member with order 4 among fives is enough to fail.
	struct uniform_case
	{
		const char *name;
		std::vector<entry> players;
		bool uniform;
	} uniform_cases[] = {
		{"two teams of three, one order each",
			{{0, 0, 0, 1, 5}, {1, 0, 0, 1, 5}, {2, 0, 0, 1, 5}, {3, 3, 0, 1, 6}, {4, 3, 0, 1, 6}, {5, 3, 0, 1, 6}},
			true},
		{"one team of three", {{0, 0, 0, 1, 5}, {1, 0, 0, 1, 5}, {2, 0, 0, 1, 5}}, false},
		{"a team of two", {{0, 0, 0, 1, 5}, {1, 0, 0, 1, 5}, {2, 0, 0, 1, 5}, {3, 3, 0, 1, 6}, {4, 3, 0, 1, 6}}, false},
		{"mixed orders",
			{{0, 0, 0, 1, 5}, {1, 0, 0, 1, 4}, {2, 0, 0, 1, 5}, {3, 3, 0, 1, 6}, {4, 3, 0, 1, 6}, {5, 3, 0, 1, 6}},
			false},
		{"no order", {{0, 0}, {1, 0}, {2, 0}, {3, 3}, {4, 3}, {5, 3}}, false},
		{"players in no team",
			{{0, -1, 0, 1, 5}, {1, -1, 0, 1, 5}, {2, -1, 0, 1, 5}, {3, 3, 0, 1, 6}, {4, 3, 0, 1, 6}, {5, 3, 0, 1, 6}},
			false},
	};
	for (const uniform_case &one : uniform_cases)
	{
		std::vector<new_player_data> players = make_table(one.players);
		EXPECT_EQ(net_teams_are_uniform(players.data(), int16_t(players.size())), one.uniform) << one.name;
	}
}
} // namespace
