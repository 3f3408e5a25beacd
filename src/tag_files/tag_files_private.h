// What the three parts of the tag store (tag_files, tag_files_monolithic,
// tag_files_local) share: the module's one globals record and its internal
// operations. Not for use outside tag_files.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tag_files/data_drem.h"
#include "tag_files/tag_files.h"

// One loaded archive.
struct tag_file
{
	int16_t identifier;
	tag_file_header header;
	// Open for reading while the archive is loaded.
	file_reference reference;
};

// One plugin or patch file found in "plugins".
struct tag_file_plugin
{
	int16_t identifier;
	int16_t version;
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	char url[MONOLITHIC_URL_LENGTH + 1];
	uint32_t checksum;
	int32_t game_data;
	int32_t patch;
	int32_t has_entry_points;
};

// One map known to the entry point list.
struct tag_file_entry_point_slot
{
	int16_t identifier;
	int16_t plugin_index;
	int16_t precedence;
	int32_t local;
	tag subgroup_tag;
	uint32_t user_value;
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	char title[MAXIMUM_MAP_TITLE_LENGTH + 1];
};

enum
{
	LOCAL_ENTRY_POINT_PRECEDENCE = 32767,
	FOUNDATION_ENTRY_POINT_PRECEDENCE = 0,
	PLUGIN_ENTRY_POINT_PRECEDENCE = -1
};

// Every header slot holding one (group, id) pair, in slot order, and the
// visible one of them. Kept by the shadowing update so that a lookup by pair
// gives the same answer as the walk over all headers.
struct tag_pair_slots
{
	tag_index visible;
	std::vector<int16_t> slots;
};

// A local tag file the scan found but could not read at that moment (another
// program held it, a read failed): the store lacks the tag until it reopens.
struct unreadable_local_tag
{
	tag group_tag;
	std::string path; // for messages
	std::string file_name; // the tag's name as the file gives it
	std::string reason;
};

// An archive whose data matched its checksum, as it was then: the same file
// unchanged need not be read through again when the store reopens.
struct verified_archive
{
	platform_file_identity identity;
	uint32_t checksum;
};

struct tag_file_globals_record
{
	bool initialized;

	drem_data_array *headers;
	drem_data_array *files;
	drem_data_array *plugins;
	drem_data_array *entry_points;

	bool open;
	bool restricted;
	bool all_foundation_files_found;

	uint8_t *readahead_buffer;
	int16_t readahead_file_index;
	uint32_t readahead_start;

	int16_t requested_patch_version;
	uint32_t tag_data_checksum;
	uint32_t patch_checksum;
	int16_t loaded_patches[MAXIMUM_LOADED_PATCHES];
	int16_t loaded_patch_count;
	int16_t temporary_plugin_file_index;
	int16_t temporary_plugin_index;

	tag_index single_file_tag_index;
	file_reference single_file;

	bool foundation_entry_points_read[NUMBER_OF_FOUNDATION_FILES];
	bool local_entry_points_built;

	file_reference *exclusive_mode_file;
	bool exclusive_mode_exit_registered;

	std::unordered_map<uint64_t, tag_pair_slots> pairs;

	// What the log was already told about skipped files, this run.
	std::unordered_set<std::string> skipped_file_messages;
	std::vector<verified_archive> verified_archives;
	// What the last local scan could not read.
	std::vector<unreadable_local_tag> unreadable_local_tags;
	// Why the last entry into exclusive mode failed (a system error code).
	int16_t exclusive_mode_error;
};

extern tag_file_globals_record tag_file_globals;

// Headers and files.
tag_header *get_tag_header(tag_index index); // halts on a stale index
tag_header *try_get_tag_header(tag_index index); // null for NONE or stale
tag_header *get_tag_header_at_slot(int32_t slot); // null for a free slot
tag_index get_tag_index_at_slot(int32_t slot);
int32_t get_tag_header_slot_extent(void);
int32_t get_free_tag_header_count(void);
bool tag_header_is_shadowed(const tag_header *header);
tag_file *get_tag_file(int16_t file_index);
// A new slot of the file table, or NONE.
int16_t new_tag_file(void);
// Removes the archive's headers, closes it and frees its slot.
void unload_tag_file(int16_t file_index);
// The unshadowed tag of the group with that name (ignoring case), last in slot
// order, or NONE.
tag_index find_tag_by_name(tag group_tag, const char *name, bool local_only);
// The full path of a reference, for messages.
const char *tag_file_reference_path(const file_reference *reference, char *path);
// Says in the log, once per run for each file (as it stands) and reason, that
// a file of the store is left out and why. Nothing is left pending: a stray
// or damaged file met while scanning must not fail what the caller does next.
void log_skipped_file(const file_reference *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Forgets what was logged and checked (a new application folder).
void forget_skipped_and_verified_files(void);

// Archives ------------------------------------------------------------------

// How a reader of an archive treats what is wrong with it.
enum archive_problem_handling : uint8_t
{
	// Reported through the error manager: the caller asked for this very file.
	_archive_problems_are_errors,
	// One line in the log and nothing pending (log_skipped_file): for files
	// met while opening the store or scanning its folders.
	_archive_problems_are_warnings
};
bool read_archive_header(file_reference *reference, tag_file_header *header, archive_problem_handling handling);
bool read_archive_tags(
	file_reference *reference, const tag_file_header *header, bool check_only, archive_problem_handling handling);
bool read_archive_entry_points(
	file_reference *reference, const tag_file_header *header, int16_t plugin_index, archive_problem_handling handling);

// Saves ---------------------------------------------------------------------
//
// A file that is saved is written whole under a saving name in its own folder,
// synced, and only then moved onto the file it replaces, so the old file stays
// as it was until the new one is complete. The saving name holds a character
// the tag-name rule never lets a tag or archive have; the store removes what
// an interrupted save left behind when it next opens.

// The prefix of saving names.
inline constexpr char SAVING_FILE_PREFIX[] = "~saving:";
bool is_saving_file_name(const char *name);
// Creates the saving file of the target (an old one is replaced) and opens it
// for reading and writing. False, with the system's reason, when it cannot.
bool begin_saving_file(const file_reference *target, file_reference *saving, int16_t *failure);
// With `written` true (the caller wrote everything): syncs and closes the
// saving file, moves it onto the target and syncs the folder. False, with the
// system's reason, when the target was not replaced; the saving file is then
// removed and the target is as it was. With `written` false the reason is
// that of the caller's failed write. A folder that cannot be synced after the
// move is reported, and the result is still true: the target holds the new
// file.
bool finish_saving_file(file_reference *saving, file_reference *target, bool written, int16_t *failure);
// The reason the last file operation failed, for messages.
const char *last_file_failure_text(void);
// Removes what interrupted saves left in the store's folders, saying so in the log.
void remove_interrupted_saves(void);
// True when the store holds every local tag its folders had when it opened.
// Otherwise reports (a read error, naming the first tag the scan could not
// read and why) that the archive, as `archive` names it in a message, is not
// built: an archive of local tags must not leave out a tag only because it
// could not be read at that moment.
bool local_tags_complete_for_archive(const char *archive);

// Plugins and patches.
void scan_plugin_files(void);
void load_patches(void);
bool load_plugin_files(const int16_t *plugin_indexes, int16_t plugin_count);
tag_file_plugin *get_plugin(int16_t plugin_index); // halts on a bad index
tag_file_plugin *try_get_plugin(int16_t plugin_index); // null for a bad index
// The seed of the tag data checksum for this program's network version.
uint32_t get_tag_data_checksum_seed(void);
// Foundation file `index` ("tags\<its name>") at a location; false when that
// location is not available.
bool get_foundation_file_reference(int16_t location, int16_t index, file_reference *reference);

// Entry points.
// Drops the maps taken from plugin and patch files.
void remove_plugin_entry_points(void);
// Forgets every map and the once-per-run flags (a new application folder).
void reset_entry_points(void);

// Local tags.
void create_tag_folders(void);
void scan_local_tags(void);
// The held file is open for reading only, shared with other readers.
bool single_file_open(tag_index index);
void single_file_close(void);
int32_t single_file_get_size(void);
bool single_file_read(int32_t offset, int32_t count, void *buffer);
