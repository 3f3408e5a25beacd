// The lobby's order icons.
#include "metaserver/metaserver_order_icons.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "tag_files/tag_files.h"

namespace
{
struct order_icon_globals_data
{
	// Entries below this number each hold a loaded collection, and dispose_order_icons unloads
	// exactly those.
	int16_t count;
	order_icon_entry entries[MAXIMUM_ORDER_ICON_COLLECTIONS];
};
order_icon_globals_data order_icon_globals;

bool is_order_icon_collection(const char *name)
{
	// The size less one leaves the prefix's terminating zero out of the comparison, so longer
	// names that begin with it match too.
	return name && std::strncmp(name, ORDER_ICON_COLLECTION_PREFIX, sizeof(ORDER_ICON_COLLECTION_PREFIX) - 1) == 0;
}
}

bool load_order_icons(void)
{
	// Sets the count back to 0, so a reload fills the entries afresh instead of appending to them.
	dispose_order_icons();
	order_icon_globals_data &icons = order_icon_globals;
	const int32_t collections =
		std::min<int32_t>(tag_file_count_group(COLLECTION_GROUP_TAG), MAXIMUM_ORDER_ICON_COLLECTIONS);
	for (int32_t n = 0; n < collections && icons.count < MAXIMUM_ORDER_ICON_COLLECTIONS; ++n)
	{
		const tag_index index = tag_file_get_nth_in_group(COLLECTION_GROUP_TAG, n);
		if (index == NONE || !is_order_icon_collection(tag_file_get_name(index))) continue;
		const int16_t collection = load_dialog_collection(tag_file_get_subgroup_tag(index));
		if (collection == NONE)
		{
			// A collection that fails to load is skipped, and its error is cleared so that it does
			// not linger.
			clear_error();
			continue;
		}
		order_icon_entry &entry = icons.entries[icons.count++];
		entry.collection_index = collection;
		bounded_sprintf(entry.name, "%s", tag_file_get_name(index));
	}
	// By name, byte by byte.
	std::sort(icons.entries, icons.entries + icons.count,
		[](const order_icon_entry &a, const order_icon_entry &b)
		{ return std::memcmp(a.name, b.name, sizeof(a.name)) < 0; });
	return true;
}

void dispose_order_icons(void)
{
	order_icon_globals_data &icons = order_icon_globals;
	for (int16_t i = 0; i < icons.count; ++i) unload_collection(int16_t(icons.entries[i].collection_index));
	icons.count = 0;
}

int16_t get_order_icon_collection_count(void)
{
	return order_icon_globals.count;
}

bool get_order_icon(int16_t icon_value, int16_t *collection, int16_t *frame)
{
	const order_icon_globals_data &icons = order_icon_globals;
	// Even the fallback below needs a first entry, so without collections the outputs stay
	// untouched.
	if (icons.count == 0) return false;
	// With three collections, 130 gives entry 2 and frame 2; with two, entry 2 is past the end and
	// falls back. A negative value needs its own test: -5 / 64 truncates to 0, which would pass as
	// an entry, while the frame would be -5.
	int32_t entry = icon_value / ORDER_ICONS_PER_COLLECTION;
	*frame = int16_t(icon_value % ORDER_ICONS_PER_COLLECTION);
	// The value is the server's: one naming no collection shows the first.
	if (icon_value < 0 || entry >= icons.count)
	{
		entry = 0;
		*frame = 0;
	}
	*collection = int16_t(icons.entries[entry].collection_index);
	return true;
}
