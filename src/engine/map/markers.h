// Markers and the marker palette: the things a map places when it opens.
// A marker says where (location and placement) and what (its type, and an
// entry of the palette naming a definition tag of that type's group); each
// type's row of the marker type table turns palette entries into loaded
// definitions and markers into things of the world. Both lists are sections
// of the map (engine/mesh) and are stored big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/world.h"

enum
{
	NUMBER_OF_MARKER_TYPES = 12,
	SIZEOF_MARKER_USER_DATA = 16,
	SIZEOF_STRUCT_MARKER_DATA = 64,
	SIZEOF_STRUCT_MARKER_PALETTE_ENTRY = 32,
	MARKER_TYPE_NAME_LENGTH = 32,
	// Identifiers handed out to new markers start here, per type.
	FIRST_MARKER_IDENTIFIER = 1000
};

enum
{
	_marker_observer,
	_marker_scenery,
	_marker_unused_2,
	_marker_unit,
	_marker_unused_4,
	_marker_sound_source,
	_marker_model,
	_marker_unused_7,
	_marker_unused_8,
	_marker_projectile,
	_marker_local_projectile_group,
	_marker_model_animation
};

struct marker_data
{
	uint32_t flags;
	int16_t type;
	// Among the palette entries of the same type.
	int16_t palette_index;
	// 0 until assigned.
	int16_t identifier;
	int16_t minimum_difficulty_level;
	world_point3d location;
	// Facing, then five further values copied into the thing created.
	int16_t placement[6];
	uint8_t user_data[SIZEOF_MARKER_USER_DATA];
	uint8_t unused[8];
	// Run time: the thing created from the marker (NONE until placed).
	int16_t object_index;
	int16_t object_identifier;
};
static_assert(sizeof(marker_data) == SIZEOF_STRUCT_MARKER_DATA);
static_assert(offsetof(marker_data, location) == 12 && offsetof(marker_data, placement) == 24);
static_assert(offsetof(marker_data, user_data) == 36 && offsetof(marker_data, object_index) == 60);

inline constexpr bs_data marker_data_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte, _2byte, _4byte,
	_4byte, _4byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, 26, 2, _bs_array_end};

struct marker_palette_entry
{
	int16_t type;
	int16_t flags;
	// The tag id of the definition, in the group of the type's row.
	tag definition_tag;
	int16_t team_index;
	int16_t unused_10;
	int32_t unused_12;
	uint8_t unused_16[12];
	// Run time.
	int16_t instance_count;
	int16_t definition_index;
};
static_assert(sizeof(marker_palette_entry) == SIZEOF_STRUCT_MARKER_PALETTE_ENTRY);
static_assert(offsetof(marker_palette_entry, team_index) == 8 && offsetof(marker_palette_entry, unused_12) == 12);
static_assert(offsetof(marker_palette_entry, instance_count) == 28);

inline constexpr bs_data marker_palette_entry_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _4byte, _2byte, 2, _4byte, 12, 4, _bs_array_end};

// The user data of the Sound Source and Model types.
inline constexpr bs_data marker_short_user_data_bs_data[] = {_bs_array_start, 1, _2byte, 14, _bs_array_end};

typedef void (*marker_addition_procedure)(marker_palette_entry *entry);
typedef int16_t (*marker_creation_procedure)(marker_data *marker);
typedef void (*marker_destructor_procedure)(int16_t index);

// One row of the marker type table. A row whose procedures belong to a
// subsystem not built yet names it in `waiting_for`: until then its palette
// entries resolve to nothing and its markers create nothing, quietly.
struct marker_type_definition
{
	tag group_tag;
	char name[MARKER_TYPE_NAME_LENGTH];
	marker_addition_procedure addition;
	marker_creation_procedure creation;
	marker_destructor_procedure destructor;
	const bs_data *user_data_bs_data;
	const char *waiting_for;
};

// Caller-owned; NONE in a filter means "any".
struct marker_iterator
{
	int16_t type;
	int16_t palette_index;
	int16_t object_index;
	int32_t index; // of the marker last returned
	int32_t next;
};

struct marker_palette_iterator
{
	int16_t type;
	tag definition_tag;
	// Counts every entry of the filtered type, the last one returned included.
	int16_t palette_index;
	int32_t index; // of the entry last returned
	int32_t next;
};

void initialize_markers(void);
void initialize_markers_for_new_map(void);

// Markers of each type whose identifier is 0 get the next free identifier of
// their type, from FIRST_MARKER_IDENTIFIER up, in list order; an identifier a
// marker of that type already holds is skipped.
void assign_marker_identifiers(void);

void marker_iterator_new(marker_iterator *iterator, int16_t type, int16_t palette_index, int16_t object_index);
marker_data *marker_iterator_next(marker_iterator *iterator);
void marker_palette_iterator_new(marker_palette_iterator *iterator, int16_t type, tag definition_tag);
marker_palette_entry *marker_palette_iterator_next(marker_palette_iterator *iterator);

// NONE counts every type.
int32_t count_markers(int16_t type);
int32_t count_marker_palette_entries(int16_t type);
// The n-th palette entry of the type, or null (with a debug message).
marker_palette_entry *get_marker_palette_entry(int16_t type, int16_t n);
// Every marker of the map, whatever the type (which is only range-checked).
int32_t get_markers(int16_t type, marker_data **list);

void add_marker_palette_entry(int16_t type, marker_palette_entry *entry);
int16_t new_marker_instance(int16_t type, marker_data *marker);
void delete_marker_instance(marker_data *marker);

// A higher layer's procedures for a row, used in place of the row's own (nulls
// give the row back its own): the subsystem that makes a type's things (the
// simulation, or the editor's placeholders) fills its row at start-up.
void install_marker_type_procedures(int16_t type, marker_addition_procedure addition,
	marker_creation_procedure creation, marker_destructor_procedure destructor);

// True while a layer above has procedures of its own installed for the type.
bool marker_type_procedures_installed(int16_t type);

// What a layer above has installed in a row (nulls where nothing is), so that
// a layer that puts its own in for a while can give the row back as it was.
struct installed_marker_procedures
{
	marker_addition_procedure addition;
	marker_creation_procedure creation;
	marker_destructor_procedure destructor;
};
installed_marker_procedures get_installed_marker_type_procedures(int16_t type);
tag get_marker_type_group_tag(int16_t type);
const char *get_marker_type_name(int16_t type);
const marker_type_definition *get_marker_type_definition(int16_t type);

// For every type in turn: its palette entries are resolved, then its markers
// are created.
void place_markers(void);

// Reading converts each record, then its user data; false when a marker's
// type is out of range (the list is then damaged and must not be used).
bool byte_swap_markers(marker_data *markers, int32_t count);
void byte_swap_markers_for_writing(marker_data *markers, int32_t count);
void byte_swap_marker_palette(marker_palette_entry *entries, int32_t count);

// The first match in list order, or null.
marker_data *find_marker(int16_t type, int16_t identifier);
marker_data *find_marker_by_instance(int16_t type, int16_t object_index);

// Groups the markers by type, highest type first, keeping the order within a
// type, so that saving twice writes the same bytes.
void sort_markers(void);
