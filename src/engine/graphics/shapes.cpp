/*
 * Keeps the loaded shape collections of a map and answers lookups into them: sequences, frames,
 * bitmaps, colours and the shading tables built from those colours. Each collection is a
 * definition record plus a slot with the same index, and the slot owns the data block and the
 * shading blocks. load_collection loads the record, whose postprocess step reads the data block,
 * then has the block prepared and marks the slot resolved; the table lookups insist on that mark.
 * Shape lookups go from sequence to frame to bitmap instance to bitmap. initialize_shapes comes
 * first, then initialize_shapes_for_new_map and dispose_shapes_for_map in turn for each map.
 */
#include "engine/graphics/shapes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cseries/memory.h"
#include "engine/graphics/collection_references.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/render_tables.h"
#include "engine/graphics/shape_caches.h"
#include "tag_files/tag_files.h"

namespace
{
// What a loaded collection owns outside its definition record.
struct collection_slot
{
	// Non-null as soon as the block has been read, even for a collection with no data, because at
	// least 4 bytes are allocated.
	uint8_t *data;
	// The size the header gives, which can be smaller than the allocation.
	int32_t data_size;
	// MAXIMUM_SHADING_TABLES_PER_COLLECTION pointers, one guarded block.
	uint8_t **shading_tables;
	// Set by load_collection once prepare_collection_data has accepted the block; until then
	// get_collection_slot halts.
	bool resolved;
};

// Arguments kept for the full shading sets that add_collection_shading_tables builds. They stay
// zero until set_landscape_shading_parameters is called.
struct landscape_shading_parameters
{
	int16_t dark_amount;
	rgb_color dark_color;
	int32_t midpoint;
	int16_t light_amount;
	rgb_color light_color;
};

struct shapes_globals
{
	// True from initialize_shapes_for_new_map to dispose_shapes_for_map; it says nothing about the
	// start-up done by initialize_shapes.
	bool initialized;
	collection_slot collections[MAXIMUM_COLLECTIONS];

	int16_t bit_depth;
	int16_t encoding;
	int16_t shading_bits;
	int16_t number_of_shades;
	// Sizes in bytes: one table, then a full set with one table for each shade, then a set with
	// one table for each permutation. All three come from set_shading_table_parameters.
	int32_t shading_table_size;
	int32_t full_shading_set_size;
	int32_t permutation_set_size;
	// Starts as a copy of default_permutations. Starting a new map doesn't restore it, so a
	// changed permutation carries over.
	shading_table_permutation permutations[NUMBER_OF_SHADING_TABLE_PERMUTATIONS];
	landscape_shading_parameters landscape;

	// One block with the tables of all modes end to end. It outlives the maps, and being non-null
	// also marks start-up as done.
	uint8_t *transparency_tables;
};

shapes_globals shapes_module;

// Each entry is a tint mode, an amount and a colour; the first leaves the colours untinted.
const shading_table_permutation default_permutations[NUMBER_OF_SHADING_TABLE_PERMUTATIONS] = {
	{_tint_none, 0, {0, 0, 0, 0}},
	{_tint_colorize, 224, {47840, 51772, 48495, 0}},
	{_tint_colorize, 192, {41942, 19005, 48495, 0}},
	{_tint_mix, 128, {0, 0, 32768, 0}},
	{_tint_colorize, 192, {16962, 14906, 13107, 0}},
	{_tint_colorize, 128, {0, 0, 65535, 0}},
	{_tint_colorize, 128, {65535, 0, 0, 0}},
};

const rgb_color black_color = {0, 0, 0, 0};
const rgb_color white_color = {65535, 65535, 65535, 0};

// Declared ahead because the group record below points to both functions, while the helpers they
// share the slots with need the group itself.
bool convert_collection_definition(definition_group *, tag_index, int16_t, const void *, void *);
bool postprocess_collection_definition(definition_group *, int32_t, tag_index, void *);

// The group holds as many definitions as there are slots, so a definition index can be used
// directly on shapes_module.collections.
definition_group collection_definitions = {"collection", COLLECTION_GROUP_TAG, COLLECTION_DEFINITION_VERSION,
	MAXIMUM_COLLECTIONS, SIZEOF_STRUCT_COLLECTION_HEADER, nullptr, postprocess_collection_definition,
	convert_collection_definition, nullptr, collection_header_bs_data, DEFINITION_GROUP_VERSION_CODE};

void halt_out_of_range(const char *name, const char *what, int32_t index, int32_t count)
{
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "%s: %s #%d not in [#0,#%d)", name, what, index, count);
	vhalt(reason);
}

collection_slot &get_collection_slot(int16_t collection_index)
{
	// The result is not needed; the lookup runs before the index is used on the array.
	get_definition(&collection_definitions, collection_index);
	collection_slot &slot = shapes_module.collections[collection_index];
	vassert(slot.resolved && slot.data, "slot.resolved && slot.data");
	return slot;
}

// Addresses a table by its offset in the collection's data block. T must be the record type of
// that table, and callers compare their index with the count first, since nothing here does.
template <typename T> T *collection_table(int16_t collection_index, int16_t table)
{
	collection_slot &slot = get_collection_slot(collection_index);
	const collection_header *header = get_collection_header(collection_index);
	return reinterpret_cast<T *>(get_collection_data_address(slot.data, header->tables[table].data_offset));
}

int32_t collection_table_count(int16_t collection_index, int16_t table)
{
	return get_collection_header(collection_index)->tables[table].count;
}

void free_collection_slot(int16_t collection_index)
{
	collection_slot &slot = shapes_module.collections[collection_index];
	// Goes first, while the data block is still allocated.
	if (slot.data) forget_collection_cached_bitmaps(collection_index);
	if (slot.shading_tables)
	{
		// The whole array is walked instead of a count: unused entries are null, and the count
		// lives in the definition header, not in the slot.
		for (int32_t n = 0; n < MAXIMUM_SHADING_TABLES_PER_COLLECTION; ++n)
			if (slot.shading_tables[n]) dispose_checked_pointer_here(slot.shading_tables[n]);
		dispose_checked_pointer_here(slot.shading_tables);
	}
	if (slot.data) dispose_checked_pointer_here(slot.data);
	// An empty slot makes a second call harmless, which the failure paths and the map's disposal
	// rely on.
	slot = collection_slot{};
}

// Refused or unreadable: the slot goes, and nothing will find it again.
void drop_collection(int16_t collection_index)
{
	// Frees the slot whatever remove_definition returns, where unload_collection frees it only
	// after the last removal.
	free_collection_slot(collection_index);
	remove_definition(&collection_definitions, collection_index);
}

bool convert_collection_definition(
	definition_group *, tag_index, int16_t stored_version, const void *, void *definition)
{
	// The definition is only read: the function decides whether an older version can be used as it
	// stands.
	const collection_header *header = static_cast<const collection_header *>(definition);
	bool accepted = false;
	// Acceptance carries over to the later steps. Stored version 1 is accepted at its first step
	// and stays so; version 2 is refused; version 3 passes only for a colour map. A stored version
	// that is already current or newer never enters the loop and gives false.
	for (int32_t version = stored_version; version < COLLECTION_DEFINITION_VERSION; ++version)
	{
		if (version == 1) accepted = true;
		if (version == 3 && (header->user_data_flags & _collection_is_color_map_flag)) accepted = true;
		if (!accepted) break;
	}
	return accepted;
}

// Brings in the data block that belongs to a definition record just loaded, and sets up an empty
// array for its shading tables. The block is only read here, and load_collection prepares it
// afterwards. On every failure the error is reported and the slot is left empty.
bool postprocess_collection_definition(definition_group *, int32_t definition_index, tag_index index, void *definition)
{
	collection_header *header = static_cast<collection_header *>(definition);
	const char *name = tag_file_get_name(index);
	// The run-time fields are ours, whatever the tag holds.
	header->flags &= ~_collection_resolved_flag;
	// The count has to start at zero because new_shading_block uses it as the index of the next
	// free entry, and the pointer array made below starts empty.
	header->shading_table_count = 0;
	header->shading_table_pointers = 0;
	header->data = 0;
	for (collection_table_reference &table : header->tables) table.data_offset = 0;

	// Releases whatever an earlier collection left under this index before the slot is filled
	// again.
	free_collection_slot(int16_t(definition_index));
	collection_slot &slot = shapes_module.collections[definition_index];

	int64_t tag_size = tag_file_get_size(index);
	// The sum is taken in 64 bits: an offset and a size of 2000000000 each would pass the 32-bit
	// limit, but here give 4000000000 and are refused.
	if (header->data_offset < 0 || header->data_size < 0 || int64_t(header->data_offset) + header->data_size > tag_size)
	{
		report_error_here(_error_data_corrupted, "%s: data block [#%d,#%lld) not in the tag's #%lld bytes", name,
			header->data_offset, static_cast<long long>(int64_t(header->data_offset) + header->data_size),
			static_cast<long long>(tag_size));
		return false;
	}

	int32_t size = header->data_size;
	// An empty collection still gets 4 bytes, since load_collection takes a null data pointer for
	// a failed load.
	slot.data = static_cast<uint8_t *>(new_checked_pointer_here(std::max(size, 4)));
	if (!slot.data)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for %s collection.", size, name);
		return false;
	}
	// With a size of zero there is nothing to read, and the load goes on.
	if (size && !tag_file_read(index, header->data_offset, size, slot.data))
	{
		report_error_here(_error_file_system_read, "failed to bootstrap %s collection.", name);
		free_collection_slot(int16_t(definition_index));
		return false;
	}
	slot.data_size = size;

	int32_t pointers_size = MAXIMUM_SHADING_TABLES_PER_COLLECTION * int32_t(sizeof(uint8_t *));
	slot.shading_tables = static_cast<uint8_t **>(new_checked_pointer_here(pointers_size));
	if (!slot.shading_tables)
	{
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for %s shading tables.", pointers_size, name);
		free_collection_slot(int16_t(definition_index));
		return false;
	}
	// free_collection_slot disposes of each non-null entry, so the unused ones must be null.
	std::memset(slot.shading_tables, 0, size_t(pointers_size));
	return true;
}

// The frame and view a lookup names, after wrapping; false when none.
bool resolve_shape_frame(
	int16_t collection_index, int16_t sequence_index, int16_t *view, int16_t *frame, sequence_data **sequence_out)
{
	// collection_sequence_valid lets a sequence of NONE through, and get_collection_sequence would
	// halt on it, so NONE is turned away here first.
	if (collection_index == NONE || sequence_index == NONE) return false;
	// An index out of range is reported and gives false instead of halting.
	if (!collection_sequence_valid(collection_index, sequence_index)) return false;
	sequence_data *sequence = get_collection_sequence(collection_index, sequence_index);
	int32_t frames = sequence->frames_per_view, views = sequence->number_of_views;
	if (frames <= 0) return false;

	int32_t v = *view, f = *frame;
	if (v == NONE)
	{
		// Without a view, the frame counts through all views in turn. With 8 frames and 4 views,
		// frame 19 stays 19 after the first wrap, then becomes view 2, frame 3.
		f %= frames * views;
		v = f / frames;
		f %= frames;
	}
	else
	{
		// With a view given, both wrap separately: frame 9 of 8 is frame 1.
		f %= frames;
		v %= views;
	}
	// The remainder of a negative number stays negative in C++, so frame -1 is refused here, not
	// wrapped to the last one. The caller's view and frame are then left unchanged.
	if (v < 0 || v >= views || f < 0 || f >= frames) return false;
	*view = int16_t(v);
	*frame = int16_t(f);
	*sequence_out = sequence;
	return true;
}

// Pixel n of a bitmap's first row, or NONE where it holds none.
int32_t first_row_pixel(const bitmap_definition *bitmap, int32_t n)
{
	if (bitmap->height <= 0 || n < 0 || n >= bitmap->width) return NONE;
	const uint8_t *row = bitmap_row_address(bitmap, 0);
	// Without span encoding the row holds one byte for each pixel.
	if (!(bitmap->flags & _1bit_transparency_encoded_flag)) return row[n];

	// An encoded row is a header, then its spans, then the pixels of the spans packed without the
	// gaps. Header and spans are copied out, so the row needs no particular alignment.
	bitmap_span_header header;
	std::memcpy(&header, row, sizeof(header));
	const uint8_t *pixels = row + sizeof(header) + sizeof(bitmap_span) * size_t(header.span_count);
	int32_t passed = 0;
	for (int32_t s = 0; s < header.span_count; ++s)
	{
		bitmap_span span;
		std::memcpy(&span, row + sizeof(header) + sizeof(bitmap_span) * size_t(s), sizeof(span));
		// passed counts the pixels stored for earlier spans. With spans 2 to 5 and 10 to 14, pixel
		// 11 is at 3 + 11 - 10 = 4 among the stored pixels, while pixel 7 lies in the gap and
		// gives NONE.
		if (n >= span.start && n < span.end) return pixels[passed + n - span.start];
		passed += span.end - span.start;
	}
	return NONE;
}

// The colours of a table hue-changed with `replacement_colors`, or copied.
void collection_colors(int16_t collection_index, const rgb_color *replacement_colors, color_table *colors)
{
	// The collection's own colours are never changed; the hue changes are applied to the caller's
	// copy.
	const color_table *source = get_collection_color_table(collection_index);
	if (replacement_colors)
		apply_hue_changes(source, colors, get_collection_hue_changes(collection_index), replacement_colors,
			get_collection_hue_change_count(collection_index));
	else
		*colors = *source;
}

// Takes the next block slot of a collection; NONE, with the error reported,
// when there is none or no memory.
int16_t new_shading_block(int16_t collection_index, int32_t size, uint8_t **block)
{
	// The slot owns the new block, and free_collection_slot disposes of it; callers only fill it.
	collection_header *header = get_collection_header(collection_index);
	collection_slot &slot = get_collection_slot(collection_index);
	if (header->shading_table_count >= MAXIMUM_SHADING_TABLES_PER_COLLECTION)
	{
		report_error_here(_error_array_full, "can't add more than #%d color tables (%s collection).",
			MAXIMUM_SHADING_TABLES_PER_COLLECTION, get_collection_name(collection_index));
		return int16_t(NONE);
	}
	*block = static_cast<uint8_t *>(new_checked_pointer_here(size));
	if (!*block)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for shading table #%d of %s collection.",
			size, header->shading_table_count, get_collection_name(collection_index));
		return int16_t(NONE);
	}
	// Entries past the colour count are never built; keep them defined.
	std::memset(*block, 0, size_t(size));
	// The count grows only after the pointer is stored, so a failed allocation uses up no entry.
	int16_t index = int16_t(header->shading_table_count);
	slot.shading_tables[index] = *block;
	header->shading_table_count += 1;
	return index;
}

bool hue_in_range(uint16_t hue, uint16_t start, uint16_t end)
{
	// The end is excluded. A start above the end means a range through zero: 60000 to 5000 takes
	// in 61000 and 100 but not 30000. Equal ends make an empty range.
	return start <= end ? hue >= start && hue < end : hue >= start || hue < end;
}
}

// Lifecycle -------------------------------------------------------------------

void initialize_shapes(void)
{
	// Runs on every call, before the early return.
	check_shape_file_structures();
	// Start-up runs once in the program; a second start (the tests start the
	// engine more than once) keeps the groups and tables the first one made.
	if (shapes_module.transparency_tables) return;
	// Clears all slots and settings, so it must not be reached while collections are loaded; the
	// return above sees to that once the tables exist.
	shapes_module = shapes_globals{};
	std::copy(std::begin(default_permutations), std::end(default_permutations), shapes_module.permutations);
	initialize_definition_group(&collection_definitions);
	initialize_collection_references();
	initialize_shape_caches();

	int32_t size = int32_t(NUMBER_OF_TRANSPARENCY_MODES) * TRANSPARENCY_TABLE_SIZE;
	shapes_module.transparency_tables = static_cast<uint8_t *>(new_checked_pointer_here(size));
	if (!shapes_module.transparency_tables)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for the transparency tables.", size);
		return;
	}
	// The table of a mode starts at mode * TRANSPARENCY_TABLE_SIZE, the same sum
	// get_transparency_table uses.
	for (int16_t mode = 0; mode < NUMBER_OF_TRANSPARENCY_MODES; ++mode)
		build_transparency_table(mode, shapes_module.transparency_tables + mode * TRANSPARENCY_TABLE_SIZE);
}

void initialize_shapes_for_new_map(void)
{
	// The previous map must have been disposed of first.
	assertion(!shapes_module.initialized);
	initialize_shape_caches_for_new_map(true);
	// The table sizes have to be known before a collection of this map asks for shading tables.
	set_shading_table_parameters();
	initialize_definition_group_for_new_map(&collection_definitions);
	initialize_collection_references_for_new_map();
	shapes_module.initialized = true;
}

void dispose_shapes_for_map(void)
{
	// Without a map in progress nothing happens, so the call can be repeated.
	if (!shapes_module.initialized) return;
	dispose_shape_caches_for_map();
	// The slots are freed by index, empty ones included, before the group drops its definitions.
	// The transparency tables and permutations stay for the next map.
	for (int16_t index = 0; index < MAXIMUM_COLLECTIONS; ++index) free_collection_slot(index);
	dispose_collection_references_for_map();
	dispose_definition_group_for_map(&collection_definitions);
	shapes_module.initialized = false;
}

definition_group *get_collection_definition_group(void)
{
	return &collection_definitions;
}

// Collections -----------------------------------------------------------------

int16_t load_collection(tag subgroup_tag)
{
	// Loads the collection with the given tag and returns its index, or NONE.
	// postprocess_collection_definition is the group's hook that fills the slot used below.
	int32_t index = load_definition(&collection_definitions, subgroup_tag);
	if (index == NONE) return int16_t(NONE);

	collection_slot &slot = shapes_module.collections[index];
	// A collection that is already resolved skips this, so its block is prepared only once for as
	// long as it stays loaded.
	if (!slot.resolved)
	{
		collection_header *header = static_cast<collection_header *>(get_definition(&collection_definitions, index));
		// A block that can't be prepared takes the whole collection with it, so a valid index
		// returned from here always has a resolved slot.
		if (!slot.data ||
			!prepare_collection_data(
				get_definition_name(&collection_definitions, index), header, slot.data, slot.data_size))
		{
			drop_collection(int16_t(index));
			return int16_t(NONE);
		}
		slot.resolved = true;
	}
	return int16_t(index);
}

bool unload_collection(int16_t collection_index)
{
	// True means the last use is gone. Until then the slot stays, because others still hold
	// pointers into its data.
	bool last = remove_definition(&collection_definitions, collection_index);
	if (last) free_collection_slot(collection_index);
	return last;
}

const char *get_collection_name(int16_t collection_index)
{
	return get_definition_name(&collection_definitions, collection_index);
}

collection_header *get_collection_header(int16_t collection_index)
{
	// This is the live record, not a copy; new_shading_block raises its shading_table_count in
	// place.
	return static_cast<collection_header *>(get_definition(&collection_definitions, collection_index));
}

color_table *get_collection_color_table(int16_t collection_index)
{
	// Halts unless the collection has exactly one colour table, which the shading and drawing
	// tables are all built from.
	vassert(get_collection_header(collection_index)->tables[_collection_color_tables].count == 1,
		"header->color_table_count==1");
	return collection_table<color_table>(collection_index, _collection_color_tables);
}

int32_t get_collection_bitmap_count(int16_t collection_index)
{
	return collection_table_count(collection_index, _collection_bitmap_references);
}

int32_t get_collection_sequence_count(int16_t collection_index)
{
	return collection_table_count(collection_index, _collection_sequence_references);
}

int32_t get_collection_hue_change_count(int16_t collection_index)
{
	return collection_table_count(collection_index, _collection_hue_changes);
}

hue_change *get_collection_hue_changes(int16_t collection_index)
{
	return collection_table<hue_change>(collection_index, _collection_hue_changes);
}

static bitmap_reference *collection_bitmap_reference(int16_t collection_index, int32_t bitmap_index)
{
	// The index is checked before any address is formed, and one out of range halts. Callers that
	// want an error instead ask collection_bitmap_valid first.
	int32_t count = get_collection_bitmap_count(collection_index);
	if (bitmap_index < 0 || bitmap_index >= count)
		halt_out_of_range(get_collection_name(collection_index), "bitmap", bitmap_index, count);
	return collection_table<bitmap_reference>(collection_index, _collection_bitmap_references) + bitmap_index;
}

// Finds the pixels of a bitmap, in the cache where possible and otherwise in the collection's data
// block, and on first use completes its record. The pointer leads to shared storage, so changes to
// the bitmap are seen by others.
bitmap_definition *get_collection_bitmap(int16_t collection_index, int32_t bitmap_index)
{
	bitmap_definition *bitmap = nullptr;
	// A colour map's textures go through the submesh cache instead. A bitmap
	// the cache could not read (reported) is drawn from the collection's own
	// block, which the load checked whole.
	if (get_bitmap_cache() &&
		!(get_collection_header(collection_index)->user_data_flags & _collection_is_color_map_flag))
		bitmap = get_cached_collection_bitmap(collection_index, bitmap_index);
	if (!bitmap)
	{
		// The reference holds the bitmap's place in the data block, not a pointer.
		bitmap_reference *reference = collection_bitmap_reference(collection_index, bitmap_index);
		bitmap = reinterpret_cast<bitmap_definition *>(
			get_collection_data_address(get_collection_slot(collection_index).data, reference->bitmap));
		assertion(bitmap);
	}

	// The flag is kept in the bitmap itself, so the scan below is done once for each copy, whether
	// from the cache or the block.
	if (!(bitmap->flags & _bitmap_examined_by_collection_flag))
	{
		bitmap->flags |= _bitmap_examined_by_collection_flag;
		// Lets code that holds only the bitmap find the collection and index it came from.
		bitmap->collection_index = collection_index;
		bitmap->collection_bitmap_index = int16_t(bitmap_index);
		// A bitmap with one of these flags has its transparency settled already, or holds rows
		// that are not plain pixels, so it isn't scanned.
		const uint16_t encoded = _bitmap_color_key_transparency_flag | _1bit_transparency_encoded_flag |
			_4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag;
		if (!(bitmap->flags & encoded))
		{
			// Pixel value 0 stands for transparent. One zero in any row is enough to set the
			// colour key flag, and the search stops there. Only width bytes of each row are looked
			// at, so padding at the row's end doesn't count.
			bool transparent = false;
			for (int32_t y = 0; y < bitmap->height && !transparent; ++y)
				transparent = std::memchr(bitmap_row_address(bitmap, y), 0, size_t(bitmap->width)) != nullptr;
			if (transparent) bitmap->flags |= _bitmap_color_key_transparency_flag;
		}
	}
	return bitmap;
}

bitmap_reference *get_collection_bitmap_reference(int16_t collection_index, int32_t bitmap_index)
{
	// Halts for a colour map; get_collection_bitmap_record gives the same reference without that
	// condition.
	vassert(!(get_collection_header(collection_index)->user_data_flags & _collection_is_color_map_flag),
		"!(header->user_data_flags&_collection_is_color_map_flag)");
	return collection_bitmap_reference(collection_index, bitmap_index);
}

bitmap_reference *get_collection_bitmap_record(int16_t collection_index, int32_t bitmap_index)
{
	return collection_bitmap_reference(collection_index, bitmap_index);
}

uint8_t *get_collection_data(int16_t collection_index, int32_t *size)
{
	vassert(collection_index >= 0 && collection_index < MAXIMUM_COLLECTIONS,
		"collection_index>=0 && collection_index<MAXIMUM_COLLECTIONS");
	// Reads the slot directly instead of through get_collection_slot, so a collection that isn't
	// resolved gives null and size 0 where the other lookups halt.
	const collection_slot &slot = shapes_module.collections[collection_index];
	if (size) *size = slot.resolved ? slot.data_size : 0;
	return slot.resolved ? slot.data : nullptr;
}

bitmap_instance_data *get_collection_bitmap_instance(int16_t collection_index, int32_t instance_index)
{
	// An instance ties a bitmap index to an origin and a key point, and frames refer to instances
	// by this index. One out of range halts.
	int32_t count = collection_table_count(collection_index, _collection_bitmap_instances);
	if (instance_index < 0 || instance_index >= count)
		halt_out_of_range(get_collection_name(collection_index), "bitmap_instance", instance_index, count);
	return collection_table<bitmap_instance_data>(collection_index, _collection_bitmap_instances) + instance_index;
}

shadow_map_data *get_collection_shadow_map(int16_t collection_index, int32_t shadow_map_index)
{
	int32_t count = collection_table_count(collection_index, _collection_shadow_maps);
	if (shadow_map_index < 0 || shadow_map_index >= count)
		halt_out_of_range(get_collection_name(collection_index), "shadow_map", shadow_map_index, count);
	return collection_table<shadow_map_data>(collection_index, _collection_shadow_maps) + shadow_map_index;
}

sequence_reference *get_collection_sequence_reference(int16_t collection_index, int32_t sequence_index)
{
	// Halts on a bad index, NONE included; collection_sequence_valid is the test that only
	// reports.
	int32_t count = get_collection_sequence_count(collection_index);
	if (sequence_index < 0 || sequence_index >= count)
		halt_out_of_range(get_collection_name(collection_index), "sequence", sequence_index, count);
	return collection_table<sequence_reference>(collection_index, _collection_sequence_references) + sequence_index;
}

sequence_reference *get_collection_sequence_reference_alias(int16_t collection_index, int32_t sequence_index)
{
	return get_collection_sequence_reference(collection_index, sequence_index);
}

// Animation asks for every object's sequence every tick: the collection is
// looked up once, with the checks of the steps above in their order.
sequence_data *get_collection_sequence(int16_t collection_index, int32_t sequence_index)
{
	const collection_header *header = get_collection_header(collection_index);
	const int32_t count = header->tables[_collection_sequence_references].count;
	if (sequence_index < 0 || sequence_index >= count)
		halt_out_of_range(get_collection_name(collection_index), "sequence", sequence_index, count);
	collection_slot &slot = shapes_module.collections[collection_index];
	// The same condition as in get_collection_slot, without its second definition lookup.
	vassert(slot.resolved && slot.data, "slot.resolved && slot.data");
	const auto *references = reinterpret_cast<const sequence_reference *>(
		get_collection_data_address(slot.data, header->tables[_collection_sequence_references].data_offset));
	// Two steps through the same block: the table gives the reference, and the reference gives the
	// place of the sequence.
	auto *sequence =
		reinterpret_cast<sequence_data *>(get_collection_data_address(slot.data, references[sequence_index].sequence));
	assertion(sequence);
	return sequence;
}

sequence_frame_data *get_sequence_frame(
	sequence_data *sequence, int16_t collection_index, int32_t sequence_index, int32_t frame)
{
	// The frame must be wrapped already, as resolve_shape_frame does; here one past the end halts.
	// The collection and sequence index serve only the message.
	if (frame < 0 || frame >= sequence->frames_per_view)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "%s: frame #%d of sequence #%d not in [#0,#%d)", get_collection_name(collection_index),
			frame, sequence_index, sequence->frames_per_view);
		vhalt(reason);
	}
	// Sequences can lack frame data, and then there is no record to return.
	vassert(sequence->flags & _sequence_has_frame_data_flag, "sequence->flags&_sequence_has_frame_data_flag");
	return get_sequence_frame_data(sequence, int16_t(frame));
}

int32_t get_sequence_count(int16_t collection_index, int32_t sequence_index, int16_t kind)
{
	sequence_data *sequence = get_collection_sequence(collection_index, sequence_index);
	switch (kind)
	{
	// Multiplied as 32-bit: 300 frames in 200 views make 60000, more than an int16_t holds.
	case _sequence_count_frames_times_views: return int32_t(sequence->frames_per_view) * sequence->number_of_views;
	case _sequence_count_frames_per_view: return sequence->frames_per_view;
	case _sequence_count_views: return sequence->number_of_views;
	// An unknown kind counts as 0, but a bad sequence index has already halted above.
	default: return 0;
	}
}

int16_t get_shape_bitmap_index(
	int16_t collection_index, int16_t sequence_index, int16_t view, int16_t frame, point2d *origin, point2d *key_point)
{
	sequence_data *sequence;
	// view and frame are this function's own copies, so the wrapped values don't reach the caller.
	// When nothing is found, origin and key_point are left unset.
	if (!resolve_shape_frame(collection_index, sequence_index, &view, &frame, &sequence)) return int16_t(NONE);

	sequence_frame_data *frame_data = get_sequence_frame(sequence, collection_index, sequence_index, frame);
	// Each frame record holds one instance index for each view.
	int16_t instance_index = get_sequence_frame_instance_indexes(frame_data)[view];
	const bitmap_instance_data *instance = get_collection_bitmap_instance(collection_index, instance_index);
	if (origin) *origin = {instance->origin_x, instance->origin_y};
	if (key_point) *key_point = {instance->key_x, instance->key_y};
	return instance->bitmap_index;
}

bitmap_definition *get_shape_bitmap(
	int16_t collection_index, int16_t sequence_index, int16_t view, int16_t frame, point2d *origin, point2d *key_point)
{
	int16_t bitmap_index = get_shape_bitmap_index(collection_index, sequence_index, view, frame, origin, key_point);
	// The points may have been set even when the result is null, because the instance is read
	// before its bitmap index is tested.
	return bitmap_index == NONE ? nullptr : get_collection_bitmap(collection_index, bitmap_index);
}

void get_sequence_pixel_color(int16_t collection_index, int16_t sequence_index, int32_t n, rgb_color *color)
{
	*color = white_color;
	// Takes the pixel from the first row of view 0, frame 0. White remains when there is no such
	// shape, when n lies outside the row, or when the pixel falls in a gap between spans.
	bitmap_definition *bitmap = get_shape_bitmap(collection_index, sequence_index, 0, 0, nullptr, nullptr);
	if (!bitmap) return;
	int32_t pixel = first_row_pixel(bitmap, n);
	const color_table *colors = get_collection_color_table(collection_index);
	// Only the stored colours were converted.
	if (pixel != NONE && pixel < get_color_table_count(colors)) *color = colors->colors[pixel];
}

uint8_t *get_collection_blend_table(int16_t collection_index)
{
	// The table is required here, so a collection without one halts, while
	// get_collection_remap_table gives null.
	if (!collection_table_count(collection_index, _collection_blend_table))
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "%s: doesn't have a blend table", get_collection_name(collection_index));
		vhalt(reason);
	}
	return collection_table<uint8_t>(collection_index, _collection_blend_table);
}

void check_collection_blend_table(int16_t collection_index)
{
	// Tests only that the table is there, so a missing one shows up before it is needed.
	vassert(collection_table_count(collection_index, _collection_blend_table) != 0, "header->blend_table");
}

uint8_t *get_collection_remap_table(int16_t collection_index)
{
	// The remap table is optional, and callers must handle null.
	if (!collection_table_count(collection_index, _collection_remap_table)) return nullptr;
	return collection_table<uint8_t>(collection_index, _collection_remap_table);
}

bool collection_sequence_valid(int16_t collection_index, int32_t sequence_index)
{
	if (collection_index == NONE) return false;
	int32_t count = get_collection_sequence_count(collection_index);
	// NONE counts as a valid sequence, meaning none at all, so a true result alone doesn't make
	// the index fit for get_collection_sequence.
	if (sequence_index == NONE || (sequence_index >= 0 && sequence_index < count)) return true;
	report_error_here(_error_array_out_of_bounds, "sequence #%d not in [#0,#%d) for \"%s\" collection", sequence_index,
		count, get_collection_name(collection_index));
	return false;
}

bool collection_bitmap_valid(int16_t collection_index, int32_t bitmap_index)
{
	int32_t count = get_collection_bitmap_count(collection_index);
	// Unlike the test for sequences, no exception is made here for NONE.
	if (bitmap_index >= 0 && bitmap_index < count) return true;
	report_error_here(_error_array_out_of_bounds, "bitmap #%d not in [#0,#%d) for \"%s\" collection", bitmap_index,
		count, get_collection_name(collection_index));
	return false;
}

int32_t find_collection_bitmap_by_name(int16_t collection_index, char *name)
{
	// Changes the caller's buffer, which must therefore be writable. The comparison below minds
	// case, so a stored name with capitals is not matched.
	lowercase_string(name, int(std::strlen(name)));
	const bitmap_reference *references =
		collection_table<bitmap_reference>(collection_index, _collection_bitmap_references);
	// The first match wins when names repeat, and an empty table gives NONE.
	for (int32_t n = 0; n < get_collection_bitmap_count(collection_index); ++n)
		if (!std::strncmp(references[n].name, name, COLLECTION_NAME_LENGTH)) return n;
	return NONE;
}

int32_t find_collection_sequence_by_name(int16_t collection_index, char *name)
{
	// Works as the bitmap search does, and also lowercases the caller's text in place.
	lowercase_string(name, int(std::strlen(name)));
	const sequence_reference *references =
		collection_table<sequence_reference>(collection_index, _collection_sequence_references);
	for (int32_t n = 0; n < get_collection_sequence_count(collection_index); ++n)
		if (!std::strncmp(references[n].name, name, COLLECTION_NAME_LENGTH)) return n;
	return NONE;
}

void copy_sequence_parameters(int16_t collection_index, int32_t from_sequence, int32_t to_sequence)
{
	// NONE on either side means there is nothing to copy; any other bad index halts.
	if (from_sequence == NONE || to_sequence == NONE) return;
	const sequence_data *from = get_collection_sequence(collection_index, from_sequence);
	sequence_data *to = get_collection_sequence(collection_index, to_sequence);
	// Both sequences belong to the same collection, and the change is made in its loaded data, not
	// in the tag file.
	std::copy(std::begin(from->parameters), std::end(from->parameters), to->parameters);
	std::copy(std::begin(from->world_parameters), std::end(from->world_parameters), to->world_parameters);
}

// Writes a bitmap over the stored one in the collection's tag file. The new one must match the old
// in size, row length and flags, so that it fits the same bytes and the reference stays right. The
// loaded data block is not changed here.
bool replace_collection_bitmap(int16_t collection_index, int32_t bitmap_index, const bitmap_definition *bitmap)
{
	const collection_header *header = get_collection_header(collection_index);
	assertion(bitmap_index>=0 && bitmap_index<header->tables[_collection_bitmap_references].count);
	const bitmap_reference *reference =
		collection_table<bitmap_reference>(collection_index, _collection_bitmap_references) + bitmap_index;
	// Compared with the bitmap in the data block, even when drawing uses a cached copy.
	const auto *current = reinterpret_cast<const bitmap_definition *>(
		get_collection_data_address(get_collection_slot(collection_index).data, reference->bitmap));
	vassert(bitmap->width == current->width, "bitmap->width==reference->bitmap->width");
	vassert(bitmap->height == current->height, "bitmap->height==reference->bitmap->height");
	vassert(bitmap->bytes_per_row == current->bytes_per_row, "bitmap->bytes_per_row==reference->bitmap->bytes_per_row");
	// The flags are compared whole, including those get_collection_bitmap adds on first use, so an
	// examined copy doesn't match one that has not been examined.
	vassert(bitmap->flags == current->flags, "bitmap->flags==reference->bitmap->flags");

	// The stored form (big-endian header and spans), in the bytes the bitmap
	// has in the tag; the rest of them is zero.
	uint8_t *stored = static_cast<uint8_t *>(new_checked_pointer_here(std::max(reference->size, 4)));
	if (!stored)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes to replace bitmap #%d of %s collection.",
			reference->size, bitmap_index, get_collection_name(collection_index));
		return false;
	}
	bool written = false;
	// False means the new bitmap doesn't fit in the stored size; nothing has been written to the
	// tag then.
	if (!write_stored_bitmap(bitmap, stored, reference->size))
	{
		report_error_here(_error_data_mismatch, "bitmap #%d of %s collection: #%d bytes don't hold the new bitmap",
			bitmap_index, get_collection_name(collection_index), reference->size);
	}
	else
	{
		std::memset(
			stored + get_stored_bitmap_size(bitmap), 0, size_t(reference->size - get_stored_bitmap_size(bitmap)));
		tag_index index = get_definition_tag_index(&collection_definitions, collection_index);
		// The reference counts from the start of the data block: with the block at 4096 in the tag
		// and the bitmap at 512 in the block, the write goes to 4608.
		written =
			index != NONE && tag_file_write(&index, header->data_offset + reference->offset, reference->size, stored);
	}
	// Reached whether the write succeeded or not, so the buffer is freed on each path.
	dispose_checked_pointer_here(stored);
	return written;
}

// Shading tables --------------------------------------------------------------------

void set_shading_table_parameters(void)
{
	shapes_globals &globals = shapes_module;
	globals.bit_depth = 16;
	globals.encoding = _bitmap_encoding_555;
	globals.shading_bits = 6;
	// Six bits give 1 << 6 = 64 shades, the number rebuild_collection_shading_table also builds.
	globals.number_of_shades = int16_t(1 << globals.shading_bits);
	// At 16 bits an entry takes 2 bytes.
	globals.shading_table_size = SHADE_ENTRY_COUNT * (globals.bit_depth / 8);
	globals.full_shading_set_size = globals.number_of_shades * globals.shading_table_size;
	globals.permutation_set_size = NUMBER_OF_SHADING_TABLE_PERMUTATIONS * globals.shading_table_size;
}

int16_t get_shading_table_encoding(void)
{
	// This and the three sizes below are zero until set_shading_table_parameters has run.
	return shapes_module.encoding;
}
int32_t get_shading_table_size(void)
{
	return shapes_module.shading_table_size;
}
int32_t get_full_shading_set_size(void)
{
	return shapes_module.full_shading_set_size;
}
int32_t get_permutation_shading_set_size(void)
{
	return shapes_module.permutation_set_size;
}

void set_shading_table_permutation(
	int16_t permutation_index, int16_t tint_mode, int16_t tint_amount, const rgb_color *tint_color)
{
	vassert(permutation_index >= 0 && permutation_index < NUMBER_OF_SHADING_TABLE_PERMUTATIONS,
		"permutation_index>=0 && permutation_index<NUMBER_OF_SHADING_TABLE_PERMUTATIONS");
	// Only tables built later use the new tint; those already built keep the old one.
	shapes_module.permutations[permutation_index] = {tint_mode, tint_amount, *tint_color};
}

const shading_table_permutation *get_shading_table_permutation(int16_t permutation_index)
{
	assertion(permutation_index>=0 && permutation_index<NUMBER_OF_SHADING_TABLE_PERMUTATIONS);
	// Points at the live entry, so a later set_shading_table_permutation shows through it.
	return &shapes_module.permutations[permutation_index];
}

void set_landscape_shading_parameters(int16_t dark_amount, const rgb_color *dark_color, int32_t midpoint,
	int16_t light_amount, const rgb_color *light_color)
{
	// Takes effect for full sets built after this call, not for existing ones.
	shapes_module.landscape = {dark_amount, *dark_color, midpoint, light_amount, *light_color};
}

// Builds a new block of shading tables for a collection and returns its index, or NONE. The light
// arguments matter only for permutations, since a full set is lit by the landscape parameters.
int16_t add_collection_shading_tables(int16_t collection_index, const rgb_color *replacement_colors, int16_t mode,
	int16_t light_amount, const rgb_color *light_color)
{
	shapes_globals &globals = shapes_module;
	collection_header *header = get_collection_header(collection_index);
	// Without replacement colours, block 0 is shared: once any block exists its index is returned,
	// whatever mode and light were asked for and whatever block 0 was built with.
	if (!replacement_colors && header->shading_table_count > 0) return 0;
	assertion(mode==_shading_tables_full_set || mode==_shading_tables_permutations);

	int32_t size = mode == _shading_tables_full_set ? globals.full_shading_set_size : globals.permutation_set_size;
	uint8_t *block;
	int16_t index = new_shading_block(collection_index, size, &block);
	if (index == NONE) return int16_t(NONE);

	color_table colors;
	collection_colors(collection_index, replacement_colors, &colors);
	// No light colour means black.
	if (!light_color) light_color = &black_color;
	if (mode == _shading_tables_full_set)
	{
		const landscape_shading_parameters &landscape = globals.landscape;
		build_shading_tables(globals.bit_depth, globals.encoding, globals.number_of_shades, &colors, block,
			landscape.dark_amount, &landscape.dark_color, landscape.midpoint, landscape.light_amount,
			&landscape.light_color);
	}
	else
	{
		// Each permutation gets a single table, at the offset by which
		// get_collection_shading_table finds it again.
		for (int16_t permutation = 0; permutation < NUMBER_OF_SHADING_TABLE_PERMUTATIONS; ++permutation)
		{
			const shading_table_permutation &tint = globals.permutations[permutation];
			build_permutation_shading_table(globals.bit_depth, globals.encoding, 1, &colors,
				block + permutation * globals.shading_table_size, tint.tint_mode, tint.tint_amount, &tint.tint_color,
				light_amount, light_color);
		}
	}
	return index;
}

int16_t add_collection_shading_table(int16_t collection_index, int16_t dark_amount, const rgb_color *dark_color,
	int32_t midpoint, int16_t light_amount, const rgb_color *light_color)
{
	shapes_globals &globals = shapes_module;
	// Landscape sets are always 16-bit, in 5-6-5 when the module runs deeper.
	bool sixteen_bit = globals.bit_depth == 16;
	// Both sizes hold 64 tables of 2-byte entries, which is what rebuild_collection_shading_table
	// writes.
	int32_t size = sixteen_bit ? globals.full_shading_set_size : 64 * SHADE_ENTRY_COUNT * 2;
	uint8_t *block;
	int16_t index = new_shading_block(collection_index, size, &block);
	if (index == NONE) return int16_t(NONE);
	// The block is already counted, so the rebuild can find it by its index.
	rebuild_collection_shading_table(
		collection_index, index, dark_amount, dark_color, midpoint, light_amount, light_color);
	return index;
}

void rebuild_collection_shading_table(int16_t collection_index, int16_t shading_table_index, int16_t dark_amount,
	const rgb_color *dark_color, int32_t midpoint, int16_t light_amount, const rgb_color *light_color)
{
	shapes_globals &globals = shapes_module;
	int16_t encoding = globals.bit_depth == 16 ? globals.encoding : int16_t(_bitmap_encoding_565);
	// Rebuilds in place, so pointers to the block remain good. The block must have the size of a
	// full set, because 64 tables are written to it; NONE asks for its start.
	void *block = get_collection_shading_table(collection_index, shading_table_index, NONE);
	color_table colors;
	// No replacement colours: a rebuilt set shows the collection's own ones.
	collection_colors(collection_index, nullptr, &colors);
	build_shading_tables(
		16, encoding, 64, &colors, block, dark_amount, dark_color, midpoint, light_amount, light_color);
}

int16_t add_collection_shading_tables_for_colors(int16_t collection_index, const rgb_color *replacement_colors,
	const rgb_color *primary_color, const rgb_color *secondary_color, int16_t mode, bool use_map_light)
{
	vassert(replacement_colors && primary_color && secondary_color,
		"replacement_colors && primary_color && secondary_color");
	rgb_color colors[MAXIMUM_HUE_CHANGES_PER_COLLECTION];
	const hue_change *changes = get_collection_hue_changes(collection_index);
	int32_t count = get_collection_hue_change_count(collection_index);
	for (int32_t i = 0; i < count; ++i)
	{
		// The primary colour wins when a hue change has both flags. A colour marked to leave hue
		// changes alone is passed over, so the choice falls to the secondary one and then to the
		// caller's own for this entry.
		if ((changes[i].flags & _hue_change_uses_primary_color_flag) &&
			!(primary_color->flags & _replacement_color_leaves_hue_change_flag))
			colors[i] = *primary_color;
		else if ((changes[i].flags & _hue_change_uses_secondary_color_flag) &&
			!(secondary_color->flags & _replacement_color_leaves_hue_change_flag))
			colors[i] = *secondary_color;
		else
			colors[i] = replacement_colors[i];
	}

	// Without map light the null colour becomes black in add_collection_shading_tables, with an
	// amount of 0.
	int16_t light_amount = 0;
	const rgb_color *light_color = nullptr;
	if (use_map_light)
	{
		light_color = get_map_collection_shading_override();
		light_amount = get_map_collection_shading_override_mode();
	}
	// Replacement colours are always passed, so each successful call adds a new block; callers
	// should keep the index instead of asking again.
	return add_collection_shading_tables(collection_index, colors, mode, light_amount, light_color);
}

void *get_collection_shading_table(int16_t collection_index, int16_t shading_table_index, int16_t permutation)
{
	collection_header *header = get_collection_header(collection_index);
	// Block 0 is built on first request, so a collection needs no preparation for plain drawing.
	// If that fails, the count is still 0 and the check below halts.
	if (header->shading_table_count == 0 && shading_table_index == 0)
		add_collection_shading_tables(collection_index, nullptr, _shading_tables_permutations, 0, nullptr);
	if (shading_table_index < 0 || shading_table_index >= header->shading_table_count)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "%s: shading_table #%d not in [0,#%d)", get_collection_name(collection_index),
			shading_table_index, header->shading_table_count);
		vhalt(reason);
	}
	uint8_t *block = get_collection_slot(collection_index).shading_tables[shading_table_index];
	// NONE asks for the whole block, as needed for a full set.
	if (permutation == NONE) return block;
	if (permutation < 0 || permutation >= NUMBER_OF_SHADING_TABLE_PERMUTATIONS)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "shading table permutation #%d not in [#%d,#%d)", permutation, 0,
			int(NUMBER_OF_SHADING_TABLE_PERMUTATIONS));
		vhalt(reason);
	}
	// Permutation 3 starts 3 tables into the block. The block must have been built as permutations
	// for this to mean a tint; in a full set it would be a shade.
	return block + permutation * shapes_module.shading_table_size;
}

void *get_collection_brightest_shading_table(int16_t collection_index, int16_t shading_table_index)
{
	uint8_t *block = static_cast<uint8_t *>(get_collection_shading_table(collection_index, shading_table_index, NONE));
	// The last table of a full set: of 64 tables, the one at index 63. The block must be a full
	// set, since nothing here checks its size.
	return block + shapes_module.full_shading_set_size - shapes_module.shading_table_size;
}

uint8_t *get_transparency_table(int16_t transparency_mode)
{
	vassert(transparency_mode >= 0 && transparency_mode < NUMBER_OF_TRANSPARENCY_MODES,
		"transparency_mode>=0 && transparency_mode<NUMBER_OF_TRANSPARENCY_MODES");
	// The tables come from initialize_shapes. They belong to this module, and callers must not
	// free them.
	assertion(shapes_module.transparency_tables);
	return shapes_module.transparency_tables + transparency_mode * TRANSPARENCY_TABLE_SIZE;
}

void *new_collection_drawing_table(int16_t collection_index, const rgb_color *replacement_colors, bool screen_format)
{
	// The caller owns the table and gives it back to dispose_collection_drawing_table; null means
	// there was no memory.
	void *table = new_checked_pointer_here(DRAWING_TABLE_SIZE);
	if (!table) return nullptr;
	std::memset(table, 0, DRAWING_TABLE_SIZE);
	// The screen is always 16-bit 5-5-5, which is also the module's format.
	int16_t bit_depth = screen_format ? int16_t(16) : shapes_module.bit_depth;
	int16_t encoding = screen_format ? int16_t(_bitmap_encoding_555) : shapes_module.encoding;
	color_table colors;
	collection_colors(collection_index, replacement_colors, &colors);
	// One table with no tint and no light, so it turns pixel values into the plain colours.
	build_permutation_shading_table(
		bit_depth, encoding, 1, &colors, table, _tint_none, 0, &black_color, 0, &black_color);
	return table;
}

void dispose_collection_drawing_table(void *table)
{
	if (table) dispose_checked_pointer_here(table);
}

void apply_hue_changes(const color_table *source, color_table *destination, const hue_change *hue_changes,
	const rgb_color *replacement_colors, int32_t hue_change_count)
{
	*destination = *source;
	int32_t color_count = get_color_table_count(destination);
	// Only eight replacement colours exist for a collection.
	hue_change_count = std::min<int32_t>(hue_change_count, MAXIMUM_HUE_CHANGES_PER_COLLECTION);
	for (int32_t i = 0; i < hue_change_count; ++i)
	{
		// Entry i of the replacements belongs to hue change i, so the two arrays must be in the
		// same order.
		const rgb_color &replacement = replacement_colors[i];
		if (replacement.flags & _replacement_color_leaves_hue_change_flag) continue;
		hsv_color replacement_hsv;
		rgb_to_hsv(&replacement, &replacement_hsv);
		const hue_change &change = hue_changes[i];
		for (int32_t j = 0; j < color_count; ++j)
		{
			// One bit for each colour, lowest first: colour 10 is bit 2 of byte 1.
			if (!(change.color_mask[j / 8] & (1 << (j % 8)))) continue;
			hsv_color color;
			// Read from the destination, so a colour picked by two hue changes goes through both,
			// in order.
			rgb_to_hsv(&destination->colors[j], &color);
			// The distance from the base hue wraps at 65536. A base of 65000 and a hue of 1000 are
			// 1536 apart; a replacement hue of 20000 gives 21536, or 18464 when mirrored. Shades
			// around the base thus stay spread around the new hue.
			uint16_t offset = (replacement.flags & _replacement_color_mirrors_hue_flag)
				? uint16_t(change.base_hue - color.hue)
				: uint16_t(color.hue - change.base_hue);
			hsv_color changed = color;
			changed.hue = uint16_t(replacement_hsv.hue + offset);
			// Saturation and value act as fractions of 65536: 32768 times 32768 gives 16384. The
			// product needs 32 unsigned bits, as 65535 squared passes the signed limit.
			changed.saturation = uint16_t((uint32_t(replacement_hsv.saturation) * color.saturation) >> 16);
			changed.value = uint16_t((uint32_t(replacement_hsv.value) * color.value) >> 16);
			// The entry's flags are not part of the colour, so they are put back after the
			// conversion writes to it.
			uint16_t flags = destination->colors[j].flags;
			hsv_to_rgb(&changed, &destination->colors[j]);
			destination->colors[j].flags = flags;
		}
	}
}

void build_hue_change_color_mask(const color_table *table, hue_change *change)
{
	// Starts from an empty mask, so bits of an earlier build don't remain.
	std::memset(change->color_mask, 0, sizeof(change->color_mask));
	for (int32_t i = 0; i < get_color_table_count(table); ++i)
	{
		hsv_color color;
		rgb_to_hsv(&table->colors[i], &color);
		// The saturation must be above the minimum, not equal to it, which keeps greyish colours
		// with no clear hue out of the change. The bits are laid out as apply_hue_changes reads
		// them.
		if (color.saturation > change->minimum_saturation &&
			hue_in_range(color.hue, change->hue_start, change->hue_end))
			change->color_mask[i / 8] |= uint8_t(1 << (i % 8));
	}
}
