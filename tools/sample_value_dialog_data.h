// The sample data of the dialogs' value and picture controls: one 'bina'
// resource per group of controls, the pictures the banner and the unit status
// display show, a folder of maps for the entry point list, the game's own
// types among them registered as the game does, and a little state per
// dialog so that every look of every control shows.
#pragma once

#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "sample_dialog_data.h"

// Two number fields (items 1 and 2, the second showing time), a slider (3),
// a progress bar (4) and a status bar (5).
inline constexpr tag SAMPLE_VALUE_DIALOG = four_cc("sval");
// A colour picker (item 1, 103 pixels square) and tabbed buttons (item 2).
inline constexpr tag SAMPLE_COLOR_DIALOG = four_cc("scol");
// A banner (item 1), a unit status display (2) and a snapshot (3).
inline constexpr tag SAMPLE_PICTURE_DIALOG = four_cc("spic");
// A prologue (item 1).
inline constexpr tag SAMPLE_PROLOGUE_DIALOG = four_cc("sprl");
// An entry point list (item 1).
inline constexpr tag SAMPLE_ENTRY_POINT_DIALOG = four_cc("sent");
// A map picture (item 1) showing the preview of the map named below.
inline constexpr tag SAMPLE_MAP_PICTURE_DIALOG = four_cc("smap");
inline constexpr char SAMPLE_PREVIEWED_MAP_NAME[] = "102 Ambush at the ford";

enum
{
	// The slider's width: a 100-pixel track and the thumb.
	SAMPLE_SLIDER_WIDTH = 116,
	SAMPLE_COLOR_PICKER_SIZE = 103,
	SAMPLE_SNAPSHOT_WIDTH = 160,
	SAMPLE_SNAPSHOT_HEIGHT = 120,
	// The banner's two sequences of three frames, each shown this long.
	SAMPLE_BANNER_SEQUENCES = 2,
	SAMPLE_BANNER_FRAMES = 3,
	SAMPLE_BANNER_FRAME_TICKS = 30,
	// The status collection: sequence 0 units, 1 carried items, 2 marks in four views.
	SAMPLE_STATUS_MARK_FRAMES = 6,
	SAMPLE_STATUS_MARK_VIEWS = 4,
	SAMPLE_STATUS_UNIT_WIDTH = 24,
	SAMPLE_STATUS_ITEM_WIDTH = 16,
	SAMPLE_STATUS_MARK_WIDTH = 8
};

std::vector<sample_dialog_resource> make_sample_value_dialog_resources(void);
// The banner pictures 'inmb' and the status collections.
std::vector<sample_tag> make_sample_value_dialog_tags(void);
// The game's picture types ('bann', 'STAT', 'snap', 'prol', 'lstm') as the
// game registers them; false when the registry is full.
bool register_sample_value_control_types(void);
// Fills the sample dialog's controls (no effect on other dialogs).
void give_sample_value_dialog_state(dialog_data *dialog, tag id);

// The sample snapshot: a sky over hills, big-endian 5-5-5 pixels.
std::vector<uint16_t> make_sample_snapshot_pixels(void);
// The story the sample prologue rolls.
const char *get_sample_prologue_text(void);

// A map of the entry point list: its tag name (the leading number is the
// map's number), its map flags, and whether its header is cut short.
struct sample_entry_point_map
{
	const char *name;
	uint32_t flags;
	bool damaged;
	tag preview; // the map list's preview pictures, 0 for none
};
const std::vector<sample_entry_point_map> &get_sample_entry_point_maps(void);
// Writes the maps as local tags and reopens the store, which lists local maps
// once per opening run; false when one cannot be written.
bool write_sample_entry_point_maps(void);
