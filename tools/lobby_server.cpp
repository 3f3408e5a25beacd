// A lobby server for the tests, on loopback only: accounts with passwords
// answered through the password challenge, rooms each on a port of their
// own, the players of a room, their chat and the games they advertise. It is
// not part of the product; it speaks the lobby protocol as the game's client
// expects a server to.
//
//   lobby_server --account NAME:PASSWORD ... [--rooms N] [--room-capacity N]
//                [--authentication 0|1] [--damaged-room N] [--full-room N]
//                [--trickle 1] [--order NAME] [--update PORT:SIZE]
//                [--log-in-web-page KIND:ADDRESS]
//
// Players can search for games in every room (by a part of the game's name,
// its map's name and its scoring type; the filters are kept but not applied),
// search for each other, keep buddies (a buddy in a room is
// online), ask for each other's information (statistics made from the
// account's number, and the four texts the player last sent) and, with
// --order, belong to the server's one order (order 1), whose members are
// active while in a room.
//
// With --update it tells every player logging in of a newer game, SIZE
// bytes, on the update server at 127.0.0.1:PORT.
//
// With --trickle every packet reaches the client a few bytes at a time, in
// separate sends, so its reassembly sees packets split over many reads.
//
// With --log-in-web-page KIND:ADDRESS it offers every player logging in a
// web page of that kind, before the room list. On its standard input the
// line "web-page KIND ADDRESS" offers one to every player in a room.
//
// It prints "login PORT", one "room ID PORT" per room and "ready", then one
// line per thing it does, and runs until its standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "metaserver_lib/common/metaserver_packets.h"
#include "tool_output.h"

namespace
{
// Connections name an account by its index in server.accounts, and pointers into that list are
// handed out too. The list is filled while the arguments are read and must not grow, shrink or be
// reordered afterwards.
struct account
{
	std::string name;
	std::string password;
	// 1000 plus the account's place in the list, so the first account is 1000 and the second 1001.
	// The appearance value and the statistics are worked out from this number.
	int32_t user_id;
	std::vector<uint8_t> player_data; // from the log-in, then the latest
	bool in_order = false;
	// Holds no id twice and at most METASERVER_BUDDY_STATUS_ENTRIES of them; the buddy update
	// packet's case keeps both rules.
	std::vector<int32_t> buddies; // user ids
	std::string free_texts[4];
};

// One accepted socket, on the log-in port or on a room's port. A player logs in on one connection
// and enters a room on another, and the key in server.room_keys ties the second to the account.
struct connection
{
	// Turns to -1 when closed, while the struct stays in the list until the end of the round in
	// main. Loops over the connections therefore test fd first.
	int fd = -1;
	int room = -1; // -1: the log-in port
	// Bytes as read from the socket, still in wire order; they may end in the middle of a packet.
	std::vector<uint8_t> incoming;
	std::vector<uint8_t> outgoing;
	bool closing = false; // close once the outgoing bytes are gone
	// Stays -1 until the password is answered rightly or a room key is accepted. A connection with
	// in_room set has a valid index.
	int account_index = -1;
	// Only a claim until the password response matches; the account is looked up by it at that
	// time.
	std::string claimed_name;
	// Kept from the challenge to its answer, because the expected reply is computed from the same
	// bytes.
	uint8_t challenge[METASERVER_CHALLENGE_SIZE] = {};
	bool in_room = false;
	std::vector<uint8_t> player_data;
	int32_t game_identifier = 0; // of its advertised game, 0 none
	std::vector<uint8_t> game_data;
	int16_t game_port = 0;
	int16_t state = 0;
	// The game search it last asked for, answered again as games change.
	bool has_game_query = false;
	// -1 accepts a game of any scoring type.
	int16_t query_game_type = -1;
	std::string query_game_name;
	std::string query_map_name;
};

// A room has no number of its own: its index in server.rooms is the identifier sent to clients.
struct room_server
{
	int listener = -1;
	uint16_t port = 0;
};

struct server_globals
{
	std::vector<account> accounts;
	std::vector<room_server> rooms;
	int login_listener = -1;
	uint16_t login_port = 0;
	std::vector<connection> connections;
	int room_capacity = 16;
	// Sent with the challenge and used again to compute the expected reply, so it must not change
	// between the two.
	int16_t authentication = 1;
	int damaged_room = -1;
	int full_room = -1;
	bool trickle = false;
	int update_port = 0; // 0: no update to offer
	int32_t update_size = 0;
	int32_t log_in_web_page_kind = -1; // -1: none offered at log-in
	std::string log_in_web_page;
	std::string input; // of the standard input, up to its next line's end
	// A lookup leaves the key in place, so a player can enter another room with the key from the
	// same log-in.
	std::map<std::string, int> room_keys; // key bytes to account
	// Starts at 1 because a connection's game_identifier of 0 means that it advertises no game.
	int32_t next_game_identifier = 1;
	std::mt19937 random{std::random_device{}()};
};

server_globals server;
// The one buffer in which packets are built, in host order. A list must be started, filled and
// sent before anything else is built, or the second packet overwrites the first. Incoming packets
// are converted here too.
alignas(8) uint8_t packet[METASERVER_PACKET_BUFFER_SIZE];

// Opens a listening socket on a free port and stores that port, in host order, through the
// pointer. Returns -1 on failure, with no socket left open if bind or listen was what failed.
int listen_on_loopback(uint16_t *port)
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	if (fd < 0) return -1;
	int one = 1;
	setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 asks the system to pick a free port, so several servers can run at the same time.
	address.sin_port = 0;
	if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0)
	{
		close(fd);
		return -1;
	}
	socklen_t length = sizeof(address);
	// The address still holds port 0 here; this reads back the port that bind chose.
	getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
	*port = ntohs(address.sin_port);
	return fd;
}

// Queues the packet in the buffer (host order) to the connection.
void send_to(connection &to)
{
	int32_t length = get_metaserver_packet_length(packet);
	// The conversion works on a copy, which leaves the buffer in host order. That is what lets
	// send_to_room and the directed packet send one built packet to several connections.
	std::vector<uint8_t> wire(packet, packet + length);
	if (!byte_swap_metaserver_packet(wire.data(), length, _metaserver_to_wire)) std::abort();
	to.outgoing.insert(to.outgoing.end(), wire.begin(), wire.end());
}

// Sends the packet in the buffer to the players of the room. The exception is matched by address,
// so it must be the element of server.connections itself; a null one leaves nobody out.
void send_to_room(int room, const connection *except)
{
	for (connection &other : server.connections)
		if (other.fd >= 0 && other.room == room && other.in_room && &other != except) send_to(other);
}

// Needs a valid account_index, so callers looking through other connections test in_room first.
int32_t player_id_of(const connection &c)
{
	return server.accounts[size_t(c.account_index)].user_id;
}

// Appends to a player list already started in the buffer; the caller starts the list before and
// sends it after.
void add_player_entry(const connection &c, int16_t verb)
{
	player_list_entry entry = {};
	entry.verb = verb;
	entry.player_id = player_id_of(c);
	// add_listed_player gets the same value from the user id: account index 1 gives 101 here, and
	// its id 1001 gives 100 + (1001 - 1000) = 101 there. Change both together, or a player would
	// look different in a room and in a search.
	entry.appearance_value = int16_t(100 + c.account_index);
	entry.order_identifier = int16_t(server.accounts[size_t(c.account_index)].in_order ? 1 : 0);
	add_player_list_entry(packet, &entry, c.player_data.data(), int16_t(c.player_data.size()));
}

// The server's word on the player's data: what it now shows the room.
void confirm_player_data(connection &c)
{
	player_list_entry entry = {};
	entry.player_id = player_id_of(c);
	entry.appearance_value = int16_t(100 + c.account_index);
	// This replaces what is in the buffer, so a list being built has to be sent before the call.
	build_set_player_data_from_metaserver_packet(packet, &entry, c.player_data.data(), int16_t(c.player_data.size()));
	send_to(c);
}

// Appends to a game list already started in the buffer. The callers' verbs are 0 for a game that
// is there or new, 1 for one removed and 2 for one changed. The entry carries the identifier, so a
// removal must be built before the identifier is cleared.
void add_game_entry(const connection &c, uint8_t verb)
{
	game_list_entry entry = {};
	entry.game_identifier = c.game_identifier;
	entry.host_address = int32_t(INADDR_LOOPBACK);
	entry.game_port = c.game_port;
	entry.verb = verb;
	entry.time_value = -1;
	add_game_list_entry(packet, &entry, c.game_data.data(), int16_t(c.game_data.size()));
}

// The name, the map's name and the scoring type a game's lobby data holds
// (its parameters in wire order, then its names); false for data too short.
bool read_game_names(const std::vector<uint8_t> &data, std::string *name, std::string *map, int16_t *game_type)
{
	constexpr size_t NAMES_OFFSET = 568;
	// The two bytes past the parameters are the least that two empty names take, one ending zero
	// each. The scoring type is then read high byte first: bytes 0 and 5 give 5.
	if (data.size() < NAMES_OFFSET + 2) return false;
	*game_type = int16_t((data[2] << 8) | data[3]);
	const char *text = reinterpret_cast<const char *>(data.data() + NAMES_OFFSET);
	size_t left = data.size() - NAMES_OFFSET;
	size_t name_length = strnlen(text, left);
	// A name without an ending zero fills all that is left, and no map name can follow it.
	if (name_length >= left) return false;
	name->assign(text, name_length);
	// The length is bounded by the bytes left, so a map name without an ending zero stops at the
	// end of the data. If the first name's zero is the last byte, the bound is 0 and the map name
	// is empty.
	size_t map_length = strnlen(text + name_length + 1, left - name_length - 1);
	map->assign(text + name_length + 1, map_length);
	return true;
}

// A game whose data can't be read matches no search, not even one without filters.
bool game_matches(const connection &asker, const connection &host)
{
	std::string name, map;
	int16_t game_type;
	if (!read_game_names(host.game_data, &name, &map, &game_type)) return false;
	auto lower = [](std::string text)
	{
		// The cast matters: tolower is undefined for negative values, which a plain char above 127
		// can be.
		for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
		return text;
	};
	// Any part of the game's name will do, ignoring case: "arm" finds "Farm Fight". An empty
	// filter lets every name pass.
	if (!asker.query_game_name.empty() && lower(name).find(lower(asker.query_game_name)) == std::string::npos)
		return false;
	// The map's name, unlike the game's, must match whole, though case is ignored here too.
	if (!asker.query_map_name.empty() && lower(map) != lower(asker.query_map_name)) return false;
	return asker.query_game_type == -1 || asker.query_game_type == game_type;
}

// Every game of every room that the connection's search finds.
void send_game_search_results(connection &c)
{
	// A search that finds nothing is still answered, with an empty list.
	start_metaserver_packet(packet, _game_search_list_packet);
	int found = 0;
	for (const connection &host : server.connections)
		if (host.fd >= 0 && host.in_room && host.game_identifier && game_matches(c, host))
		{
			add_game_entry(host, 0);
			++found;
		}
	send_to(c);
	say("game search by %s: %d found", server.accounts[size_t(c.account_index)].name.c_str(), found);
}

// Sends each player with a search its full results anew, not just the change. It rebuilds the
// shared buffer, so callers send the room's own game list first and update or clear the game's
// fields before the call.
void answer_game_searches(void)
{
	for (connection &other : server.connections)
		if (other.fd >= 0 && other.in_room && other.has_game_query) send_game_search_results(other);
}

// Finds the first connection in any room with this user id, or null. The pointer is into
// server.connections and holds only until that list next grows or is erased from.
const connection *find_in_room(int32_t user_id)
{
	for (const connection &other : server.connections)
		if (other.fd >= 0 && other.in_room && player_id_of(other) == user_id) return &other;
	return nullptr;
}

account *find_account(int32_t user_id)
{
	for (account &a : server.accounts)
		if (a.user_id == user_id) return &a;
	return nullptr;
}

// A player of a search, buddy or order list: the room it is in (-1 none).
void add_listed_player(const account &a)
{
	// The data comes from the account, not from a connection, so players who are in no room can be
	// listed as well.
	const connection *in_room = find_in_room(a.user_id);
	player_list_entry entry = {};
	entry.player_id = a.user_id;
	entry.appearance_value = int16_t(100 + (a.user_id - 1000));
	entry.order_identifier = int16_t(a.in_order ? 1 : 0);
	add_player_search_list_entry(
		packet, in_room ? in_room->room : -1, &entry, a.player_data.data(), int16_t(a.player_data.size()));
}

void send_buddy_list(connection &c)
{
	start_metaserver_packet(packet, _buddy_list_packet);
	for (int32_t id : server.accounts[size_t(c.account_index)].buddies)
		if (const account *a = find_account(id)) add_listed_player(*a);
	send_to(c);
}

// The buddies' states: 2 while in a room, else 1.
void send_buddy_status(connection &c)
{
	buddy_status_entry entries[METASERVER_BUDDY_STATUS_ENTRIES] = {};
	const std::vector<int32_t> &buddies = server.accounts[size_t(c.account_index)].buddies;
	// Entries past the last buddy stay zeroed, as the packet is built from the whole fixed-size
	// array.
	for (size_t i = 0; i < buddies.size() && i < METASERVER_BUDDY_STATUS_ENTRIES; ++i)
	{
		entries[i].player_id = buddies[i];
		entries[i].state = find_in_room(buddies[i]) ? 2 : 1;
	}
	build_buddy_status_packet(packet, entries);
	send_to(c);
}

// Lists every member of the order, with 1 for those in a room and 0 for the others.
void send_order_members(connection &c)
{
	std::vector<order_member_entry> members;
	for (const account &a : server.accounts)
		if (a.in_order) members.push_back({a.user_id, find_in_room(a.user_id) ? 1 : 0});
	build_order_member_packet(packet, int32_t(members.size()), members.data());
	send_to(c);
}

// Any player in a room may ask for this list, whether in the order or not. Members in no room are
// listed too, with room -1.
void send_order_list(connection &c)
{
	start_metaserver_packet(packet, _order_list_packet);
	for (const account &a : server.accounts)
		if (a.in_order) add_listed_player(a);
	send_to(c);
}

// Statistics made from the account's number, so a test knows them: score
// record k holds 10 + k, 20 + k, 30 + k, 40 + k, 1000 + k and k games; rank
// record k's values are 100 × k + n for its n-th value, one to ten.
void send_player_info(connection &c, const account &a)
{
	static metaserver_player_info info;
	// The struct is static and still holds the last player's answer, so it is cleared before it is
	// filled.
	info = {};
	int32_t number = a.user_id - 1000;
	info.head.player_id = a.user_id;
	info.head.in_order = int16_t(a.in_order ? 1 : 0);
	info.head.icon_value = int16_t(number);
	for (int16_t k = 0; k < NUMBER_OF_PLAYER_SCORE_RECORDS; ++k)
	{
		// Record 2, for example, holds 12, 22, 32, 42, 1002 and 2 games.
		player_score_record &score = info.head.scores[k];
		score.shorts0[0] = k;
		score.shorts0[1] = int16_t(20 + k);
		score.longs0[0] = 30 + k;
		score.longs0[1] = 40 + k;
		score.shorts1[2] = int16_t(10 + k);
		score.long1 = 1000 + k;
		player_rank_record &rank = info.head.ranks[k];
		std::snprintf(rank.title, sizeof(rank.title), "Rank %d", int(k));
		// Record 2 gets 201 to 210. The tenth value is in values[9], as n counts from one.
		for (int n = 1; n <= 10; ++n) rank.values[n - 1] = 100 * k + n;
	}
	// The first account, number 0, gets 3 and 7, the second 4 and 8.
	info.head.first_rank = 3 + number;
	info.head.second_rank = 7 + number;
	std::snprintf(info.title, sizeof(info.title), "%s", "Recruit");
	// snprintf cuts a text too long for its field and still ends it with a zero.
	std::snprintf(info.name, sizeof(info.name), "%s", a.name.c_str());
	std::snprintf(info.order_name, sizeof(info.order_name), "%s", a.in_order ? "Wardens" : "");
	for (int i = 0; i < 4; ++i)
		std::snprintf(info.free_texts[i], sizeof(info.free_texts[i]), "%s", a.free_texts[i].c_str());
	build_player_info_packet(packet, &info);
	send_to(c);
}

// The connection must have its account set already, as the printed line names the player.
void offer_web_page(connection &c, int32_t kind, const std::string &address)
{
	build_url_packet(packet, kind, "News from the lobby", address.c_str());
	send_to(c);
	say("offered web page %d %s to %s", int(kind), address.c_str(),
		server.accounts[size_t(c.account_index)].name.c_str());
}

// A command of the standard input.
void run_command(const std::string &line)
{
	int kind;
	char address[512];
	// Both the number and the address must be there. The address ends at the first white space,
	// and 511 characters with their ending zero just fill the array.
	if (std::sscanf(line.c_str(), "web-page %d %511s", &kind, address) == 2)
	{
		for (connection &c : server.connections)
			if (c.fd >= 0 && c.in_room) offer_web_page(c, kind, address);
	}
	else if (!line.empty())
		say("unknown command %s", line.c_str());
}

void leave_room(connection &c)
{
	if (!c.in_room) return;
	// Cleared first, so that the searches answered below no longer find this player's game. It
	// also makes a second call do nothing.
	c.in_room = false;
	if (c.game_identifier)
	{
		start_metaserver_packet(packet, _game_list_packet);
		add_game_entry(c, 1);
		send_to_room(c.room, &c);
		// Cleared after the removal entry has used it, and before the searches are answered again.
		c.game_identifier = 0;
		answer_game_searches();
	}
	start_metaserver_packet(packet, _player_list_packet);
	// The entry can still be built because account_index stays set after the player has left.
	add_player_entry(c, _player_list_delete);
	send_to_room(c.room, &c);
	say("left room %d: %s", c.room, server.accounts[size_t(c.account_index)].name.c_str());
}

// Sends the reason, then lets the connection drain. handle_incoming handles no more of its
// packets, and main closes it once the message has gone out.
void refuse(connection &c, int32_t code)
{
	build_message_packet(packet, code);
	send_to(c);
	c.closing = true;
}

// A log-in takes two packets: the first brings the name and is answered with a challenge, the
// second brings the reply to it. The packet passed in is a copy in host order, so answers can be
// built in the shared buffer while it is read.
void handle_login_port_packet(connection &c, const uint8_t *p, int32_t length)
{
	int16_t type;
	std::memcpy(&type, p + 2, 2);
	if (type == _login_packet && length == 8 + METASERVER_LOGIN_BODY_SIZE)
	{
		metaserver_login_body body;
		std::memcpy(&body, p + 8, sizeof(body));
		// The client may have filled the field to its last byte, so both texts are ended here
		// before they are used as strings.
		body.user_name[sizeof(body.user_name) - 1] = 0;
		body.game_identifier[sizeof(body.game_identifier) - 1] = 0;
		if (std::strcmp(body.game_identifier, "VORN") != 0)
		{
			refuse(c, _unknown_game_type);
			return;
		}
		c.claimed_name = body.user_name;
		// The size is the client's word: 200 is cut to 128 and a negative one becomes 0.
		c.player_data.assign(body.player_data, body.player_data + std::clamp<int16_t>(body.player_data_size, 0, 128));
		// Another log-in packet on the same connection replaces the name, the data and the
		// challenge together.
		for (uint8_t &byte : c.challenge) byte = uint8_t(server.random());
		build_password_challenge_packet(packet, server.authentication, c.challenge);
		send_to(c);
		say("challenge %s type %d", c.claimed_name.c_str(), int(server.authentication));
	}
	else if (type == _password_response_packet && length == 8 + METASERVER_CHALLENGE_SIZE)
	{
		// If two accounts share a name, the one given last on the command line is taken.
		int found = -1;
		for (size_t i = 0; i < server.accounts.size(); ++i)
			if (server.accounts[i].name == c.claimed_name) found = int(i);
		uint8_t expected[METASERVER_CHALLENGE_SIZE];
		// The order of the tests matters: the account must be found before its password is read,
		// and the reply built before it is compared. An unknown name and a wrong password get the
		// same refusal.
		bool right = found >= 0 &&
			build_metaserver_password_reply(
				server.accounts[size_t(found)].password.c_str(), c.challenge, expected, server.authentication) &&
			std::memcmp(expected, p + 8, sizeof(expected)) == 0;
		if (!right)
		{
			say("refused %s", c.claimed_name.c_str());
			refuse(c, _login_failed_bad_user_or_password);
			return;
		}
		c.account_index = found;
		// The player enters a room over another connection, which takes its data from the account.
		server.accounts[size_t(found)].player_data = c.player_data;
		uint8_t key[METASERVER_ROOM_KEY_SIZE];
		for (uint8_t &byte : key) byte = uint8_t(server.random());
		// The length is passed because a random key may hold zero bytes, which would end a plain C
		// string early.
		server.room_keys[std::string(reinterpret_cast<char *>(key), sizeof(key))] = found;
		build_user_successful_login_packet(packet, server.accounts[size_t(found)].user_id,
			int16_t(server.accounts[size_t(found)].in_order ? 1 : 0), key);
		send_to(c);
		if (server.log_in_web_page_kind >= 0) offer_web_page(c, server.log_in_web_page_kind, server.log_in_web_page);
		if (server.update_port)
		{
			build_update_info_packet(packet, server.update_size, int32_t(INADDR_LOOPBACK), int16_t(server.update_port));
			send_to(c);
			say("offered the update to %s", c.claimed_name.c_str());
		}
		// Started only after the offers above are sent, since they are built in the same buffer.
		start_metaserver_packet(packet, _room_list_packet);
		for (size_t i = 0; i < server.rooms.size(); ++i)
		{
			int16_t count = 0;
			for (const connection &other : server.connections)
				if (other.fd >= 0 && other.in_room && other.room == int(i)) ++count;
			// Ports above 32767 turn negative as an int16_t but keep their bits: 40000 is stored
			// as -25536 and goes out as the same two bytes.
			room_list_entry room = {int16_t(i), count, int32_t(INADDR_LOOPBACK), int16_t(server.rooms[i].port), 0,
				int16_t(i == 1 ? 1 : 0), {}};
			add_room_list_entry(packet, &room);
		}
		send_to(c);
		say("logged in %s", c.claimed_name.c_str());
	}
	else if (type != _keepalive_packet)
		say("unexpected packet %d on the log-in port", int(type));
}

void handle_room_packet(connection &c, const uint8_t *p, int32_t length)
{
	int16_t type;
	std::memcpy(&type, p + 2, 2);
	// in_room is set only once the account is known, so the cases refused here, such as chat,
	// games, searches and buddies, can use the account without checking its index.
	if (!c.in_room && type != _room_login_packet && type != _set_player_data_packet && type != _keepalive_packet)
	{
		refuse(c, _player_not_in_a_room);
		return;
	}
	switch (type)
	{
	case _room_login_packet:
	{
		// The header, the key and at least one byte after it.
		if (length < 8 + METASERVER_ROOM_KEY_SIZE + 1)
		{
			refuse(c, _syntax_error_message);
			return;
		}
		auto key = server.room_keys.find(std::string(reinterpret_cast<const char *>(p + 8), METASERVER_ROOM_KEY_SIZE));
		if (key == server.room_keys.end())
		{
			refuse(c, _user_not_logged_in);
			return;
		}
		int in_room = 0;
		for (const connection &other : server.connections)
			if (other.fd >= 0 && other.in_room && other.room == c.room) ++in_room;
		// With a capacity of 2 the third player is refused. A full_room of -1 matches no room.
		if (in_room >= server.room_capacity || c.room == server.full_room)
		{
			say("room %d full", c.room);
			refuse(c, _room_full);
			return;
		}
		c.account_index = key->second;
		if (c.room == server.damaged_room)
		{
			// A player list whose one entry claims 100 bytes of data that the
			// packet does not hold (written as wire bytes: the conversion
			// would refuse it).
			uint8_t wire[32] = {0xDE, 0xAD, 0, _player_list_packet, 0, 0, 0, 32};
			wire[8 + 19] = 100;
			c.outgoing.insert(c.outgoing.end(), wire, wire + sizeof(wire));
			say("sent a damaged packet in room %d", c.room);
			// Returns with in_room still false, so the other players never hear of this one.
			return;
		}
		// Set before the lists are built, so that the newcomer's own list includes the newcomer.
		c.in_room = true;
		c.player_data = server.accounts[size_t(c.account_index)].player_data;
		build_room_login_successful_packet(packet, player_id_of(c), int16_t(c.room));
		send_to(c);
		build_message_packet(packet, _user_logged_in);
		send_to(c);
		start_metaserver_packet(packet, _player_list_packet);
		for (const connection &other : server.connections)
			if (other.fd >= 0 && other.in_room && other.room == c.room)
				add_player_entry(other, _player_list_add_or_replace);
		send_to(c);
		// Those already in the room get the one new entry, not the whole list.
		start_metaserver_packet(packet, _player_list_packet);
		add_player_entry(c, _player_list_add_or_replace);
		send_to_room(c.room, &c);
		start_metaserver_packet(packet, _game_list_packet);
		for (const connection &other : server.connections)
			if (other.fd >= 0 && other.in_room && other.room == c.room && other.game_identifier)
				add_game_entry(other, 0);
		send_to(c);
		confirm_player_data(c);
		send_buddy_status(c);
		// A member who comes is news to every member in a room.
		if (server.accounts[size_t(c.account_index)].in_order)
			for (connection &other : server.connections)
				if (other.fd >= 0 && other.in_room && server.accounts[size_t(other.account_index)].in_order)
					send_order_members(other);
		say("joined room %d: %s", c.room, server.accounts[size_t(c.account_index)].name.c_str());
		break;
	}
	case _set_player_data_packet:
		c.player_data.assign(p + 8, p + std::min(length, 8 + MAXIMUM_METASERVER_PLAYER_DATA_SIZE));
		// This packet is accepted before the room log-in, when the connection may have no account
		// yet.
		if (c.account_index >= 0) server.accounts[size_t(c.account_index)].player_data = c.player_data;
		if (c.in_room)
		{
			start_metaserver_packet(packet, _player_list_packet);
			add_player_entry(c, _player_list_change);
			send_to_room(c.room, nullptr);
			confirm_player_data(c);
		}
		break;
	case _data_packet:
		// Room data goes to everyone in the room, the sender too: that is how
		// a player sees their own chat line.
		std::memcpy(packet, p, size_t(length));
		send_to_room(c.room, nullptr);
		say("chat in room %d from %s", c.room, server.accounts[size_t(c.account_index)].name.c_str());
		break;
	case _directed_data_packet:
	{
		// The header, then the receiver's id and four more bytes. The packet is passed on whole,
		// with these fields in it.
		if (length < 16) return;
		int32_t to;
		std::memcpy(&to, p + 8, 4);
		std::memcpy(packet, p, size_t(length));
		// If nobody in the room has the id, the packet is dropped and the sender isn't told.
		for (connection &other : server.connections)
			if (other.fd >= 0 && other.in_room && other.room == c.room && player_id_of(other) == to) send_to(other);
		break;
	}
	case _create_game_packet:
	{
		if (length < 12) return;
		// A player has one game at a time. Sending this packet again keeps the identifier and is
		// announced as a change (2), not as a new game (0).
		bool fresh = c.game_identifier == 0;
		if (fresh) c.game_identifier = server.next_game_identifier++;
		std::memcpy(&c.game_port, p + 8, 2);
		// The game's data starts after the port and two bytes that are not read; a packet of
		// exactly 12 bytes gives empty data.
		c.game_data.assign(p + 12, p + length);
		start_metaserver_packet(packet, _game_list_packet);
		add_game_entry(c, fresh ? 0 : 2);
		send_to_room(c.room, nullptr);
		say("game %d in room %d by %s", c.game_identifier, c.room,
			server.accounts[size_t(c.account_index)].name.c_str());
		answer_game_searches();
		break;
	}
	case _remove_game_packet:
		// Without a game there is no identifier to announce as removed.
		if (!c.game_identifier) return;
		start_metaserver_packet(packet, _game_list_packet);
		add_game_entry(c, 1);
		send_to_room(c.room, nullptr);
		c.game_identifier = 0;
		answer_game_searches();
		break;
	case _player_mode_packet:
		if (length >= 10) std::memcpy(&c.state, p + 8, 2);
		break;
	case _keepalive_packet: say("keep-alive from %s", server.accounts[size_t(c.account_index)].name.c_str()); break;
	case _player_search_packet:
	{
		// The zero required in the last byte keeps the string read below inside the packet.
		if (length < 9 || p[length - 1] != 0) return;
		std::string name(reinterpret_cast<const char *>(p + 8));
		start_metaserver_packet(packet, _player_search_list_packet);
		int found = 0;
		// Matches any part of the name, with case counting, among players in a room. An empty text
		// finds nobody but still gets an empty list.
		for (const account &a : server.accounts)
			if (!name.empty() && a.name.find(name) != std::string::npos && find_in_room(a.user_id))
			{
				add_listed_player(a);
				++found;
			}
		send_to(c);
		say("search %s: %d found", name.c_str(), found);
		break;
	}
	case _gs_query_packet:
	{
		// Eight shorts, then the game name and the map name.
		int32_t offset = 8 + 16;
		if (length < offset + 2) return;
		// The end returned is the offset just past the text's zero, which is where the next text
		// begins. NONE means the text has no end in the packet.
		int32_t name_end = metaserver_packet_text_end(p, offset);
		if (name_end == NONE) return;
		int32_t map_end = metaserver_packet_text_end(p, name_end);
		if (map_end == NONE) return;
		// The second of the eight shorts; the others are not used.
		std::memcpy(&c.query_game_type, p + 8 + 2, 2);
		c.query_game_name.assign(reinterpret_cast<const char *>(p + offset));
		c.query_map_name.assign(reinterpret_cast<const char *>(p + name_end));
		c.has_game_query = true;
		say("game query from %s: type %d name '%s' map '%s'", server.accounts[size_t(c.account_index)].name.c_str(),
			int(c.query_game_type), c.query_game_name.c_str(), c.query_map_name.c_str());
		send_game_search_results(c);
		break;
	}
	case _buddy_list_update_packet:
	{
		if (length < 16) return;
		int32_t id, value;
		std::memcpy(&id, p + 8, 4);
		std::memcpy(&value, p + 12, 4);
		std::vector<int32_t> &buddies = server.accounts[size_t(c.account_index)].buddies;
		// Erasing first keeps an id from being listed twice and leaves room to add it again when
		// the list is full. A value of 0 stops at the removal, and an id without an account is not
		// added.
		std::erase(buddies, id);
		if (value && find_account(id) && buddies.size() < METASERVER_BUDDY_STATUS_ENTRIES) buddies.push_back(id);
		send_buddy_status(c);
		say("buddy %d %s for %s", int(id), value ? "added" : "removed",
			server.accounts[size_t(c.account_index)].name.c_str());
		break;
	}
	case _buddy_list_request_packet: send_buddy_list(c); break;
	case _order_list_request_packet: send_order_list(c); break;
	case _player_info_request_packet:
	{
		if (length < 12) return;
		int32_t id;
		std::memcpy(&id, p + 8, 4);
		// An unknown id gets no answer.
		if (const account *a = find_account(id))
		{
			send_player_info(c, *a);
			say("info on %s for %s", a->name.c_str(), server.accounts[size_t(c.account_index)].name.c_str());
		}
		break;
	}
	case _update_player_information_packet:
	{
		account &a = server.accounts[size_t(c.account_index)];
		int32_t offset = 8;
		for (std::string &text : a.free_texts)
		{
			// The four texts lie one after another. If one has no end the rest are left as they
			// were, while those before it have already been replaced.
			int32_t end = metaserver_packet_text_end(p, offset);
			if (end == NONE) return;
			text.assign(reinterpret_cast<const char *>(p + offset));
			offset = end;
		}
		say("texts of %s: %s|%s|%s|%s", a.name.c_str(), a.free_texts[0].c_str(), a.free_texts[1].c_str(),
			a.free_texts[2].c_str(), a.free_texts[3].c_str());
		break;
	}
	default: say("packet %d in room %d", int(type), c.room); break;
	}
}

// Takes the whole packets out of the connection's bytes.
void handle_incoming(connection &c)
{
	for (;;)
	{
		// Stops when less than a header is left, or when a handler has marked the connection as
		// closing, so packets after a refusal are not handled.
		if (c.incoming.size() < 8 || c.closing) return;
		// The length is big-endian and counts the header: 0, 0, 0, 32 is a packet of 32 bytes, 24
		// of them body. It is read by hand because the conversion to host order needs the length
		// first.
		int32_t length = int32_t((uint32_t(c.incoming[4]) << 24) | (uint32_t(c.incoming[5]) << 16) |
			(uint32_t(c.incoming[6]) << 8) | c.incoming[7]);
		// The upper bound keeps the copy below inside the packet buffer. After a wrong length
		// there is no telling where the next packet starts, so the connection is given up.
		if (length < 8 || length > MAXIMUM_METASERVER_PACKET_LENGTH)
		{
			say("bad stream from a client");
			c.closing = true;
			return;
		}
		// The rest of the packet has yet to arrive; the bytes wait for a later read.
		if (c.incoming.size() < size_t(length)) return;
		std::memcpy(packet, c.incoming.data(), size_t(length));
		c.incoming.erase(c.incoming.begin(), c.incoming.begin() + length);
		if (!byte_swap_metaserver_packet(packet, length, _metaserver_to_host))
		{
			clear_error();
			say("bad packet from a client");
			c.closing = true;
			return;
		}
		// The handlers build their answers in the shared buffer and would overwrite the packet
		// they are still reading.
		std::vector<uint8_t> copy(packet, packet + length);
		if (c.room < 0)
			handle_login_port_packet(c, copy.data(), length);
		else
			handle_room_packet(c, copy.data(), length);
	}
}

// Leaves the room first, while the connection still has its place in it. The struct is not erased
// here, because callers are walking the list.
void close_connection(connection &c)
{
	if (c.room >= 0) leave_room(c);
	close(c.fd);
	c.fd = -1;
}

bool parse_arguments(int argc, char **argv)
{
	int room_count = 3;
	for (int i = 1; i < argc; ++i)
	{
		std::string option = argv[i];
		// Every option takes a value, so a last one without a value is refused.
		if (i + 1 >= argc) return false;
		std::string value = argv[++i];
		if (option == "--account")
		{
			// Splits at the first colon, so a password may hold colons: "ann:a:b" is the account
			// ann with the password a:b.
			size_t colon = value.find(':');
			if (colon == std::string::npos) return false;
			account a;
			a.name = value.substr(0, colon);
			a.password = value.substr(colon + 1);
			a.user_id = int32_t(1000 + server.accounts.size());
			server.accounts.push_back(a);
		}
		else if (option == "--rooms")
			room_count = std::atoi(value.c_str());
		else if (option == "--room-capacity")
			server.room_capacity = std::atoi(value.c_str());
		else if (option == "--authentication")
			server.authentication = int16_t(std::atoi(value.c_str()));
		else if (option == "--damaged-room")
			server.damaged_room = std::atoi(value.c_str());
		else if (option == "--full-room")
			server.full_room = std::atoi(value.c_str());
		else if (option == "--update")
		{
			if (std::sscanf(value.c_str(), "%d:%d", &server.update_port, &server.update_size) != 2) return false;
		}
		else if (option == "--log-in-web-page")
		{
			size_t colon = value.find(':');
			if (colon == std::string::npos) return false;
			server.log_in_web_page_kind = std::atoi(value.substr(0, colon).c_str());
			server.log_in_web_page = value.substr(colon + 1);
		}
		else if (option == "--trickle")
			server.trickle = value == "1";
		else if (option == "--order")
		{
			bool found = false;
			// Looks among the accounts read so far, so --order must come after the --account it
			// names.
			for (account &a : server.accounts)
				if (a.name == value) found = a.in_order = true;
			if (!found) return false;
		}
		else
			return false;
	}
	if (room_count < 1 || room_count > 16) return false;
	server.rooms.resize(size_t(room_count));
	return true;
}
}

int main(int argc, char **argv)
{
	get_system_version();
	initialize_error_manager("lobby_server");
	if (!parse_arguments(argc, argv))
	{
		std::fprintf(stderr,
			"usage: lobby_server --account NAME:PASSWORD ... [--rooms N] [--room-capacity N] "
			"[--authentication 0|1] [--damaged-room N] [--full-room N] [--trickle 1] [--order NAME] [--update PORT:SIZE] "
			"[--log-in-web-page KIND:ADDRESS]\n");
		return 2;
	}
	server.login_listener = listen_on_loopback(&server.login_port);
	if (server.login_listener < 0) return 1;
	say("login %u", unsigned(server.login_port));
	for (size_t i = 0; i < server.rooms.size(); ++i)
	{
		server.rooms[i].listener = listen_on_loopback(&server.rooms[i].port);
		if (server.rooms[i].listener < 0) return 1;
		say("room %zu %u", i, unsigned(server.rooms[i].port));
	}
	// Printed once all the listeners are open, so a test that waits for it can connect to any port
	// printed above.
	say("ready");
	for (;;)
	{
		// The order of the entries is relied on below: standard input, the log-in port, the rooms,
		// then the connections. With 3 rooms the connections start at entry 5.
		std::vector<pollfd> fds;
		fds.push_back({STDIN_FILENO, POLLIN, 0});
		fds.push_back({server.login_listener, POLLIN, 0});
		for (const room_server &room : server.rooms) fds.push_back({room.listener, POLLIN, 0});
		// Closed connections have no entry in fds, so this maps the k-th polled connection to its
		// index in server.connections.
		std::vector<size_t> owners;
		for (size_t i = 0; i < server.connections.size(); ++i)
		{
			const connection &c = server.connections[i];
			if (c.fd < 0) continue;
			// POLLOUT is asked for only while bytes are waiting; an idle socket is nearly always
			// writable and would make poll return at once.
			fds.push_back({c.fd, short(POLLIN | (c.outgoing.empty() ? 0 : POLLOUT)), 0});
			owners.push_back(i);
		}
		bool sending = std::any_of(server.connections.begin(), server.connections.end(),
			[](const connection &c) { return c.fd >= 0 && !c.outgoing.empty(); });
		// After an interrupted wait the revents are still the zeros set above, so the round goes
		// on as if nothing had happened.
		if (poll(fds.data(), fds.size(), sending && server.trickle ? 2 : 1000) < 0 && errno != EINTR) return 1;
		if (fds[0].revents)
		{
			char bytes[256];
			ssize_t got = read(STDIN_FILENO, bytes, sizeof(bytes));
			// The end of the standard input is how a test stops the server.
			if (got <= 0) break;
			server.input.append(bytes, size_t(got));
			// One read may bring several lines or part of one; what follows the last line's end
			// stays for the next read.
			for (size_t end; (end = server.input.find('\n')) != std::string::npos;)
			{
				run_command(server.input.substr(0, end));
				server.input.erase(0, end + 1);
			}
		}
		for (size_t i = 0; i < 1 + server.rooms.size(); ++i)
		{
			if (!(fds[1 + i].revents & POLLIN)) continue;
			int fd = accept(fds[1 + i].fd, nullptr, nullptr);
			if (fd < 0) continue;
			connection c;
			c.fd = fd;
			// Entry 0 is the log-in port and becomes -1; entry 1 becomes room 0.
			c.room = int(i) - 1;
			// May move the whole list, so it is done where no reference into it is held. Adding at
			// the end leaves the indexes in owners right, and the new connection is first polled
			// in the next round.
			server.connections.push_back(c);
		}
		for (size_t k = 0; k < owners.size(); ++k)
		{
			connection &c = server.connections[owners[k]];
			short events = fds[2 + server.rooms.size() + k].revents;
			// Readable data goes before a hang-up, so the last packets of a client that has gone
			// are still handled. The read that returns 0 then closes the connection.
			if (events & POLLIN)
			{
				uint8_t buffer[4096];
				ssize_t got = read(c.fd, buffer, sizeof(buffer));
				if (got <= 0)
				{
					close_connection(c);
					continue;
				}
				c.incoming.insert(c.incoming.end(), buffer, buffer + got);
				handle_incoming(c);
			}
			else if (events & (POLLHUP | POLLERR))
			{
				close_connection(c);
				continue;
			}
		}
		// Tries all the connections, not just those polled as writable, so answers queued in this
		// round leave at once.
		for (connection &c : server.connections)
		{
			if (c.fd < 0) continue;
			while (!c.outgoing.empty())
			{
				size_t count = server.trickle ? std::min<size_t>(c.outgoing.size(), 5) : c.outgoing.size();
				// MSG_DONTWAIT keeps one slow client from holding up the others, and MSG_NOSIGNAL
				// keeps a closed peer from ending the process with SIGPIPE. Bytes not taken stay
				// queued for a later round.
				ssize_t sent = send(c.fd, c.outgoing.data(), count, MSG_NOSIGNAL | MSG_DONTWAIT);
				if (sent <= 0) break;
				c.outgoing.erase(c.outgoing.begin(), c.outgoing.begin() + sent);
				// One send a round: a packet of 12 bytes leaves as 5, 5 and 2 bytes in three
				// rounds.
				if (server.trickle) break;
			}
			// Waits for the queue to empty, so a refused client gets the reason first. Closing may
			// queue news for connections this loop has already passed; it goes out in the next
			// round.
			if (c.closing && c.outgoing.empty()) close_connection(c);
		}
		// The one place that erases connections, after the loops that hold indexes or references
		// into the list are done.
		std::erase_if(server.connections, [](const connection &c) { return c.fd < 0; });
	}
	return 0;
}
