// The lobby's order icons: the pictures of the players' orders, taken from
// the collections whose names begin with "internal order icons", in the
// order of their names. An order's icon value names a collection (value / 64)
// and a frame of it (value modulo 64).
#pragma once

#include <cstdint>

enum
{
	MAXIMUM_ORDER_ICON_COLLECTIONS = 500,
	ORDER_ICONS_PER_COLLECTION = 64,
	ORDER_ICON_NAME_SIZE = 32
};

struct order_icon_entry
{
	int32_t collection_index;
	char name[ORDER_ICON_NAME_SIZE];
};
static_assert(sizeof(order_icon_entry) == 36);

inline constexpr char ORDER_ICON_COLLECTION_PREFIX[] = "internal order icons";

// Loads the order icon collections (those loaded before are let go first).
bool load_order_icons(void);
void dispose_order_icons(void);
int16_t get_order_icon_collection_count(void);
// The collection and frame of an icon value; a value naming no collection
// gives the first collection's frame 0. False without order icons.
bool get_order_icon(int16_t icon_value, int16_t *collection, int16_t *frame);
