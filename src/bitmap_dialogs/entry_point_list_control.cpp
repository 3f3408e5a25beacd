/*
 * Keeps a process-wide cache of the maps that can be started and fills dialog lists from it.
 * Building the cache reads each map's header once, with its plug-in loaded for the read, and
 * reports progress through an optional hook. Filling a list then passes each usable slot through a
 * flag filter and adds it as a row, and the row getters read the list's own data, not the cache.
 * The control handler wraps the general list handler and gives it this file's row drawing and
 * sorting. The cache has to be built before a list is filled or a plug-in index is looked up.
 */
#include "bitmap_dialogs/entry_point_list_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/list_control.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/interface/keyboard.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "platform/hook_tables.h"
#include "tag_files/tag_files.h"

namespace
{
constexpr int16_t SELECTED_FILL_COLOR = 6, SELECTED_TEXT_COLOR = 7, UNLISTED_TEXT_COLOR = 5, ENABLED_TEXT_COLOR = 3,
				  DISABLED_TEXT_COLOR = 4;
// Goes both to the fill and to the lookup of its transparency table, so the two have to stay the
// same value.
constexpr uint16_t SELECTED_FILL_TRANSPARENCY = 0x4000;
// Eight times the 224 steps of the bar that the build may fill: 1792 / 8 = 224, on top of the
// start value of 32.
constexpr int32_t PROGRESS_SPAN = 1792;

// The colours of the hundreds groups 1..6.
const rgb_color hundreds_group_colors[6] = {{0x3D00, 0x4200, 0x9900, 0}, {0x8800, 0x1100, 0xB300, 0},
	{0x8000, 0x4000, 0x5000, 0}, {0x4000, 0x8000, 0x4700, 0}, {0x7700, 0x8000, 0x4000, 0}, {0x8000, 0x5E00, 0x4000, 0}};

// Entries and valid are parallel arrays with one element per entry point. A map that is left out
// keeps its slot, so indexes follow the order of the tag store.
struct entry_point_cache_globals
{
	// Set only at the end of a successful build; the accessors treat the cache as empty until
	// then.
	bool initialized;
	// Outlives the cache itself: freeing does not clear it, so a rebuild does not register the
	// exit procedure a second time.
	bool exit_procedure_registered;
	uint16_t count;
	entry_point_data *entries;
	// Nonzero where the entry of the same index was filled; the other slots must not be handed
	// out.
	int32_t *valid;
	entry_point_cache_hooks hooks;
};
entry_point_cache_globals entry_point_cache = {};

void describe_entry_point_cache_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "entry_point_cache_hooks", entry_point_cache.hooks, progress_dialog_command);
}
// The constant exists for its initializer, which registers the table during static initialization.
[[maybe_unused]] const bool entry_point_hooks_described = register_hook_table(describe_entry_point_cache_hooks);

void progress_dialog_command(int16_t command, int32_t value)
{
	if (entry_point_cache.hooks.progress_dialog_command)
		entry_point_cache.hooks.progress_dialog_command(command, value);
}

// Works from any state, including a half-allocated one, because each pointer is tested and then
// cleared. The hooks and the exit registration are kept on purpose of the next build, which starts
// with this call.
void free_entry_point_cache(void)
{
	if (entry_point_cache.entries) dispose_checked_pointer_here(entry_point_cache.entries);
	if (entry_point_cache.valid) dispose_checked_pointer_here(entry_point_cache.valid);
	entry_point_cache.entries = nullptr;
	entry_point_cache.valid = nullptr;
	entry_point_cache.count = 0;
	entry_point_cache.initialized = false;
}

// At exit the cache may already have been disposed.
void dispose_entry_point_cache_at_exit(void)
{
	if (entry_point_cache.initialized) free_entry_point_cache();
}

entry_point_data read_row(const dialog_data *dialog, int16_t item, int16_t row)
{
	entry_point_data data;
	// Passed by address, so the assertion after the call can catch a row whose data is of another
	// size.
	int16_t length = sizeof(data);
	get_list_row_data(dialog, item, row, &data, &length);
	vassert(length == sizeof(entry_point_data), "length == sizeof(entry_point_data)");
	// Ends the name inside its field, so callers may copy all 128 bytes and still get a terminated
	// string.
	data.name[ENTRY_POINT_NAME_SIZE - 1] = 0;
	return data;
}

// Leaves the output untouched when no row is selected; each caller then supplies its own value for
// "none".
bool read_selected_row(const dialog_data *dialog, int16_t item, entry_point_data *data)
{
	const int16_t row = get_list_selection(dialog, item);
	if (row == NONE) return false;
	*data = read_row(dialog, item, row);
	return true;
}

void draw_entry_point_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const void *data, int16_t length, int16_t font, uint16_t row_flags)
{
	vassert(length == sizeof(entry_point_data), "length == sizeof(struct entry_point_list_data)");
	entry_point_data row;
	// The row arrives as untyped bytes, so it is copied into a local record before its fields are
	// read; the name can then be terminated without writing to the list's data.
	std::memcpy(&row, data, sizeof(row));
	row.name[ENTRY_POINT_NAME_SIZE - 1] = 0;
	if (row_flags & _list_row_selected_flag)
	{
		// The highlight has to be painted before the text, which would otherwise be covered by it.
		rgb_color fill;
		get_dialog_color(&fill, SELECTED_FILL_COLOR);
		fill_rectangle(destination, &fill, row_bounds, visible_bounds, SELECTED_FILL_TRANSPARENCY,
			get_dialog_transparency_table(SELECTED_FILL_TRANSPARENCY));
	}
	rgb_color color;
	get_entry_point_row_color(&row, row_flags, &color);
	if (font != NONE) draw_text(destination, nullptr, row_bounds, visible_bounds, font, 0, &color, row.name, 0, 0);
}

// Negative, zero or positive as the first number is below, equal to or above the second: 12
// against 105 gives -93. Both are widened from 16 bits first, so the difference cannot overflow.
int32_t compare_entry_point_numbers(const void *a, int16_t length_a, const void *b, int16_t length_b)
{
	vassert(length_a == sizeof(entry_point_data) && length_b == sizeof(entry_point_data),
		"length == sizeof(struct entry_point_list_data) && new_element_length == sizeof(struct "
		"entry_point_list_data)");
	entry_point_data first, second;
	std::memcpy(&first, a, sizeof(first));
	std::memcpy(&second, b, sizeof(second));
	return int32_t(first.number) - int32_t(second.number);
}

// An entry needs at least one flag in common with the mask, so a mask of 0 passes nothing. The
// hidden switch lifts only the demand for the listed flag; a never-listed map is still refused.
bool passes_filter(const entry_point_data &entry, uint32_t mask, bool hidden)
{
	if (!(entry.flags & mask) || (entry.flags & _entry_point_never_listed_flag)) return false;
	if (!(entry.flags & _entry_point_listed_flag) && !hidden) return false;
	if (!(entry.flags & _entry_point_single_player_flag)) return true;
	// Reached only by single-player maps. The excluded map passes only when the mask has every bit
	// set, not merely the single-player bit.
	return mask == 0xFFFFFFFFu || entry.map_tag != ENTRY_POINT_EXCLUDED_MAP_TAG;
}

// The title the map choosers show for a map: the last listed entry's.
void find_listed_title(const tag_file_entry_point_info *infos, int32_t count, tag map_tag, char *name)
{
	// Zeroing the whole field supplies the terminator, since at most 127 characters are copied
	// into it below.
	std::memset(name, 0, ENTRY_POINT_NAME_SIZE);
	for (int32_t n = 0; n < count; ++n)
		if (infos[n].subgroup_tag == map_tag)
			std::memcpy(name, infos[n].title,
				size_t(
					bounded_strlen(infos[n].title, std::min<int>(sizeof(infos[n].title), ENTRY_POINT_NAME_SIZE - 1))));
}

// One entry's slot: false, with a log line, when its map cannot be read.
bool fill_cache_slot(const tag_file_entry_point_info *infos, int32_t count, int32_t index, entry_point_data *slot)
{
	const tag_file_entry_point_info &info = infos[index];
	mesh_header header;
	if (!read_mesh_header(info.subgroup_tag, &header))
	{
		log_message(__FILE_NAME__, __LINE__, "The map '%s' (%s) could not be read; it is left out of the map lists.",
			tag_to_string(info.subgroup_tag), info.name);
		// An unreadable map only costs its own slot, so the error it raised is dropped and the
		// build goes on.
		clear_error();
		return false;
	}
	*slot = entry_point_data{};
	slot->flags = header.map_flags;
	// The slot already holds the flags here, but returning false marks it invalid, so the partial
	// record is not handed out.
	if (slot->flags & _entry_point_never_listed_flag) return false;
	slot->map_tag = info.subgroup_tag;
	// The number comes from the entry's name while the text shown comes from a title, so a row's
	// number need not appear in its text.
	slot->number = parse_entry_point_number(info.name);
	slot->plugin_index = info.plugin_index;
	find_listed_title(infos, count, info.subgroup_tag, slot->name);
	return true;
}

// On failure whatever was allocated so far stays in place: the caller frees the cache arrays and
// the infos block on both paths.
bool allocate_cache(int32_t count, tag_file_entry_point_info **infos)
{
	// With no entry points one slot is still allocated, so an empty store does not lead to a
	// request for zero bytes.
	const int32_t slots = std::max<int32_t>(count, 1);
	*infos = static_cast<tag_file_entry_point_info *>(
		new_checked_pointer_here(int32_t(sizeof(tag_file_entry_point_info)) * slots));
	if (!*infos)
	{
		log_message(__FILE_NAME__, __LINE__, "could not allocate memory for entry points");
		return false;
	}
	entry_point_cache.entries =
		static_cast<entry_point_data *>(new_checked_pointer_here(int32_t(sizeof(entry_point_data)) * slots));
	if (!entry_point_cache.entries)
	{
		log_message(__FILE_NAME__, __LINE__, "could not allocate memory for entry point data");
		return false;
	}
	entry_point_cache.valid = static_cast<int32_t *>(new_checked_pointer_here(int32_t(sizeof(int32_t)) * slots));
	if (!entry_point_cache.valid)
	{
		log_message(__FILE_NAME__, __LINE__, "could not allocate memory for entry point flags");
		return false;
	}
	std::memset(entry_point_cache.entries, 0, sizeof(entry_point_data) * size_t(slots));
	std::memset(entry_point_cache.valid, 0, sizeof(int32_t) * size_t(slots));
	return true;
}
} // namespace

void install_entry_point_cache_hooks(const entry_point_cache_hooks *hooks)
{
	// The table is copied, so the caller's need not outlive the call; null removes the hooks.
	entry_point_cache.hooks = hooks ? *hooks : entry_point_cache_hooks{};
}

int16_t parse_entry_point_number(const char *name)
{
	int32_t number = 0;
	// Capping at each digit keeps the sum from overflowing and the result within 16 bits. "12abc"
	// gives 12, and "99999" reaches 9999, then is cut to 32767.
	for (const char *c = name; *c >= '0' && *c <= '9'; ++c) number = std::min(number * 10 + (*c - '0'), 0x7FFF);
	return int16_t(number);
}

bool build_entry_point_cache(void)
{
	// The old cache goes first, so a build that fails leaves an empty cache and not the previous
	// one.
	free_entry_point_cache();
	// The store lists at most a few hundred maps; a cache slot count is 16 bits.
	const int32_t count = std::min<int32_t>(tag_files_get_entry_points(nullptr), 0xFFFF);
	tag_file_entry_point_info *infos = nullptr;
	bool built = allocate_cache(count, &infos);
	if (built)
	{
		// The second call's count is cut to the number of slots allocated from the first, which
		// keeps the loop inside the arrays.
		const int32_t listed = std::min(count, tag_files_get_entry_points(infos));
		for (int32_t n = 0; n < listed; ++n)
		{
			// With four maps the bar is set to 32, 88, 144 and 200. The product is taken in 64
			// bits and n stays below the total, so 256 is not reached here.
			progress_dialog_command(_progress_dialog_set_value,
				int32_t(int64_t(n) * PROGRESS_SPAN / (int64_t(listed) * 8)) + ENTRY_POINT_PROGRESS_START);
			progress_dialog_command(_progress_dialog_redraw, 0);
			const bool plugin = infos[n].plugin_index != NONE;
			// Loaded and unloaded within one pass, so only this map's plug-in is added while its
			// header is read.
			if (plugin) load_temporary_plugin(infos[n].plugin_index);
			entry_point_cache.valid[n] = fill_cache_slot(infos, listed, n, &entry_point_cache.entries[n]);
			if (plugin) unload_temporary_plugin();
		}
		// Counts the slots that were left out as well; readers have to allow for null entries.
		entry_point_cache.count = uint16_t(listed);
		if (!entry_point_cache.exit_procedure_registered)
		{
			register_exit_procedure_here(dispose_entry_point_cache_at_exit);
			entry_point_cache.exit_procedure_registered = true;
		}
		entry_point_cache.initialized = true;
	}
	else
	{
		free_entry_point_cache();
	}
	if (infos) dispose_checked_pointer_here(infos);
	// Sent after success and failure alike, so the progress dialog does not stay open when memory
	// runs out.
	progress_dialog_command(_progress_dialog_close, 0);
	return built;
}

void dispose_entry_point_cache(void)
{
	// Disposing twice, or before a build, is a caller's error; the exit procedure tests the flag
	// itself for that reason.
	vassert(entry_point_cache.initialized, "entry_point_cache.initialized");
	free_entry_point_cache();
}

bool entry_point_cache_is_built(void)
{
	return entry_point_cache.initialized;
}

int16_t get_entry_point_cache_count(void)
{
	// Callers loop with a 16-bit signed index, so a count above 32767 is cut to that.
	return entry_point_cache.initialized ? int16_t(std::min<int32_t>(entry_point_cache.count, 0x7FFF)) : int16_t(0);
}

const entry_point_data *get_entry_point_cache_entry(int16_t index)
{
	if (!entry_point_cache.initialized || index < 0 || index >= entry_point_cache.count) return nullptr;
	return entry_point_cache.valid[index] ? &entry_point_cache.entries[index] : nullptr;
}

// The first match decides: selected, then unlisted, then the hundreds group, and last the enabled
// or disabled colour. A row in groups 1 to 6 therefore looks the same whether or not it is
// enabled.
void get_entry_point_row_color(const entry_point_data *row, uint16_t row_flags, rgb_color *color)
{
	if (row_flags & _list_row_selected_flag)
	{
		get_dialog_color(color, SELECTED_TEXT_COLOR);
		return;
	}
	if (!(row->flags & _entry_point_listed_flag))
	{
		get_dialog_color(color, UNLISTED_TEXT_COLOR);
		return;
	}
	// Number 250 is in group 2 and takes the second colour; 99 (group 0) and 700 (group 7) fall
	// through to the ordinary colours.
	const int32_t group = row->number / 100;
	if (group >= 1 && group <= 6)
		*color = hundreds_group_colors[group - 1];
	else
		get_dialog_color(color, (row_flags & _list_row_enabled_flag) ? ENABLED_TEXT_COLOR : DISABLED_TEXT_COLOR);
}

intptr_t entry_point_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// Has to be set before the list handler sees the create verb, because that handler is given
	// the same definition.
	if (verb == _control_verb_create)
		static_cast<control_create_data *>(data)->definition->options |= _list_miss_keeps_selection_flag;
	const intptr_t result = list_control_handler(verb, dialog, item, data);
	// Done after the list handler has run its own initialize; when the item has no list there is
	// nothing to set up.
	if (verb == _control_verb_initialize && get_list_control_list(dialog, item))
	{
		set_list_draw_proc(dialog, item, draw_entry_point_row);
		set_list_sort_proc(dialog, item, compare_entry_point_numbers);
		set_list_flag(dialog, item, _list_draws_frame_flag | _list_draws_scroll_bar_background_flag, true);
	}
	return result;
}

int16_t fill_entry_point_list(dialog_data *dialog, int16_t item, uint32_t flag_mask, tag wanted, bool allow_hidden)
{
	// Only logged: the count below is then 0, so no rows are added.
	if (!entry_point_cache.initialized) log_message(__FILE_NAME__, __LINE__, "entry point cache not initialized!!");
	const bool hidden = allow_hidden && key_is_down(ENTRY_POINT_HIDDEN_MAPS_KEY);
	// Replaces the caller's mask, even one with every bit set, so the hidden view shows
	// single-player maps only and still leaves out the excluded map.
	if (hidden) flag_mask = _entry_point_single_player_flag;
	int16_t added = 0;
	for (int16_t n = 0; n < get_entry_point_cache_count(); ++n)
	{
		const entry_point_data *entry = get_entry_point_cache_entry(n);
		if (!entry || !passes_filter(*entry, flag_mask, hidden)) continue;
		if (add_list_row(dialog, item, entry, sizeof(*entry), -1, true) != NONE) ++added;
	}
	// Counts all rows in the list, not just those added here, since the list is not emptied first.
	const int16_t rows = get_list_row_count(dialog, item);
	if (rows > 0)
	{
		// The search goes through the list's rows and not the cache, because sorting gives the
		// rows other indexes.
		int16_t chosen = 0;
		for (int16_t row = 0; row < rows; ++row)
			if (read_row(dialog, item, row).map_tag == wanted)
			{
				chosen = row;
				break;
			}
		select_list_row(dialog, item, chosen);
	}
	return added;
}

tag get_selected_entry_point_id(const dialog_data *dialog, int16_t item)
{
	entry_point_data data;
	return read_selected_row(dialog, item, &data) ? data.map_tag : tag(NONE);
}

// No selection gives NONE, so compare the result with that before testing single flags.
uint32_t get_selected_entry_point_flags(const dialog_data *dialog, int16_t item)
{
	entry_point_data data;
	return read_selected_row(dialog, item, &data) ? data.flags : uint32_t(NONE);
}

int16_t get_selected_entry_point_index(const dialog_data *dialog, int16_t item)
{
	entry_point_data data;
	return read_selected_row(dialog, item, &data) ? data.plugin_index : int16_t(NONE);
}

// The buffer must hold ENTRY_POINT_NAME_SIZE bytes, since the whole field is copied whatever the
// name's length; it is not written on false.
bool get_selected_entry_point_name(const dialog_data *dialog, int16_t item, char *name)
{
	entry_point_data data;
	if (!read_selected_row(dialog, item, &data)) return false;
	std::memcpy(name, data.name, ENTRY_POINT_NAME_SIZE);
	return true;
}

bool get_entry_point_list_name(const dialog_data *dialog, int16_t item, int16_t row, char *name)
{
	// The row is checked here because read_row does no range check of its own.
	if (row < 0 || row >= get_list_row_count(dialog, item)) return false;
	const entry_point_data data = read_row(dialog, item, row);
	std::memcpy(name, data.name, ENTRY_POINT_NAME_SIZE);
	return true;
}

int16_t get_entry_point_list_index(const dialog_data *dialog, int16_t item, int16_t row)
{
	if (row < 0 || row >= get_list_row_count(dialog, item)) return int16_t(NONE);
	return read_row(dialog, item, row).plugin_index;
}

// The first match in cache order wins. NONE means either that the map is not in the cache or that
// it belongs to no plug-in.
int16_t find_entry_point_plugin_index(tag map_tag)
{
	vassert(entry_point_cache.initialized, "entry_point_cache.initialized");
	for (int16_t n = 0; n < get_entry_point_cache_count(); ++n)
	{
		const entry_point_data *entry = get_entry_point_cache_entry(n);
		if (entry && entry->map_tag == map_tag) return entry->plugin_index;
	}
	return int16_t(NONE);
}
