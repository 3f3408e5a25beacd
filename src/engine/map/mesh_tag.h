// The stored form of a map: one tag of group 'mesh' holding a 1024-byte header
// that names every other tag the map uses, then a data block of sections
// (cells, marker palette, markers, map actions, media coverage, level of
// detail, connectors). Everything is big-endian on disk.
//
// The header's 4-byte pointer slots cannot hold a pointer on this platform:
// they stay zero in every stored and loaded header, and the mesh module keeps
// the sections' real addresses in its globals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "tag_files/tag_files.h"

inline constexpr tag MESH_DEFINITION_GROUP_TAG = four_cc("mesh");

enum
{
	MESH_DEFINITION_VERSION = 11,
	// The oldest stored header the version steps know.
	OLDEST_MESH_DEFINITION_VERSION = 5,
	MAXIMUM_MESH_DEFINITIONS = 1,

	// The header stores the grid in units of this many cells.
	MESH_SIZE_UNIT = 32,
	// World units per cell side, and its shift.
	WORLD_UNITS_PER_MESH_CELL = 512,
	MESH_CELL_SHIFT = 9,

	NUMBER_OF_CUTSCENE_MOVIE_TAGS = 3,
	CUTSCENE_MOVIE_NAME_LENGTH = 64,

	SIZEOF_STRUCT_MESH_CELL = 12,
	SIZEOF_STRUCT_MESH_HEADER = 1024,
	SIZEOF_STRUCT_MESH_CONNECTOR = 64,
	SIZEOF_STRUCT_MAP_ACTION = 64,

	MAXIMUM_POINTS_PER_MESH_CONNECTOR = 31
};

// Cell flags.
enum : uint16_t
{
	_mesh_cell_second_terrain_mask = 0x000F,
	_mesh_cell_first_terrain_mask = 0x00F0,
	_mesh_cell_terrain_mask = 0x00FF,
	_mesh_cell_touches_media_flag = 0x0100,
	_mesh_cell_burning_flag = 0x0200,
	_mesh_cell_fully_under_media_flag = 0x0400,
	_mesh_cell_first_triangle_media_flag = 0x0800,
	_mesh_cell_second_triangle_media_flag = 0x1000,
	_mesh_cell_reflective_flag = 0x2000,
	_mesh_cell_blocked_by_model_flag = 0x4000,
	_mesh_cell_blocked_by_scenery_flag = 0x8000,

	_mesh_cell_media_flags = _mesh_cell_first_triangle_media_flag | _mesh_cell_second_triangle_media_flag,
	// Terrain type 6 in both triangles: what a new cell carries.
	NEW_MESH_CELL_TERRAIN = 0x66
};

// Map flags read elsewhere.
enum : uint32_t
{
	_map_overhead_map_flag = 0x80000,
	_map_status_bar_flag = 0x400000,
	_map_no_speed_changes_flag = 0x800000,
	_map_fire_flag = 0x1000000,
	_map_objects_in_the_air_flag = 0x2000000,
	_map_observer_terrain_following_flag = 0x4000000,
	_map_overhead_map_2_flag = 0x8000000
};

struct mesh_cell
{
	int16_t height;
	// High byte: the precalculated normal of the first triangle; low byte: the second.
	uint16_t normals;
	uint16_t flags;
	int16_t object_list_head; // run time
	int16_t media_height;
	int16_t unused;
};
static_assert(sizeof(mesh_cell) == SIZEOF_STRUCT_MESH_CELL);
static_assert(offsetof(mesh_cell, object_list_head) == 6 && offsetof(mesh_cell, media_height) == 8);

inline constexpr bs_data mesh_cell_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _2byte, 2, _2byte, _2byte, _bs_array_end};

// One connector of the map: the identifiers of the scenery markers it links.
struct mesh_connector
{
	int16_t marker_identifiers[MAXIMUM_POINTS_PER_MESH_CONNECTOR];
	int16_t point_count;
};
static_assert(sizeof(mesh_connector) == SIZEOF_STRUCT_MESH_CONNECTOR);

inline constexpr bs_data mesh_connector_bs_data[] = {_bs_array_start, 1, _bs_array_start,
	MAXIMUM_POINTS_PER_MESH_CONNECTOR, _2byte, _bs_array_end, _2byte, _bs_array_end};

struct mesh_header
{
	tag landscape_collection_tag;
	tag media_tag;
	int16_t width; // in MESH_SIZE_UNIT cells
	int16_t height;
	int32_t cells_offset;
	int32_t mesh_size;
	uint32_t cells_pointer; // run time, always zero
	int32_t data_offset;
	int32_t data_size;
	uint32_t data_pointer; // run time, always zero

	int32_t marker_palette_count;
	int32_t marker_palette_offset;
	int32_t marker_palette_size;
	uint32_t marker_palette_pointer; // run time, always zero
	int32_t marker_count;
	int32_t markers_offset;
	int32_t markers_size;
	uint32_t markers_pointer; // run time, always zero

	tag mesh_lighting_tag;
	tag connector_definition_tag;
	uint32_t map_flags;
	int32_t unused_80;
	int32_t team_count;

	int16_t landscape_shading_1;
	int16_t landscape_shading_2;
	int16_t landscape_shading_3[4];
	int16_t landscape_shading_4[4];
	int32_t landscape_shading_5;

	int16_t ceiling_height;
	int16_t unused_114;
	// Cells kept free at the top, left, bottom and right edges.
	int16_t observer_bounds[4];
	tag ambient_sound_tag;

	int32_t map_action_count;
	int32_t map_actions_offset;
	int32_t map_actions_size;

	tag string_list_tag;
	tag epilogue_collection_tag;
	tag map_list_collection_tag;
	tag overhead_map_collection_tag;
	tag victory_tag;
	tag defeat_tag;
	tag unused_tags_164[3];
	tag pregame_text_tag;
	tag unused_tags_180[3];

	int32_t media_coverage_offset;
	int32_t media_coverage_size;
	uint32_t media_coverage_pointer; // run time, always zero
	int32_t lod_offset;
	int32_t lod_size;
	uint32_t lod_pointer; // run time, always zero

	int16_t shading_override_color[4];
	int16_t shading_override_amount;
	int16_t unused_226;
	tag wind_tag;
	tag particle_system_tag; // the map's weather ('part'); 0 or NONE for none
	int32_t unused_236[2];
	int16_t blood_colors[4];
	tag pregame_string_list_tag;
	tag pregame_tag;
	int32_t unused_260[2];

	int32_t reverb_environment;
	float reverb_volume;
	float reverb_decay_time;
	float reverb_damping;

	int32_t connector_count;
	int32_t connectors_offset;
	int32_t connectors_size;
	uint32_t connectors_pointer; // run time, always zero

	char cutscene_movie_names[NUMBER_OF_CUTSCENE_MOVIE_TAGS][CUTSCENE_MOVIE_NAME_LENGTH];
	tag second_string_list_tag;
	int16_t fog_color[3];
	int16_t unused_502;
	float fog_density;
	int32_t unused_508;
	uint8_t unused_512[482];

	// Run time: filled by the postprocess, zero on disk.
	int16_t connector_definition_index;
	int16_t string_list_index;
	int16_t overhead_map_collection_index;
	int16_t landscape_collection_index;
	int16_t ambient_sound_definition_index;
	int16_t media_definition_index;
	int16_t second_string_list_index;
	uint8_t unused_1008[16];
};
static_assert(sizeof(mesh_header) == SIZEOF_STRUCT_MESH_HEADER);
static_assert(offsetof(mesh_header, width) == 8 && offsetof(mesh_header, cells_pointer) == 20);
static_assert(offsetof(mesh_header, data_pointer) == 32 && offsetof(mesh_header, marker_palette_pointer) == 48);
static_assert(offsetof(mesh_header, markers_pointer) == 64 && offsetof(mesh_header, mesh_lighting_tag) == 68);
static_assert(offsetof(mesh_header, team_count) == 84 && offsetof(mesh_header, landscape_shading_3) == 92);
static_assert(offsetof(mesh_header, landscape_shading_5) == 108 && offsetof(mesh_header, ceiling_height) == 112);
static_assert(offsetof(mesh_header, observer_bounds) == 116 && offsetof(mesh_header, ambient_sound_tag) == 124);
static_assert(offsetof(mesh_header, string_list_tag) == 140 && offsetof(mesh_header, pregame_text_tag) == 176);
static_assert(offsetof(mesh_header, media_coverage_offset) == 192 && offsetof(mesh_header, lod_pointer) == 212);
static_assert(offsetof(mesh_header, shading_override_color) == 216 && offsetof(mesh_header, wind_tag) == 228);
static_assert(offsetof(mesh_header, blood_colors) == 244 && offsetof(mesh_header, pregame_string_list_tag) == 252);
static_assert(offsetof(mesh_header, reverb_environment) == 268 && offsetof(mesh_header, connector_count) == 284);
static_assert(offsetof(mesh_header, connectors_pointer) == 296 && offsetof(mesh_header, cutscene_movie_names) == 300);
static_assert(offsetof(mesh_header, second_string_list_tag) == 492 && offsetof(mesh_header, fog_color) == 496);
static_assert(offsetof(mesh_header, fog_density) == 504 && offsetof(mesh_header, unused_512) == 512);
static_assert(offsetof(mesh_header, connector_definition_index) == 994);
static_assert(offsetof(mesh_header, landscape_collection_index) == 1000);
static_assert(offsetof(mesh_header, media_definition_index) == 1004);
static_assert(offsetof(mesh_header, second_string_list_index) == 1006);

// Offset 114, the pointer slots at 20, 32, 48, 64, 200 and 212, offset 226,
// the movie names and everything from 512 on are left as they are; the
// connectors pointer at 296 is swapped like its neighbours (it is zero).
inline constexpr bs_data mesh_header_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _2byte, _2byte, _4byte, _4byte,
	4, // 0..23
	_4byte, _4byte, 4, // 24..35
	_4byte, _4byte, _4byte, 4, // 36..51
	_4byte, _4byte, _4byte, 4, // 52..67
	_4byte, _4byte, _4byte, _4byte, _4byte, // 68..87
	_bs_array_start, 10, _2byte, _bs_array_end, _4byte, // 88..111
	_2byte, 2, _2byte, _2byte, _2byte, _2byte, // 112..123
	_bs_array_start, 19, _4byte, _bs_array_end, 4, // 124..203
	_4byte, _4byte, 4, // 204..215
	_bs_array_start, 5, _2byte, _bs_array_end, 2, // 216..227
	_4byte, _4byte, _4byte, _4byte, // 228..243
	_bs_array_start, 4, _2byte, _bs_array_end, // 244..251
	_bs_array_start, 12, _4byte, _bs_array_end, // 252..299
	NUMBER_OF_CUTSCENE_MOVIE_TAGS *CUTSCENE_MOVIE_NAME_LENGTH, // 300..491
	_4byte, _2byte, _2byte, _2byte, _2byte, _4byte, _4byte, // 492..511
	512, // 512..1023
	_bs_array_end};

// The byte range of one section inside the data block.
struct mesh_section
{
	int32_t offset;
	int32_t size;
};

enum
{
	_mesh_section_cells,
	_mesh_section_marker_palette,
	_mesh_section_markers,
	_mesh_section_map_actions,
	_mesh_section_media_coverage,
	_mesh_section_lod,
	_mesh_section_connectors,
	NUMBER_OF_MESH_SECTIONS
};

// Brings a header read at `stored_version` (5 to 10) to the current version,
// step by step; false for a version the steps do not know.
bool update_mesh_header_version(mesh_header *header, int16_t stored_version);

// The header of a brand-new map: every field at its new-map value.
void build_new_mesh_header(
	mesh_header *header, tag landscape_collection_tag, tag media_tag, int16_t width, int16_t height);

// Section `section`'s offset and size as the header gives them.
mesh_section get_mesh_section(const mesh_header *header, int16_t section);
void set_mesh_section(mesh_header *header, int16_t section, mesh_section range);

// Checks a header (in native order, at the current version) against a tag of
// `tag_size` bytes: the grid's dimensions, the data block inside the tag,
// every section inside the data block, and every count against its section.
// On failure writes why into `reason` (TEMPORARY_TEXT_SIZE bytes) and answers
// false. Nothing is trusted before this passes.
bool check_mesh_header(const mesh_header *header, int64_t tag_size, char *reason);

// Makes the three movie names safe to use as file names: each ends within its
// field, and a name holding a path separator, a drive colon or ".." is
// cleared. True when a name had to be cleared.
bool sanitize_cutscene_movie_names(mesh_header *header);

// The run-time pointer slots and indices back to zero, as stored.
void clear_mesh_header_run_time_fields(mesh_header *header);

// The string list a stored map's header names (its title is the list's first
// line); false when the header cannot be read or its version is unknown.
bool read_mesh_string_list_tag(tag_index index, tag *string_list_tag);
