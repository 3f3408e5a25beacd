// The banner ('bann'): a self-running slide show of one shape collection,
// frame after frame and sequence after sequence, each frame shown for the
// time its sequence asks, starting again after the last sequence. Clicks
// follow the default tracking.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr uint32_t BANNER_COOKIE = four_cc("bann");
inline constexpr tag BANNER_COLLECTION_TAG = four_cc("inmb");

// Memory only.
struct banner_data
{
	uint32_t cookie;
	int16_t collection, sequence, frame;
	int32_t last_time;
	int32_t countdown;
};

intptr_t banner_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
void set_banner_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence);
// The current sequence's name, at most length - 1 characters; false when it is empty.
bool get_banner_name(const dialog_data *dialog, int16_t item, char *buffer, int32_t length);
// One idle pass at local time `now`: true when another frame is to be shown.
bool advance_banner(banner_data *data, int32_t now);
