// An update server for the tests, on loopback only. It is not part of the
// product; it speaks the update protocol as the game's update client expects
// a server to, and signs every file it sends with a key pair it makes at
// start (it prints the public key, which the tests give the client).
//
//   update_server --data-port P [--update-level L] [--program-version N --program PATH]
//                 [--update-file PATH] [--latest-patch N] [--patch N:PATH ...]
//                 [--fault KIND] [--fault-at T] [--done-first 1]
//
// Faults, on transfer T (0 the first asked for): "tampered" (a byte changed
// after signing), "foreign-key" (signed with another key), "cut" (half the
// file, then the done packet with the whole size), "wrong-size" (the done
// packet names one byte less), "stall" (half the file, then silence),
// "vanish" (half the file, then both connections closed), "garbage" (a
// control packet whose length cannot be one), "flood" (twice the announced
// size sent). With --done-first 1 every done packet goes out before its file's
// data connection is made (the two connections keep no order between them).
//
// It prints "key HEX", "control PORT" and "ready", then one line per request,
// and runs until its standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "metaserver_lib/client/common/update_client.h"
#include "metaserver_lib/client/common/update_packets.h"
#include "platform/platform_signature.h"
#include "tool_output.h"

namespace
{
struct server_options
{
	uint16_t data_port = 0;
	update_info info = {1, 0, 1};
	std::string program;
	std::string update_file;
	std::map<int32_t, std::string> patches;
	std::string fault;
	int fault_at = 0;
	bool done_first = false;
};

uint8_t public_key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE];
uint8_t secret_key[PLATFORM_SIGNING_SECRET_KEY_SIZE];
uint8_t foreign_public_key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE];
uint8_t foreign_secret_key[PLATFORM_SIGNING_SECRET_KEY_SIZE];

// Until standard input closes.
void wait_for_the_end(void)
{
	char buffer[64];
	while (read(0, buffer, sizeof(buffer)) > 0)
	{
	}
	std::exit(0);
}

bool send_all(int fd, const void *data, size_t length)
{
	const uint8_t *bytes = static_cast<const uint8_t *>(data);
	while (length > 0)
	{
		ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
		if (sent <= 0) return false;
		bytes += sent;
		length -= size_t(sent);
	}
	return true;
}

bool receive_all(int fd, void *data, size_t length)
{
	uint8_t *bytes = static_cast<uint8_t *>(data);
	while (length > 0)
	{
		struct pollfd polls[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
		if (poll(polls, 2, -1) < 0) return false;
		if (polls[1].revents) wait_for_the_end();
		ssize_t got = recv(fd, bytes, length, 0);
		if (got <= 0) return false;
		bytes += got;
		length -= size_t(got);
	}
	return true;
}

void send_packet(int fd, uint8_t *packet, int32_t length)
{
	byte_swap_update_packet(packet, length, true);
	send_all(fd, packet, size_t(length));
}

std::vector<uint8_t> read_file(const std::string &path)
{
	std::ifstream stream(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The file's bytes followed by its signature, with the transfer's fault.
std::vector<uint8_t> signed_file(const std::string &path, int16_t kind, int32_t number, const std::string &fault)
{
	std::vector<uint8_t> bytes = read_file(path);
	char label[128];
	build_update_signature_label(label, sizeof(label), kind, number);
	uint8_t signature[PLATFORM_SIGNATURE_SIZE];
	const uint8_t *key = fault == "foreign-key" ? foreign_secret_key : secret_key;
	if (!platform_sign_file(key, label, path.c_str(), bytes.size(), signature)) std::exit(3);
	if (fault == "tampered" && !bytes.empty()) bytes[bytes.size() / 2] ^= 0x20;
	bytes.insert(bytes.end(), signature, signature + sizeof(signature));
	return bytes;
}

int connect_back(uint32_t address, uint16_t port)
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in to = {};
	to.sin_family = AF_INET;
	to.sin_addr.s_addr = address;
	to.sin_port = htons(port);
	if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)) != 0)
	{
		say("could not connect back");
		close(fd);
		return -1;
	}
	return fd;
}

void serve_file(int control, uint32_t client, const server_options &options, const std::string &path, int16_t kind,
	int32_t number, bool sends_name, int transfer)
{
	std::string fault = transfer == options.fault_at ? options.fault : "";
	uint8_t packet[MAXIMUM_UPDATE_PACKET_LENGTH];
	if (fault == "garbage")
	{
		const uint8_t damaged[] = {0x01, 0x2E, 0x00, 0x02};
		send_all(control, damaged, sizeof(damaged));
		say("sent garbage");
		return;
	}
	if (sends_name)
	{
		std::string name = path.substr(path.find_last_of('/') + 1);
		send_packet(control, packet, build_update_file_name_packet(packet, name.c_str()));
	}
	std::vector<uint8_t> bytes = signed_file(path, kind, number, fault);
	int32_t file_size = int32_t(bytes.size()) - PLATFORM_SIGNATURE_SIZE;
	size_t sent_size = bytes.size();
	if (fault == "cut" || fault == "stall" || fault == "vanish") sent_size = bytes.size() / 2;
	if (fault == "wrong-size") file_size -= 1;
	if (options.done_first)
	{
		send_packet(control, packet, build_update_transfer_done_packet(packet, file_size));
		// Long enough for the client to have read the done packet.
		usleep(200 * 1000);
	}
	int data = connect_back(client, options.data_port);
	if (data < 0) return;
	send_all(data, bytes.data(), sent_size);
	if (fault == "flood")
		for (int i = 0; i < 2; ++i) send_all(data, bytes.data(), bytes.size());
	say("sent %d of %d bytes", int(sent_size), int(bytes.size()));
	if (fault == "stall") wait_for_the_end();
	close(data);
	if (fault == "vanish")
	{
		close(control);
		wait_for_the_end();
	}
	if (!options.done_first) send_packet(control, packet, build_update_transfer_done_packet(packet, file_size));
}

int32_t total_size(const server_options &options)
{
	int32_t total = 0;
	auto add = [&](const std::string &path)
	{
		if (!path.empty()) total += int32_t(read_file(path).size()) + PLATFORM_SIGNATURE_SIZE;
	};
	add(options.program);
	add(options.update_file);
	for (const auto &patch : options.patches) add(patch.second);
	return total;
}

void serve(int control, uint32_t client, const server_options &options)
{
	int transfer = 0;
	uint8_t packet[MAXIMUM_UPDATE_PACKET_LENGTH];
	for (;;)
	{
		if (!receive_all(control, packet, 4)) return;
		int32_t length = (packet[2] << 8) | packet[3];
		if (length < 4 || length > MAXIMUM_UPDATE_PACKET_LENGTH ||
			!receive_all(control, packet + 4, size_t(length - 4)))
			return;
		if (!byte_swap_update_packet(packet, length, false)) return;
		update_server_packet_header header;
		std::memcpy(&header, packet, sizeof(header));
		say("request %d", int(header.type));
		int32_t number;
		switch (header.type)
		{
		case _update_hello_packet: send_packet(control, packet, build_update_info_packet(packet, &options.info)); break;
		case _update_send_size_packet:
			send_packet(control, packet, build_update_size_reply_packet(packet, total_size(options)));
			break;
		case _update_send_program_packet:
			serve_file(control, client, options, options.program, _update_program_file, options.info.program_version,
				false, transfer++);
			break;
		case _update_send_update_file_packet:
			serve_file(control, client, options, options.update_file, _update_update_file, 0, true, transfer++);
			break;
		case _update_send_patch_packet:
			if (!get_update_patch_request_packet(packet, &number) || !options.patches.count(number)) return;
			say("patch %d", int(number));
			serve_file(
				control, client, options, options.patches.at(number), _update_patch_file, number, true, transfer++);
			break;
		default: break;
		}
	}
}

server_options read_options(int argc, char **argv)
{
	server_options options;
	for (int i = 1; i + 1 < argc; i += 2)
	{
		std::string option = argv[i];
		const char *value = argv[i + 1];
		if (option == "--data-port") options.data_port = uint16_t(std::atoi(value));
		if (option == "--update-level") options.info.update_level = std::atoi(value);
		if (option == "--program-version") options.info.program_version = std::atoi(value);
		if (option == "--program") options.program = value;
		if (option == "--update-file") options.update_file = value;
		if (option == "--latest-patch") options.info.latest_patch_number = std::atoi(value);
		if (option == "--fault") options.fault = value;
		if (option == "--fault-at") options.fault_at = std::atoi(value);
		if (option == "--done-first") options.done_first = std::atoi(value) != 0;
		if (option == "--patch")
		{
			const char *colon = std::strchr(value, ':');
			if (colon) options.patches[std::atoi(value)] = colon + 1;
		}
	}
	return options;
}
}

int main(int argc, char **argv)
{
	server_options options = read_options(argc, argv);
	if (!platform_make_signing_key_pair(public_key, secret_key) ||
		!platform_make_signing_key_pair(foreign_public_key, foreign_secret_key))
		return 2;
	int listener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t size = sizeof(address);
	if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || listen(listener, 4) != 0 ||
		getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
		return 1;
	char key_text[65];
	platform_format_public_key(public_key, key_text);
	say("key %s", key_text);
	say("control %d", int(ntohs(address.sin_port)));
	say("ready");
	for (;;)
	{
		struct pollfd polls[2] = {{listener, POLLIN, 0}, {0, POLLIN, 0}};
		if (poll(polls, 2, -1) < 0) return 1;
		if (polls[1].revents) return 0;
		sockaddr_in peer = {};
		socklen_t peer_size = sizeof(peer);
		int control = accept(listener, reinterpret_cast<sockaddr *>(&peer), &peer_size);
		if (control < 0) continue;
		say("client");
		serve(control, peer.sin_addr.s_addr, options);
		close(control);
		say("closed");
	}
}
