// The update client. Every byte from the update server is outside data: the
// control stream is taken apart by its packets' lengths and refused as a
// whole when a length cannot be one; data connections are taken only while a
// transfer is asked for, one at a time, and no more than the server said it
// would send; a fetched file is used only once its size and signature check.
#include "metaserver_lib/client/common/update_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cseries/checked_formatting.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/shell/progress_dialog.h"
#include "metaserver_lib/client/common/update_packets.h"
#include "metaserver_lib/common/circular_queue.h"
#include "networking/network_queues.h"
#include "platform/platform_files.h"
#include "platform/platform_process.h"
#include "platform/platform_sockets.h"
#include "platform/platform_time.h"
#include "tag_files/tag_files.h"
#include "uber/netmodulemanager/uber.h"

namespace
{
// Fetches an update from a server and puts it in place once the whole set has arrived and
// verified. fetch_update opens a listener and a control connection, asks for the info and the
// total size, and has transfer_file take one file at a time over a connection the server opens
// back. The network callbacks queue bytes and set flags in update_server_globals, and wait_pass
// acts on them. fail keeps the first cause there, and later steps stop on it. run_update adds
// consent and settings before, and the restart or the reopening of the tag files after.
constexpr tag LOBBY_STRING_LIST = four_cc("inms");
constexpr uint32_t GAME_CODE = four_cc("vorn");
// Each transfer writes to this one name; a file that passes its checks is renamed to "xo94.1",
// "xo94.2" and so on until the set is placed.
constexpr const char *TEMPORARY_FILE_NAME = "xo94";
constexpr const char *CANCELLED_TEXT = "User Cancelled or Operation Timed Out";

enum
{
	CONTROL_QUEUE_SIZE = 4096,
	DOWNLOAD_QUEUE_SIZE = 0x20000,
	BUFFER_SIZE = 65536,
	// The read result for a stream that is drained for now; the readers take it as a normal end
	// and do not log it.
	NO_MORE_DATA_ERROR = -4987,
	ABORT_NOTICE_MILLISECONDS = 2400,
	DISPATCH_MILLISECONDS = 10,
	NAME_SIZE = 64,
	FAILURE_TEXT_SIZE = 256
};

// A verified file waiting for the rest of the set: staged is its present name, final the path
// place_staged_files moves it to.
struct staged_file
{
	std::string staged;
	std::string final;
};

// The state of one update, shared by the callbacks and the waiting code. fetch_update resets it at
// the start; program_path and failure stay readable after the run for start_updated_program and
// get_update_failure_text.
struct update_server_globals_data
{
	PEndpointRef c_ep;
	PEndpointRef d_ep;
	PEndpointRef listener;
	bool info_received;
	bool size_received;
	bool name_received;
	bool transfer_done;
	bool timed_out;
	bool transfer_requested;
	bool control_lost; // the server closed the control connection
	bool stream_corrupt; // a control packet's length cannot be one
	bool data_died; // the data connection closed: close it from the wait
	// A data connection of the file in transfer was accepted: the done
	// packet comes on the control connection, which may be read before the
	// data connection is even offered, so it alone ends nothing.
	bool data_connected;
	bool file_error;
	update_info info;
	// Covers the files of the update together, signatures included, since wait_pass compares it
	// with finished_bytes + file_bytes.
	int32_t size;
	// Bytes of the current file taken off the download queue, its trailing signature included.
	int64_t file_bytes;
	int64_t finished_bytes;
	int32_t announced_file_size; // from the transfer-done packet
	uint32_t last_receive_time;
	FILE *log_file;
	FILE *temporary_file;
	char file_name[MAXIMUM_UPDATE_FILE_NAME_LENGTH];
	network_queue control_queue;
	circular_queue *download_queue;
	uint8_t *receive_buffer;
	uint8_t *staging_buffer;
	std::vector<staged_file> staged;
	std::string program_path; // the placed program, when this update fetched one
	// Doubles as the error flag: an empty text means nothing has failed.
	char failure[FAILURE_TEXT_SIZE];
};

// Kept apart from update_server_globals so that the reset in fetch_update leaves the key, port,
// timeout and consent procedure alone.
struct update_settings_data
{
	bool key_set;
	uint8_t key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE];
	uint16_t data_port = DEFAULT_UPDATE_DATA_PORT;
	uint32_t timeout = DEFAULT_UPDATE_TIMEOUT;
	update_consent_procedure consent;
};

update_server_globals_data update_server_globals;
update_settings_data update_settings;

// The names the update uses, from the lobby's texts.
struct update_names
{
	char log_file[NAME_SIZE];
	char update_file[NAME_SIZE];
	char base_name[NAME_SIZE];
	char patch_format[NAME_SIZE];
	char patch_folder[NAME_SIZE];
};

// Declared ahead of its definition to carry the format attribute, which lets the compiler check
// the arguments against the format.
void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void fail(const char *format, ...)
{
	if (update_server_globals.failure[0]) return; // the first cause is the one told
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(update_server_globals.failure, sizeof(update_server_globals.failure), format, arguments);
	va_end(arguments);
	log_message(SOURCE_MODULE, __LINE__, "update: %s", update_server_globals.failure);
}

bool failed(void)
{
	return update_server_globals.failure[0] != 0;
}

uint32_t now(void)
{
	return platform_tick_count();
}

const char *lobby_text(int16_t index)
{
	if (!string_lists_are_ready()) return nullptr;
	int32_t list = load_string_list(LOBBY_STRING_LIST);
	// Drops an error the load may have left: callers get their answer from a null text.
	clear_error();
	if (list == NONE) return nullptr;
	return get_string_from_list(list, index);
}

// A name the game data gives for a file in the application folder: letters,
// digits, '.', '_' and '-', not beginning with a dot or a dash; nothing that
// could reach another folder.
bool plain_file_name(const char *name)
{
	size_t length = std::strlen(name);
	if (length == 0 || length >= NAME_SIZE || name[0] == '.' || name[0] == '-') return false;
	return std::all_of(name, name + length,
		[](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'; });
}

bool copy_name(char *name, int16_t index)
{
	const char *text = lobby_text(index);
	if (!text || !plain_file_name(text)) return false;
	bounded_sprintf_within(name, NAME_SIZE, "%s", text);
	return true;
}

bool get_update_names(update_names *names)
{
	if (!copy_name(names->log_file, _update_log_file_string) || !copy_name(names->update_file, _update_file_string) ||
		!copy_name(names->base_name, _update_program_base_name_string) ||
		!copy_name(names->patch_folder, _update_patch_folder_string))
		return false;
	const char *format = lobby_text(_update_patch_file_string);
	// The format is data, so it must match a single integer conversion before it is used for
	// formatting.
	if (!format || !format_conversions_match(format, "d") || std::strlen(format) >= NAME_SIZE) return false;
	bounded_sprintf_within(names->patch_format, NAME_SIZE, "%s", format);
	char sample[NAME_SIZE];
	// Tried with the highest patch number: no lower one gives a longer name, so checking this
	// sample covers them too.
	format_data_text(sample, sizeof(sample), names->patch_format, "d", MAXIMUM_PATCH_VERSION);
	return plain_file_name(sample);
}

// A base of "game" and version 12 give "game.12", the form get_installed_program_version looks
// for.
void program_file_name(const update_names *names, int32_t version, char *path, int32_t size)
{
	bounded_sprintf_within(path, size, "%s.%d", names->base_name, int(version));
}

// The separator is a backslash, so the path has to go through the platform layer or real_path, not
// straight to a C library call.
void patch_file_path(const update_names *names, int32_t number, char *path, int32_t size)
{
	char name[NAME_SIZE];
	format_data_text(name, sizeof(name), names->patch_format, "d", int(number));
	bounded_sprintf_within(path, size, "%s\\%s", names->patch_folder, name);
}

// Control connection --------------------------------------------------------

void send_update_packet(uint8_t *packet, int32_t length)
{
	if (!update_server_globals.c_ep) return;
	if (!byte_swap_update_packet(packet, length, true)) return;
	int32_t sent = ProtocolSend(update_server_globals.c_ep, packet, length, kNMBlocking | kNMStreamFlag);
	if (sent != length)
		log_message(SOURCE_MODULE, __LINE__, "Err %d on ProtocolSend (length sent was %d)!", int(sent), int(length));
}

uint8_t queue_byte(const network_queue *queue, int32_t offset)
{
	// Peeks round the ring without removing anything: with size 4096 and read_index 4095, offset 2
	// gives 4097 % 4096 = 1.
	return queue->buffer[(queue->read_index + offset) % queue->size];
}

// Takes one whole packet out of the control queue; its length, 0 when none
// is complete, -1 when the stream cannot be read on.
int32_t take_control_packet(uint8_t *packet)
{
	network_queue *queue = &update_server_globals.control_queue;
	int32_t used = network_queue_used(queue);
	if (used < int32_t(sizeof(update_server_packet_header))) return 0;
	// Bytes 2 and 3 hold the length, high byte first: 0x01 0x10 is 272. Nothing is removed yet, so
	// an incomplete packet stays queued.
	int32_t length = int32_t((queue_byte(queue, 2) << 8) | queue_byte(queue, 3));
	// A length above the maximum would overrun the caller's buffer, and one of 0 would never move
	// the queue on. Without a usable length the start of the next packet is unknown, hence -1 and
	// not a skip.
	if (length < int32_t(sizeof(update_server_packet_header)) || length > MAXIMUM_UPDATE_PACKET_LENGTH) return -1;
	if (used < length) return 0;
	for (int32_t i = 0; i < length; ++i) packet[i] = queue_byte(queue, i);
	queue->read_index = (queue->read_index + length) % queue->size;
	return length;
}

void handle_control_packet(const uint8_t *packet)
{
	update_server_globals_data &globals = update_server_globals;
	update_server_packet_header header;
	std::memcpy(&header, packet, sizeof(header));
	switch (header.type)
	{
	case _update_info_reply_packet:
		// The first valid reply counts and later ones are ignored, so the versions fetch_files
		// works from stay fixed during the update.
		if (!globals.info_received && get_update_info_packet(packet, &globals.info)) globals.info_received = true;
		break;
	case _update_file_name_packet:
	{
		const char *name;
		// A name means something only while transfer_file waits for one; at other times the packet
		// is dropped, as is a done packet below.
		if (globals.transfer_requested && get_update_file_name_packet(packet, &name))
		{
			bounded_sprintf(globals.file_name, "%s", name);
			globals.name_received = true;
		}
		break;
	}
	case _update_transfer_done_packet:
	{
		int32_t value;
		if (globals.transfer_requested && get_update_transfer_done_packet(packet, &value))
		{
			globals.announced_file_size = value;
			globals.transfer_done = true;
		}
		break;
	}
	case _update_size_reply_packet:
		// Taken once, so a second reply cannot raise the limit that wait_pass enforces.
		if (!globals.size_received && get_update_size_reply_packet(packet, &globals.size)) globals.size_received = true;
		break;
	default: log_message(SOURCE_MODULE, __LINE__, "update: a control packet of type %d ignored", int(header.type));
	}
}

// One buffer serves for raw bytes and for whole packets, which works because the raw bytes are
// already in control_queue when packets are taken out. Reading and taking alternate until a round
// does neither.
void read_control_stream(PEndpointRef endpoint)
{
	update_server_globals_data &globals = update_server_globals;
	uint8_t buffer[MAXIMUM_UPDATE_PACKET_LENGTH];
	for (;;)
	{
		// A full queue gives 0: the read is skipped, but packets are still taken below and make
		// room for the next round.
		int32_t size = std::min<int32_t>(sizeof(buffer), network_queue_free(&globals.control_queue));
		if (size > 0)
		{
			uint32_t flags;
			OSErr error = ProtocolReadStreamData(endpoint, buffer, &size, &flags);
			if (error != kNMNoError)
			{
				if (error != NO_MORE_DATA_ERROR)
					log_message(SOURCE_MODULE, __LINE__, "err = %d on receive control packet", int(error));
				size = 0;
			}
			if (size > 0)
			{
				write_network_queue(buffer, size, &globals.control_queue);
				globals.last_receive_time = now();
			}
		}
		int32_t length;
		bool took = false;
		while ((length = take_control_packet(buffer)) > 0)
		{
			took = true;
			if (byte_swap_update_packet(buffer, length, false))
				handle_control_packet(buffer);
			else
				log_message(SOURCE_MODULE, __LINE__, "update: a damaged control packet ignored");
		}
		if (length < 0)
		{
			globals.stream_corrupt = true;
			return;
		}
		if (size <= 0 && !took) return;
	}
}

void control_callback(PEndpointRef endpoint, void *, int16_t code, int16_t error, void *)
{
	update_server_globals_data &globals = update_server_globals;
	// An event from any other endpoint must not change the state of the present connection.
	if (endpoint != globals.c_ep)
	{
		log_message(SOURCE_MODULE, __LINE__, "received a control callback from an invalid endpoint");
		return;
	}
	if (error && code != kNMStreamDataArrived && code != kNMEndpointDied)
		log_message(SOURCE_MODULE, __LINE__, "update: control error %d on event %d", int(error), int(code));
	switch (code)
	{
	case kNMDatagramArrived: log_message(SOURCE_MODULE, __LINE__, "Got datagram data?"); break;
	case kNMStreamDataArrived: read_control_stream(endpoint); break;
	// Marked and not closed here; wait_pass turns the flag into a failure.
	case kNMEndpointDied: globals.control_lost = true; break;
	case kNMCloseComplete: globals.c_ep = nullptr; break;
	default: break;
	}
}

// Data connections ----------------------------------------------------------

void read_data_stream(PEndpointRef endpoint)
{
	update_server_globals_data &globals = update_server_globals;
	// Only what the download queue takes: the rest waits in the socket until
	// the next flush has made room.
	int32_t room = DOWNLOAD_QUEUE_SIZE - 1 - bytes_in_circular_queue(globals.download_queue);
	// The queue is filled to 131071 bytes at most: with 131000 in it the room is 71, and no more
	// than that is asked for.
	int32_t size = std::min<int32_t>(BUFFER_SIZE, room);
	if (size <= 0) return;
	uint32_t flags;
	OSErr error = ProtocolReadStreamData(endpoint, globals.receive_buffer, &size, &flags);
	if (error != kNMNoError)
	{
		if (error != NO_MORE_DATA_ERROR)
		{
			log_message(
				SOURCE_MODULE, __LINE__, "%s:%d - error occurred in receive: %d", SOURCE_MODULE, __LINE__, int(error));
			// Treated like a closed connection. Bytes already queued are still flushed, and
			// check_fetched_file decides whether they make a whole file.
			globals.data_died = true;
		}
		return;
	}
	if (size > 0) write_circular_queue(globals.download_queue, globals.receive_buffer, size);
	globals.last_receive_time = now();
}

void data_callback(PEndpointRef endpoint, void *, int16_t code, int16_t, void *)
{
	update_server_globals_data &globals = update_server_globals;
	switch (code)
	{
	case kNMAcceptComplete:
		// While d_ep is set, listener_callback rejects further connections.
		globals.d_ep = endpoint;
		globals.data_connected = true;
		break;
	case kNMStreamDataArrived:
		if (endpoint == globals.d_ep) read_data_stream(endpoint);
		break;
	case kNMEndpointDied:
		// Closing is left to wait_pass, which flushes the download queue before it closes.
		if (endpoint == globals.d_ep) globals.data_died = true;
		break;
	case kNMCloseComplete:
		if (endpoint == globals.d_ep) globals.d_ep = nullptr;
		break;
	default: log_message(SOURCE_MODULE, __LINE__, "update: data connection event %d", int(code)); break;
	}
}

void listener_callback(PEndpointRef endpoint, void *, int16_t code, int16_t, void *cookie)
{
	update_server_globals_data &globals = update_server_globals;
	switch (code)
	{
	case kNMConnectionWaiting:
		// One data connection at a time, and only while a file is asked for
		// (its done packet may already be in).
		if (globals.d_ep || !globals.transfer_requested)
		{
			ProtocolRejectConnection(endpoint, cookie);
			break;
		}
		if (ProtocolAcceptConnection(endpoint, cookie, data_callback, nullptr) != kNMNoError)
			log_message(SOURCE_MODULE, __LINE__, "error on accept connection");
		break;
	case kNMCloseComplete: globals.listener = nullptr; break;
	case kNMConnectionPassedOn: break;
	default: log_message(SOURCE_MODULE, __LINE__, "update: listener event %d", int(code)); break;
	}
}

// Serves both the listener and the control connection: active connects to the address and port,
// otherwise the endpoint is opened on them. The configuration is needed for the creation alone and
// is disposed whether or not that worked; the result is null on failure.
PEndpointRef open_endpoint(const char *address, uint16_t port, NMEndpointCallback callback, bool active)
{
	char text[256];
	std::snprintf(text, sizeof(text),
		"type=%d\tversion=256\tgameID=%d\tgameName=<unused>\tmode=2\tIPaddr=%s\tIPport=%d\t", int(TCP_IP_MODULE_TYPE),
		int(GAME_CODE), address, int(port));
	PConfigRef configuration = nullptr;
	OSErr error = ProtocolCreateConfig(TCP_IP_MODULE_TYPE, GAME_CODE, "", nullptr, 0, text, &configuration);
	if (error != kNMNoError)
	{
		log_message(SOURCE_MODULE, __LINE__, "update: Err %d on ProtocolCreateConfig!", int(error));
		return nullptr;
	}
	PEndpointRef endpoint = nullptr;
	error = ProtocolCreateEndpoint(
		configuration, callback, nullptr, &endpoint, active ? uint32_t(kOpenActive) : uint32_t(0));
	if (error != kNMNoError) endpoint = nullptr;
	if (ProtocolDisposeConfig(configuration) != kNMNoError)
		log_message(SOURCE_MODULE, __LINE__, "error occurred on ProtocolDisposeConfig!");
	return endpoint;
}

// The top byte comes first, so 0x7F000001 starts with 127, the value open_connections tests for.
void format_address(int32_t address, char *text, int32_t size)
{
	uint32_t host = uint32_t(address);
	bounded_sprintf_within(text, size, "%d.%d.%d.%d", int(host >> 24), int((host >> 16) & 0xFF),
		int((host >> 8) & 0xFF), int(host & 0xFF));
}

// Files ----------------------------------------------------------------------

std::string real_path(const char *spoken)
{
	std::string real;
	platform_resolve_path(spoken, &real);
	return real;
}

void close_temporary_file(void)
{
	if (update_server_globals.temporary_file) std::fclose(update_server_globals.temporary_file);
	update_server_globals.temporary_file = nullptr;
}

void delete_temporary_file(void)
{
	close_temporary_file();
	platform_delete_file(TEMPORARY_FILE_NAME);
}

// Moves what the download queue holds to the temporary file.
void flush_download_queue(void)
{
	update_server_globals_data &globals = update_server_globals;
	int32_t queued = bytes_in_circular_queue(globals.download_queue);
	if (queued == 0) return;
	// One call moves at most 65536 bytes, so a queue of 131071 takes two passes to empty.
	int32_t count = std::min<int32_t>(queued, BUFFER_SIZE);
	if (!read_circular_queue(globals.download_queue, globals.staging_buffer, count, true))
	{
		log_message(SOURCE_MODULE, __LINE__, "%s:%d - could not dequeue data", SOURCE_MODULE, __LINE__);
		return;
	}
	// The first bytes of a transfer create the file. The test on file_bytes keeps it from being
	// opened again later in the same transfer, where "wb" would cut it to nothing.
	if (!globals.temporary_file && globals.file_bytes == 0 && !globals.file_error)
	{
		platform_delete_file(TEMPORARY_FILE_NAME);
		globals.temporary_file = std::fopen(TEMPORARY_FILE_NAME, "wb");
		if (!globals.temporary_file) globals.file_error = true;
	}
	if (globals.temporary_file &&
		std::fwrite(globals.staging_buffer, 1, size_t(count), globals.temporary_file) != size_t(count))
		globals.file_error = true;
	// Counted even when the write failed: the queue has to go on draining, and check_fetched_file
	// reports file_error at the end.
	globals.file_bytes += count;
}

void delete_staged_files(void)
{
	for (const staged_file &file : update_server_globals.staged) platform_delete_file(file.staged.c_str());
	update_server_globals.staged.clear();
}

// Waits ----------------------------------------------------------------------

void close_data_endpoint(void)
{
	if (update_server_globals.d_ep) ProtocolCloseEndpoint(update_server_globals.d_ep, false);
	update_server_globals.d_ep = nullptr;
	update_server_globals.data_died = false;
}

// One pass of a wait: the socket events, the download queue, the progress.
// False when the wait must end in failure.
bool wait_pass(int32_t done, const char *text)
{
	update_server_globals_data &globals = update_server_globals;
	platform_dispatch_socket_events(DISPATCH_MILLISECONDS);
	// Flushed ahead of the checks, so bytes that have just arrived count towards the announced
	// size in this pass.
	flush_download_queue();
	if (globals.data_died) close_data_endpoint();
	if (globals.stream_corrupt) fail("the update server sent a damaged control packet");
	if (globals.control_lost) fail("the update server closed the connection");
	// With 1000 announced and 600 in finished files, the current file may bring 400 bytes; one
	// more makes 1001 and ends the update.
	if (globals.size_received && globals.finished_bytes + globals.file_bytes > int64_t(globals.size))
		fail("the update server sent more than it announced");
	// Unsigned subtraction stays right when the tick count wraps: 5 - 0xFFFFFFFB is 10.
	if (now() - globals.last_receive_time > update_settings.timeout)
	{
		globals.timed_out = true;
		fail("%s", CANCELLED_TEXT);
	}
	// A true result means the player cancelled. As fail keeps the first cause, the order of these
	// checks decides which one is told.
	if (update_progress_bar_dialog(done, text)) fail("%s", CANCELLED_TEXT);
	return !failed();
}

// condition points at a flag in update_server_globals that a callback sets, so it is read afresh
// on each round. A flag that is already set costs no pass.
bool wait_for(const bool *condition, const char *text)
{
	while (!*condition)
		if (!wait_pass(0, text)) return false;
	return true;
}

// Transfers ------------------------------------------------------------------

struct transfer_request
{
	int16_t kind;
	int32_t number; // the program's version or the patch's number
	// The program is fetched without a name: its transfer does not wait for a name packet and adds
	// no line to the log file.
	bool needs_name;
	std::string final_path;
	const char *text;
};

void send_transfer_request(const transfer_request *request)
{
	uint8_t packet[MAXIMUM_UPDATE_PACKET_LENGTH];
	int16_t language = int16_t(get_language_code());
	int32_t length = 0;
	switch (request->kind)
	{
	case _update_program_file:
		length = build_update_request_packet(packet, _update_send_program_packet, language);
		break;
	case _update_update_file:
		length = build_update_request_packet(packet, _update_send_update_file_packet, language);
		break;
	default: length = build_update_patch_request_packet(packet, request->number, language); break;
	}
	send_update_packet(packet, length);
}

// The file in the temporary file is whole, as announced, and signed: it
// becomes a staged file. Otherwise it is deleted and the update fails.
bool check_fetched_file(const transfer_request *request)
{
	update_server_globals_data &globals = update_server_globals;
	// Closing writes out what is still buffered, so that the file opened again below has it.
	close_temporary_file();
	// The announced size leaves out the signature that follows the content: 1000 announced means
	// 1000 + PLATFORM_SIGNATURE_SIZE bytes received.
	int64_t expected = int64_t(globals.announced_file_size) + PLATFORM_SIGNATURE_SIZE;
	if (globals.file_error)
		fail("the fetched file could not be written");
	else if (globals.announced_file_size < 0 || globals.file_bytes != expected)
		fail("a fetched file has the wrong size (%lld bytes, %d announced)", static_cast<long long>(globals.file_bytes),
			int(globals.announced_file_size));
	if (failed())
	{
		delete_temporary_file();
		return false;
	}
	std::string path = real_path(TEMPORARY_FILE_NAME);
	uint8_t signature[PLATFORM_SIGNATURE_SIZE];
	FILE *file = std::fopen(path.c_str(), "rb");
	// The signature must be read before the truncate below cuts it off; what is verified and kept
	// is the content alone.
	bool read = file && std::fseek(file, long(globals.announced_file_size), SEEK_SET) == 0 &&
		std::fread(signature, 1, sizeof(signature), file) == sizeof(signature);
	if (file) std::fclose(file);
	char label[128];
	// Built from the kind and number that were asked for, not from the name the server sent, and
	// passed to the signature check with the file.
	build_update_signature_label(label, sizeof(label), request->kind, request->number);
	if (!read || truncate(path.c_str(), off_t(globals.announced_file_size)) != 0 ||
		!platform_verify_file_signature(
			update_settings.key, label, path.c_str(), uint64_t(globals.announced_file_size), signature))
	{
		fail("a fetched file did not verify against the publisher's key");
		delete_temporary_file();
		return false;
	}
	char staged[NAME_SIZE];
	// Renaming frees the working name for the next transfer; with two files staged, the third
	// becomes "xo94.3".
	bounded_sprintf(staged, "%s.%d", TEMPORARY_FILE_NAME, int(globals.staged.size()) + 1);
	if (platform_replace_file(TEMPORARY_FILE_NAME, staged) != 0)
	{
		fail("a fetched file could not be kept");
		delete_temporary_file();
		return false;
	}
	globals.staged.push_back({staged, request->final_path});
	// The count moves into the total here and transfer_file zeroes file_bytes before the next
	// wait, so no file is counted twice.
	globals.finished_bytes += globals.file_bytes;
	// The server's name goes into the log; where the file ends up is set by request->final_path.
	if (globals.log_file && request->needs_name) std::fprintf(globals.log_file, "%s\n", globals.file_name);
	return true;
}

bool transfer_file(const transfer_request *request)
{
	update_server_globals_data &globals = update_server_globals;
	globals.file_bytes = 0;
	globals.announced_file_size = NONE;
	globals.transfer_done = false;
	globals.data_connected = false;
	globals.timed_out = false;
	globals.name_received = false;
	globals.file_error = false;
	globals.file_name[0] = 0;
	// Set ahead of the request, because connections are rejected and name and done packets dropped
	// while it is false.
	globals.transfer_requested = true;
	globals.last_receive_time = now();
	delete_temporary_file();
	send_transfer_request(request);
	char size_text[PROGRESS_TEXT_SIZE] = "";
	if (const char *format = lobby_text(_update_size_string))
		format_data_text(size_text, sizeof(size_text), format, "d", int(globals.size));
	char text[PROGRESS_TEXT_SIZE];
	bounded_sprintf(text, "%s %s", request->text, size_text);
	bool finished = false;
	while (!finished)
	{
		if (!wait_pass(int32_t(std::min<int64_t>(globals.finished_bytes + globals.file_bytes, INT32_MAX)), text))
		{
			globals.transfer_requested = false;
			delete_temporary_file();
			return false;
		}
		// These may come true in any order: the done packet, a data connection accepted and since
		// closed, the name if one is wanted, and an empty queue. Without the queue test a file
		// could be checked while its last bytes are still in memory.
		finished = globals.transfer_done && globals.data_connected && !globals.d_ep &&
			(!request->needs_name || globals.name_received) && bytes_in_circular_queue(globals.download_queue) == 0;
	}
	globals.transfer_requested = false;
	return check_fetched_file(request);
}

// Moves every staged file into place, each in one step.
bool place_staged_files(const update_names *names)
{
	update_server_globals_data &globals = update_server_globals;
	// The result is not looked at; if the folder is not there, moving the first patch fails and
	// reports it.
	platform_create_directory(names->patch_folder);
	for (const staged_file &file : globals.staged)
	{
		if (platform_replace_file(file.staged.c_str(), file.final.c_str()) != 0)
		{
			fail("a fetched file could not be put in place");
			return false;
		}
		platform_sync_folder_of(file.final.c_str());
	}
	// The files have their final names now, so a later delete_staged_files finds nothing to
	// remove.
	globals.staged.clear();
	// A file made by fopen has no execute permission, and start_updated_program needs it.
	if (!globals.program_path.empty()) chmod(real_path(globals.program_path.c_str()).c_str(), 0755);
	return true;
}

// Start and end --------------------------------------------------------------

void release_update_resources(void)
{
	update_server_globals_data &globals = update_server_globals;
	close_data_endpoint();
	if (globals.c_ep) ProtocolCloseEndpoint(globals.c_ep, true);
	globals.c_ep = nullptr;
	if (globals.listener) ProtocolCloseEndpoint(globals.listener, false);
	globals.listener = nullptr;
	if (globals.download_queue) dispose_circular_queue(globals.download_queue);
	globals.download_queue = nullptr;
	if (globals.control_queue.buffer) dispose_network_queue(&globals.control_queue);
	globals.control_queue = {};
	dispose_and_clear_pointer(globals.receive_buffer);
	dispose_and_clear_pointer(globals.staging_buffer);
	if (globals.log_file) std::fclose(globals.log_file);
	globals.log_file = nullptr;
	delete_temporary_file();
}

// Ends a failed update: the staged files go and program_path is cleared, so start_updated_program
// has nothing to start. The failure text stays.
void abort_update(void)
{
	update_server_globals_data &globals = update_server_globals;
	release_update_resources();
	delete_staged_files();
	globals.program_path.clear();
	if (progress_bar_globals.dialog)
	{
		update_progress_bar_dialog(0, globals.failure);
		uint32_t start = now();
		// Shows the failure for 2.4 seconds, or less if the player dismisses the dialog.
		while (now() - start < ABORT_NOTICE_MILLISECONDS && !update_progress_bar_dialog(0, nullptr))
			platform_sleep_milliseconds(DISPATCH_MILLISECONDS);
	}
	close_progress_bar_dialog();
}

bool open_connections(int32_t address, int16_t port)
{
	update_server_globals_data &globals = update_server_globals;
	globals.download_queue = new_circular_queue("autoupdate", DOWNLOAD_QUEUE_SIZE);
	globals.receive_buffer = static_cast<uint8_t *>(new_checked_pointer_here(BUFFER_SIZE));
	globals.staging_buffer = static_cast<uint8_t *>(new_checked_pointer_here(BUFFER_SIZE));
	// What was obtained so far stays in the globals; fetch_update answers false with abort_update,
	// which frees it.
	if (!globals.download_queue || !globals.receive_buffer || !globals.staging_buffer ||
		!new_network_queue("update control queue", &globals.control_queue, CONTROL_QUEUE_SIZE))
	{
		fail("out of memory");
		return false;
	}
	char server[32];
	format_address(address, server, sizeof(server));
	// A server on this machine connects back over loopback; the listener is
	// not opened to the network then.
	const char *local = (uint32_t(address) >> 24) == 127 ? "127.0.0.1" : "0.0.0.0";
	// Opened before the control connection, so it is ready when the server is asked for a file.
	globals.listener = open_endpoint(local, update_settings.data_port, listener_callback, false);
	if (!globals.listener)
	{
		fail("the port for the update's data (%d) could not be opened", int(update_settings.data_port));
		return false;
	}
	// The port comes in as a signed 16-bit value: 50000 arrives as -15536, and the cast brings it
	// back.
	globals.c_ep = open_endpoint(server, uint16_t(port), control_callback, true);
	if (!globals.c_ep)
	{
		fail("the update server %s:%d could not be reached", server, int(uint16_t(port)));
		return false;
	}
	return true;
}

// Asks for the program, the update file and the patches in that order and stops at the first
// failure. The files are left staged; placing them is the caller's next step.
bool fetch_files(const update_names *names)
{
	update_server_globals_data &globals = update_server_globals;
	char text[PROGRESS_TEXT_SIZE];
	const char *program_text = lobby_text(_update_program_string);
	if (globals.info.program_version != get_installed_program_version())
	{
		char path[NAME_SIZE];
		program_file_name(names, globals.info.program_version, path, sizeof(path));
		transfer_request request = {
			_update_program_file, globals.info.program_version, false, path, program_text ? program_text : ""};
		if (!transfer_file(&request)) return false;
		// Recorded once the program is staged; place_staged_files and the result of fetch_update
		// depend on it.
		globals.program_path = path;
	}
	if (globals.info.update_level > 2)
	{
		transfer_request request = {_update_update_file, 0, true, names->update_file, program_text ? program_text : ""};
		if (!transfer_file(&request)) return false;
	}
	if (globals.info.latest_patch_number > MAXIMUM_PATCH_VERSION)
	{
		fail("the update server names patch %d, past the last the game takes", int(globals.info.latest_patch_number));
		return false;
	}
	// With patch 3 as the latest here and 5 on the server, 4 and 5 are fetched in that order; with
	// equal numbers the loop does not run.
	for (int32_t number = get_latest_patch_version() + 1; number <= globals.info.latest_patch_number; ++number)
	{
		// Folder and file name have at most 63 characters each: 63 + 1 for the backslash + 63 + 1
		// for the terminator = 128.
		char path[2 * NAME_SIZE];
		patch_file_path(names, number, path, sizeof(path));
		text[0] = 0;
		if (const char *format = lobby_text(_update_patch_string))
			format_data_text(text, sizeof(text), format, "d", int(number));
		transfer_request request = {_update_patch_file, number, true, path, text};
		if (!transfer_file(&request))
		{
			log_message(SOURCE_MODULE, __LINE__, "%s:%d - receive operation timed out", SOURCE_MODULE, __LINE__);
			return false;
		}
	}
	return true;
}

// Used until a procedure is set, so run_update does nothing by default.
bool default_consent(void)
{
	return false;
}
}

// Takes "publisher_key" and "data_port" lines, passes over the rest, and returns true when at
// least one setting was taken. A port of 0 or 70000 is passed over, and a repeated setting
// replaces the earlier one.
bool load_update_settings(const char *path)
{
	std::string real;
	if (platform_resolve_path(path, &real) != 0) return false;
	FILE *file = std::fopen(real.c_str(), "r");
	if (!file) return false;
	char line[256];
	bool read_any = false;
	while (std::fgets(line, sizeof(line), file))
	{
		char key_text[160];
		unsigned port;
		uint8_t key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE];
		if (std::sscanf(line, "publisher_key %159s", key_text) == 1 && platform_parse_public_key(key_text, key))
		{
			set_update_publisher_key(key);
			read_any = true;
		}
		else if (std::sscanf(line, "data_port %u", &port) == 1 && port > 0 && port <= 65535)
		{
			set_update_data_port(uint16_t(port));
			read_any = true;
		}
	}
	std::fclose(file);
	return read_any;
}

void set_update_publisher_key(const uint8_t key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE])
{
	std::memcpy(update_settings.key, key, sizeof(update_settings.key));
	update_settings.key_set = true;
}

// fetch_update looks at key_set and refuses to run once it is false.
void clear_update_publisher_key(void)
{
	std::memset(update_settings.key, 0, sizeof(update_settings.key));
	update_settings.key_set = false;
}

bool update_publisher_key_set(void)
{
	return update_settings.key_set;
}

// 0 brings back the default port.
void set_update_data_port(uint16_t port)
{
	update_settings.data_port = port ? port : uint16_t(DEFAULT_UPDATE_DATA_PORT);
}

// The time an update may go without incoming bytes before it gives up; 0 brings back the default.
void set_update_timeout(uint32_t milliseconds)
{
	update_settings.timeout = milliseconds ? milliseconds : uint32_t(DEFAULT_UPDATE_TIMEOUT);
}

void set_update_consent_procedure(update_consent_procedure procedure)
{
	update_settings.consent = procedure;
}

// The text must match the one the file was signed under, so changing it makes existing signatures
// fail. Patch 7 gives "vorn update: patch 7"; the update file has no number.
void build_update_signature_label(char *label, int32_t size, int16_t kind, int32_t number)
{
	switch (kind)
	{
	case _update_program_file: bounded_sprintf_within(label, size, "vorn update: program %d", int(number)); break;
	case _update_update_file: bounded_sprintf_within(label, size, "vorn update: update file"); break;
	default: bounded_sprintf_within(label, size, "vorn update: patch %d", int(number)); break;
	}
}

int16_t fetch_update(int32_t total_size, int32_t address, int16_t port)
{
	update_server_globals_data &globals = update_server_globals;
	// Must come before the reset on the next line, which would overwrite the pointers and
	// endpoints an earlier run still held.
	release_update_resources();
	globals = {};
	update_names names;
	// Checked before a connection is opened, as nothing fetched could be used without the key.
	if (!update_settings.key_set)
		fail("no publisher key is set, so no update can be verified");
	else if (!get_update_names(&names))
		fail("the game's names for the update's files are damaged");
	if (failed())
	{
		abort_update();
		return _update_failed;
	}
	if (!open_connections(address, port))
	{
		abort_update();
		return _update_failed;
	}
	uint8_t packet[MAXIMUM_UPDATE_PACKET_LENGTH];
	send_update_packet(packet, build_update_hello_packet(packet));
	// The reset left this at 0, and the first pass would measure the timeout from there.
	globals.last_receive_time = now();
	// A log that cannot be opened does not stop the update; check_fetched_file tests the pointer
	// before writing.
	globals.log_file = std::fopen(names.log_file, "w");
	open_progress_bar_dialog(lobby_text(_update_caption_string), total_size);
	const char *waiting = lobby_text(_update_waiting_string);
	bool fetched = wait_for(&globals.info_received, waiting);
	if (fetched)
	{
		send_update_packet(packet, build_update_size_request_packet(packet));
		fetched = wait_for(&globals.size_received, waiting);
	}
	if (fetched && globals.size < 0) fail("the update server announced a negative size");
	// Each step runs only when those before it succeeded, so no file gets its final name until the
	// set is fetched and verified.
	fetched = fetched && !failed() && fetch_files(&names) && place_staged_files(&names);
	if (!fetched)
	{
		abort_update();
		return _update_failed;
	}
	close_progress_bar_dialog();
	release_update_resources();
	// The program result wins when patches came along with it; they have been placed too.
	return globals.program_path.empty() ? _update_patches_ready : _update_program_ready;
}

bool start_updated_program(void)
{
	const std::string &path = update_server_globals.program_path;
	// Empty unless the last fetch_update placed a program, as the reset and abort_update both
	// clear it.
	if (path.empty()) return false;
	std::string real = real_path(path.c_str());
	int error = platform_start_program(real.c_str());
	if (error)
	{
		fail("the new program could not be started (error %d)", error);
		return false;
	}
	return true;
}

// Points into the globals, where the next fetch_update clears it; empty when nothing failed.
const char *get_update_failure_text(void)
{
	return update_server_globals.failure;
}

// Takes the highest number among the files named base.number in the current folder: "game.7" and
// "game.12" give 12. No match, an unusable base name or an unreadable folder gives 0.
int32_t get_installed_program_version(void)
{
	const char *base = lobby_text(_update_program_base_name_string);
	if (!base || !plain_file_name(base)) return 0;
	platform_directory *directory;
	if (platform_open_directory(".", &directory) != 0) return 0;
	size_t base_length = std::strlen(base);
	int32_t version = 0;
	platform_directory_entry entry;
	while (platform_read_directory(directory, &entry))
	{
		// A match over base_length characters means the entry is at least that long, so the index
		// that follows reads no further than its terminator.
		if (entry.is_folder || strncasecmp(entry.name, base, base_length) != 0 || entry.name[base_length] != '.')
			continue;
		const char *digits = entry.name + base_length + 1;
		char *end;
		long number = std::strtol(digits, &end, 10);
		// strtol also accepts leading spaces and signs, so the first character must be a digit.
		// "game.12.bak" counts as 12, "game.12x" does not.
		if (end == digits || !std::isdigit(static_cast<unsigned char>(*digits)) || (*end && *end != '.')) continue;
		// The newest when several are there.
		version = std::max<int32_t>(version, int32_t(std::min<long>(number, INT32_MAX)));
	}
	platform_close_directory(directory);
	return version;
}

void run_update(int32_t total_size, int32_t address, int16_t port)
{
	update_consent_procedure consent = update_settings.consent ? update_settings.consent : default_consent;
	// Asked first: without consent neither the settings file nor the server is touched.
	if (!consent()) return;
	// The result is not needed, since fetch_update fails by itself when no key is set.
	load_update_settings(UPDATE_SETTINGS_FILE_NAME);
	int16_t outcome = fetch_update(total_size, address, port);
	if (outcome == _update_failed) return;
	// halt ends this process once the new program has started. If it could not be started, the
	// game goes on and takes up the patches below.
	if (outcome == _update_program_ready && start_updated_program()) halt(0);
	// The new patches take effect once the store reopens.
	if (tag_files_is_open())
	{
		tag_files_close();
		tag_files_empty_hook();
		// The patch version is asked for again here, so that patches just placed are counted.
		tag_files_open(false, nullptr, 0, get_latest_patch_version());
	}
}
