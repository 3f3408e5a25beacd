// Shape collections as stored: the '.256' collection header, the records of
// its data block (hue changes, bitmap references, bitmap instances, sequences
// with their frames, shadow maps), their byte-swap descriptors, the view
// helpers, and the in-place preparation of a loaded data block.
//
// Run-time slots (see docs/bitmaps_and_64_bit_records.md): every 4-byte slot
// that locates something inside the data block holds its byte offset from the
// start of the block (reach it with get_collection_data_address); the block
// itself and the shading tables are separate allocations whose pointers the
// shapes module keeps in its globals, so the header's slots for them stay zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/graphics/bitmaps.h"

enum
{
	SIZEOF_STRUCT_COLLECTION_HEADER = 320,
	SIZEOF_STRUCT_HUE_CHANGE = 128,
	SIZEOF_STRUCT_BITMAP_REFERENCE = 128,
	SIZEOF_STRUCT_BITMAP_INSTANCE_DATA = 64,
	SIZEOF_STRUCT_SEQUENCE_REFERENCE = 128,
	SIZEOF_STRUCT_SEQUENCE_DATA = 64,
	SIZEOF_STRUCT_SEQUENCE_FRAME_DATA = 46,
	SIZEOF_STRUCT_SHADOW_MAP_DATA = 32,
	// Transfer modes a sequence may name (the objects' NUMBER_OF_TRANSFER_MODES).
	NUMBER_OF_SEQUENCE_TRANSFER_MODES = 8,

	COLLECTION_NAME_LENGTH = 64,
	MAXIMUM_HUE_CHANGES_PER_COLLECTION = 8,
	MAXIMUM_SHADING_TABLES_PER_COLLECTION = 64,
	REMAP_TABLE_SIZE = MAXIMUM_COLORS_PER_TABLE,
	// Texture bitmaps are addressed by shifts of at most 16 bits in all.
	MAXIMUM_TEXTURE_SIZE_BITS = 16,
	SHORT_BITS = 16
};

// The eight tables named by the header, in their stored order.
enum
{
	_collection_color_tables,
	_collection_hue_changes,
	_collection_bitmap_references,
	_collection_bitmap_instances,
	_collection_sequence_references,
	_collection_shadow_maps,
	_collection_blend_table,
	_collection_remap_table,
	NUMBER_OF_COLLECTION_TABLES
};

// collection_header.flags (run time).
enum
{
	_collection_resolved_flag = 0x1,
	NUMBER_OF_COLLECTION_HEADER_FLAGS = 1
};

// collection_header.user_data_flags.
enum
{
	_collection_is_color_map_flag = 0x100
};

enum
{
	_hue_change_uses_primary_color_flag = 0x1,
	_hue_change_uses_secondary_color_flag = 0x2,
	NUMBER_OF_HUE_CHANGE_FLAGS = 2
};

// Flags of a replacement colour (rgb_color.flags) handed to the hue changes.
enum
{
	_replacement_color_mirrors_hue_flag = 0x1,
	_replacement_color_takes_map_light_flag = 0x2,
	_replacement_color_leaves_hue_change_flag = 0x4
};

enum
{
	_bitmap_instance_mirrored_flag = 0x1,
	_bitmap_instance_texture_flag = 0x10,
	NUMBER_OF_BITMAP_INSTANCE_FLAGS = 5
};

enum
{
	_sequence_mirrored_flag = 0x1,
	_sequence_has_frame_data_flag = 0x2,
	_sequence_has_no_rotation_flag = 0x4,
	NUMBER_OF_SEQUENCE_FLAGS = 3
};

enum
{
	NUMBER_OF_SHADOW_MAP_FLAGS = 1
};

// One table of the header: `count` records in the `size` bytes at `offset` of
// the data block.
struct collection_table_reference
{
	int32_t count;
	int32_t offset;
	int32_t size;
	uint32_t data_offset; // run time: the table's offset in the data block
};
static_assert(sizeof(collection_table_reference) == 16);

struct collection_header
{
	int32_t flags;
	int32_t user_data_flags;
	uint8_t reserved0[56];
	collection_table_reference tables[NUMBER_OF_COLLECTION_TABLES];

	// Run time (zero on disk).
	int32_t shading_table_count;
	uint32_t shading_table_pointers; // stays zero: the tables live in the shapes globals
	uint8_t runtime_reserved[48];

	int32_t data_offset; // where the data block starts in the tag's data
	int32_t data_size;
	int32_t unused; // must be 0
	uint32_t data; // stays zero: the block lives in the shapes globals
	uint8_t reserved1[56];
};
static_assert(sizeof(collection_header) == SIZEOF_STRUCT_COLLECTION_HEADER);
static_assert(offsetof(collection_header, user_data_flags) == 4);
static_assert(offsetof(collection_header, tables) == 64);
static_assert(offsetof(collection_header, tables) + 16 * _collection_remap_table == 176);
static_assert(offsetof(collection_header, shading_table_count) == 192);
static_assert(offsetof(collection_header, data_offset) == 248);
static_assert(offsetof(collection_header, data_size) == 252);
static_assert(offsetof(collection_header, unused) == 256);
static_assert(offsetof(collection_header, data) == 260);
static_assert(offsetof(collection_header, reserved1) == 264);

struct hue_change
{
	char name[COLLECTION_NAME_LENGTH];
	uint16_t hue_start;
	uint16_t hue_end; // hues are 65,536 per turn
	uint8_t color_mask[32]; // colour j: bit j mod 8 of byte j / 8
	uint16_t minimum_saturation;
	uint16_t base_hue;
	int16_t flags;
	uint8_t reserved0[6];
	uint8_t reserved1[16];
};
static_assert(sizeof(hue_change) == SIZEOF_STRUCT_HUE_CHANGE);
static_assert(offsetof(hue_change, hue_start) == 64 && offsetof(hue_change, color_mask) == 68);
static_assert(offsetof(hue_change, minimum_saturation) == 100 && offsetof(hue_change, flags) == 104);

struct bitmap_reference
{
	char name[COLLECTION_NAME_LENGTH];
	int32_t offset; // of the bitmap inside the data block
	int32_t size;
	uint32_t bitmap; // run time: the prepared bitmap's offset in the data block
	int16_t width;
	int16_t height;
	uint8_t reserved0[12];
	int16_t changed; // run time
	int16_t submesh_cache_slot; // run time
	uint32_t pixels; // run time: the bitmap's pixel base, as an offset in the data block
	uint8_t reserved1[12];
	uint8_t reserved2[16];
};
static_assert(sizeof(bitmap_reference) == SIZEOF_STRUCT_BITMAP_REFERENCE);
static_assert(offsetof(bitmap_reference, offset) == 64 && offsetof(bitmap_reference, bitmap) == 72);
static_assert(offsetof(bitmap_reference, width) == 76 && offsetof(bitmap_reference, height) == 78);
static_assert(offsetof(bitmap_reference, changed) == 92 && offsetof(bitmap_reference, submesh_cache_slot) == 94);
static_assert(offsetof(bitmap_reference, pixels) == 96);

struct bitmap_instance_data
{
	int32_t flags;
	int16_t unknown[3];
	uint8_t pad0[2];
	int16_t origin_x; // pixels
	int16_t origin_y;
	int16_t world_top; // world units, computed at load
	int16_t world_left;
	int16_t world_right;
	int16_t world_bottom;
	int16_t key_x; // pixels
	int16_t key_y;
	int16_t bitmap_index; // NONE: no bitmap
	uint8_t reserved0[18];
	uint8_t reserved1[16];
};
static_assert(sizeof(bitmap_instance_data) == SIZEOF_STRUCT_BITMAP_INSTANCE_DATA);
static_assert(offsetof(bitmap_instance_data, origin_x) == 12 && offsetof(bitmap_instance_data, world_top) == 16);
static_assert(offsetof(bitmap_instance_data, world_bottom) == 22 && offsetof(bitmap_instance_data, key_x) == 24);
static_assert(offsetof(bitmap_instance_data, bitmap_index) == 28);

struct sequence_reference
{
	char name[COLLECTION_NAME_LENGTH];
	int32_t offset; // of its sequence_data inside the data block
	int32_t size;
	uint32_t sequence; // run time: the sequence's offset in the data block
	uint8_t reserved0[36];
	uint8_t reserved1[16];
};
static_assert(sizeof(sequence_reference) == SIZEOF_STRUCT_SEQUENCE_REFERENCE);
static_assert(offsetof(sequence_reference, offset) == 64 && offsetof(sequence_reference, sequence) == 72);

// The header of a sequence; its frames follow at 64 + j × frame size.
enum
{
	_sequence_radius,
	_sequence_lowest_offset,
	_sequence_highest_offset
};
struct sequence_data
{
	int32_t flags;
	int32_t scale; // world units = pixels × scale × 10 / 65,536
	int16_t number_of_views;
	int16_t frames_per_view;
	// How world objects play the sequence (object_shapes): frames are shown
	// for `ticks_per_frame` ticks, playback returns to `loop_frame` after the
	// last frame, and the key frame is where an attack or footstep lands.
	int16_t ticks_per_frame;
	int16_t key_frame;
	int16_t loop_frame;
	int16_t transfer_mode;
	int16_t transfer_period;
	int16_t unknown0;
	// Sounds played at the first, key and last frame; NONE for none.
	int32_t first_frame_sound;
	int32_t key_frame_sound;
	int32_t last_frame_sound;
	int16_t unknown2[2];
	// Radius, lowest and highest offset of what the sequence shows, 16.16.
	int32_t parameters[3];
	int16_t world_parameters[3]; // computed at load from `parameters`
	uint8_t reserved[6];
};
static_assert(sizeof(sequence_data) == SIZEOF_STRUCT_SEQUENCE_DATA);
static_assert(offsetof(sequence_data, number_of_views) == 8 && offsetof(sequence_data, first_frame_sound) == 24);
static_assert(offsetof(sequence_data, ticks_per_frame) == 12 && offsetof(sequence_data, transfer_period) == 20);
static_assert(offsetof(sequence_data, unknown2) == 36 && offsetof(sequence_data, parameters) == 40);
static_assert(offsetof(sequence_data, world_parameters) == 52);

// One frame: four values (2, 4 and 6 computed at load), then one i16 bitmap
// instance index per view (get_sequence_frame_instance_indexes).
struct sequence_frame_data
{
	int16_t values[4];
	uint8_t reserved[38];
};
static_assert(sizeof(sequence_frame_data) == SIZEOF_STRUCT_SEQUENCE_FRAME_DATA);

// A shadow map's three values: its flags, and the offsets (1/1,024 world
// units) from the object's point to the shadow bitmap's top-left corner.
enum
{
	_shadow_map_flags,
	_shadow_map_x_offset,
	_shadow_map_y_offset
};

enum
{
	_shadow_map_light_flag = 0x1 // brightens the ground instead of darkening it
};

struct shadow_map_data
{
	int32_t values[3];
	int16_t bitmap_index; // NONE: no bitmap
	uint8_t pad[2];
	uint8_t reserved[16];
};
static_assert(sizeof(shadow_map_data) == SIZEOF_STRUCT_SHADOW_MAP_DATA);
static_assert(offsetof(shadow_map_data, bitmap_index) == 12);

// Byte-swap descriptors of the stored records.
inline constexpr bs_data collection_header_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, 56, _bs_array_start,
	NUMBER_OF_COLLECTION_TABLES, _4byte, _4byte, _4byte, 4, _bs_array_end, 56, _4byte, _4byte, _4byte, 4, 40, 16,
	_bs_array_end};
inline constexpr bs_data hue_change_bs_data[] = {
	_bs_array_start, 1, 64, _2byte, _2byte, 32, _2byte, _2byte, _2byte, 22, _bs_array_end};
inline constexpr bs_data bitmap_reference_bs_data[] = {
	_bs_array_start, 1, 64, _4byte, _4byte, 4, _2byte, _2byte, 48, _bs_array_end};
inline constexpr bs_data bitmap_instance_data_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte, 2,
	_2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, 34, _bs_array_end};
inline constexpr bs_data sequence_reference_bs_data[] = {_bs_array_start, 1, 64, _4byte, _4byte, 56, _bs_array_end};
inline constexpr bs_data sequence_data_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _2byte, _2byte, _2byte, _2byte,
	_2byte, _2byte, _2byte, _2byte, _4byte, _4byte, _4byte, _2byte, _2byte, _4byte, _4byte, _4byte, _2byte, _2byte,
	_2byte, 6, _bs_array_end};
inline constexpr bs_data sequence_frame_data_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, 38, _bs_array_end};
inline constexpr bs_data shadow_map_data_bs_data[] = {
	_bs_array_start, 1, _4byte, _4byte, _4byte, _2byte, 18, _bs_array_end};

// The bytes of a stored table record (a blend table is one 256 × 256 record,
// a remap table one of 256 bytes).
int32_t get_collection_table_record_size(int16_t table);

constexpr int32_t get_sequence_frame_size(int16_t number_of_views)
{
	return 46 + 2 * number_of_views;
}

// The views a sequence stores: n / 2 + 1 of n > 2 views, else all of them.
int16_t get_unmirrored_view_count(int16_t number_of_views);
// The stored view that mirrored view `view` shows.
int16_t get_mirrored_view_source(int16_t view, int16_t number_of_views);

// The one way from a run-time slot to what it locates.
inline uint8_t *get_collection_data_address(uint8_t *data, uint32_t offset)
{
	return data + offset;
}

sequence_frame_data *get_sequence_frame_data(sequence_data *sequence, int16_t frame);
int16_t *get_sequence_frame_instance_indexes(sequence_frame_data *frame);

// Checks, converts and resolves the data block of a collection in place: the
// header (already in memory order) gets its run-time table slots; the colour
// table, every table, sequence and bitmap are converted and checked; the
// mirrored views and extents are built. `data` is 4-byte aligned and holds the
// header's `data_size` bytes. Every count, offset and size is checked before
// it is used; a damaged collection is refused with error 10 and false, having
// read and written nothing outside the block (it may be half converted and
// must then be dropped).
bool prepare_collection_data(const char *name, collection_header *header, uint8_t *data, int32_t data_size);

// Fills the mirrored views and the world-unit extents of a prepared block.
void build_collection_mirrored_views(const char *name, collection_header *header, uint8_t *data);

void check_shape_file_structures(void);
