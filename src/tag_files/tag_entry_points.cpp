// Map entry points: the one list of the maps a player can start, gathered from
// the foundation files, the files of "plugins" and the local maps. Of several
// maps with one name or title, only the one of the highest source is listed.
#include <cstring>
#include "platform/hook_tables.h"

#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "tag_files/tag_files.h"
#include "tag_files/tag_files_private.h"

namespace
{
constexpr tag STRING_LIST_GROUP_TAG = four_cc("stli");
constexpr tag MAP_GROUP_TAG = four_cc("mesh");

// The reader gets a map's index and yields the tag of its string list. While it is null,
// read_title_from_string_list fails at once and get_map_title falls back to the header's name.
struct entry_point_globals_data
{
	map_string_list_reader string_list_reader = nullptr;
};

entry_point_globals_data entry_point_globals;

tag_file_entry_point_slot *get_slot(int32_t slot_index)
{
	return static_cast<tag_file_entry_point_slot *>(
		drem_datum_try_get(tag_file_globals.entry_points, int16_t(slot_index)));
}

// Local wins over whatever plugin_index says, since local maps and foundation maps both carry NONE
// there and only the flag tells them apart. A patch ranks by its own version, so of two patches
// with versions 3 and 5 the maps of 5 outrank those of 3.
int16_t precedence_of(int16_t plugin_index, bool local)
{
	if (local) return LOCAL_ENTRY_POINT_PRECEDENCE;
	if (plugin_index == NONE) return FOUNDATION_ENTRY_POINT_PRECEDENCE;
	const tag_file_plugin *plugin = get_plugin(plugin_index);
	return plugin->patch ? plugin->version : int16_t(PLUGIN_ENTRY_POINT_PRECEDENCE);
}

// Copies at most `maximum` characters and always ends with a NUL.
void copy_text(char *destination, const char *source, size_t maximum)
{
	// strnlen stops at the limit, so a source without a NUL is not read past it. The destination
	// needs room for maximum + 1 characters, because the NUL comes on top of the copied text.
	size_t length = strnlen(source, maximum);
	std::memcpy(destination, source, length);
	destination[length] = 0;
}

bool is_local_header(const tag_header *header, void *)
{
	return header->owner_index == NONE;
}

// The first line of the map's string list, when it has one.
bool read_title_from_string_list(tag_index index, char *title)
{
	// Each failure below returns before title is written, so the caller can still fill it from
	// another source.
	tag string_list_tag;
	if (!entry_point_globals.string_list_reader || !entry_point_globals.string_list_reader(index, &string_list_tag))
		return false;

	tag_index list = tag_file_find(STRING_LIST_GROUP_TAG, string_list_tag);
	if (list == NONE) return false;
	char text[MAXIMUM_MAP_TITLE_LENGTH + 1] = {};
	// Clamping to the title length leaves the last byte of the zeroed buffer untouched, so the
	// text stays terminated however long the list is. A size of NONE is negative and fails the
	// next test.
	int32_t size = std::min<int32_t>(tag_file_get_size(list), MAXIMUM_MAP_TITLE_LENGTH);
	if (size < 0 || !tag_file_read(list, 0, size, text)) return false;
	// Cuts at the first CR or LF: "Arena\r\nSecond" becomes "Arena". Without a line break strcspn
	// gives the index of the NUL, and the write changes nothing.
	text[std::strcspn(text, "\r\n")] = 0;
	// A list whose first line is empty gives no title worth listing.
	if (!text[0]) return false;
	std::strcpy(title, text);
	return true;
}

bool same_text(const char *a, const char *b)
{
	return compare_strings_ignoring_case(a, b) == 0;
}

// Another listed slot of at least this one's precedence with its name or title.
bool entry_point_is_hidden(int32_t slot_index, const tag_file_entry_point_slot *slot)
{
	for (int32_t other_index = 0; other_index < tag_file_globals.entry_points->extent; ++other_index)
	{
		const tag_file_entry_point_slot *other = get_slot(other_index);
		if (!other || other_index == slot_index) continue;
		// A restricted store does not list local maps, so they must not hide others either;
		// otherwise a foundation map sharing a local map's name would vanish from the list
		// altogether.
		if (tag_file_globals.restricted && other->local) continue;
		if (other->precedence >= slot->precedence &&
			(same_text(other->name, slot->name) || same_text(other->title, slot->title)))
			return true;
	}
	return false;
}
}

// Internal operations ------------------------------------------------------

void remove_plugin_entry_points(void)
{
	// Foundation and local slots both hold NONE as their plugin index and survive, so neither has
	// to be read again after the plugins change.
	for (int32_t slot_index = 0; slot_index < tag_file_globals.entry_points->extent; ++slot_index)
	{
		const tag_file_entry_point_slot *slot = get_slot(slot_index);
		if (slot && slot->plugin_index != NONE) drem_datum_delete(tag_file_globals.entry_points, slot_index);
	}
}

// Clearing the slots and the two records of what was read belongs together. With the records left
// set, the next opening would skip the foundation and local maps although their slots are gone.
void reset_entry_points(void)
{
	drem_data_delete_all(tag_file_globals.entry_points);
	std::memset(
		tag_file_globals.foundation_entry_points_read, 0, sizeof(tag_file_globals.foundation_entry_points_read));
	tag_file_globals.local_entry_points_built = false;
}

// Entry points -------------------------------------------------------------

void add_entry_points(const tag_file_entry_point *entry_points, int32_t count, int16_t plugin_index, bool local)
{
	int16_t precedence = precedence_of(plugin_index, local);
	for (int32_t i = 0; i < count; ++i)
	{
		// When the array is full the remaining entries are dropped without a report, while those
		// already added stay listed.
		datum_handle handle = drem_datum_new(tag_file_globals.entry_points);
		if (handle == NONE) return;
		auto *slot = static_cast<tag_file_entry_point_slot *>(drem_datum_get(tag_file_globals.entry_points, handle));
		slot->plugin_index = plugin_index;
		slot->precedence = precedence;
		slot->local = local;
		slot->subgroup_tag = entry_points[i].subgroup_tag;
		slot->user_value = entry_points[i].user_value;
		copy_text(slot->name, entry_points[i].name, MAXIMUM_TAG_NAME_LENGTH);
		copy_text(slot->title, entry_points[i].title, MAXIMUM_MAP_TITLE_LENGTH);
	}
}

void build_local_entry_points(void)
{
	// With a null list and no limit this pass only counts; the second pass fills an array of that
	// size. No header may be added or removed between the two.
	int32_t tag_count = tag_file_list_matching(is_local_header, nullptr, nullptr, NONE);
	// The extra byte keeps the request above zero bytes when there are no local tags.
	auto *tags = static_cast<tag_index *>(new_checked_pointer_here(tag_count * int32_t(sizeof(tag_index)) + 1));
	if (!tags)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate memory for the local maps");
		// The built flag stays false here, so the next unrestricted opening tries again.
		return;
	}
	tag_count = tag_file_list_matching(is_local_header, nullptr, tags, tag_count);
	int32_t entry_point_count;
	tag_file_entry_point *entry_points = make_entry_points(tags, tag_count, &entry_point_count);
	// entry_points can be null here, but its count is then 0 and the loop in add_entry_points
	// never touches it.
	add_entry_points(entry_points, entry_point_count, int16_t(NONE), true);
	if (entry_points) dispose_checked_pointer_here(entry_points);
	dispose_checked_pointer_here(tags);
	tag_file_globals.local_entry_points_built = true;
}

// Returns an array the caller must dispose, or null with a count of 0 when no tag is a map or
// memory runs out. The array has room for every tag given, so it can be longer than the count.
tag_file_entry_point *make_entry_points(const tag_index *tag_indexes, int32_t tag_count, int32_t *entry_point_count)
{
	*entry_point_count = 0;
	if (tag_count <= 0) return nullptr;
	auto *entry_points = static_cast<tag_file_entry_point *>(
		new_checked_pointer_here(int32_t(int64_t(tag_count) * int64_t(sizeof(tag_file_entry_point)))));
	if (!entry_points) return nullptr;

	int32_t count = 0;
	for (int32_t i = 0; i < tag_count; ++i)
	{
		tag_file_entry_point *entry_point = &entry_points[count];
		std::memset(entry_point, 0, sizeof(*entry_point));
		// A tag that is no map leaves count as it was, so the next tag reuses this element. For a
		// map, a texture and a map, the results land in elements 0 and 1.
		if (!get_map_title(tag_indexes[i], entry_point->title)) continue;
		const tag_header *header = get_tag_header(tag_indexes[i]);
		entry_point->subgroup_tag = header->subgroup_tag;
		entry_point->user_value = header->user_value;
		copy_text(entry_point->name, header->name, MAXIMUM_TAG_NAME_LENGTH);
		++count;
	}
	if (!count)
	{
		dispose_checked_pointer_here(entry_points);
		return nullptr;
	}
	*entry_point_count = count;
	return entry_points;
}

void install_map_string_list_reader(map_string_list_reader reader)
{
	entry_point_globals.string_list_reader = reader;
}

bool get_map_title(tag_index index, char title[MAXIMUM_MAP_TITLE_LENGTH + 1])
{
	const tag_header *header = get_tag_header(index);
	if (header->group_tag != MAP_GROUP_TAG) return false;
	// The title is written only on failure of the string list, so each map gets one, if only its
	// own name.
	if (!read_title_from_string_list(index, title)) copy_text(title, header->name, MAXIMUM_TAG_NAME_LENGTH);
	return true;
}

// Returns the number of visible maps and fills infos when it is not null. The array's length is
// not checked, so call with null first to learn the size; the set can differ after plugins change
// or the store is reopened with another restricted setting.
int32_t tag_files_get_entry_points(tag_file_entry_point_info *infos)
{
	int32_t count = 0;
	for (int32_t slot_index = 0; slot_index < tag_file_globals.entry_points->extent; ++slot_index)
	{
		const tag_file_entry_point_slot *slot = get_slot(slot_index);
		if (!slot || (tag_file_globals.restricted && slot->local) || entry_point_is_hidden(slot_index, slot)) continue;
		if (infos)
		{
			tag_file_entry_point_info *info = &infos[count];
			std::memset(info, 0, sizeof(*info));
			info->plugin_index = slot->plugin_index;
			std::memcpy(info->title, slot->title, sizeof(info->title));
			info->subgroup_tag = slot->subgroup_tag;
			info->user_value = slot->user_value;
			std::memcpy(info->name, slot->name, sizeof(info->name));
		}
		++count;
	}
	return count;
}

namespace
{
void describe_map_string_list_reader(hook_entry_visitor visitor, void *context)
{
	visitor(
		"map_string_list_reader", "read_string_list_tag", entry_point_globals.string_list_reader != nullptr, context);
}

// The constant exists for its initializer, which registers the description during static
// initialization, before anything here is called by name.
[[maybe_unused]] const bool string_list_reader_described = register_hook_table(describe_map_string_list_reader);
}
