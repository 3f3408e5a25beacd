// Plugins and patches: the scan of "plugins" that loads the patches, the
// temporary plugin, the plug-in list games exchange and the tag data checksum
// peers compare.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/services/network_services.h"
#include "tag_files/data_encoding.h"
#include "tag_files/tag_files.h"
#include "tag_files/tag_files_private.h"

namespace
{
// The checksum seed's fixed part; the version's term is XORed into it.
constexpr uint32_t TAG_DATA_CHECKSUM_CONSTANT = 0x5CA7;
// Asks for the name with its extension, so the saving-name test in the scan sees the file name as
// the folder has it.
constexpr uint32_t FILE_NAME_PARTS = (uint32_t(1) << _name_filename_bit) | (uint32_t(1) << _name_extension_bit);

// Ahead of an encoded plug-in list.
struct encoded_plugin_header
{
	// Signed, so a damaged list can show a negative count; decode_plugin_list accepts 0 to
	// MAXIMUM_ENCODED_PLUGINS and nothing else.
	int16_t count;
};
// The swap definition below describes exactly one two-byte field, so padding or a new field must
// be matched there, and it changes what peers exchange.
static_assert(sizeof(encoded_plugin_header) == 2);
constexpr bs_data encoded_plugin_header_bs_data[] = {_bs_array_start, 1, _2byte, _bs_array_end};
const byte_swap_definition encoded_plugin_header_definition = {
	"encoded_plugin_header", sizeof(encoded_plugin_header), encoded_plugin_header_bs_data};

// Each listed plug-in's record, followed by its name and url.
struct encoded_plugin_data
{
	uint32_t checksum;
};
static_assert(sizeof(encoded_plugin_data) == 4);
constexpr bs_data encoded_plugin_data_bs_data[] = {_bs_array_start, 1, _4byte, _bs_array_end};
const byte_swap_definition encoded_plugin_data_definition = {
	"encoded_plugin_data", sizeof(encoded_plugin_data), encoded_plugin_data_bs_data};

// The longest a single listed plug-in can get: its record, then name and url at full length, each
// with its terminating zero. It serves the compile-time bound in encode_plugin_list.
constexpr int32_t MAXIMUM_ENCODED_PLUGIN_SIZE =
	int32_t(sizeof(encoded_plugin_data)) + MAXIMUM_TAG_NAME_LENGTH + 1 + MONOLITHIC_URL_LENGTH + 1;

void assert_open(void)
{
	vassert(tag_file_globals.open, "tag_file_globals.open");
}

void plugin_folder(file_reference *folder)
{
	file_reference_initialize(folder, _file_reference_application_relative);
	file_reference_add_directory(folder, get_tag_file_string(_tag_file_string_plugins));
}

// Archives are listed in name order, so file slots do not depend on the order
// in which the system happens to list a folder.
bool reference_comes_first(const file_reference &a, const file_reference &b)
{
	// Case is ignored first; the exact comparison then separates names that differ only in case,
	// so their order is fixed too. Equal paths give false, as std::sort requires.
	int order = compare_strings_ignoring_case(a.path_name, b.path_name);
	return order ? order < 0 : std::strcmp(a.path_name, b.path_name) < 0;
}

// Loads one plugin file; its file slot, or NONE. A file whose data changed
// since the folder was scanned is not the plugin the caller asked for: it is
// refused, so no game runs on data other than the list says.
int16_t load_plugin_file(int16_t plugin_index, archive_problem_handling handling)
{
	// Halts on a bad index, so callers pass only indexes that the current plugin table holds.
	const tag_file_plugin *plugin = get_plugin(plugin_index);
	file_reference reference;
	plugin_folder(&reference);
	file_reference_set_name(&reference, plugin->name);
	tag_file_header header;
	// With check_only false the tags really enter the store, so from here on a refusal has to
	// unload the archive again.
	if (!read_archive_header(&reference, &header, handling) || !read_archive_tags(&reference, &header, false, handling))
		return int16_t(NONE);

	// The reader only says whether it succeeded, so the slot is looked up by the name and checksum
	// just read from the file, not by those the scan recorded.
	int16_t file_index = find_loaded_tag_file(header.name, header.checksum);
	vassert(file_index != NONE, "file_index!=NONE");
	// The left side is the file as it is now, the right side the file as the scan saw it.
	if (header.checksum == plugin->checksum) return file_index;
	// Takes the refused archive's tags out again; otherwise they would stay in the store although
	// the caller is told nothing was loaded.
	unload_tag_file(file_index);
	if (handling == _archive_problems_are_warnings)
		log_skipped_file(&reference, "the plugin '%s' changed since the plugins folder was read", plugin->name);
	else
		report_error_here(
			_error_data_mismatch, "the plugin '%s' changed since the plugins folder was read", plugin->name);
	return int16_t(NONE);
}

// Goes on after a failure, so one bad file does not keep the later ones from loading. False means
// at least one failed; those that loaded stay loaded.
bool load_plugin_files_as(const int16_t *plugin_indexes, int16_t plugin_count, archive_problem_handling handling)
{
	bool all_loaded = true;
	for (int16_t i = 0; i < plugin_count; ++i)
		if (load_plugin_file(plugin_indexes[i], handling) == NONE) all_loaded = false;
	return all_loaded;
}

// Copies a peer's text for a message line; control characters (which could
// start a line of their own) become "?".
void append_message_text(char *text, const char *part)
{
	// Writes from the end of the existing text without a bound, so the caller must have made sure
	// of the room beforehand.
	size_t length = std::strlen(text);
	// The cast to unsigned matters where char is signed: a byte such as 0xE9 would otherwise be
	// negative, count as below 0x20 and turn into a question mark.
	for (; *part; ++part) text[length++] = uint8_t(*part) < 0x20 ? '?' : *part;
	text[length] = 0;
}

void append_missing_plugin(char *text, const char *name, const char *url)
{
	// A null text means the caller does not want the list of missing plug-ins.
	if (!text) return;
	// Room for one whole line is checked up front, because none of the appends below checks for
	// itself.
	assertion(std::strlen(text) + MISSING_PLUGIN_LINE_LENGTH < MISSING_PLUGINS_TEXT_SIZE);
	// The name or url is null when the encoded list ended before it could be decoded.
	append_message_text(text, name ? name : "<unknown>");
	std::strcat(text, " - http://");
	append_message_text(text, url ? url : "<unknown>");
	std::strcat(text, "\r");
}

// Checksum and name must both match, the name ignoring case. With several matches the lowest index
// wins, and free slots are passed over.
int16_t find_plugin(uint32_t checksum, const char *name)
{
	for (int16_t index = 0; index < tag_file_globals.plugins->extent; ++index)
	{
		const tag_file_plugin *plugin = try_get_plugin(index);
		if (plugin && plugin->checksum == checksum && compare_strings_ignoring_case(plugin->name, name) == 0)
			return index;
	}
	return int16_t(NONE);
}

void copy_plugin_info(const tag_file_plugin *plugin, tag_file_plugin_info *info)
{
	// Clearing the whole record first leaves no stale bytes in whatever is not set below.
	std::memset(info, 0, sizeof(*info));
	std::memcpy(info->name, plugin->name, sizeof(plugin->name));
	info->game_data = plugin->game_data;
	info->patch = plugin->patch;
	info->has_entry_points = plugin->has_entry_points;
}
}

tag_file_plugin *get_plugin(int16_t plugin_index)
{
	return static_cast<tag_file_plugin *>(drem_datum_get(tag_file_globals.plugins, plugin_index));
}

tag_file_plugin *try_get_plugin(int16_t plugin_index)
{
	// The range is tested before the table is asked, so a negative index such as NONE simply gives
	// null.
	if (plugin_index < 0 || plugin_index >= tag_file_globals.plugins->extent) return nullptr;
	return static_cast<tag_file_plugin *>(drem_datum_try_get(tag_file_globals.plugins, plugin_index));
}

// The plugin folder ---------------------------------------------------------

void scan_plugin_files(void)
{
	// Plugin indexes handed out before a rescan no longer mean anything after this.
	drem_data_delete_all(tag_file_globals.plugins);
	// A rescan lists each plugin's maps once.
	remove_plugin_entry_points();

	file_reference folder;
	plugin_folder(&folder);
	std::vector<file_reference> files;
	file_reference found;
	find_files_start(0, &folder);
	while (find_files_next(&found)) files.push_back(found);
	// Sorting before any slot is taken makes the plugin indexes follow the names, and with them
	// the order in which patches sharing a version are listed.
	std::sort(files.begin(), files.end(), reference_comes_first);

	for (file_reference &file : files)
	{
		// Whatever is wrong with a file here is logged once and left out: a
		// stray file must not fail the opening of the store, or of a map.
		char name[MAXIMUM_FILENAME_LENGTH + 1];
		file_reference_get_name(&file, FILE_NAME_PARTS, name);
		// An interrupted save is not a finished archive, so it is passed over without a log line.
		if (is_saving_file_name(name)) continue;
		tag_file_header header;
		if (!read_archive_header(&file, &header, _archive_problems_are_warnings)) continue;
		if (header.type != _tag_file_type_plugin && header.type != _tag_file_type_patch)
		{
			char path[MAXIMUM_FILENAME_LENGTH + 1];
			log_skipped_file(&file, "the monolithic file '%s' is of type #%d, not a plugin or patch",
				tag_file_reference_path(&file, path), int(header.type));
			continue;
		}
		// With check_only true the tags are checked but not added to the store; a plugin's tags
		// come in later, through load_plugin_file.
		if (!read_archive_tags(&file, &header, true, _archive_problems_are_warnings)) continue;

		// When the table has no free slot the file is not listed, but it still reaches the close
		// at the end of the loop.
		datum_handle handle = drem_datum_new(tag_file_globals.plugins);
		if (handle != NONE)
		{
			// The low 16 bits of a handle are the slot index: a handle of 0x12340003 gives index
			// 3.
			int16_t plugin_index = int16_t(handle & 0xFFFF);
			tag_file_plugin *plugin = get_plugin(plugin_index);
			plugin->version = header.version;
			copy_tag_name(plugin->name, header.name);
			std::memcpy(plugin->url, header.url, sizeof(plugin->url));
			plugin->checksum = header.checksum;
			// Reduces the flag bit to 0 or 1, whatever its position in the word.
			plugin->game_data = (header.flags & (uint32_t(1) << _tag_file_has_game_data_bit)) != 0;
			plugin->patch = header.type == _tag_file_type_patch;
			plugin->has_entry_points = header.entry_point_count != 0;
			// The maps take the plugin's precedence, so the record is filled first.
			if (!read_archive_entry_points(&file, &header, plugin_index, _archive_problems_are_warnings))
				drem_datum_delete(tag_file_globals.plugins, handle);
		}
		file_close(&file);
	}
	// Has to come last: finding the latest version and listing the patches both need the complete
	// plugin table.
	load_patches();
}

// Follows the unbroken run of patch versions upward from 1, the state without patches. With
// patches 2, 3 and 5 the result is 3, since 4 is missing; with no patch 2 it is 1.
int16_t get_latest_patch_version(void)
{
	int16_t latest = 1;
	// A file may claim any number; numbers beyond the last valid one end the run.
	for (bool raised = true; raised && latest < MAXIMUM_PATCH_VERSION;)
	{
		// A full pass that finds no patch numbered latest + 1 leaves this false and ends the outer
		// loop.
		raised = false;
		for (int16_t index = 0; index < tag_file_globals.plugins->extent && !raised; ++index)
		{
			tag_file_plugin *plugin = try_get_plugin(index);
			if (plugin && plugin->patch && plugin->version == latest + 1) raised = true;
		}
		if (raised) ++latest;
	}
	return latest;
}

int16_t get_requested_patch_version(void)
{
	return tag_file_globals.requested_patch_version;
}

uint32_t get_patch_checksum(void)
{
	return tag_file_globals.patch_checksum;
}

// Zero means that no patch has this version. If several files share it, the one with the lowest
// index answers.
uint32_t get_plugin_checksum(uint16_t patch_version)
{
	for (int16_t index = 0; index < tag_file_globals.plugins->extent; ++index)
	{
		tag_file_plugin *plugin = try_get_plugin(index);
		// Compared as 32-bit signed values, so a requested 65535 does not match a stored version
		// of -1.
		if (plugin && plugin->patch && plugin->version == int32_t(patch_version)) return plugin->checksum;
	}
	return 0;
}

// Lists patches by rising version and, within a version, by plugin index, then loads them in that
// order. It rebuilds the list and patch checksum from the current plugin table.
void load_patches(void)
{
	int16_t latest = get_latest_patch_version();
	vassert(latest <= MAXIMUM_PATCH_VERSION, "patch_version<=MAXIMUM_PATCH_VERSION");
	tag_file_globals.loaded_patch_count = 0;
	tag_file_globals.patch_checksum = 0;
	// Starts at 2 because version 1 stands for no patch; a patch file numbered 1 or less is never
	// listed.
	for (int16_t version = 2; version <= latest; ++version)
	{
		for (int16_t index = 0; index < tag_file_globals.plugins->extent; ++index)
		{
			tag_file_plugin *plugin = try_get_plugin(index);
			if (!plugin || !plugin->patch || plugin->version != version) continue;
			// The list holds 17 patches; further files sharing numbers are left out.
			if (tag_file_globals.loaded_patch_count == MAXIMUM_LOADED_PATCHES)
			{
				log_message(SOURCE_MODULE, __LINE__, "patch '%s' left out: more than #%d patch files", plugin->name,
					int(MAXIMUM_LOADED_PATCHES));
				// Carries on instead of stopping, so every patch that is left out gets its own log
				// line.
				continue;
			}
			tag_file_globals.loaded_patches[tag_file_globals.loaded_patch_count++] = index;
			// XOR does not depend on order, so the sum reflects which patches are listed and not
			// how their files are named.
			tag_file_globals.patch_checksum ^= plugin->checksum;
		}
	}
	// Mixes the new patch term into whatever the checksum holds, so the term counts once only if
	// none was in there before. compute_tag_data_checksum instead sets the whole value afresh,
	// this term included, and may therefore run after this.
	tag_file_globals.tag_data_checksum ^= tag_file_globals.patch_checksum;
	// Runs once the list and checksum are settled; both describe the patches the scan found, even
	// if one of these files then fails to load.
	load_plugin_files_as(
		tag_file_globals.loaded_patches, tag_file_globals.loaded_patch_count, _archive_problems_are_warnings);
}

bool load_plugin_files(const int16_t *plugin_indexes, int16_t plugin_count)
{
	return load_plugin_files_as(plugin_indexes, plugin_count, _archive_problems_are_errors);
}

// The tag data checksum -----------------------------------------------------

uint32_t get_tag_data_checksum_version_term(uint16_t net_game_version)
{
	// Spreads the version over all four bytes, so neighbouring versions differ widely.
	return uint32_t(net_game_version) * 0x9E3779B1u;
}

uint32_t get_tag_data_checksum_seed(void)
{
	// For version 1 the term is 0x9E3779B1, and XORed with 0x5CA7 it gives 0x9E372516. For version
	// 2 the product wraps to 32 bits, so the term is 0x3C6EF362.
	return get_tag_data_checksum_version_term(get_net_game_version()) ^ TAG_DATA_CHECKSUM_CONSTANT;
}

uint32_t get_tag_data_checksum(void)
{
	return tag_file_globals.tag_data_checksum;
}

// Starts from the seed and XORs in one header checksum per foundation file, taken from the first
// location that has a proper one. A foundation file found nowhere adds nothing.
void compute_tag_data_checksum(void)
{
	uint32_t checksum = get_tag_data_checksum_seed();
	for (int16_t index = 0; index < NUMBER_OF_FOUNDATION_FILES; ++index)
	{
		bool found = false;
		// The application folder is tried first, so a foundation file there takes precedence over
		// one at a later location.
		for (int16_t location = _file_reference_application_relative;
			 !found && location < NUMBER_OF_FILE_REFERENCE_LOCATIONS; ++location)
		{
			file_reference reference;
			// An unavailable location ends the search for this file; locations after it are not
			// tried.
			if (!get_foundation_file_reference(location, index, &reference)) break;
			tag_file_header header;
			// The type is looked at only after a successful read, since the header is not filled
			// in otherwise. An archive of another type does not count and the search moves on.
			found = read_archive_header(&reference, &header, _archive_problems_are_warnings) &&
				header.type == _tag_file_type_foundation;
			if (found) checksum ^= header.checksum;
		}
	}
	// Reads patch_checksum as it stands, so after the patch list changes this value is right only
	// once this or load_patches has run.
	tag_file_globals.tag_data_checksum = checksum ^ tag_file_globals.patch_checksum;
}

// The temporary plugin ------------------------------------------------------

int16_t find_loaded_tag_file(const char *name, uint32_t checksum)
{
	// Slots are walked upward and free ones skipped, so the lowest matching slot is returned.
	for (int16_t file_index = 0; file_index < tag_file_globals.files->extent; ++file_index)
	{
		tag_file *file = static_cast<tag_file *>(drem_datum_try_get(tag_file_globals.files, file_index));
		if (file && file->header.checksum == checksum && compare_strings_ignoring_case(file->header.name, name) == 0)
			return file_index;
	}
	return int16_t(NONE);
}

// At most one temporary plugin exists at a time, so choosing another first unloads the current
// one. Asking again for the current one keeps it in place.
void load_temporary_plugin(int16_t plugin_index)
{
	assert_open();
	const tag_file_plugin *plugin = get_plugin(plugin_index);
	if (tag_file_globals.temporary_plugin_index != NONE && tag_file_globals.temporary_plugin_index != plugin_index)
		unload_temporary_plugin();
	// The archive may already be in the store, for instance as a patch. It is then used as it is
	// and no file slot is recorded, so unload_temporary_plugin will not remove an archive that
	// this function did not load.
	if (find_loaded_tag_file(plugin->name, plugin->checksum) == NONE)
	{
		int16_t file_index = load_plugin_file(plugin_index, _archive_problems_are_errors);
		// A failed load leaves no temporary plugin.
		if (file_index == NONE) return;
		tag_file_globals.temporary_plugin_file_index = file_index;
	}
	tag_file_globals.temporary_plugin_index = plugin_index;
}

void unload_temporary_plugin(void)
{
	assert_open();
	// The slot is NONE when the temporary plugin was using an archive loaded by something else,
	// which must stay.
	if (tag_file_globals.temporary_plugin_file_index != NONE)
		unload_tag_file(tag_file_globals.temporary_plugin_file_index);
	// Clearing both fields makes a second call do nothing, and keeps a freed slot from being
	// unloaded after another archive has taken it.
	tag_file_globals.temporary_plugin_file_index = int16_t(NONE);
	tag_file_globals.temporary_plugin_index = int16_t(NONE);
}

int16_t get_temporary_plugin_index(void)
{
	return tag_file_globals.temporary_plugin_index;
}

// Plugin information --------------------------------------------------------

bool tag_file_get_plugin_info(int16_t plugin_index, tag_file_plugin_info *info)
{
	const tag_file_plugin *plugin = try_get_plugin(plugin_index);
	if (!plugin) return false;
	copy_plugin_info(plugin, info);
	return true;
}

// Null infos only counts, so a caller can size its array with one call and fill it with the next.
// The function takes no capacity: the array must hold every listed plugin.
int16_t tag_file_get_plugins(tag_file_plugin_info *infos)
{
	assert_open();
	int16_t count = 0;
	for (int16_t index = 0; index < tag_file_globals.plugins->extent; ++index)
	{
		const tag_file_plugin *plugin = try_get_plugin(index);
		if (!plugin) continue;
		// Entries are packed by count, so once the table has free slots a position in infos is not
		// a plugin index.
		if (infos) copy_plugin_info(plugin, &infos[count]);
		++count;
	}
	return count;
}

// The encoded plug-in list --------------------------------------------------

int16_t encode_plugin_list(const int16_t *plugin_indexes, int16_t plugin_count, void *buffer)
{
	assert_open();
	vassert(plugin_count >= 0 && plugin_count <= MAXIMUM_ENCODED_PLUGINS,
		"plugin_count>=0 && plugin_count<=MAXIMUM_ENCODED_PLUGINS");
	vassert(buffer, "buffer");
	// Sixteen plug-ins with long names and urls need more than the list holds;
	// a list that does not fit is refused rather than cut short.
	int32_t length = int32_t(sizeof(encoded_plugin_header));
	// A first pass only measures, so that a list that is too long is refused before anything is
	// written to the buffer.
	for (int16_t i = 0; i < plugin_count; ++i)
	{
		const tag_file_plugin *plugin = get_plugin(plugin_indexes[i]);
		// A name of 3 characters and a url of 10 take 4 + 4 + 11 = 19 bytes; with the two-byte
		// header, a list of just that plug-in is 21 bytes long.
		length += int32_t(sizeof(encoded_plugin_data)) + int32_t(strnlen(plugin->name, MAXIMUM_TAG_NAME_LENGTH)) + 1 +
			int32_t(strnlen(plugin->url, MONOLITHIC_URL_LENGTH)) + 1;
	}
	// Shows that even the longest possible list, header included, fits the 16-bit length this
	// function returns.
	static_assert(MAXIMUM_ENCODED_PLUGIN_SIZE * MAXIMUM_ENCODED_PLUGINS + 2 < INT16_MAX);
	if (length > ENCODED_PLUGIN_LIST_SIZE)
	{
		report_error_here(_error_array_full, "the #%d plug-ins need #%d bytes, more than the #%d of a plug-in list",
			int(plugin_count), int(length), int(ENCODED_PLUGIN_LIST_SIZE));
		// Zero cannot be mistaken for a valid list: even an empty one has its two-byte header.
		return 0;
	}

	data_encoding_state state;
	data_encoding_begin_write(&state, buffer, ENCODED_PLUGIN_LIST_SIZE);
	encoded_plugin_header header = {plugin_count};
	data_encode_structures(&state, &header, 1, sizeof(header), &encoded_plugin_header_definition);
	for (int16_t i = 0; i < plugin_count; ++i)
	{
		const tag_file_plugin *plugin = get_plugin(plugin_indexes[i]);
		encoded_plugin_data data = {plugin->checksum};
		data_encode_structures(&state, &data, 1, sizeof(data), &encoded_plugin_data_definition);
		data_encode_string(&state, plugin->name, MAXIMUM_TAG_NAME_LENGTH);
		data_encode_string(&state, plugin->url, MONOLITHIC_URL_LENGTH);
	}
	// The measuring pass and the writing pass must agree; a field added to only one of them halts
	// here.
	assertion(state.offset == length);
	return state.offset;
}

// True only when every listed plug-in is present. False with an error reported means a damaged
// list; false without one means plug-ins are missing. Either way plugin_indexes holds those found
// so far and needs room for MAXIMUM_ENCODED_PLUGINS entries.
bool decode_plugin_list(
	int16_t *plugin_indexes, int16_t *plugin_count, const void *buffer, int32_t length, char *missing_plugins_text)
{
	assert_open();
	vassert(plugin_indexes && plugin_count && buffer, "plugin_indexes && plugin_count && original_buffer");
	*plugin_count = 0;
	if (missing_plugins_text) missing_plugins_text[0] = 0;
	// Must come before the copy below, whose buffer holds just ENCODED_PLUGIN_LIST_SIZE bytes.
	if (length < 0 || length > ENCODED_PLUGIN_LIST_SIZE)
	{
		report_error_here(_error_data_corrupted, "a plug-in list of #%d bytes is damaged", int(length));
		return false;
	}

	// Decoding swaps in place: the caller's bytes stay as they are.
	uint8_t copy[ENCODED_PLUGIN_LIST_SIZE];
	std::memcpy(copy, buffer, size_t(length));
	data_encoding_state state;
	data_encoding_begin_read(&state, copy, int16_t(length));
	const void *header_bytes =
		data_decode_structures(&state, 1, sizeof(encoded_plugin_header), &encoded_plugin_header_definition);
	// Starts out as NONE, so a list too short for its header fails the count test below like any
	// other damaged one.
	encoded_plugin_header header = {int16_t(NONE)};
	// Copied out instead of read through a cast pointer, since the bytes need not be aligned for
	// the type.
	if (header_bytes) std::memcpy(&header, header_bytes, sizeof(header));
	// The upper limit also bounds how many indexes the loop can write to the caller's array.
	if (header.count < 0 || header.count > MAXIMUM_ENCODED_PLUGINS)
	{
		report_error_here(_error_data_corrupted, "a plug-in list of #%d bytes is damaged (#%d plug-ins)", int(length),
			int(header.count));
		return false;
	}

	bool all_present = true;
	bool damaged = false;
	for (int16_t i = 0; i < header.count; ++i)
	{
		const void *data_bytes =
			data_decode_structures(&state, 1, sizeof(encoded_plugin_data), &encoded_plugin_data_definition);
		// Each part is decoded only if the one before it was there, so a url that is not null
		// proves the whole record was read.
		const char *name = data_bytes ? data_decode_string(&state, MAXIMUM_TAG_NAME_LENGTH) : nullptr;
		const char *url = name ? data_decode_string(&state, MONOLITHIC_URL_LENGTH) : nullptr;
		int16_t plugin_index = int16_t(NONE);
		if (url)
		{
			encoded_plugin_data data;
			std::memcpy(&data, data_bytes, sizeof(data));
			plugin_index = find_plugin(data.checksum, name);
		}
		if (plugin_index != NONE)
		{
			// Found plug-ins are packed in list order; a missing one leaves no gap, so positions
			// here need not match those in the encoded list.
			plugin_indexes[(*plugin_count)++] = plugin_index;
		}
		else
		{
			all_present = false;
			// A complete record that matches no plug-in is merely missing; only a record that is
			// cut short makes the list damaged.
			if (!url) damaged = true;
			append_missing_plugin(missing_plugins_text, name, url);
		}
	}
	// Reported once after the loop, however many records were cut short.
	if (damaged)
		report_error_here(_error_data_corrupted, "a plug-in list of #%d bytes ends inside its #%d plug-ins",
			int(length), int(header.count));
	return all_present;
}

// Builders -------------------------------------------------------------------

namespace
{
struct foundation_file_selection
{
	int16_t foundation_file_index;
};

// A tag with no owning archive is a local one. The data pointer must be the
// foundation_file_selection that build_foundation_files passes along.
bool is_local_tag_of_foundation_file(const tag_header *header, void *data)
{
	return header->owner_index == NONE &&
		header->foundation_file_index == static_cast<foundation_file_selection *>(data)->foundation_file_index;
}

bool is_local_tag(const tag_header *header, void *)
{
	return header->owner_index == NONE;
}

bool write_selected_tags(file_reference *reference, const char *url, int16_t type, int16_t version,
	tag_header_test_procedure procedure, void *data)
{
	// The first call, without an array, only counts the matches; the second fills an array of that
	// size.
	int32_t count = tag_file_list_matching(procedure, data, nullptr, NONE);
	// The spare element keeps the array from being empty, so tags.data() is a real address even
	// when nothing matches.
	std::vector<tag_index> tags(size_t(count) + 1);
	count = tag_file_list_matching(procedure, data, tags.data(), count);
	return write_monolithic_file(reference, url, type, version, tags.data(), count);
}
}

bool build_foundation_files(void)
{
	assert_open();
	// Checked before the first file so that a refused build changes none of them.
	if (!local_tags_complete_for_archive("the foundation files")) return false;
	// A file that fails does not stop the ones after it; the result is false if any failed.
	bool all_written = true;
	for (int16_t index = 0; index < NUMBER_OF_FOUNDATION_FILES; ++index)
	{
		file_reference reference;
		file_reference_initialize(&reference, _file_reference_application_relative);
		file_reference_add_directory(&reference, get_tag_file_string(_tag_file_string_tags));
		// Relies on the foundation file names standing one after another in the string table, in
		// index order.
		file_reference_set_name(&reference, get_tag_file_string(_tag_file_string_first_foundation_file + index));
		foundation_file_selection selection = {index};
		if (!write_selected_tags(
				&reference, "", _tag_file_type_foundation, 0, is_local_tag_of_foundation_file, &selection))
			all_written = false;
	}
	return all_written;
}

// Writes the chosen local tags into an archive in the plugins folder. It does not touch the plugin
// table, so the new file is listed only after the next scan_plugin_files.
bool build_plugin_file(
	const char *name, const char *url, bool patch, int16_t version, tag_header_test_procedure procedure, void *data)
{
	assert_open();
	char file_name[MAXIMUM_TAG_NAME_LENGTH + 1];
	copy_tag_name(file_name, name);
	sanitize_tag_name(file_name);
	// Tested after copying and sanitizing, so it judges the name the file would really get.
	if (!file_name[0])
	{
		report_error_here(_error_file_system_create, "a plugin file needs a name");
		return false;
	}
	file_reference reference;
	plugin_folder(&reference);
	file_reference_set_name(&reference, file_name);
	// What a selection would take of a tag it cannot see is unknown: any
	// local tag left unread refuses the build.
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	// Room for the longest path, the two quotation marks and the terminating zero.
	char archive[MAXIMUM_FILENAME_LENGTH + 3];
	std::snprintf(archive, sizeof(archive), "'%s'", tag_file_reference_path(&reference, path));
	if (!local_tags_complete_for_archive(archive)) return false;
	// Without a procedure every local tag is taken. For a patch the version matters: load_patches
	// takes it up only if it belongs to the unbroken run that starts at 2.
	return write_selected_tags(&reference, url, patch ? _tag_file_type_patch : _tag_file_type_plugin, version,
		procedure ? procedure : is_local_tag, data);
}

// The cache file ---------------------------------------------------------------

namespace
{
void cache_file_reference(file_reference *reference)
{
	file_reference_initialize(reference, _file_reference_application_relative);
	file_reference_add_directory(reference, get_tag_file_string(_tag_file_string_tags));
	file_reference_set_name(reference, CACHE_FILE_NAME);
}

// Tags that lie in an archive on the CD volume.
bool tag_is_on_cd_volume(tag_index index)
{
	// An index that is NONE or stale gives no header and counts as not on the volume. The owner is
	// tested before get_tag_file because a local tag has no archive to look up.
	const tag_header *header = try_get_tag_header(index);
	return header && header->owner_index != NONE &&
		get_tag_file(header->owner_index)->reference.location == _file_reference_volume_relative;
}

// In the order the volume gives them up fastest: by file, then by place in it.
bool tag_comes_first_on_volume(tag_index a, tag_index b)
{
	// Halts on a stale index, so only tags already known to be live may be sorted with this.
	const tag_header *first = get_tag_header(a);
	const tag_header *second = get_tag_header(b);
	if (first->owner_index != second->owner_index) return first->owner_index < second->owner_index;
	return first->offset < second->offset;
}
}

bool build_cache_file(const tag_file_cache_entry *entries, int32_t entry_count)
{
	assert_open();
	std::vector<tag_index> tags;
	for (int32_t i = 0; i < entry_count; ++i)
	{
		tag_index index = tag_file_find(entries[i].group_tag, entries[i].subgroup_tag);
		// Entries for unknown tags, or tags not on the volume, are skipped without an error, and a
		// tag listed twice is stored once.
		if (index != NONE && tag_is_on_cd_volume(index) && std::find(tags.begin(), tags.end(), index) == tags.end())
			tags.push_back(index);
	}
	// Replaces the order of the entries with that of the source archives, so the writer can read
	// each one front to back.
	std::sort(tags.begin(), tags.end(), tag_comes_first_on_volume);
	file_reference reference;
	cache_file_reference(&reference);
	return write_monolithic_file(
		&reference, "", _tag_file_type_cache, int16_t(NONE), tags.data(), int32_t(tags.size()));
}

bool load_cache_file(void)
{
	assert_open();
	file_reference reference;
	cache_file_reference(&reference);
	tag_file_header header;
	// The tags are read only if the header could be, and false as the last argument means they are
	// loaded and not just checked.
	return read_monolithic_file_header(&reference, &header) && read_monolithic_file_tags(&reference, &header, false);
}

void unload_cache_files(void)
{
	assert_open();
	for (int16_t file_index = 0; file_index < tag_file_globals.files->extent; ++file_index)
	{
		// Unloading frees slots during the walk; a freed slot gives null here, so it is safe to
		// keep going by index.
		tag_file *file = static_cast<tag_file *>(drem_datum_try_get(tag_file_globals.files, file_index));
		if (file && file->header.type == _tag_file_type_cache) unload_tag_file(file_index);
	}
}
