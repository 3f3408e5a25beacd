// The tag store: one view of every tag, whether it lies in an archive (a
// monolithic file: the five foundation files, patches, a plugin) or in a
// single-tag local file the editor writes. The store opens those files in a
// fixed order, keeps one 64-byte header per tag, decides which of several tags
// with the same (group, id) is visible, answers lookups and searches, reads tag
// data (directly or through a 16 KB read-ahead window) and writes local tags.
//
// Everything on disk is big-endian; the records below are converted in place
// with their byte-swap descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "tag_files/tag_groups.h"
#include "tag_files/x_files.h"

// A handle of a header slot: identifier << 16 | slot index; NONE for none.
typedef int32_t tag_index;

enum
{
	MAXIMUM_TAG_NAME_LENGTH = 31,
	MAXIMUM_TAG_SIZE = 0xC00000,
	MAXIMUM_MONOLITHIC_TAG_COUNT = 9999,
	MAXIMUM_TAG_HEADERS = 10000,
	MAXIMUM_TAG_FILES = 32,
	MAXIMUM_TAG_FILE_PLUGINS = 512,
	MAXIMUM_TAG_FILE_ENTRY_POINTS = 512,
	MAXIMUM_PATCH_VERSION = 16,
	// The list of loaded patches.
	MAXIMUM_LOADED_PATCHES = 17,
	// Group listings stop here.
	MAXIMUM_TAGS_PER_GROUP_LIST = 1024,
	NUMBER_OF_FOUNDATION_FILES = 5,
	TAG_FILE_READAHEAD_BUFFER_SIZE = 16384,
	MONOLITHIC_COPY_BUFFER_SIZE = 0x80000,
	MONOLITHIC_URL_LENGTH = 63,
	MAXIMUM_MAP_TITLE_LENGTH = 63,
	// The plug-in list games exchange.
	ENCODED_PLUGIN_LIST_SIZE = 512,
	MAXIMUM_ENCODED_PLUGINS = 16,
	// One "name - http://url\r" line per listed plug-in, and a NUL.
	MISSING_PLUGIN_LINE_LENGTH = MAXIMUM_TAG_NAME_LENGTH + 10 + MONOLITHIC_URL_LENGTH + 1,
	MISSING_PLUGINS_TEXT_SIZE = MAXIMUM_ENCODED_PLUGINS * MISSING_PLUGIN_LINE_LENGTH + 1
};

inline constexpr tag TAG_HEADER_SIGNATURE = four_cc("vrn2");
inline constexpr tag TAG_FILE_HEADER_SIGNATURE = four_cc("dng2");

enum tag_file_type : int16_t
{
	_tag_file_type_local,
	_tag_file_type_plugin,
	_tag_file_type_patch,
	_tag_file_type_foundation,
	_tag_file_type_cache,
	NUMBER_OF_TAG_FILE_TYPES
};

// Header flags (bit numbers).
enum
{
	_tag_header_is_shadowed_bit,
	NUMBER_OF_TAG_HEADER_FLAGS
};

// The store's text table.
enum
{
	_tag_file_string_local,
	_tag_file_string_plugins,
	_tag_file_string_tags,
	_tag_file_string_first_foundation_file,
	_tag_file_string_cd_volume_name = _tag_file_string_first_foundation_file + NUMBER_OF_FOUNDATION_FILES,
	_tag_file_string_reinstall_message,
	NUMBER_OF_TAG_FILE_STRINGS
};

// One tag's header, in a local file (bytes 0..63) and in an archive's header
// section. `identifier`, `flags` and `owner_index` are the store's own and
// are ignored when read.
struct tag_header
{
	int16_t identifier;
	uint8_t flags;
	int8_t type;
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	tag group_tag;
	tag subgroup_tag;
	int32_t offset;
	int32_t size;
	uint32_t user_value;
	int16_t version;
	int8_t foundation_file_index;
	int8_t owner_index;
	tag signature;
};
static_assert(sizeof(tag_header) == 64);
static_assert(offsetof(tag_header, name) == 4 && offsetof(tag_header, group_tag) == 36);
static_assert(offsetof(tag_header, offset) == 44 && offsetof(tag_header, user_value) == 52);
static_assert(offsetof(tag_header, version) == 56 && offsetof(tag_header, owner_index) == 59);
static_assert(offsetof(tag_header, signature) == 60);

inline constexpr bs_data tag_header_bs_data[] = {
	_bs_array_start, 1, _2byte, 2, 32, _4byte, _4byte, _4byte, _4byte, _4byte, _2byte, 2, _4byte, _bs_array_end};

// An archive's first 128 bytes.
struct tag_file_header
{
	int16_t type;
	int16_t version;
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	char url[MONOLITHIC_URL_LENGTH + 1];
	int16_t entry_point_count;
	int16_t tag_count;
	uint32_t checksum;
	uint32_t flags;
	uint32_t size;
	uint32_t header_checksum;
	uint8_t reserved[4];
	tag signature;
};
static_assert(sizeof(tag_file_header) == 128);
static_assert(offsetof(tag_file_header, url) == 36 && offsetof(tag_file_header, entry_point_count) == 100);
static_assert(offsetof(tag_file_header, checksum) == 104 && offsetof(tag_file_header, header_checksum) == 116);
static_assert(offsetof(tag_file_header, signature) == 124);

inline constexpr bs_data tag_file_header_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, 96, _2byte, _2byte, _4byte, _4byte, _4byte, _4byte, 4, _4byte, _bs_array_end};

// Archive flags (bit numbers).
enum
{
	_tag_file_has_game_data_bit,
	NUMBER_OF_TAG_FILE_FLAGS
};

// One map of an archive.
struct tag_file_entry_point
{
	tag subgroup_tag;
	uint8_t reserved[8];
	uint32_t user_value;
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	char title[64];
};
static_assert(sizeof(tag_file_entry_point) == 112);
static_assert(offsetof(tag_file_entry_point, user_value) == 12 && offsetof(tag_file_entry_point, name) == 16);
static_assert(offsetof(tag_file_entry_point, title) == 48);

inline constexpr bs_data tag_file_entry_point_bs_data[] = {_bs_array_start, 1, _4byte, 8, _4byte, 96, _bs_array_end};

// A tag's public description; also the search filter, where an empty name and
// NONE in a numeric field mean "any".
struct tag_file_info
{
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	int32_t user_value;
	int16_t version;
	int16_t foundation_file_index;
	int16_t type;
	int32_t size;
	tag group_tag;
	tag subgroup_tag;
};

// One listed map (what map choosers get).
struct tag_file_entry_point_info
{
	int16_t plugin_index; // NONE for foundation files and local maps
	char title[MAXIMUM_MAP_TITLE_LENGTH + 1];
	tag subgroup_tag;
	uint32_t user_value;
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
};

// One plugin or patch file of "plugins", as dialogs show it.
struct tag_file_plugin_info
{
	char name[96];
	int32_t game_data;
	int32_t patch;
	int32_t has_entry_points;
};

typedef bool (*tag_header_test_procedure)(const tag_header *header, void *data);

// Tag names ---------------------------------------------------------------

// Makes the name a valid tag name in place: forbidden characters become "_",
// the name is cut to 31 bytes at a character boundary and trailing blanks and
// dots are dropped. True when the first two changed it.
bool sanitize_tag_name(char *name);
// Copies at most 31 characters of the source into a 32-byte name field and
// zero-fills the rest of the field.
void copy_tag_name(char *destination, const char *source);
// A name the rule leaves as it is, and not empty.
bool tag_name_is_valid(const char *name);
// A four-character id made from a name (green hill gives grhi).
tag subgroup_tag_from_name(const char *name);

// Archives ----------------------------------------------------------------

// Reads and checks an archive's header (native order, `name` replaced by the
// file's own name). The file is closed again. False, with an error reported
// for a damaged file, when it is not a usable archive.
bool read_monolithic_file_header(file_reference *reference, tag_file_header *header);
// Checks the archive's tag headers and its data against its CRC and, unless
// only checking, loads them into the store under a new file slot (the file
// then stays open). In check-only mode a good file is left open for the
// caller to close.
bool read_monolithic_file_tags(file_reference *reference, const tag_file_header *header, bool check_only);
bool read_monolithic_file_entry_points(file_reference *reference, const tag_file_header *header, int16_t plugin_index);
// The offset and size of section 0 (header), 1 (entry points), 2 (tag
// headers) or 3 (data) of the archive.
void get_monolithic_file_section(const tag_file_header *header, int16_t section, int64_t *offset, int64_t *size);
// Writes an archive of the listed tags (tags of groups that stay outside the
// local folder are left out). The new archive is written whole beside an old
// one of that name and replaces it only once complete; false, with the old
// archive as it was and the error reported, on failure.
bool write_monolithic_file(file_reference *reference, const char *url, int16_t type, int16_t version,
	const tag_index *tag_indexes, int32_t tag_count);

// The store ---------------------------------------------------------------

void initialize_tag_files(void);
bool tag_files_open(bool restricted, const int16_t *plugin_indexes, int16_t plugin_count, int16_t patch_version);
void tag_files_close(void);
bool tag_files_is_open(void);
bool tag_files_have_all_foundation_files(void);
// What the editor and the game say when one is missing.
#define FOUNDATION_TAGS_MISSING_MESSAGE "Could not find all foundation tags. Please do a large install."

bool tag_files_cd_volume_present(void);
void tag_files_flush(void);
void tag_files_empty_hook(void);

tag_index tag_file_find(tag group_tag, tag subgroup_tag);
void tag_file_initialize_filter(tag_file_info *filter);
int32_t tag_file_search(const tag_file_info *filter, tag_index *list, int32_t maximum);
int32_t tag_file_list_matching(tag_header_test_procedure procedure, void *data, tag_index *list, int32_t maximum);
bool match_tag_file_filter(const tag_header *header, void *filter);
bool tag_in_list(const tag_header *header, const tag_index *list);

bool tag_file_get_info(tag_index index, tag_file_info *info);
const char *tag_file_get_name(tag_index index);
tag tag_file_get_group_tag(tag_index index);
tag tag_file_get_subgroup_tag(tag_index index);
int32_t tag_file_get_size(tag_index index);
int32_t tag_file_get_user_value(tag_index index);
int16_t tag_file_get_version(tag_index index);
int16_t tag_file_get_type(tag_index index);
int16_t tag_file_get_foundation_file_index(tag_index index);
int32_t tag_file_get_offset(tag_index index);

int32_t tag_file_list_group(tag group_tag, tag_index list[MAXIMUM_TAGS_PER_GROUP_LIST]);
tag_index tag_file_get_nth_in_group(tag group_tag, int32_t n);
int32_t tag_file_count_group(tag group_tag);

// True when exactly `size` bytes at `offset` of the tag's data were read; a
// request outside the tag's data fails with an error.
bool tag_file_read(tag_index index, int32_t offset, int32_t size, void *destination);
bool tag_file_read_ahead(tag_index index, int32_t offset, int32_t size, void *destination);

tag_index add_tag_header(tag_header *header);
void remove_tag_header(tag_index index);
const char *get_tag_file_string(int16_t string_index);

// Plugins and patches ----------------------------------------------------

// The highest n such that patches 2..n are all present (1 without patch 2).
int16_t get_latest_patch_version(void);
int16_t get_requested_patch_version(void);
// The XOR of the loaded patches' data CRCs.
uint32_t get_patch_checksum(void);
// The data CRC of the first patch with that number; 0 when there is none.
uint32_t get_plugin_checksum(uint16_t patch_version);

// The checksum peers compare: the seed of the network version, XORed with the
// data CRC of each foundation file and with the patch checksum.
uint32_t get_tag_data_checksum(void);
void compute_tag_data_checksum(void);
// The seed's share of a network version: XOR one version's term out and
// another's in to turn a checksum of one version into that of the other.
uint32_t get_tag_data_checksum_version_term(uint16_t net_game_version);

// The file slot of a loaded archive with that name (ignoring case) and data
// CRC, or NONE.
int16_t find_loaded_tag_file(const char *name, uint32_t checksum);
// Makes the plugin's tags visible until it is unloaded or replaced, or the
// store closes; a plugin that is already loaded (as a patch) is not loaded
// again. A file that fails to load leaves no temporary plugin.
void load_temporary_plugin(int16_t plugin_index);
void unload_temporary_plugin(void);
int16_t get_temporary_plugin_index(void);

// False for an index that names no plugin.
bool tag_file_get_plugin_info(int16_t plugin_index, tag_file_plugin_info *info);
// Fills one record per plugin (when given) and returns the number of plugins.
int16_t tag_file_get_plugins(tag_file_plugin_info *infos);

// Writes the plugins' data CRCs, names and urls into `buffer` (512 bytes) and
// returns the length written; 0, with an error reported, when they do not fit.
int16_t encode_plugin_list(const int16_t *plugin_indexes, int16_t plugin_count, void *buffer);
// The local plugin indexes of an encoded list (from a peer or a recording).
// True when every listed plugin is present; otherwise the text (when given,
// MISSING_PLUGINS_TEXT_SIZE bytes) gets one "name - http://url" line per
// missing plugin. A damaged list is refused with an error reported.
bool decode_plugin_list(
	int16_t *plugin_indexes, int16_t *plugin_count, const void *buffer, int32_t length, char *missing_plugins_text);

// Builders of archives from the store's tags (for data authors; the editor
// and the game never call them). The foundation files hold the local tags of
// their index; a plugin or patch file the tags the procedure accepts (all
// local tags without one). False when a file could not be written.
bool build_foundation_files(void);
bool build_plugin_file(
	const char *name, const char *url, bool patch, int16_t version, tag_header_test_procedure procedure, void *data);

// The cache file "tags\cache": copies of chosen tags of the CD volume's
// archives, in the order they lie there, read from the faster disk instead.
// Loading it makes its tags shadow the originals; unloading brings them back.
inline constexpr char CACHE_FILE_NAME[] = "cache";
struct tag_file_cache_entry
{
	tag group_tag;
	tag subgroup_tag;
};
bool build_cache_file(const tag_file_cache_entry *entries, int32_t entry_count);
bool load_cache_file(void);
void unload_cache_files(void);

// Map entry points ----------------------------------------------------------

// Appends one list slot per map; a full list leaves the rest out.
void add_entry_points(const tag_file_entry_point *entry_points, int32_t count, int16_t plugin_index, bool local);
// Appends the local maps (done once per run by the first unrestricted opening).
void build_local_entry_points(void);
// A new array (guarded heap, the caller's) of entry points for those of the
// tags that are maps; null with a count of 0 when there are none.
tag_file_entry_point *make_entry_points(const tag_index *tag_indexes, int32_t tag_count, int32_t *entry_point_count);
// False when the tag is not a map; else its title: the first line of the
// map's string list, or the tag's name when it has none.
bool get_map_title(tag_index index, char title[MAXIMUM_MAP_TITLE_LENGTH + 1]);
// A map's title is the first line of the string list its header names. The
// header is the map layer's record, so that layer installs the reader that
// finds the list, before the store opens; without one a map is listed under
// its tag name.
typedef bool (*map_string_list_reader)(tag_index map, tag *string_list_tag);
void install_map_string_list_reader(map_string_list_reader reader);
// The maps a player can choose: of several with one name or title only the
// one of highest precedence (local, then patches, foundation files, plugins).
// Fills the array when given; returns the number listed.
int32_t tag_files_get_entry_points(tag_file_entry_point_info *infos);

// Local tags --------------------------------------------------------------

tag_index tag_file_create(tag group_tag, const char *name, int16_t version);
// Every change to a local tag's file writes the file anew beside it and puts
// it in place only once it is complete, so a failed or cut-short write leaves
// the tag as it was. Readers hold a tag's file open read-only, shared.
//
// These may replace the caller's index: a tag of an archive is first copied to
// a local tag, which shadows it.
bool tag_file_write(tag_index *index, int32_t offset, int32_t count, const void *data);
bool tag_file_write_byte_swapped(
	tag_index *index, int32_t offset, int32_t record_size, int32_t record_count, void *records, const bs_data *codes);
// Replaces the whole tag (its version and all its data) in one step: the new
// contents go to a file of their own, which takes the old file's place only
// once it is complete. On failure the tag keeps its old contents.
bool tag_file_replace_data(tag_index *index, int16_t version, int32_t size, const void *data);
bool tag_file_delete(tag_index index);
bool tag_file_set_info(tag_index *index, tag_file_info *info);
bool tag_file_set_user_value(tag_index *index, int32_t user_value);
bool tag_file_set_version(tag_index *index, int16_t version);
bool tag_file_set_foundation_file_index(tag_index *index, int16_t foundation_file_index);
bool tag_file_rename(tag_index *index, const char *name);

// The single-instance lock: the file "vorn2" in "local", held shared with
// nobody while this copy runs. Entering creates "local" when it is missing.
bool enter_exclusive_mode(void);
// Releases the lock, removing the file while it is still held.
void exit_exclusive_mode(void);
bool exclusive_mode_is_held(void);
// Why the last enter_exclusive_mode failed: another running copy holds the
// file, or else the file could not be created or locked for the reason the
// text gives.
bool exclusive_mode_held_elsewhere(void);
const char *get_exclusive_mode_failure_text(void);
