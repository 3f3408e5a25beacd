// The update client: when the lobby says a newer game is out, it asks the
// player, talks to the update server over a control connection, takes the
// new program, the update file and the missing patches over data
// connections the server opens back to it, and then starts the new program
// or reopens the tag store with the new patches. It runs modally on the main
// thread, pumping the socket events itself.
//
// Nothing fetched is used on trust: every file ends with an Ed25519
// signature (over what the file is meant to be and its bytes) made with the
// publisher's key, and the transfer-done packet names the file's size. A file
// whose size or signature is wrong is deleted, and the whole update is then
// abandoned: files are kept aside under temporary names until every one has
// verified, and only then moved into place, each in one step. The publisher's
// key is a setting; the client has none built in, and without one it fetches
// nothing.
#pragma once

#include <cstdint>

#include "platform/platform_signature.h"

enum
{
	DEFAULT_UPDATE_DATA_PORT = 749,
	DEFAULT_UPDATE_TIMEOUT = 300000 // milliseconds of silence in any wait
};

// The lobby's texts the update client uses, by number.
enum : int16_t
{
	_update_caption_string = 142,
	_update_waiting_string = 143,
	_update_program_string = 144,
	_update_patch_string = 148, // one number: the patch's
	_update_log_file_string = 149,
	_update_file_string = 150,
	_update_program_base_name_string = 151,
	_update_patch_file_string = 157, // one number: the patch's
	_update_patch_folder_string = 158,
	_update_size_string = 161 // one number: the size
};

// How a fetch ended.
enum : int16_t
{
	_update_failed = 0,
	_update_patches_ready, // placed; the tag store is to be reopened
	_update_program_ready // the new program placed and verified, to be started
};

// The settings: the publisher's public key and the port the data
// connections come to. The settings file of the application folder
// ("update_settings") holds lines "publisher_key <64 hex digits>" and
// "data_port <number>"; a missing file leaves no key.
inline constexpr const char *UPDATE_SETTINGS_FILE_NAME = "update_settings";
bool load_update_settings(const char *path);
void set_update_publisher_key(const uint8_t key[PLATFORM_SIGNING_PUBLIC_KEY_SIZE]);
void clear_update_publisher_key(void);
bool update_publisher_key_set(void);
void set_update_data_port(uint16_t port);
void set_update_timeout(uint32_t milliseconds);

// The player's consent: by default the 'woyl' dialog.
typedef bool (*update_consent_procedure)(void);
void set_update_consent_procedure(update_consent_procedure procedure);

// The whole update, from the consent to starting the new program (which ends
// this program) or reopening the tag store. The address is IPv4, host order.
void run_update(int32_t total_size, int32_t address, int16_t port);
// The fetch alone: everything after the consent up to the files placed.
int16_t fetch_update(int32_t total_size, int32_t address, int16_t port);
// Starts the program a fetch placed (verified again first); false when it
// did not verify or could not be started.
bool start_updated_program(void);
// What the last failed update told the player.
const char *get_update_failure_text(void);

// The number of the installed program: the first file named with the base
// name, a dot and a number; 0 when there is none.
int32_t get_installed_program_version(void);

// What a signature of a fetched file covers besides its bytes.
void build_update_signature_label(char *label, int32_t size, int16_t kind, int32_t number);
enum : int16_t
{
	_update_program_file = 0,
	_update_update_file,
	_update_patch_file
};
