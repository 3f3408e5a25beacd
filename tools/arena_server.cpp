// An arena service for the tests, on loopback only. It is not part of the
// product; it plays the online arena as the game's arena client expects one:
// it makes a game of N players, starts the game program for each of them,
// tells each program the game starts, who enters and leaves, relays their
// data and keeps the result reports they send.
//
//   arena_server --players N [--name TEXT] [--reports FOLDER] [--output FOLDER]
//                [--folder FOLDER] [--timeout SECONDS] [--player-name I:TEXT ...]
//                -- PROGRAM [ARGUMENT ...]
//
// Each program is started without a shell, with "{player}" in its arguments
// replaced by its arena player number (0..N-1; player 0 creates the game),
// in the working folder --folder names (with "{player}" replaced too),
// and with VORN_ARENA_SERVICE ("127.0.0.1:port") and VORN_ARENA_TICKET (its
// number) in its environment. With --output its standard output and error
// go to FOLDER/player<I>.txt. A report from player I is kept as
// FOLDER/report<I>.txt. Data sent to player 254 reaches player 0, the game's
// creator. The service prints "arena on port P", one line per event, and
// "player I exited with code C" as each program ends; it ends when every
// program has (or, after the timeout, once it has killed them), with 0 when
// every program ended with 0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform_arena.h"
#include "tool_output.h"

extern char **environ;

namespace
{
// One player's program and connection. The program and the socket end apart from each other: a
// closed socket leaves the process to be reaped, and a program that has exited may still have
// bytes waiting on its socket.
struct arena_player
{
	pid_t process = -1;
	// Stays -1 until the program has been reaped, so a value of 0 or more means it is over.
	int exit_code = -1;
	int socket = -1;
	bool registered = false;
	std::string name;
	std::string info; // as it registered
	std::vector<uint8_t> incoming;
	std::vector<uint8_t> outgoing;
};

struct service_options
{
	int players = 0;
	std::string game_name = "arena game";
	std::string reports;
	std::string output;
	std::string folder;
	int timeout = 300;
	std::map<int, std::string> names;
	std::vector<std::string> command;
};

std::vector<arena_player> players;
service_options options;

int usage(void)
{
	std::fprintf(stderr,
		"usage: arena_server --players N [--name TEXT] [--reports FOLDER] [--output FOLDER] [--folder FOLDER] "
		"[--timeout SECONDS] "
		"[--player-name I:TEXT ...] -- PROGRAM [ARGUMENT ...]\n");
	return 2;
}

// Reads option and value pairs up to "--" and takes the rest as the command. A count or timeout
// that is not a number becomes 0 through atoi and is refused by the range check at the end.
bool read_options(int argc, char **argv)
{
	int i = 1;
	for (; i < argc; ++i)
	{
		std::string option = argv[i];
		if (option == "--") break;
		if (i + 1 >= argc) return false;
		std::string value = argv[++i];
		if (option == "--players")
			options.players = std::atoi(value.c_str());
		else if (option == "--name")
			options.game_name = value;
		else if (option == "--reports")
			options.reports = value;
		else if (option == "--output")
			options.output = value;
		else if (option == "--folder")
			options.folder = value;
		else if (option == "--timeout")
			options.timeout = std::atoi(value.c_str());
		else if (option == "--player-name")
		{
			// Splits at the first colon, so "1:Red:Two" names player 1 "Red:Two".
			size_t colon = value.find(':');
			if (colon == std::string::npos) return false;
			options.names[std::atoi(value.substr(0, colon).c_str())] = value.substr(colon + 1);
		}
		else
			return false;
	}
	// Steps over the "--". Without one, i is already argc, the command stays empty and the options
	// are refused.
	for (++i; i < argc; ++i) options.command.push_back(argv[i]);
	// Player numbers must stay below ARENA_HOST_PLAYER, since that value in a send frame means
	// player 0.
	return options.players >= 1 && options.players < ARENA_HOST_PLAYER && !options.command.empty() &&
		options.timeout > 0;
}

std::string replace_player(std::string text, int player)
{
	const std::string marker = "{player}";
	for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
	{
		text.replace(at, marker.size(), std::to_string(player));
		at += std::to_string(player).size();
	}
	return text;
}

pid_t start_player(int player, uint16_t port)
{
	std::vector<std::string> arguments;
	for (const std::string &argument : options.command) arguments.push_back(replace_player(argument, player));
	// These pointers lead into arguments, which must keep its strings unmoved until the spawn is
	// done; envp depends on variables in the same way.
	std::vector<char *> argv;
	for (std::string &argument : arguments) argv.push_back(argument.data());
	argv.push_back(nullptr);
	// This environment, with the arena's two variables in place of any there.
	std::vector<std::string> variables;
	const std::string service = std::string(ARENA_SERVICE_VARIABLE) + "=";
	const std::string ticket = std::string(ARENA_TICKET_VARIABLE) + "=";
	for (char **entry = environ; *entry; ++entry)
		if (std::strncmp(*entry, service.c_str(), service.size()) &&
			std::strncmp(*entry, ticket.c_str(), ticket.size()))
			variables.push_back(*entry);
	variables.push_back(service + "127.0.0.1:" + std::to_string(port));
	variables.push_back(ticket + std::to_string(player));
	std::vector<char *> envp;
	for (std::string &variable : variables) envp.push_back(variable.data());
	envp.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	std::string output;
	if (!options.output.empty())
	{
		// File actions run in the order added. The output file is opened before the folder change,
		// so a relative --output folder is found from the service's own working folder.
		output = options.output + "/player" + std::to_string(player) + ".txt";
		posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		posix_spawn_file_actions_adddup2(&actions, 1, 2);
	}
	std::string folder = replace_player(options.folder, player);
	if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
	pid_t process = -1;
	// posix_spawn takes argv[0] as a path without searching PATH, and returns its error number
	// instead of setting errno.
	int error = posix_spawn(&process, argv[0], &actions, nullptr, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	if (error)
	{
		say("player %d: can't start %s: %s", player, argv[0], std::strerror(error));
		return -1;
	}
	say("player %d started as process %d", player, int(process));
	return process;
}

void queue_frame(arena_player &player, const uint8_t *frame, size_t length)
{
	// Nothing is kept for a player without a connection, so one that connects later does not get
	// old frames.
	if (player.socket < 0) return;
	player.outgoing.insert(player.outgoing.end(), frame, frame + length);
}

// Builds a frame of texts in the order given. A length of 0 from end_arena_frame means there is no
// frame to send, and it is dropped.
void queue_text_frame(arena_player &player, uint8_t kind, const std::vector<std::string> &texts)
{
	uint8_t buffer[ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY];
	arena_frame_writer writer;
	begin_arena_frame(&writer, buffer, kind);
	for (const std::string &text : texts) put_arena_text(&writer, text.c_str());
	if (size_t length = end_arena_frame(&writer)) queue_frame(player, buffer, length);
}

void queue_player_enters(arena_player &to, int pid, bool self)
{
	uint8_t buffer[ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY];
	arena_frame_writer writer;
	begin_arena_frame(&writer, buffer, _arena_player_enters_frame);
	put_arena_byte(&writer, uint8_t(pid));
	put_arena_byte(&writer, self ? 1 : 0);
	put_arena_text(&writer, players[size_t(pid)].info.c_str());
	if (size_t length = end_arena_frame(&writer)) queue_frame(to, buffer, length);
}

void queue_player_leaves(arena_player &to, int pid)
{
	uint8_t buffer[ARENA_FRAME_HEADER_SIZE + 2];
	arena_frame_writer writer;
	begin_arena_frame(&writer, buffer, _arena_player_leaves_frame);
	put_arena_byte(&writer, uint8_t(pid));
	if (size_t length = end_arena_frame(&writer)) queue_frame(to, buffer, length);
}

// Wraps the data in a receive frame with the sender's number in front. Data for a number outside
// the game or for a player that has not registered is dropped without an error to the sender.
void deliver(int from, int to, const uint8_t *data, int32_t length)
{
	if (to < 0 || to >= int(players.size()) || !players[size_t(to)].registered) return;
	uint8_t buffer[ARENA_FRAME_HEADER_SIZE + MAXIMUM_ARENA_FRAME_BODY];
	arena_frame_writer writer;
	begin_arena_frame(&writer, buffer, _arena_receive_frame);
	put_arena_byte(&writer, uint8_t(from));
	put_arena_bytes(&writer, data, size_t(length));
	if (size_t size = end_arena_frame(&writer)) queue_frame(players[size_t(to)], buffer, size);
}

// A report is written whole or not at all.
void keep_report(int player, const char *text)
{
	say("report from player %d", player);
	if (options.reports.empty()) return;
	std::string path = options.reports + "/report" + std::to_string(player) + ".txt";
	std::string partial = path + ".part";
	{
		// The inner block closes the file before the rename. Text goes to the .part name first, so
		// a reader of the final name does not meet half a report.
		std::ofstream file(partial, std::ios::binary | std::ios::trunc);
		file << text;
		if (!file.flush()) return;
	}
	std::rename(partial.c_str(), path.c_str());
}

// Ends the connection but not the program. A second call returns at once because the socket is
// already -1.
void close_player(int pid, const char *why)
{
	arena_player &player = players[size_t(pid)];
	if (player.socket < 0) return;
	say("player %d left: %s", pid, why);
	::close(player.socket);
	player.socket = -1;
	player.incoming.clear();
	player.outgoing.clear();
	bool was_registered = player.registered;
	// Cleared before the others are told, so the loop passes over the player that left. One that
	// had not registered was not announced, so its leaving is not either.
	player.registered = false;
	if (!was_registered) return;
	for (arena_player &other : players)
		if (other.registered) queue_player_leaves(other, pid);
}

// One frame from player `pid`; false when the player broke the protocol.
bool handle_player_frame(int pid, const arena_frame *frame)
{
	arena_player &player = players[size_t(pid)];
	arena_field_reader reader;
	begin_arena_fields(&reader, frame);
	// Shared by the calls, so the text has to be used or copied before the next frame is handled.
	static char text[MAXIMUM_ARENA_TEXT_LENGTH + 1];
	switch (frame->kind)
	{
	case _arena_register_game_frame:
		get_arena_text(&reader, text, sizeof(text));
		if (reader.failed) return false;
		say("player %d registered the game: %s", pid, text);
		return true;
	case _arena_register_player_frame:
	{
		get_arena_text(&reader, text, sizeof(text));
		if (reader.failed || player.registered) return false;
		player.info = text;
		player.registered = true;
		say("player %d registered: %s", pid, text);
		// Itself first, then whoever is there; they hear of it.
		queue_player_enters(player, pid, true);
		for (size_t other = 0; other < players.size(); ++other)
		{
			if (int(other) == pid || !players[other].registered) continue;
			queue_player_enters(player, int(other), false);
			queue_player_enters(players[other], pid, false);
		}
		return true;
	}
	case _arena_send_frame:
	case _arena_broadcast_frame:
	{
		// A send frame starts with the receiver's number; a broadcast has no such byte, so its
		// whole body is data.
		int to = frame->kind == _arena_send_frame ? get_arena_byte(&reader) : int(ARENA_NO_PLAYER);
		int32_t length = 0;
		const uint8_t *data = get_arena_rest(&reader, &length);
		if (reader.failed || !player.registered || length > MAXIMUM_ARENA_DATA_LENGTH) return false;
		// The sender is not left out: a registered player gets its own broadcast back. A send
		// addressed to ARENA_NO_PLAYER is treated as a broadcast too.
		if (to == ARENA_NO_PLAYER)
			for (size_t other = 0; other < players.size(); ++other) deliver(pid, int(other), data, length);
		else
			deliver(pid, to == ARENA_HOST_PLAYER ? 0 : to, data, length);
		return true;
	}
	case _arena_report_frame:
		get_arena_text(&reader, text, sizeof(text));
		if (reader.failed) return false;
		keep_report(pid, text);
		return true;
	default: return false;
	}
}

// The first frame of a connection names its player.
int handle_hello(int socket, const arena_frame *frame)
{
	arena_field_reader reader;
	begin_arena_fields(&reader, frame);
	int ticket = get_arena_byte(&reader);
	char service[MAXIMUM_ARENA_SERVICE_NAME_LENGTH + 1];
	get_arena_text(&reader, service, sizeof(service));
	// Refuses a ticket outside the game, one whose player is connected and one whose program has
	// ended. A player whose connection closed may come back while its program runs.
	if (frame->kind != _arena_hello_frame || reader.failed || ticket >= int(players.size()) ||
		players[size_t(ticket)].socket >= 0 || players[size_t(ticket)].exit_code >= 0)
		return -1;
	arena_player &player = players[size_t(ticket)];
	player.socket = socket;
	say("player %d connected for service %s", ticket, service);
	bool creates = ticket == 0;
	queue_text_frame(player, _arena_game_start_frame,
		{creates ? "create" : "join", "name '" + options.game_name + "'", player.name});
	return ticket;
}

// Connections that have not said hello yet.
struct pending_connection
{
	int socket;
	std::vector<uint8_t> incoming;
};
std::vector<pending_connection> pending;

// Reads one connection until its hello is whole, then hands the socket to its player or closes it.
// Either way the entry leaves the list.
void read_pending(size_t index)
{
	pending_connection &connection = pending[index];
	uint8_t buffer[4096];
	ssize_t count = ::recv(connection.socket, buffer, sizeof(buffer), 0);
	if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
	if (count > 0) connection.incoming.insert(connection.incoming.end(), buffer, buffer + count);
	arena_frame frame;
	size_t consumed = 0;
	// A closed or failed connection counts as a corrupt frame, so it is closed and removed by the
	// same lines as a bad hello.
	int status = count > 0 ? arena_read_frame(connection.incoming.data(), connection.incoming.size(), &frame, &consumed)
						   : int(_arena_frame_corrupt);
	if (status == _arena_frame_incomplete) return;
	int pid = status == _arena_frame_ready ? handle_hello(connection.socket, &frame) : -1;
	// On success the player now owns the socket, and bytes that came after the hello move to its
	// buffer.
	if (pid < 0)
		::close(connection.socket);
	else
		players[size_t(pid)].incoming.assign(connection.incoming.begin() + long(consumed), connection.incoming.end());
	pending.erase(pending.begin() + long(index));
}

// Reads once and then handles the whole frames in the buffer; a part of a frame at the end waits
// for more bytes.
void read_player(int pid)
{
	arena_player &player = players[size_t(pid)];
	uint8_t buffer[16384];
	ssize_t count = ::recv(player.socket, buffer, sizeof(buffer), 0);
	if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
	if (count <= 0)
	{
		close_player(pid, "the connection closed");
		return;
	}
	player.incoming.insert(player.incoming.end(), buffer, buffer + count);
	size_t start = 0;
	for (;;)
	{
		arena_frame frame;
		size_t consumed = 0;
		int status =
			arena_read_frame(player.incoming.data() + start, player.incoming.size() - start, &frame, &consumed);
		if (status == _arena_frame_incomplete) break;
		if (status == _arena_frame_corrupt || !handle_player_frame(pid, &frame))
		{
			close_player(pid, "a frame that cannot be read");
			// close_player has emptied the buffer, so going on to the erase below with the old
			// start could pass its end.
			return;
		}
		start += consumed;
	}
	player.incoming.erase(player.incoming.begin(), player.incoming.begin() + long(start));
}

void write_player(int pid)
{
	arena_player &player = players[size_t(pid)];
	if (player.outgoing.empty() || player.socket < 0) return;
	// The socket does not block and may take part of the buffer: of 5000 bytes with 3000 sent, the
	// last 2000 stay for a later round.
	ssize_t count = ::send(player.socket, player.outgoing.data(), player.outgoing.size(), MSG_NOSIGNAL);
	if (count > 0)
		player.outgoing.erase(player.outgoing.begin(), player.outgoing.begin() + count);
	else if (count < 0 && errno != EAGAIN && errno != EINTR)
		close_player(pid, "the connection broke");
}

void reap_programs(void)
{
	for (size_t pid = 0; pid < players.size(); ++pid)
	{
		arena_player &player = players[pid];
		// Skips programs that did not start and those already reaped, whose process number may by
		// now belong to another process.
		if (player.process < 0 || player.exit_code >= 0) continue;
		int status = 0;
		// WNOHANG returns 0 while the program runs, so this does not hold up the relay.
		if (waitpid(player.process, &status, WNOHANG) != player.process) continue;
		// A program ended by a signal gets 128 plus its number: SIGKILL, 9, gives 137.
		player.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		say("player %zu exited with code %d", pid, player.exit_code);
	}
}

bool programs_running(void)
{
	for (const arena_player &player : players)
		if (player.process >= 0 && player.exit_code < 0) return true;
	return false;
}
}

int main(int argc, char **argv)
{
	if (!read_options(argc, argv)) return usage();
	signal(SIGPIPE, SIG_IGN);
	players.resize(size_t(options.players));
	for (int pid = 0; pid < options.players; ++pid)
		players[size_t(pid)].name = options.names.count(pid) ? options.names[pid] : "Player " + std::to_string(pid);

	int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t size = sizeof(address);
	// The port was left 0, so the system picks a free one, and getsockname writes it back into
	// address.
	if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
		::listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
	{
		std::fprintf(stderr, "arena_server: can't listen on loopback: %s\n", std::strerror(errno));
		return 1;
	}
	uint16_t port = ntohs(address.sin_port);
	say("arena on port %d", int(port));
	for (int pid = 0; pid < options.players; ++pid)
	{
		players[size_t(pid)].process = start_player(pid, port);
		// Counts as ended with 127, so the loop does not wait for it and the service reports
		// failure.
		if (players[size_t(pid)].process < 0) players[size_t(pid)].exit_code = 127;
	}

	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout);
	bool killed = false;
	while (programs_running())
	{
		// Kills once; the loop then goes on until the killed programs have been reaped.
		if (!killed && std::chrono::steady_clock::now() > deadline)
		{
			say("timed out: stopping the programs");
			for (arena_player &player : players)
				if (player.process >= 0 && player.exit_code < 0) kill(player.process, SIGKILL);
			killed = true;
		}
		// The listener has to stay first, as polls[0] is looked at below. For the other sockets
		// poll only ends the wait: they do not block, and each is tried in every round.
		std::vector<pollfd> polls = {{listener, POLLIN, 0}};
		for (const pending_connection &connection : pending) polls.push_back({connection.socket, POLLIN, 0});
		for (const arena_player &player : players)
			if (player.socket >= 0)
				polls.push_back({player.socket, short(POLLIN | (player.outgoing.empty() ? 0 : POLLOUT)), 0});
		// Waits at most 20 milliseconds, so exits and the deadline are noticed with no traffic.
		if (::poll(polls.data(), polls.size(), 20) < 0 && errno != EINTR) break;
		if (polls[0].revents & POLLIN)
		{
			int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
			if (socket >= 0)
			{
				int on = 1;
				setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
				pending.push_back({socket, {}});
			}
		}
		// Runs backwards because read_pending may erase its entry; the entries after it, which
		// move down, have been read already.
		for (size_t index = pending.size(); index-- > 0;) read_pending(index);
		for (int pid = 0; pid < options.players; ++pid)
		{
			if (players[size_t(pid)].socket >= 0) read_player(pid);
			// The socket is tested again because reading may have closed it.
			if (players[size_t(pid)].socket >= 0) write_player(pid);
		}
		reap_programs();
	}
	bool all_passed = !killed;
	for (const arena_player &player : players) all_passed = all_passed && player.exit_code == 0;
	return all_passed ? 0 : 1;
}
