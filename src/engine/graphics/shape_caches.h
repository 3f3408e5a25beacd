// The collection bitmap and submesh caches. Where memory is short, the
// bitmaps of collections can be brought in only when drawn, into a
// least-recently-allocated cache ("bitmap cache"), and the landscape's 64 KB
// submesh textures kept in a least-recently-used cache ("submesh cache")
// backed by a swap file, "submesh cache" in the application folder, so that
// the textures the map changed (scorches, decals) survive being purged.
//
// Each cache exists only over memory given to it: its memory partition, or
// memory set aside with set_shape_cache_memory. Without it every collection
// is read whole and a submesh texture is the pixels of its colour-map bitmap.
//
// Also here: the bitmap preload list of a map's 'prel' tag and the shapes
// memory report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/lra_cache.h"
#include "engine/data/lru_cache.h"
#include "engine/graphics/bitmaps.h"

enum
{
	SUBMESH_TEXTURE_SIZE = 0x10000,
	// A submesh is 32 × 32 cells of 512 world units.
	SUBMESH_WORLD_SIZE = 16384,
	MAXIMUM_SUBMESH_GRID_SIZE = 8,
	MAXIMUM_SUBMESH_PRELOAD_QUEUE = 384,
	SIZEOF_STRUCT_BITMAP_PRELOAD_DATA = 8,
	MAXIMUM_BITMAP_PRELOAD_ENTRIES = 4096
};

// One entry of a map's bitmap preload list, as stored after the 'prel'
// tag's first list. Nothing records entries in this system; the two words
// name a collection and one of its bitmaps.
struct bitmap_preload_data
{
	int32_t bitmap_index;
	int16_t collection_index;
	int16_t unused;
};
static_assert(sizeof(bitmap_preload_data) == SIZEOF_STRUCT_BITMAP_PRELOAD_DATA);
static_assert(offsetof(bitmap_preload_data, collection_index) == 4);

inline constexpr bs_data bitmap_preload_data_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, 2, _bs_array_end};

// What the caches read of the map and the camera above them ------------------------

// The loaded map's name, its landscape collection (NONE: none) and its grid
// of submeshes.
struct shape_cache_landscape
{
	const char *map_name;
	int16_t collection_index;
	int32_t columns, rows;
};
// The map puts these in place at its start-up (`initialize_mesh`), the camera
// its position (`initialize_observer`). The landscape procedure answers false
// while no map is loaded; without it no map is, and without the camera the
// preload walk starts at the world's origin. Null takes a procedure out.
void set_shape_cache_landscape_procedure(bool (*procedure)(shape_cache_landscape *landscape));
void set_shape_cache_camera_procedure(void (*procedure)(int32_t *x, int32_t *y));

// Lifecycle (run by the shapes module's own steps) -------------------------------

// Start-up: the swap file's exit procedure, once.
void initialize_shape_caches(void);
// At each new map: the caches that have memory, and the swap file beside the
// submesh cache (unless `submesh_cache_wanted` is false).
void initialize_shape_caches_for_new_map(bool submesh_cache_wanted);
void dispose_shape_caches_for_map(void);
// Memory for each cache where its partition offers none, in bytes (0: no
// cache); taken at the next new map.
void set_shape_cache_memory(int32_t bitmap_cache_size, int32_t submesh_cache_size);
// The collection's blocks leave both caches before its data are freed.
void forget_collection_cached_bitmaps(int16_t collection_index);

// The caches, or null when not active.
lra_cache *get_bitmap_cache(void);
lru_cache *get_submesh_cache(void);

// Collection bitmaps ---------------------------------------------------------------

// With the bitmap cache: bitmap n of a collection (not a colour map), from
// the cache (a hit) or read from the collection's tag into a new block (a
// miss). Null, with the error reported, when it cannot be read.
bitmap_definition *get_cached_collection_bitmap(int16_t collection_index, int32_t bitmap_index);
bitmap_definition *load_collection_bitmap(int16_t collection_index, int32_t bitmap_index);
// `purged` tells whether the load purged other blocks.
bitmap_definition *load_collection_bitmap_noting_purge(
	int16_t collection_index, int32_t bitmap_index, bool read_ahead, bool *purged);
bitmap_definition *get_collection_bitmap_noting_purge(
	int16_t collection_index, int32_t bitmap_index, bool read_ahead, bool *purged);
// Loads every frame's bitmaps of a sequence, stopping after the first load
// that purged other blocks; the frames handled.
int32_t load_sequence_bitmaps(int16_t collection_index, int16_t sequence_index, bool *purged);

// Submesh textures -----------------------------------------------------------------

// The 65,536 pixels of bitmap n of a colour map (the texture at 2n, the
// shadow tile at 2n + 1 of submesh n). `changed` marks the texture changed,
// so that it goes to the swap file when purged. Null when it cannot be read
// (reported): never a block of undefined pixels.
uint8_t *get_submesh_texture(int16_t collection_index, int32_t bitmap_index, bool changed);
// Loads the submeshes around the observer's, nearest first, until the
// submesh cache has no free block.
void preload_submesh_textures(void);
// The same from a world point.
void preload_submesh_textures_around(int32_t x, int32_t y);
// The application folder's "submesh cache"; false when the path does not fit.
bool get_submesh_cache_file(char *path);

// The bitmap preload list ----------------------------------------------------------

void record_bitmap_preload_entry(int16_t collection_index, int32_t bitmap_index);
int32_t get_bitmap_preload_entry_count(void);
// By the collection first, then the bitmap.
int compare_bitmap_preload_entries(const void *a, const void *b);
// Writes the recorded entries, sorted, after the first list of the map's
// 'prel' tag, in one replacement of the tag: on failure (reported) the tag
// stays as it was.
bool write_bitmap_preload_data(tag map_tag);
// The bitmap preload list of a 'prel' tag's data (stored, big-endian): false,
// with error 10, when its header's words do not describe entries inside it.
bool unpack_bitmap_preload_data(
	const uint8_t *tag_data, int32_t tag_size, const char *map_name, std::vector<bitmap_preload_data> *entries);
bool read_bitmap_preload_data(tag map_tag, std::vector<bitmap_preload_data> *entries);

// Appends the current map's collections, their shading blocks and data sizes
// to the file "shapes memory dump".
void dump_shapes_memory_usage(void);
