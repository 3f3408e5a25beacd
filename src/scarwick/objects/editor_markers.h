// The map's markers and marker palette as the editor edits them: markers
// added and removed in the loaded map, palette entries found, added and
// deleted, a marker placed with a tool's current palette entry, the
// placeholder objects that show the markers which make no world object in
// the editor (observer, unit, sound source, local projectile group), and the
// tools' palette lists of the scenery window.
//
// Marker identifiers the editor gives count up from 10000 within each type,
// above every identifier of that type in the map, and stay 16-bit: when the
// top is reached the lowest free one from 10000 is taken, and with none left
// the marker is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "engine/map/markers.h"

enum
{
	FIRST_EDITOR_MARKER_IDENTIFIER = 10000,
	// Sequences of the placeholder collection.
	_placeholder_observer_sequence = 0,
	_placeholder_sound_source_sequence = 1,
	_placeholder_local_projectile_group_sequence = 2,
	// Shown for a unit marker while no unit definitions can be read.
	_placeholder_unit_sequence = 3,
	NUMBER_OF_PLACEHOLDER_SEQUENCES = 4
};

inline constexpr tag PLACEHOLDER_COLLECTION_TAG = four_cc("plac");
inline constexpr tag PLACEHOLDER_OBJECT_DEFINITION_TAG = four_cc("basc");

// Marker flags.
enum : uint32_t
{
	_marker_invisible_flag = 0x1,
	_marker_stone_flag = 0x2,
	_marker_detonates_immediately_flag = 0x4,
	_marker_is_invisible_observer_flag = 0x8,
	_marker_netgame_target_flag = 0x10
};

// Palette entry flags.
enum : uint16_t
{
	_palette_entry_uncontrollable_flag = 0x1,
	_palette_entry_may_be_traded_flag = 0x2,
	_palette_entry_may_use_veterans_flag = 0x4,
	_palette_entry_must_use_veterans_flag = 0x8,
	_palette_entry_is_ambient_life_flag = 0x10,
	_palette_entry_is_hunted_creature_flag = 0x20
};

// Installs the editor's rows of the marker type table (observer, unit, sound
// source, local projectile group). Start-up.
void initialize_editor_markers(void);
// Gives those rows back as they were before (the simulation's own, or none).
void dispose_editor_markers(void);

// The marker list -------------------------------------------------------------

// A copy of the marker with a new identifier appended; NULL (reported) when
// the type has no identifier left or the list can't grow. The address holds
// until the next change of the list.
marker_data *add_marker(const marker_data *marker);
// False (reported) when the list could not shrink; the marker is gone either way.
bool delete_marker(marker_data *victim);
int32_t get_marker_index(const marker_data *marker);
// The identifier the next marker of the type gets, or NONE when none is left.
int16_t next_marker_identifier(int16_t type);

// The palette ------------------------------------------------------------------

// The entry with the same type, tag, team and flags, appended when there is
// none; NULL (reported) when the palette can't grow.
marker_palette_entry *find_or_add_marker_palette_entry(const marker_palette_entry *entry);
// Deletes the entry (palette index `index` within its type) and every marker
// using it; the markers of later entries move down by one.
bool delete_marker_palette_entry(marker_palette_entry *victim, int16_t index);
int16_t get_old_marker_palette_index(const marker_palette_entry *entry);
bool marker_palette_lacks_tag(tag subgroup_tag, int16_t type);
// The palette index of an entry within its type, or NONE.
int16_t get_marker_palette_index(const marker_palette_entry *entry);

// Placing --------------------------------------------------------------------------

// `number` is the 1-based palette number; NONE places nothing. The thing's
// index, or NONE (a marker without a thing stays, as it saves).
int16_t place_marker(
	int16_t type, int16_t number, const world_point3d *point, angle facing, bool random_facing, bool on_ground);
int16_t place_marker_with_tool(int16_t tool, const world_point3d *point, angle facing, bool on_ground);

// The editor's marker procedures ---------------------------------------------------

// What the editor needs to know of a unit definition; the unit definitions
// install it. Without it unit markers show the placeholder's unit sequence.
struct editor_unit_queries
{
	int16_t (*load_unit_definition)(tag subgroup_tag);
	// The unit's object definition, collection, shading word and editor
	// sequence; false when the definition can't be shown.
	bool (*get_unit_appearance)(
		int16_t definition_index, int16_t *object_definition, int16_t *collection, int16_t *shading, int16_t *sequence);
};
void install_editor_unit_queries(const editor_unit_queries *queries);

void resolve_unit_palette_entry_for_editor(marker_palette_entry *entry);
int16_t new_editor_unit_object(marker_data *marker);
int16_t new_editor_marker_object(marker_data *marker);
void delete_editor_marker_object(int16_t object_index);
// The transfer mode a unit marker's placeholder is drawn with.
int16_t get_editor_unit_transfer_mode(const marker_data *marker);

// Tool palette lists -----------------------------------------------------------------

// How the scenery window's boxes are filled and shown; the window shell installs it.
struct tool_palette_list_procedures
{
	void (*fill)(void *popup, const std::vector<std::string> &lines, bool enabled);
	// Shows the tool's box (NULL: none) and the label above it.
	void (*show)(void *popup, const char *label);
	void (*repaint)(void);
};
void install_tool_palette_list_procedures(const tool_palette_list_procedures *procedures);

// The lines of the tool's palette list, one per palette entry of its type.
std::vector<std::string> get_tool_palette_lines(int16_t tool);
void fill_tool_palette_list(int16_t tool);
void update_tool_palette_list(int16_t tool, bool repaint);
void update_tool_palette_lists(void);
void refresh_palette_lists_of_type(int16_t type);
void invalidate_tool_palette_lists(void);
void show_current_tool_palette(void);
// Without the groups ready for the map (an engine started without them) a
// local projectile group marker shows only its placeholder.
bool local_projectile_groups_are_ready(void);
// Shows the scenery window when hidden (without activating it), with the
// current tool's palette box.
void show_scenery_window(void);
bool current_tool_has_palette(void);
// The tool that places the owner's markers: its current entry becomes the marker's.
void select_palette_entry_of_object(int8_t owner, const marker_data *marker);
int16_t get_tool_of_object_owner(int8_t owner);
