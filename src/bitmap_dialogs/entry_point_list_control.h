// The entry point list ('lstm'): the maps that can be started, sorted by
// their number. Reading a map's header for its flags takes a disk read per
// map, so the entry point cache reads every header once at start-up and
// every list is filled from it by a flag mask. A map whose header cannot be
// read is left out of the cache with a log line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

enum
{
	SIZEOF_ENTRY_POINT_DATA = 140,
	ENTRY_POINT_NAME_SIZE = 128,
	// The left Shift key, which shows the maps that are not listed.
	ENTRY_POINT_HIDDEN_MAPS_KEY = 57,
	// Progress reported while the cache is built: 32 + up to 224 of 256.
	ENTRY_POINT_PROGRESS_START = 32
};

// Map flags of the mesh header that the list reads.
enum : uint32_t
{
	_entry_point_single_player_flag = 0x10000,
	_entry_point_listed_flag = 0x100000,
	_entry_point_never_listed_flag = 0x800000
};

// The map that a single-player list leaves out unless every flag is asked for.
inline constexpr tag ENTRY_POINT_EXCLUDED_MAP_TAG = four_cc("vt00");
inline constexpr tag ENTRY_POINT_LIST_CONTROL_TYPE = four_cc("lstm");

// One cache slot and one list row.
struct entry_point_data
{
	tag map_tag;
	uint32_t flags;
	int16_t plugin_index; // NONE for none
	int16_t number;
	char name[ENTRY_POINT_NAME_SIZE];
};
static_assert(sizeof(entry_point_data) == SIZEOF_ENTRY_POINT_DATA);
static_assert(offsetof(entry_point_data, plugin_index) == 8 && offsetof(entry_point_data, name) == 12);

// The progress dialog the cache is built behind, which the game shell
// installs: command 5 sets the bar to a value 0..256, 7 lets it redraw, 3
// closes it. Without it the build shows nothing.
enum
{
	_progress_dialog_set_value = 5,
	_progress_dialog_redraw = 7,
	_progress_dialog_close = 3
};
struct entry_point_cache_hooks
{
	void (*progress_dialog_command)(int16_t command, int32_t value);
};
void install_entry_point_cache_hooks(const entry_point_cache_hooks *hooks);

intptr_t entry_point_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);

// Reads every entry point's map header (with its plug-in, when it has one,
// loaded for the read). False, with a log line, when memory runs out; the
// cache is then empty. A cache built before is replaced.
bool build_entry_point_cache(void);
void dispose_entry_point_cache(void);
bool entry_point_cache_is_built(void);
// The cache in its order, for the lists and their tests.
int16_t get_entry_point_cache_count(void);
// Null past the end, or for a slot whose map was left out.
const entry_point_data *get_entry_point_cache_entry(int16_t index);

// Adds the cached maps that pass the mask, then selects the row of the
// wanted map tag (the first row when it is not listed); the rows added.
int16_t fill_entry_point_list(dialog_data *dialog, int16_t item, uint32_t flag_mask, tag wanted, bool allow_hidden);
tag get_selected_entry_point_id(const dialog_data *dialog, int16_t item);
uint32_t get_selected_entry_point_flags(const dialog_data *dialog, int16_t item);
int16_t get_selected_entry_point_index(const dialog_data *dialog, int16_t item);
bool get_selected_entry_point_name(const dialog_data *dialog, int16_t item, char *name);
bool get_entry_point_list_name(const dialog_data *dialog, int16_t item, int16_t row, char *name);
int16_t get_entry_point_list_index(const dialog_data *dialog, int16_t item, int16_t row);
int16_t find_entry_point_plugin_index(tag map_tag);

// The entry's number: its name's leading decimal digits, 0 without them.
int16_t parse_entry_point_number(const char *name);
// The colour a row's text is drawn in.
void get_entry_point_row_color(const entry_point_data *row, uint16_t row_flags, rgb_color *color);
