// The Edit Marker dialog's logic (dialog 147): the minimum difficulty,
// position, facing and flags of one marker, or of every selected object's
// marker at once. What the dialog shows is loaded into a record; on OK only
// the fields the user changed are written back, so a marker whose flag alone
// was changed keeps its exact place, facing and difficulty (the texts show
// rounded cells and whole degrees, and the list only even difficulties).
#pragma once

#include <cstdint>
#include <string>

#include "engine/data/world.h"

struct marker_data;

enum
{
	EDIT_MARKER_DIALOG_ID = 147,
	EDIT_MARKER_DIFFICULTY_ITEM = 1017,
	EDIT_MARKER_TAG_ITEM = 1066,
	EDIT_MARKER_X_ITEM = 1055,
	EDIT_MARKER_Y_ITEM = 1056,
	EDIT_MARKER_Z_ITEM = 1020,
	EDIT_MARKER_RELATIVE_ITEM = 1123,
	EDIT_MARKER_YAW_ITEM = 1021,
	EDIT_MARKER_PITCH_ITEM = 1022,
	EDIT_MARKER_ROLL_ITEM = 1031,
	EDIT_MARKER_RANDOM_YAW_ITEM = 1120,
	EDIT_MARKER_RANDOM_PITCH_ITEM = 1121,
	EDIT_MARKER_RANDOM_ROLL_ITEM = 1122,
	EDIT_MARKER_YAW_RANGE_ITEM = 1032,
	EDIT_MARKER_PITCH_RANGE_ITEM = 1033,
	EDIT_MARKER_ROLL_RANGE_ITEM = 1042,
	EDIT_MARKER_FIRST_FLAG_ITEM = 1023,
	EDIT_MARKER_SNAP_TO_GRID_ITEM = 1130,
	NUMBER_OF_EDIT_MARKER_FLAGS = 8,
	NUMBER_OF_EDIT_MARKER_NAMED_FLAGS = 5,
	// The difficulty list: "Timid", "Heroic", "Legendary", then "<mixed selection>".
	EDIT_MARKER_MIXED_DIFFICULTY = 3
};

enum edit_marker_check : int8_t
{
	_check_unchecked,
	_check_checked,
	_check_indeterminate
};

// What the dialog shows; the dialog edits it in place.
struct edit_marker_values
{
	bool multiple = false;
	int16_t difficulty = 0; // list item
	std::string tag_text;
	std::string x, y, z;
	bool relative = false;
	bool relative_enabled = true;
	std::string yaw, pitch, roll;
	bool random_yaw = false, random_pitch = false, random_roll = false;
	std::string yaw_range = "0", pitch_range = "0", roll_range = "0";
	edit_marker_check flags[NUMBER_OF_EDIT_MARKER_FLAGS] = {};
};

extern const char *const edit_marker_difficulty_names[EDIT_MARKER_MIXED_DIFFICULTY + 1];
extern const char *const edit_marker_flag_names[NUMBER_OF_EDIT_MARKER_NAMED_FLAGS];

// The dialog: runs modally over the values; `snap` runs Snap To Grid and
// gives the values the dialog then shows. True on OK.
typedef bool (*edit_marker_dialog_procedure)(edit_marker_values *values, bool (*snap)(edit_marker_values *values));
void install_edit_marker_dialog(edit_marker_dialog_procedure procedure);

angle edit_marker_degrees_to_angle(int32_t degrees);
int32_t edit_marker_angle_to_degrees(angle value);

// The values the dialog opens with: of the marker, or (null) of every
// selected object's marker.
edit_marker_values load_edit_marker_values(marker_data *marker);
// Writes back what differs between the values shown at opening and those at OK.
void apply_edit_marker_values(marker_data *marker, const edit_marker_values &opened, const edit_marker_values &edited);

// The commands: true on OK (the document is then changed).
bool edit_marker(marker_data *marker);
bool edit_selected_markers(void);
// The Edit Marker... command and the double click: one selected object edits
// its marker, several edit theirs together.
void edit_marker_command(void);
const char *tag_to_text(uint32_t value);
// What the dialog shows for a palette entry with no tag, as the palette
// entry's own dialog names it.
inline constexpr const char *NO_TAG_TEXT = "No Tag";
