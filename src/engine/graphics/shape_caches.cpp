/*
 * Two caches feed drawing from here: one holds whole collection bitmaps read from tags, the other
 * holds landscape textures that can go out to a swap file and come back. Both hang on one owner
 * record per bitmap, whose data pointer says whether the bitmap is in a cache; a get returns that
 * block on a hit and otherwise allocates one and reads into it. The submesh cache fills and clears
 * the pointer through the two procedures given to it. Owner records must therefore outlive the
 * blocks, and a collection must be forgotten here before its own data go. The rest packs and
 * unpacks a map's bitmap preload list and appends a memory report to a text file.
 */
#include "engine/graphics/shape_caches.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/files.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/data/memory_partitions.h"
#include "engine/data/preload_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "tag_files/tag_files.h"

namespace
{
const char *const SUBMESH_CACHE_FILE_NAME = "submesh cache";
const char *const SHAPES_MEMORY_DUMP_FILE_NAME = "shapes memory dump";
inline constexpr tag SUBMESH_CACHE_FILE_TYPE = four_cc(".bak");

// A bitmap of a collection as the caches hold it: the owner both caches are
// told of. Records live only in memory.
struct cached_bitmap
{
	// The bitmap cache is given the address of this field as its owner, the submesh cache the
	// address of the whole record, so a record must not move while it holds a block.
	uint8_t *data; // the cache block; null while not in a cache
	int16_t collection_index;
	int32_t bitmap_index;
};

struct collection_cached_bitmaps
{
	// Made once by cached_bitmap_of and kept at one address until
	// forget_collection_cached_bitmaps, because the caches point into it.
	cached_bitmap *bitmaps; // one per bitmap of the collection, or null
	int32_t count;
};

// The caches, the swap file, the owner records and the preload entries last for one map; the
// memory sizes and the two procedures carry over from map to map.
struct shape_caches_globals
{
	bool started;
	lra_cache *bitmap_cache;
	lru_cache *submesh_cache;
	// Used only where the matching memory partition is not available; 0 then leaves that cache
	// out.
	int32_t bitmap_cache_memory;
	int32_t submesh_cache_memory;
	file_refnum swap_file; // NONE while closed
	// Slots are handed out in rising order and not taken back; the count returns to 0 when a swap
	// file is opened.
	int16_t next_swap_slot;
	collection_cached_bitmaps collections[MAXIMUM_COLLECTIONS];
	std::vector<bitmap_preload_data> preload_entries;
	bool (*landscape_procedure)(shape_cache_landscape *landscape);
	void (*camera_procedure)(int32_t *x, int32_t *y);
};

// The values follow the order of the fields, so a new field needs its place here too. The swap
// file has to start as NONE, since close_swap_file takes any other value for an open file.
shape_caches_globals shape_caches = {false, nullptr, nullptr, 0, 0, file_refnum(NONE), 0, {}, {}, nullptr, nullptr};

// The loaded map's landscape; false while there is none.
bool get_map_landscape(shape_cache_landscape *landscape)
{
	*landscape = {"", int16_t(NONE), 0, 0};
	// With no procedure in place the answer is false. The defaults are filled in first because
	// dump_shapes_memory_usage prints the map name without looking at the answer.
	return shape_caches.landscape_procedure && shape_caches.landscape_procedure(landscape);
}

bool is_color_map(int16_t collection_index)
{
	return get_collection_header(collection_index)->user_data_flags & _collection_is_color_map_flag;
}

// The collection's owner records, made when it first meets a cache.
cached_bitmap *cached_bitmap_of(int16_t collection_index, int32_t bitmap_index)
{
	collection_cached_bitmaps &collection = shape_caches.collections[collection_index];
	if (!collection.bitmaps)
	{
		int32_t count = get_collection_bitmap_count(collection_index);
		// An empty collection still gets room for one record: the pointer is then not null, and
		// the next call sees that the records were made instead of allocating again.
		int32_t size = std::max(count, 1) * int32_t(sizeof(cached_bitmap));
		collection.bitmaps = static_cast<cached_bitmap *>(new_checked_pointer_here(size));
		if (!collection.bitmaps)
		{
			report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for the cached bitmaps of %s.", size,
				get_collection_name(collection_index));
			return nullptr;
		}
		// The submesh procedures receive nothing but the record, so each record carries the two
		// indices that lead back to its bitmap reference.
		for (int32_t n = 0; n < count; ++n) collection.bitmaps[n] = {nullptr, collection_index, n};
		collection.count = count;
	}
	assertion(bitmap_index >= 0 && bitmap_index < collection.count);
	return &collection.bitmaps[bitmap_index];
}

// The byte offset of a bitmap reference's bitmap (or, for a colour map, its
// pixels) in the collection's tag.
int64_t bitmap_tag_offset(int16_t collection_index, int32_t bitmap_index, bool pixels)
{
	// Both places in the reference count from the collection's data offset. With data at 1000, an
	// offset of 200 and pixels at 260, the whole bitmap starts at 1200 and its bare pixels at
	// 1260. The sum is made in 64 bits and checked against the 32-bit range in
	// read_collection_tag.
	const bitmap_reference *reference = get_collection_bitmap_record(collection_index, bitmap_index);
	int64_t base = get_collection_header(collection_index)->data_offset;
	return base + (pixels ? int64_t(reference->pixels) : int64_t(reference->offset));
}

tag_index collection_tag_index(int16_t collection_index)
{
	return get_definition_tag_index(get_collection_definition_group(), collection_index);
}

bool read_collection_tag(int16_t collection_index, int64_t offset, int32_t size, void *buffer, bool read_ahead)
{
	tag_index index = collection_tag_index(collection_index);
	// The offset is 64 bits wide, so the sum cannot wrap; once it passes, the casts to 32 bits
	// below lose nothing.
	if (index == NONE || offset < 0 || offset + size > INT32_MAX) return false;
	return read_ahead ? tag_file_read_ahead(index, int32_t(offset), size, buffer)
					  : tag_file_read(index, int32_t(offset), size, buffer);
}

// Game time stands still while a texture is read, as it would for any stall.
struct frozen_game_time
{
	// True when there is nothing to undo: the flag was already set by someone else, or there was
	// no game data at construction.
	bool was_frozen;

	frozen_game_time()
	{
		game_data *game = get_game_data();
		// fetch_or sets the flag and returns the flags from before in one step, so an outer freeze
		// is noticed and is not ended by this object.
		was_frozen = !game || (game->flags.fetch_or(_game_local_time_frozen_flag) & _game_local_time_frozen_flag);
	}

	~frozen_game_time()
	{
		game_data *game = get_game_data();
		if (game && !was_frozen) game->flags.fetch_and(~uint32_t(_game_local_time_frozen_flag));
	}
};

// The swap file ------------------------------------------------------------------

void close_swap_file(void)
{
	// Called both when a map is disposed of and at program exit; the second call finds NONE and
	// does nothing.
	if (shape_caches.swap_file == NONE) return;
	close_file(shape_caches.swap_file);
	shape_caches.swap_file = file_refnum(NONE);
	char path[MAXIMUM_FILE_PATH_SIZE];
	if (get_submesh_cache_file(path)) delete_file(path);
}

void open_swap_file(void)
{
	char path[MAXIMUM_FILE_PATH_SIZE];
	// Reset ahead of the early returns, so numbering starts at 0 for the new map even if no file
	// can be opened.
	shape_caches.next_swap_slot = 0;
	if (!get_submesh_cache_file(path)) return;
	// A file left in the folder holds textures of another run, so it is removed and the slots are
	// filled anew.
	if (file_exists(path)) delete_file(path);
	file_refnum refnum;
	// Both calls answer non-zero on failure, and the open is tried only after the file was
	// created.
	if (create_file(path, SUBMESH_CACHE_FILE_TYPE) || open_file_for_read_write(path, &refnum))
	{
		// The textures then always come from their tags: changes to them are
		// kept only while they stay in the cache.
		report_error_here(_error_file_system_write, "couldn't create the submesh cache file %s.", path);
		return;
	}
	shape_caches.swap_file = refnum;
}

int64_t swap_slot_offset(int16_t slot)
{
	// Slot 3 starts at 3 * 65,536 = 196,608. The last slot handed out is 32,766, whose texture
	// ends at 2,147,418,112, so the callers' casts to uint32_t keep the whole offset.
	return int64_t(slot) * SUBMESH_TEXTURE_SIZE;
}

// Submesh cache procedures ---------------------------------------------------------

void allocate_submesh_texture(void *owner, void *data)
{
	auto *bitmap = static_cast<cached_bitmap *>(owner);
	// Runs inside allocate_lru_cache_block. The block is about to be filled from the tag or the
	// swap slot and will match its source, so an old changed mark must not stay.
	get_collection_bitmap_record(bitmap->collection_index, bitmap->bitmap_index)->changed = 0;
	bitmap->data = static_cast<uint8_t *>(data);
}

// Runs when the cache takes a block away. It saves the pixels if needed and then clears the
// pointer, which makes the next get_submesh_texture a miss.
void purge_submesh_texture(void *owner)
{
	auto *bitmap = static_cast<cached_bitmap *>(owner);
	bitmap_reference *reference = get_collection_bitmap_record(bitmap->collection_index, bitmap->bitmap_index);
	// A null pointer here means the block holds no valid pixels, as after a failed read in
	// get_submesh_texture, and nothing is written.
	if (shape_caches.swap_file != NONE && bitmap->data)
	{
		// A first purge gives the texture a slot and forces a write even if nothing changed,
		// because the new slot is still empty. Later purges write only changed textures. When the
		// slots run out the texture stays without one and is read from its tag again.
		if (reference->submesh_cache_slot == NONE && shape_caches.next_swap_slot < INT16_MAX)
		{
			reference->submesh_cache_slot = shape_caches.next_swap_slot++;
			reference->changed = 1;
		}
		// The write comes last in the chain, so it is reached only with a slot and changed pixels;
		// a non-zero result is an error.
		if (reference->changed && reference->submesh_cache_slot != NONE &&
			write_file_at_offset(shape_caches.swap_file, uint32_t(swap_slot_offset(reference->submesh_cache_slot)),
				SUBMESH_TEXTURE_SIZE, bitmap->data))
		{
			// What the slot holds now is not this texture: it comes from the
			// tag again next time, without the changes.
			report_error_here(
				_error_file_system_write, "failed to write submesh texture #%d to the swap file", bitmap->bitmap_index);
			reference->submesh_cache_slot = int16_t(NONE);
		}
	}
	reference->changed = 0;
	bitmap->data = nullptr;
}

// Reads a texture into its new block: from the swap file when it was swapped
// out, else (or when that read fails) from the collection's tag. False when
// neither gave the whole texture.
bool read_submesh_texture(int16_t collection_index, int32_t bitmap_index, uint8_t *block)
{
	bitmap_reference *reference = get_collection_bitmap_record(collection_index, bitmap_index);
	if (reference->submesh_cache_slot != NONE && shape_caches.swap_file != NONE)
	{
		uint32_t bytes_read = 0;
		int16_t error = read_file_at_offset(shape_caches.swap_file,
			uint32_t(swap_slot_offset(reference->submesh_cache_slot)), SUBMESH_TEXTURE_SIZE, block, &bytes_read);
		// A short read counts as a failure too, as part of the block would be left undefined.
		if (!error && bytes_read == SUBMESH_TEXTURE_SIZE) return true;
		report_error_here(
			_error_file_system_read, "failed to read submesh texture #%d from the swap file", bitmap_index);
		// Without its slot the texture is read from the tag, and its next purge gives it a new
		// slot and writes it there.
		reference->submesh_cache_slot = int16_t(NONE);
	}
	// Asks for the bare pixels: a submesh block has room for exactly 65,536 of them and none for
	// the bitmap header that load_into_bitmap_cache reads along.
	if (read_collection_tag(collection_index, bitmap_tag_offset(collection_index, bitmap_index, true),
			SUBMESH_TEXTURE_SIZE, block, false))
		return true;
	report_error_here(_error_file_system_read, "failed to read submesh texture #%d from tag file", bitmap_index);
	return false;
}

// The collection bitmap cache ------------------------------------------------------

bitmap_definition *load_into_bitmap_cache(int16_t collection_index, int32_t bitmap_index, bool read_ahead, bool *purged)
{
	// Cleared before anything can fail, so the caller gets a defined answer on the early returns
	// as well.
	if (purged) *purged = false;
	cached_bitmap *bitmap = cached_bitmap_of(collection_index, bitmap_index);
	if (!bitmap) return nullptr;
	const bitmap_reference *reference = get_collection_bitmap_record(collection_index, bitmap_index);
	// The block is sized for the stored bitmap with its header, and the record's data field is
	// passed as the owner so that later gets can find the block.
	auto *data = static_cast<uint8_t *>(
		allocate_lra_cache_block(shape_caches.bitmap_cache, reference->size, &bitmap->data, purged));
	if (!data)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for bitmap #%d of %s collection.",
			reference->size, bitmap_index, get_collection_name(collection_index));
		return nullptr;
	}
	bitmap_definition *prepared = nullptr;
	if (read_collection_tag(collection_index, bitmap_tag_offset(collection_index, bitmap_index, false), reference->size,
			data, read_ahead))
		prepared = prepare_stored_bitmap(data, reference->size);
	else
		report_error_here(
			_error_file_system_read, "couldn't load bitmap from collection %s", get_collection_name(collection_index));
	// A block that holds no good bitmap is given back at once.
	if (!prepared) free_lra_cache_block(shape_caches.bitmap_cache, data);
	// On a later hit the start of the block is taken as the bitmap_definition, so preparing a
	// stored bitmap has to leave its header there.
	return prepared;
}

void forget_bitmap_cache_blocks(collection_cached_bitmaps &collection)
{
	for (int32_t n = 0; n < collection.count; ++n)
		if (collection.bitmaps[n].data) free_lra_cache_block(shape_caches.bitmap_cache, collection.bitmaps[n].data);
}

// The submesh preload walk ---------------------------------------------------------

struct submesh_position
{
	int16_t x, y;
};

// Steps in x and y, the four diagonals ahead of the four sides. The order matters: it is the order
// in which the neighbours are loaded and queued.
const int8_t submesh_neighbours[8][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}};
}

// Lifecycle ---------------------------------------------------------------------------

void initialize_shape_caches(void)
{
	if (shape_caches.started) return;
	shape_caches.started = true;
	// Covers a program that exits with a map still loaded: the swap file is closed and deleted
	// then too.
	register_exit_procedure_here(close_swap_file);
}

void set_shape_cache_landscape_procedure(bool (*procedure)(shape_cache_landscape *landscape))
{
	shape_caches.landscape_procedure = procedure;
}

void set_shape_cache_camera_procedure(void (*procedure)(int32_t *x, int32_t *y))
{
	shape_caches.camera_procedure = procedure;
}

void set_shape_cache_memory(int32_t bitmap_cache_size, int32_t submesh_cache_size)
{
	assertion(bitmap_cache_size >= 0 && submesh_cache_size >= 0);
	shape_caches.bitmap_cache_memory = bitmap_cache_size;
	shape_caches.submesh_cache_memory = submesh_cache_size;
}

void initialize_shape_caches_for_new_map(bool submesh_cache_wanted)
{
	shape_caches.preload_entries.clear();
	if (memory_partition_available(_memory_partition_bitmap_cache) || shape_caches.bitmap_cache_memory)
	{
		// Starts as the size set by hand; with a partition available, its address goes to
		// get_memory_partition for the partition's own size, so the partition wins over the set
		// memory.
		int32_t size = shape_caches.bitmap_cache_memory;
		void *buffer = memory_partition_available(_memory_partition_bitmap_cache)
			? get_memory_partition(_memory_partition_bitmap_cache, &size)
			: nullptr;
		shape_caches.bitmap_cache = new_lra_cache("bitmap cache", size, nullptr, nullptr, buffer);
		vassert(shape_caches.bitmap_cache, "shapes_globals->bitmap_cache");
	}
	if (submesh_cache_wanted &&
		(memory_partition_available(_memory_partition_submesh_cache) || shape_caches.submesh_cache_memory))
	{
		int32_t size = shape_caches.submesh_cache_memory;
		void *buffer = memory_partition_available(_memory_partition_submesh_cache)
			? get_memory_partition(_memory_partition_submesh_cache, &size)
			: nullptr;
		// Every block is one texture long, and the two procedures keep the owner records in step
		// with the blocks. The bitmap cache above needs none, being given the address of the data
		// field itself.
		shape_caches.submesh_cache = new_lru_cache(
			"submesh cache", size, SUBMESH_TEXTURE_SIZE, allocate_submesh_texture, purge_submesh_texture, buffer);
		assertion(shape_caches.submesh_cache);
		// The cache also works if this fails: swap_file stays NONE and purges then write nothing.
		open_swap_file();
	}
}

// Must run while the collections are still loaded, because purging the submesh cache looks up the
// bitmap reference of each texture it drops.
void dispose_shape_caches_for_map(void)
{
	if (shape_caches.bitmap_cache)
	{
		purge_lra_cache(shape_caches.bitmap_cache);
		dispose_lra_cache(shape_caches.bitmap_cache);
		shape_caches.bitmap_cache = nullptr;
	}
	if (shape_caches.submesh_cache)
	{
		// Purging would only fill the swap file that is deleted next.
		close_swap_file();
		purge_lru_cache(shape_caches.submesh_cache);
		dispose_lru_cache(shape_caches.submesh_cache);
		shape_caches.submesh_cache = nullptr;
	}
	// Comes after both caches are gone, since their purges still reach into the owner records.
	// With the cache pointers null, this only frees the record arrays.
	for (int16_t n = 0; n < MAXIMUM_COLLECTIONS; ++n) forget_collection_cached_bitmaps(n);
	shape_caches.preload_entries.clear();
}

void forget_collection_cached_bitmaps(int16_t collection_index)
{
	collection_cached_bitmaps &collection = shape_caches.collections[collection_index];
	if (!collection.bitmaps) return;
	// The blocks go back before the records are freed, while the cache still holds addresses
	// inside those records.
	if (shape_caches.bitmap_cache) forget_bitmap_cache_blocks(collection);
	// An lru slot cannot be dropped alone: every texture goes, the others
	// come back from the swap file or their tags when next drawn.
	bool textures = false;
	// One texture still in the cache is enough to call for the purge, so the search stops at the
	// first.
	for (int32_t n = 0; n < collection.count && !textures; ++n)
		textures = collection.bitmaps[n].data && shape_caches.submesh_cache;
	if (textures) purge_lru_cache(shape_caches.submesh_cache);
	dispose_checked_pointer_here(collection.bitmaps);
	// Back to a null pointer and a count of 0, so that cached_bitmap_of makes new records if the
	// collection is used again.
	collection = collection_cached_bitmaps{};
}

lra_cache *get_bitmap_cache(void)
{
	return shape_caches.bitmap_cache;
}

lru_cache *get_submesh_cache(void)
{
	return shape_caches.submesh_cache;
}

// Collection bitmaps ---------------------------------------------------------------

bitmap_definition *get_cached_collection_bitmap(int16_t collection_index, int32_t bitmap_index)
{
	return get_collection_bitmap_noting_purge(collection_index, bitmap_index, false, nullptr);
}

bitmap_definition *load_collection_bitmap(int16_t collection_index, int32_t bitmap_index)
{
	return load_collection_bitmap_noting_purge(collection_index, bitmap_index, false, nullptr);
}

bitmap_definition *load_collection_bitmap_noting_purge(
	int16_t collection_index, int32_t bitmap_index, bool read_ahead, bool *purged)
{
	vassert(shape_caches.bitmap_cache, "shapes_globals->bitmap_cache");
	// Goes straight to a new block without looking for a cached one and without counting an
	// access; get_collection_bitmap_noting_purge does both.
	return load_into_bitmap_cache(collection_index, bitmap_index, read_ahead, purged);
}

bitmap_definition *get_collection_bitmap_noting_purge(
	int16_t collection_index, int32_t bitmap_index, bool read_ahead, bool *purged)
{
	if (purged) *purged = false;
	// Without the cache the collections are in memory whole, and the bitmap is taken from there.
	if (!shape_caches.bitmap_cache) return get_collection_bitmap(collection_index, bitmap_index);
	// Blocks of colour maps hold pixels with no header and share the same data field, so one taken
	// for a bitmap_definition here would be misread.
	vassert(!is_color_map(collection_index), "!(header->user_data_flags&_collection_is_color_map_flag)");
	cached_bitmap *bitmap = cached_bitmap_of(collection_index, bitmap_index);
	if (!bitmap) return nullptr;
	record_lra_cache_access(shape_caches.bitmap_cache, bitmap->data != nullptr);
	if (bitmap->data) return reinterpret_cast<bitmap_definition *>(bitmap->data);
	return load_into_bitmap_cache(collection_index, bitmap_index, read_ahead, purged);
}

int32_t load_sequence_bitmaps(int16_t collection_index, int16_t sequence_index, bool *purged)
{
	if (purged) *purged = false;
	int32_t frames = get_sequence_count(collection_index, sequence_index, _sequence_count_frames_times_views);
	int32_t handled = 0;
	while (handled < frames)
	{
		int16_t bitmap_index =
			get_shape_bitmap_index(collection_index, sequence_index, int16_t(NONE), int16_t(handled), nullptr, nullptr);
		// Counted before the load, so the frame whose load purged something is included: if that
		// is the third frame, the answer is 3. Frames without a bitmap count as handled too.
		handled += 1;
		bool purged_others = false;
		if (bitmap_index != NONE)
			get_collection_bitmap_noting_purge(collection_index, bitmap_index, true, &purged_others);
		if (purged_others)
		{
			// Going on could push out the frames that were just brought in, so the caller is told
			// and the rest is left.
			if (purged) *purged = true;
			break;
		}
	}
	return handled;
}

// Submesh textures -----------------------------------------------------------------

uint8_t *get_submesh_texture(int16_t collection_index, int32_t bitmap_index, bool changed)
{
	vassert(is_color_map(collection_index), "header->user_data_flags&_collection_is_color_map_flag");
	bitmap_reference *reference = get_collection_bitmap_record(collection_index, bitmap_index);
	// Here the changed mark has no use: the caller gets the collection's own pixels, and what it
	// writes stays in them.
	if (!shape_caches.submesh_cache)
		return get_collection_data_address(get_collection_data(collection_index, nullptr), reference->pixels);

	cached_bitmap *bitmap = cached_bitmap_of(collection_index, bitmap_index);
	if (!bitmap) return nullptr;
	if (bitmap->data)
	{
		record_lru_cache_access(shape_caches.submesh_cache, true);
		// Marks the block as recently used, which keeps it from being the next one purged.
		touch_lru_cache_block(shape_caches.submesh_cache, bitmap->data);
	}
	else
	{
		// Lives to the end of this branch, the failing return included, so the freeze covers both
		// the read and any swap write that the allocation causes.
		frozen_game_time frozen;
		record_lru_cache_access(shape_caches.submesh_cache, false);
		// May first purge another texture through purge_submesh_texture; allocate_submesh_texture
		// then sets bitmap->data, which the read below fills.
		void *base_address = allocate_lru_cache_block(shape_caches.submesh_cache, bitmap);
		vassert(base_address, "base_address");
		if (!read_submesh_texture(collection_index, bitmap_index, bitmap->data))
		{
			// Nothing of the block is drawn: it is the next one reused.
			release_lru_cache_block(shape_caches.submesh_cache, base_address);
			// Makes the next call a miss that tries the read again, and keeps the undefined pixels
			// from being written when the block is purged.
			bitmap->data = nullptr;
			return nullptr;
		}
	}
	// Must follow the load, because allocate_submesh_texture clears the mark on a miss.
	if (changed) reference->changed = 1;
	return bitmap->data;
}

void preload_submesh_textures(void)
{
	if (!shape_caches.submesh_cache) return;
	int32_t x = 0, y = 0;
	if (shape_caches.camera_procedure) shape_caches.camera_procedure(&x, &y);
	preload_submesh_textures_around(x, y);
}

void preload_submesh_textures_around(int32_t x, int32_t y)
{
	lru_cache *cache = shape_caches.submesh_cache;
	shape_cache_landscape landscape;
	if (!cache || !get_map_landscape(&landscape)) return;
	int16_t collection_index = landscape.collection_index;
	// NONE has to be ruled out first, as is_color_map looks up the collection's header.
	if (collection_index == NONE || !is_color_map(collection_index)) return;
	int32_t columns = std::clamp<int32_t>(landscape.columns, 0, MAXIMUM_SUBMESH_GRID_SIZE);
	int32_t rows = std::clamp<int32_t>(landscape.rows, 0, MAXIMUM_SUBMESH_GRID_SIZE);
	if (!columns || !rows) return;
	int32_t bitmap_count = get_collection_bitmap_count(collection_index);

	bool visited[MAXIMUM_SUBMESH_GRID_SIZE][MAXIMUM_SUBMESH_GRID_SIZE] = {};
	// A submesh is queued at most once, so the 8 by 8 grid never needs more than 64 of these
	// places.
	submesh_position queue[MAXIMUM_SUBMESH_PRELOAD_QUEUE];
	int32_t queued = 0;
	// The world point becomes a grid cell: 40,000 / 16,384 gives column 2. Points off the map are
	// pulled to the nearest edge, so 200,000 gives 12 and, with 8 columns, becomes 7.
	submesh_position start = {int16_t(std::clamp(x / SUBMESH_WORLD_SIZE, 0, columns - 1)),
		int16_t(std::clamp(y / SUBMESH_WORLD_SIZE, 0, rows - 1))};
	visited[start.y][start.x] = true;
	queue[queued++] = start;

	// The queue grows while it is read, which makes the walk spread outwards from the start in
	// widening rings.
	for (int32_t next = 0; next < queued && lru_cache_free_block_count(cache) > 0; ++next)
	{
		for (const int8_t(&step)[2] : submesh_neighbours)
		{
			int32_t nx = queue[next].x + step[0], ny = queue[next].y + step[1];
			if (nx < 0 || ny < 0 || nx >= columns || ny >= rows || visited[ny][nx]) continue;
			// Submeshes are numbered row by row. With 8 columns, x 3 and y 2 give submesh 19,
			// whose two bitmaps are 38 and 39.
			int32_t submesh = nx + ny * columns;
			// Its texture and its shadow tile, where the collection has them.
			for (int32_t which = 0; which < 2; ++which)
				if (2 * submesh + which < bitmap_count)
					get_submesh_texture(collection_index, 2 * submesh + which, false);
			if (queued < MAXIMUM_SUBMESH_PRELOAD_QUEUE) queue[queued++] = {int16_t(nx), int16_t(ny)};
			visited[ny][nx] = true;
		}
	}
}

bool get_submesh_cache_file(char *path)
{
	// The application folder is the one the program runs in. The answer
	// also tells whether the file is there, which does not matter here.
	get_path_in_current_directory(SUBMESH_CACHE_FILE_NAME, path);
	// An empty path is how the call above shows that it could not build one.
	return path[0] != 0;
}

// The bitmap preload list ----------------------------------------------------------

void record_bitmap_preload_entry(int16_t collection_index, int32_t bitmap_index)
{
	// Entries past the limit are dropped without a report. This also keeps the written count
	// within what unpack_bitmap_preload_data accepts.
	if (shape_caches.preload_entries.size() >= MAXIMUM_BITMAP_PRELOAD_ENTRIES) return;
	shape_caches.preload_entries.push_back({bitmap_index, collection_index, 0});
}

int32_t get_bitmap_preload_entry_count(void)
{
	return int32_t(shape_caches.preload_entries.size());
}

// In the form qsort asks for. Comparing instead of subtracting avoids overflow with large or
// negative indices; bitmap 9 of collection 2 comes before bitmap 0 of collection 3, and equal
// entries give 0.
int compare_bitmap_preload_entries(const void *a, const void *b)
{
	const auto *first = static_cast<const bitmap_preload_data *>(a);
	const auto *second = static_cast<const bitmap_preload_data *>(b);
	if (first->collection_index != second->collection_index)
		return first->collection_index < second->collection_index ? -1 : 1;
	if (first->bitmap_index != second->bitmap_index) return first->bitmap_index < second->bitmap_index ? -1 : 1;
	return 0;
}

namespace
{
// The 'prel' header's words for the bitmap list.
enum
{
	// Positions in the header's reserved words. They are part of the stored format: the writer and
	// the reader share them, and tags already written depend on them.
	_bitmap_preload_count_word,
	_bitmap_preload_offset_word,
	_bitmap_preload_size_word
};

// The end of the first list, where the bitmap list goes; NONE when the
// header's words do not fit the tag.
int64_t first_list_end(const preload_header &header, int32_t tag_size)
{
	// Added in 64 bits so that two large words cannot wrap to a small end. An end inside the
	// header is refused as well, since the bitmap list would then be written over the header.
	int64_t end = int64_t(header.preload_offset) + header.preload_size;
	if (header.preload_offset < 0 || header.preload_size < 0 || end > tag_size ||
		end < SIZEOF_STRUCT_PRELOAD_DEFINITION)
		return NONE;
	return end;
}
}

bool write_bitmap_preload_data(tag map_tag)
{
	char map_name[TEMPORARY_TEXT_SIZE];
	std::snprintf(map_name, sizeof(map_name), "%s", tag_to_string(map_tag));
	// Sorting and byte swapping work on a copy, so the recorded entries stay in native order and
	// can be added to or written again.
	std::vector<bitmap_preload_data> entries = shape_caches.preload_entries;
	std::qsort(entries.data(), entries.size(), sizeof(bitmap_preload_data), compare_bitmap_preload_entries);

	tag_index index = tag_file_find(PRELOAD_DEFINITION_GROUP_TAG, map_tag);
	// A missing tag counts as size 0, which fails the size test below before any read with an
	// index of NONE.
	int32_t tag_size = index == NONE ? 0 : tag_file_get_size(index);
	std::vector<uint8_t> data(size_t(std::max(tag_size, 0)));
	preload_header header;
	if (tag_size < SIZEOF_STRUCT_PRELOAD_DEFINITION || !tag_file_read(index, 0, tag_size, data.data()))
	{
		report_error_here(_error_file_system_read, "couldn't read header for preload data for map %s", map_name);
		return false;
	}
	std::memcpy(&header, data.data(), sizeof(header));
	// Only the header copy is turned to native order; the bytes in data, the first list among
	// them, keep their stored form and go back untouched.
	byte_swap_data("preload header", &header, SIZEOF_STRUCT_PRELOAD_DEFINITION, 1, preload_header_bs_data);
	int64_t offset = first_list_end(header, tag_size);
	// Three entries of 8 bytes after a first list ending at byte 500 give offset 500, size 24 and
	// a tag of 524 bytes.
	int64_t size = int64_t(entries.size()) * SIZEOF_STRUCT_BITMAP_PRELOAD_DATA;
	if (offset == NONE)
	{
		report_error_here(
			_error_data_corrupted, "preload data for map %s: the first list does not fit the tag", map_name);
		return false;
	}
	header.reserved[_bitmap_preload_count_word] = int32_t(entries.size());
	header.reserved[_bitmap_preload_offset_word] = int32_t(offset);
	header.reserved[_bitmap_preload_size_word] = int32_t(size);
	// The same swap a second time returns the header to its stored order.
	byte_swap_data("preload header", &header, SIZEOF_STRUCT_PRELOAD_DEFINITION, 1, preload_header_bs_data);

	// The tag anew: the first list as it was, then the bitmap list, whatever
	// followed the first list before (an older bitmap list) gone.
	data.resize(size_t(offset + size));
	std::memcpy(data.data(), &header, sizeof(header));
	// An empty list is still written as a count and size of 0 with a valid offset; there are just
	// no bytes to swap or copy.
	if (!entries.empty())
	{
		byte_swap_data("bitmap_preload_data", entries.data(), SIZEOF_STRUCT_BITMAP_PRELOAD_DATA,
			int32_t(entries.size()), bitmap_preload_data_bs_data);
		std::memcpy(data.data() + offset, entries.data(), size_t(size));
	}
	// Passes the tag's present version along, so replacing the data does not alter it.
	if (!tag_file_replace_data(&index, tag_file_get_version(index), int32_t(data.size()), data.data()))
	{
		report_error_here(_error_file_system_write, "couldn't write bitmap preload data for map %s", map_name);
		return false;
	}
	return true;
}

bool unpack_bitmap_preload_data(
	const uint8_t *tag_data, int32_t tag_size, const char *map_name, std::vector<bitmap_preload_data> *entries)
{
	// Emptied first, so a caller that ignores a false answer finds no old entries.
	entries->clear();
	preload_header header;
	if (tag_size < SIZEOF_STRUCT_PRELOAD_DEFINITION)
	{
		report_error_here(
			_error_data_corrupted, "preload data for map %s: #%d bytes hold no header", map_name, tag_size);
		return false;
	}
	// Copied out because the tag data are const and need not be aligned for the header's fields.
	std::memcpy(&header, tag_data, sizeof(header));
	byte_swap_data("preload header", &header, SIZEOF_STRUCT_PRELOAD_DEFINITION, 1, preload_header_bs_data);
	int32_t count = header.reserved[_bitmap_preload_count_word];
	int32_t offset = header.reserved[_bitmap_preload_offset_word];
	int32_t size = header.reserved[_bitmap_preload_size_word];
	// Everything is checked before the resize and the copy, so a bad count cannot cause a huge
	// allocation or a read past the tag. The size must match exactly: 3 entries need 24, not more.
	// Words that are all zero fail too, as offset 0 lies inside the header.
	if (count < 0 || count > MAXIMUM_BITMAP_PRELOAD_ENTRIES || offset < SIZEOF_STRUCT_PRELOAD_DEFINITION ||
		size != int64_t(count) * SIZEOF_STRUCT_BITMAP_PRELOAD_DATA || int64_t(offset) + size > tag_size)
	{
		report_error_here(_error_data_corrupted,
			"preload data for map %s: #%d bitmap entries at #%d (#%d bytes) don't fit the tag's #%d bytes", map_name,
			count, offset, size, tag_size);
		return false;
	}
	entries->resize(size_t(count));
	if (count)
	{
		std::memcpy(entries->data(), tag_data + offset, size_t(size));
		byte_swap_data("bitmap_preload_data", entries->data(), SIZEOF_STRUCT_BITMAP_PRELOAD_DATA, count,
			bitmap_preload_data_bs_data);
	}
	return true;
}

bool read_bitmap_preload_data(tag map_tag, std::vector<bitmap_preload_data> *entries)
{
	char map_name[TEMPORARY_TEXT_SIZE];
	std::snprintf(map_name, sizeof(map_name), "%s", tag_to_string(map_tag));
	entries->clear();
	tag_index index = tag_file_find(PRELOAD_DEFINITION_GROUP_TAG, map_tag);
	int32_t tag_size = index == NONE ? 0 : tag_file_get_size(index);
	std::vector<uint8_t> data(size_t(std::max(tag_size, 0)));
	// A tag too short for a header may pass here; unpack_bitmap_preload_data refuses it with its
	// own error.
	if (index == NONE || !tag_file_read(index, 0, tag_size, data.data()))
	{
		report_error_here(_error_file_system_read, "couldn't read header for preload data for map %s", map_name);
		return false;
	}
	return unpack_bitmap_preload_data(data.data(), tag_size, map_name, entries);
}

// The memory report ----------------------------------------------------------------

void dump_shapes_memory_usage(void)
{
	char path[MAXIMUM_FILE_PATH_SIZE];
	get_path_in_current_directory(SHAPES_MEMORY_DUMP_FILE_NAME, path);
	if (!path[0]) return;
	file_refnum refnum;
	// Created only when absent, so that earlier reports are kept.
	if (!file_exists(path) && create_file(path, four_cc("TEXT"))) return;
	if (open_file_for_write_only(path, &refnum)) return;
	// Moves to the end of the file, so this report follows the ones already there.
	set_file_position(refnum, get_file_length(refnum));

	char line[TEMPORARY_TEXT_SIZE];
	auto write_line = [&](const char *text) { write_file(refnum, uint32_t(std::strlen(text)), text); };
	shape_cache_landscape landscape;
	get_map_landscape(&landscape);
	bounded_sprintf(line, "%s\n\n", landscape.map_name);
	write_line(line);
	int32_t total_blocks = 0, total_size = 0;
	for (int16_t n = 0; n < MAXIMUM_COLLECTIONS; ++n)
	{
		int32_t size;
		// Collections that are not loaded are passed over before their header is asked for.
		if (!get_collection_data(n, &size)) continue;
		int32_t blocks = get_collection_header(n)->shading_table_count;
		bounded_sprintf(line, "%50s % 2d % 8d\n", get_collection_name(n), blocks, size);
		write_line(line);
		total_blocks += blocks;
		total_size += size;
	}
	// The empty name is padded to the same 50 characters, which puts the totals under their
	// columns.
	bounded_sprintf(line, "%50s % 2d % 8d\n\n", "", total_blocks, total_size);
	write_line(line);
	close_file(refnum);
}

namespace
{
// Lists the two procedure pointers of the globals, the ones other modules put in place, for
// whoever walks the hook tables.
void describe_shape_cache_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "shape_caches", shape_caches, landscape_procedure);
	DESCRIBE_HOOK_ENTRY(visitor, context, "shape_caches", shape_caches, camera_procedure);
}

// Registers during static initialization, before main. Only the call's effect is wanted and the
// value is never read, hence the attribute.
[[maybe_unused]] const bool shape_cache_hooks_described = register_hook_table(describe_shape_cache_hooks);
} // namespace
