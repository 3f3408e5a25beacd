// The Marker Palette dialogs' logic (dialogs 146 and 159): the palette
// entries of one marker type listed as rows, adding, editing, deleting and
// thinning out entries. The window shell shows the rows and runs the entry
// dialog; everything that changes the palette is here.
//
// Editing an entry's tag resolves the entry again, so its definition is the
// new tag's at once, not after the map is opened again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cseries/cseries.h"

struct marker_palette_entry;

enum
{
	MARKER_PALETTE_DIALOG_ID = 146,
	MARKER_PALETTE_ENTRY_DIALOG_ID = 159,
	NUMBER_OF_NETGAME_TYPES = 14,
	NUMBER_OF_PALETTE_ENTRY_FLAGS = 6,
	// One in ten markers goes when an entry is thinned out.
	MARKER_PALETTE_REDUCE_THRESHOLD = 6553
};

// Columns of the list.
enum : uint16_t
{
	_palette_column_tag = 0x1,
	_palette_column_name = 0x2,
	_palette_column_count = 0x4,
	_palette_column_team = 0x8,
	_palette_column_flags = 0x10
};

// Sections of the entry dialog.
enum : uint16_t
{
	_palette_section_tag = 0x1,
	_palette_section_team = 0x2,
	_palette_section_flags = 0x4,
	_palette_section_netgame_types = 0x8
};

struct marker_palette_row
{
	int16_t type;
	tag definition_tag;
	int16_t team;
	int16_t flags;
	int32_t netgame_types;
};

extern const char *const netgame_type_names[NUMBER_OF_NETGAME_TYPES];
extern const char *const palette_entry_flag_names[NUMBER_OF_PALETTE_ENTRY_FLAGS];

uint16_t get_marker_palette_columns(int16_t type);
// The column titles of the type, in order.
std::vector<std::string> get_marker_palette_column_titles(int16_t type);
// The entry dialog's sections and tag group of the type; false when the type
// has no entry editor (Model).
bool get_marker_palette_entry_sections(int16_t type, uint16_t *sections, tag *group_tag);

std::vector<marker_palette_row> get_marker_palette_rows(int16_t type);
// The row's texts, one per column of its type.
std::vector<std::string> get_marker_palette_row_texts(const marker_palette_row &row);
// "Unc / Amb" and the like; empty without flags.
std::string get_palette_entry_flags_text(int16_t flags);
// The row's entry and its palette index within the type, or NULL.
marker_palette_entry *find_marker_palette_row_entry(const marker_palette_row &row, int16_t *index);

// The entry dialog: edits the entry in place; true on OK. The window shell installs it.
typedef bool (*marker_palette_entry_editor)(marker_palette_entry *entry, uint16_t sections, tag group_tag);
void install_marker_palette_entry_editor(marker_palette_entry_editor editor);

// Dialog 146 for a marker type; the window shell installs it. True when it ran.
typedef bool (*marker_palette_dialog_procedure)(int16_t type);
void install_marker_palette_dialog(marker_palette_dialog_procedure procedure);
bool edit_marker_palette(int16_t type);

// Add...: asks for a tag (Observer asks nothing), runs the entry dialog, adds
// the entry and resolves it. True when one was added.
bool add_marker_palette_entry_of_type(int16_t type);
// Edit: every entry matching the row, through the entry dialog; true when
// any was changed.
bool edit_marker_palette_entries(const marker_palette_row &row);
// Delete: asks, then removes the rows' entries and their markers. True when deleted.
bool delete_marker_palette_entries(const std::vector<marker_palette_row> &rows);
// Reduce: removes about one marker in ten of the row's entries; the number removed.
int32_t reduce_marker_palette_entry(const marker_palette_row &row);
