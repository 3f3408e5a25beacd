// Shapes: the '.256' collections loaded as definitions, their lookups (by
// index and by name), the bitmap a sequence shows for a view and frame, and
// the shading tables built from a collection's colours with its hue changes.
//
// A collection's data block, and the shading tables built for it, are
// separate allocations: their pointers live in this module's globals,
// indexed by the collection's definition index (see shape_file.h).
#pragma once

#include <cstdint>

#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"
#include "engine/data/definitions.h"
#include "engine/graphics/shape_file.h"

enum
{
	MAXIMUM_COLLECTIONS = 64,
	COLLECTION_DEFINITION_VERSION = 4,
	NUMBER_OF_SHADING_TABLE_PERMUTATIONS = 7,
	NUMBER_OF_TRANSPARENCY_MODES = 2,
	DRAWING_TABLE_SIZE = 1024
};

inline constexpr tag COLLECTION_GROUP_TAG = four_cc(".256");

// get_sequence_count kinds.
enum
{
	_sequence_count_frames_times_views,
	_sequence_count_frames_per_view,
	_sequence_count_views
};

// Shading table block modes.
enum
{
	_shading_tables_full_set,
	_shading_tables_permutations
};

struct shading_table_permutation
{
	int16_t tint_mode; // _tint_none, _tint_colorize, _tint_mix
	int16_t tint_amount; // out of 256
	rgb_color tint_color;
};

// Lifecycle -------------------------------------------------------------------

void initialize_shapes(void);
void initialize_shapes_for_new_map(void);
void dispose_shapes_for_map(void);
definition_group *get_collection_definition_group(void);

// Collections -----------------------------------------------------------------

// The collection's definition index, NONE when the tag can't be loaded or is
// damaged (refused with error 10; the load goes on without it).
int16_t load_collection(tag subgroup_tag);
// True when the slot was the last one and its data were freed.
bool unload_collection(int16_t collection_index);

const char *get_collection_name(int16_t collection_index);
collection_header *get_collection_header(int16_t collection_index);
color_table *get_collection_color_table(int16_t collection_index);
int32_t get_collection_bitmap_count(int16_t collection_index);
int32_t get_collection_sequence_count(int16_t collection_index);
int32_t get_collection_hue_change_count(int16_t collection_index);
hue_change *get_collection_hue_changes(int16_t collection_index);
bitmap_definition *get_collection_bitmap(int16_t collection_index, int32_t bitmap_index);
bitmap_reference *get_collection_bitmap_reference(int16_t collection_index, int32_t bitmap_index);
// The same for a collection of any kind, colour maps too.
bitmap_reference *get_collection_bitmap_record(int16_t collection_index, int32_t bitmap_index);
// The collection's loaded data block and its size; null when the slot holds
// no collection.
uint8_t *get_collection_data(int16_t collection_index, int32_t *size);
bitmap_instance_data *get_collection_bitmap_instance(int16_t collection_index, int32_t instance_index);
shadow_map_data *get_collection_shadow_map(int16_t collection_index, int32_t shadow_map_index);
sequence_reference *get_collection_sequence_reference(int16_t collection_index, int32_t sequence_index);
sequence_reference *get_collection_sequence_reference_alias(int16_t collection_index, int32_t sequence_index);
sequence_data *get_collection_sequence(int16_t collection_index, int32_t sequence_index);
sequence_frame_data *get_sequence_frame(
	sequence_data *sequence, int16_t collection_index, int32_t sequence_index, int32_t frame);
int32_t get_sequence_count(int16_t collection_index, int32_t sequence_index, int16_t kind);

// The bitmap index a sequence shows for a view and frame (view NONE: `frame`
// counts through every view's frames), or NONE; the instance's origin and key
// point go to the optional outputs.
int16_t get_shape_bitmap_index(
	int16_t collection_index, int16_t sequence_index, int16_t view, int16_t frame, point2d *origin, point2d *key_point);
bitmap_definition *get_shape_bitmap(
	int16_t collection_index, int16_t sequence_index, int16_t view, int16_t frame, point2d *origin, point2d *key_point);
// The colour of pixel n of the first row of view 0, frame 0; white when there
// is none.
void get_sequence_pixel_color(int16_t collection_index, int16_t sequence_index, int32_t n, rgb_color *color);

uint8_t *get_collection_blend_table(int16_t collection_index);
void check_collection_blend_table(int16_t collection_index);
uint8_t *get_collection_remap_table(int16_t collection_index);

// Range checks that report error 15 rather than halt.
bool collection_sequence_valid(int16_t collection_index, int32_t sequence_index);
bool collection_bitmap_valid(int16_t collection_index, int32_t bitmap_index);

// Lower-case `name` in place; the first match or -1.
int32_t find_collection_bitmap_by_name(int16_t collection_index, char *name);
int32_t find_collection_sequence_by_name(int16_t collection_index, char *name);

void copy_sequence_parameters(int16_t collection_index, int32_t from_sequence, int32_t to_sequence);

// Editor use: writes `bitmap` (same size, row bytes and flags) over bitmap n
// in the collection's tag. False, with the error reported, when its stored
// form does not fit the bitmap's stored bytes or the write fails.
bool replace_collection_bitmap(int16_t collection_index, int32_t bitmap_index, const bitmap_definition *bitmap);

// Shading tables and hue changes ------------------------------------------------

void set_shading_table_parameters(void);
int16_t get_shading_table_encoding(void);
int32_t get_shading_table_size(void);
int32_t get_full_shading_set_size(void);
int32_t get_permutation_shading_set_size(void);
void set_shading_table_permutation(
	int16_t permutation_index, int16_t tint_mode, int16_t tint_amount, const rgb_color *tint_color);
const shading_table_permutation *get_shading_table_permutation(int16_t permutation_index);

// The map's landscape shading (from the mesh header), used by full sets made
// with add_collection_shading_tables; the mesh sets it when its map loads.
void set_landscape_shading_parameters(int16_t dark_amount, const rgb_color *dark_color, int32_t midpoint,
	int16_t light_amount, const rgb_color *light_color);

int16_t add_collection_shading_tables(int16_t collection_index, const rgb_color *replacement_colors, int16_t mode,
	int16_t light_amount, const rgb_color *light_color);
int16_t add_collection_shading_table(int16_t collection_index, int16_t dark_amount, const rgb_color *dark_color,
	int32_t midpoint, int16_t light_amount, const rgb_color *light_color);
// Builds an existing full set again from the collection's colours (after the
// editor changed them).
void rebuild_collection_shading_table(int16_t collection_index, int16_t shading_table_index, int16_t dark_amount,
	const rgb_color *dark_color, int32_t midpoint, int16_t light_amount, const rgb_color *light_color);
int16_t add_collection_shading_tables_for_colors(int16_t collection_index, const rgb_color *replacement_colors,
	const rgb_color *primary_color, const rgb_color *secondary_color, int16_t mode, bool use_map_light);
void *get_collection_shading_table(int16_t collection_index, int16_t shading_table_index, int16_t permutation);
void *get_collection_brightest_shading_table(int16_t collection_index, int16_t shading_table_index);
uint8_t *get_transparency_table(int16_t transparency_mode);

void *new_collection_drawing_table(int16_t collection_index, const rgb_color *replacement_colors, bool screen_format);
void dispose_collection_drawing_table(void *table);

void apply_hue_changes(const color_table *source, color_table *destination, const hue_change *hue_changes,
	const rgb_color *replacement_colors, int32_t hue_change_count);
void build_hue_change_color_mask(const color_table *table, hue_change *change);
