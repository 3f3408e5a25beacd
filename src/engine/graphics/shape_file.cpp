/*
 * Checks the data block of a loaded shape collection and converts it in place, leaving offsets
 * from the block's start through which its records are reached. prepare_collection_data drives the
 * work: it checks the table ranges, converts the tables, locates the sequences and bitmaps they
 * name, converts those, checks the indexes between records, and last computes mirrored views and
 * world-unit extents. Each stage relies on what the earlier ones established, so their order
 * matters. The stages share the header's table slots and the block itself. A failed check reports
 * an error and returns false up the chain, possibly with the block half converted.
 */
#include "engine/graphics/shape_file.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/data/world.h"
#include "engine/graphics/render_tables.h"

namespace
{
// Indexed by the table enum, as are the descriptors and the record sizes, so a new or moved table
// has to change in all of these arrays together.
const char *const collection_table_names[NUMBER_OF_COLLECTION_TABLES] = {"color table", "hue change",
	"bitmap reference", "bitmap instance", "sequence reference", "shadow map", "blend table", "remap table"};

// A null entry means the generic swap loop does not handle that table: the colour table goes
// through prepare_stored_color_table, and the blend and remap tables are not converted here.
const bs_data *const collection_table_descriptors[NUMBER_OF_COLLECTION_TABLES] = {nullptr, hue_change_bs_data,
	bitmap_reference_bs_data, bitmap_instance_data_bs_data, sequence_reference_bs_data, shadow_map_data_bs_data,
	nullptr, nullptr};

// A stretch of the block that is converted in place. Two of them must never
// share a byte: converting shared bytes twice would undo checks already made.
struct converted_region
{
	int64_t start;
	// One past the last byte, so a region may start exactly where another ends.
	int64_t end;
	const char *what;
};

// Returns false so that a check can report and fail in one statement. The attribute lets the
// compiler match the arguments to the format, which matters because the messages mix 32-bit and
// 64-bit numbers.
bool refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool refuse(const char *format, ...)
{
	char text[TEMPORARY_TEXT_SIZE];
	va_list arguments;
	va_start(arguments, format);
	bounded_vsprintf(text, BOUNDED_SPRINTF_LIMIT, format, arguments);
	va_end(arguments);
	// The finished text goes through "%s" because it may contain a stored name, and a percent sign
	// in it must not be read as a format again.
	report_error_here(_error_data_corrupted, "%s", text);
	return false;
}

// A stored name may lack its terminator; names are compared lower-cased.
void prepare_stored_name(char *name)
{
	name[COLLECTION_NAME_LENGTH - 1] = 0;
	lowercase_string(name, COLLECTION_NAME_LENGTH - 1);
}

// Works in 64 bits because offset + size can pass the 32-bit limit: 2,147,483,000 + 1,000 would
// turn negative in an int32_t and slip under data_size.
bool check_block_range(
	const char *name, const char *what, int64_t offset, int64_t size, int32_t minimum_size, int32_t data_size)
{
	if (offset < 0 || size < 0 || offset + size > data_size)
		return refuse("%s: %s [#%lld,#%lld) not in [0,#%d)", name, what, static_cast<long long>(offset),
			static_cast<long long>(offset + size), data_size);
	// The block itself starts on a 4-byte boundary, so an offset that is a multiple of 4 keeps the
	// 32-bit fields of the record there aligned.
	if (offset % 4) return refuse("%s: %s at #%lld is not aligned", name, what, static_cast<long long>(offset));
	if (size < minimum_size)
		return refuse(
			"%s: %s of #%lld bytes is shorter than #%d", name, what, static_cast<long long>(size), minimum_size);
	return true;
}

// Fills the table's run-time slot once its range and record count fit. The slot is zeroed first,
// so a refused table does not keep whatever value was stored there.
bool check_table(const char *name, collection_header *header, int16_t table, int32_t data_size)
{
	collection_table_reference &reference = header->tables[table];
	reference.data_offset = 0;
	const char *what = collection_table_names[table];
	if (reference.count < 0) return refuse("%s: %s count #%d is negative", name, what, reference.count);
	bool optional = table == _collection_blend_table || table == _collection_remap_table;
	// An absent blend or remap table may carry any offset and size; its slot stays 0, so test the
	// count before using it. The other tables need a valid range even when empty.
	if (optional && reference.count == 0) return true;
	if (!check_block_range(name, what, reference.offset, reference.size, 0, data_size)) return false;
	// The stored size may exceed the need but not fall short: 3 hue changes of 128 bytes need 384,
	// so a size of 400 passes and 380 is refused.
	int64_t needed = int64_t(reference.count) * get_collection_table_record_size(table);
	if (needed > reference.size)
		return refuse("%s: #%d %s records need #%lld bytes, the table has #%d", name, reference.count, what,
			static_cast<long long>(needed), reference.size);
	reference.data_offset = uint32_t(reference.offset);
	return true;
}

// Returns true on an overlap, the opposite sense to the checks that return false on failure. The
// list is taken by value, so sorting leaves the caller's copy alone.
bool regions_overlap(const char *name, std::vector<converted_region> regions)
{
	std::sort(regions.begin(), regions.end(),
		[](const converted_region &a, const converted_region &b) { return a.start < b.start; });
	// Comparing neighbours is enough: once sorted by start, if a region reaches into a later one
	// it also reaches into the one right after it. For example [0,100), [20,30) and [50,60) is
	// already caught at the second.
	for (size_t i = 1; i < regions.size(); ++i)
		if (regions[i].start < regions[i - 1].end)
		{
			refuse("%s: %s at #%lld overlaps %s at #%lld", name, regions[i].what,
				static_cast<long long>(regions[i].start), regions[i - 1].what,
				static_cast<long long>(regions[i - 1].start));
			return true;
		}
	return false;
}

// Goes by the run-time slot rather than the stored offset, so check_table must have accepted the
// table first.
template <typename T> T *table_records(collection_header *header, uint8_t *data, int16_t table)
{
	return reinterpret_cast<T *>(get_collection_data_address(data, header->tables[table].data_offset));
}

bool index_is_valid(int16_t index, int32_t count, bool none_allowed)
{
	return (none_allowed && index == NONE) || (index >= 0 && index < count);
}

// A bitmap the renderer addresses by shifts: packed power-of-two rows, at most
// 16 bits of address in all.
bool check_texture_bitmap(const char *name, int16_t bitmap_index, const bitmap_definition *bitmap)
{
	// Width bits and height bits of 8 + 8 just pass; 9 + 8 make 17 and are refused.
	if (!(bitmap->flags & _power_of_two_flag) || bitmap->width_bits + bitmap->height_bits > MAXIMUM_TEXTURE_SIZE_BITS)
		return refuse("%s: texture bitmap #%d (%dx%d) is not a power-of-two texture of at most #%d bits", name,
			bitmap_index, bitmap->width, bitmap->height, MAXIMUM_TEXTURE_SIZE_BITS);
	return true;
}

// Converts each sequence header, then its frames, testing the counts in between because they
// decide how far the frame loop reads and writes.
bool prepare_sequences(const char *name, collection_header *header, uint8_t *data)
{
	const collection_table_reference &references = header->tables[_collection_sequence_references];
	auto *sequence_references = table_records<sequence_reference>(header, data, _collection_sequence_references);
	int32_t instance_count = header->tables[_collection_bitmap_instances].count;
	for (int32_t n = 0; n < references.count; ++n)
	{
		sequence_reference &reference = sequence_references[n];
		auto *sequence = reinterpret_cast<sequence_data *>(get_collection_data_address(data, reference.sequence));
		// Swapping before the size test below stays inside the block, since
		// prepare_collection_data has already required room for a whole sequence_data.
		byte_swap_data("sequence data", sequence, sizeof(sequence_data), 1, sequence_data_bs_data);

		int16_t views = sequence->number_of_views, frames = sequence->frames_per_view;
		// Frames without views are refused, as the key point average later divides by the number
		// of views. A sequence with no frames at all is accepted.
		if (views < 0 || frames < 0 || (frames > 0 && views == 0))
			return refuse("%s: sequence #%d has #%d frames of #%d views", name, n, frames, views);
		if (frames > 0 && !(sequence->flags & _sequence_has_frame_data_flag))
			return refuse("%s: sequence #%d has frames but no frame data", name, n);
		// Objects playing the sequence jump to these frames and pick a transfer by its mode.
		if (frames > 0 &&
			(sequence->loop_frame < 0 || sequence->loop_frame >= frames || sequence->key_frame < 0 ||
				sequence->key_frame >= frames))
			return refuse("%s: sequence #%d has loop frame #%d and key frame #%d of #%d frames", name, n,
				sequence->loop_frame, sequence->key_frame, frames);
		if (sequence->transfer_mode < 0 || sequence->transfer_mode >= NUMBER_OF_SEQUENCE_TRANSFER_MODES)
			return refuse("%s: sequence #%d has transfer mode #%d", name, n, sequence->transfer_mode);
		// Ten frames of 8 views need 64 + 10 × (46 + 16) = 684 bytes. The largest counts give a
		// product beyond 32 bits, hence the 64-bit arithmetic.
		int64_t needed = SIZEOF_STRUCT_SEQUENCE_DATA + int64_t(frames) * get_sequence_frame_size(views);
		if (needed > reference.size)
			return refuse("%s: sequence #%d needs #%lld bytes, it has #%d", name, n, static_cast<long long>(needed),
				reference.size);

		for (int16_t frame = 0; frame < frames; ++frame)
		{
			sequence_frame_data *frame_data = get_sequence_frame_data(sequence, frame);
			byte_swap_data(
				"sequence frame data", frame_data, sizeof(sequence_frame_data), 1, sequence_frame_data_bs_data);
			int16_t *indexes = get_sequence_frame_instance_indexes(frame_data);
			byte_swap_memory("bitmap instance indexes", indexes, views, _2byte);
			// NONE is not allowed here, not even for mirrored views:
			// build_collection_mirrored_views reads and writes the instance behind each index
			// without testing it again.
			for (int16_t view = 0; view < views; ++view)
				if (!index_is_valid(indexes[view], instance_count, false))
					return refuse("%s: frame #%d of sequence #%d names bitmap instance #%d of #%d", name, frame, n,
						indexes[view], instance_count);
		}
	}
	return true;
}

// Has to run before check_bitmap_indexes, which reads the flags and dimensions of the prepared
// bitmaps.
bool prepare_bitmaps(const char *name, collection_header *header, uint8_t *data)
{
	int32_t count = header->tables[_collection_bitmap_references].count;
	auto *references = table_records<bitmap_reference>(header, data, _collection_bitmap_references);
	bool color_map = header->user_data_flags & _collection_is_color_map_flag;
	for (int32_t n = 0; n < count; ++n)
	{
		bitmap_reference &reference = references[n];
		bitmap_definition *bitmap =
			prepare_stored_bitmap(get_collection_data_address(data, reference.bitmap), reference.size);
		if (!bitmap) return refuse("%s: bitmap #%d is damaged", name, n);
		// Kept as an offset from the block's start because the slot has 4 bytes, too few for a
		// 64-bit pointer.
		reference.pixels = uint32_t(bitmap_pixel_base(bitmap) - data);
		// Landscape tiles are textures.
		if (color_map && !check_texture_bitmap(name, int16_t(n), bitmap)) return false;
	}
	return true;
}

// Afterwards each instance and shadow map names either NONE or an existing bitmap, which the
// assertion in build_collection_mirrored_views relies on.
bool check_bitmap_indexes(const char *name, collection_header *header, uint8_t *data)
{
	int32_t bitmap_count = header->tables[_collection_bitmap_references].count;
	auto *references = table_records<bitmap_reference>(header, data, _collection_bitmap_references);
	auto *instances = table_records<bitmap_instance_data>(header, data, _collection_bitmap_instances);
	for (int32_t n = 0; n < header->tables[_collection_bitmap_instances].count; ++n)
	{
		int16_t bitmap_index = instances[n].bitmap_index;
		if (!index_is_valid(bitmap_index, bitmap_count, true))
			return refuse("%s: bitmap instance #%d names bitmap #%d of #%d", name, n, bitmap_index, bitmap_count);
		// NONE is tested first because it has no bitmap reference to look up.
		if (bitmap_index != NONE && (instances[n].flags & _bitmap_instance_texture_flag))
		{
			auto *bitmap = reinterpret_cast<const bitmap_definition *>(
				get_collection_data_address(data, references[bitmap_index].bitmap));
			if (!check_texture_bitmap(name, bitmap_index, bitmap)) return false;
		}
	}
	auto *shadow_maps = table_records<shadow_map_data>(header, data, _collection_shadow_maps);
	for (int32_t n = 0; n < header->tables[_collection_shadow_maps].count; ++n)
		if (!index_is_valid(shadow_maps[n].bitmap_index, bitmap_count, true))
			return refuse(
				"%s: shadow map #%d names bitmap #%d of #%d", name, n, shadow_maps[n].bitmap_index, bitmap_count);
	return true;
}

// Extents of one instance: world units from its origin to each edge.
void set_bitmap_instance_extents(
	bitmap_instance_data *instance, const bitmap_reference *reference, int64_t k, bool mirrored_copy)
{
	// k is world units per pixel in 16.16. With k = 655,360 (10 units a pixel), a 20 × 30 bitmap
	// with its origin at (5, 25) gets left -50, right 150, top 250 and bottom -50: pixel rows
	// count downwards, world heights upwards.
	int64_t width = reference->width, height = reference->height;
	int64_t left = -((k * instance->origin_x) >> 16);
	int64_t right = (k * (width - instance->origin_x)) >> 16;
	int64_t top = (k * instance->origin_y) >> 16;
	int64_t bottom = -((k * (height - instance->origin_y)) >> 16);
	if (mirrored_copy)
	{
		instance->key_x = int16_t(width - instance->key_x);
		// Mirroring swaps the two edges and their signs, so -50 and 150 become -150 and 50. The
		// old left edge is saved because it is overwritten before the right one is computed.
		int64_t old_left = left;
		left = -right;
		right = -old_left;
	}
	instance->world_top = int16_t(top);
	instance->world_left = int16_t(left);
	instance->world_right = int16_t(right);
	instance->world_bottom = int16_t(bottom);
}
}

// Serves both as the size check in check_table and as the stride of the byte swapping, so the two
// cannot disagree about a record's length.
int32_t get_collection_table_record_size(int16_t table)
{
	static const int32_t sizes[NUMBER_OF_COLLECTION_TABLES] = {int32_t(sizeof(color_table)), SIZEOF_STRUCT_HUE_CHANGE,
		SIZEOF_STRUCT_BITMAP_REFERENCE, SIZEOF_STRUCT_BITMAP_INSTANCE_DATA, SIZEOF_STRUCT_SEQUENCE_REFERENCE,
		SIZEOF_STRUCT_SHADOW_MAP_DATA, COLOR_BLEND_TABLE_SIZE, REMAP_TABLE_SIZE};
	assertion(table>=0 && table<NUMBER_OF_COLLECTION_TABLES);
	return sizes[table];
}

// Views 0 and n / 2 are their own mirror images when n is even, hence the extra one: 8 views store
// 5, 5 views store 3, while 1 or 2 views are stored in full.
int16_t get_unmirrored_view_count(int16_t number_of_views)
{
	return number_of_views > 2 ? int16_t(number_of_views / 2 + 1) : number_of_views;
}

int16_t get_mirrored_view_source(int16_t view, int16_t number_of_views)
{
	int16_t unmirrored_view_count = get_unmirrored_view_count(number_of_views);
	vassert(
		view >= unmirrored_view_count && view < number_of_views, "view>=unmirrored_view_count && view<number_of_views");
	// Counts back from the last stored view. With 8 views, 5, 6 and 7 show 3, 2 and 1; with 5
	// views, 3 and 4 show 2 and 1. The source is lower than the view asked for, and view 0 is not
	// used as one.
	return int16_t(2 * unmirrored_view_count + (number_of_views & 1) - view - 2);
}

sequence_frame_data *get_sequence_frame_data(sequence_data *sequence, int16_t frame)
{
	uint8_t *frames = reinterpret_cast<uint8_t *>(sequence) + SIZEOF_STRUCT_SEQUENCE_DATA;
	return reinterpret_cast<sequence_frame_data *>(
		frames + int32_t(frame) * get_sequence_frame_size(sequence->number_of_views));
}

int16_t *get_sequence_frame_instance_indexes(sequence_frame_data *frame)
{
	return reinterpret_cast<int16_t *>(reinterpret_cast<uint8_t *>(frame) + SIZEOF_STRUCT_SEQUENCE_FRAME_DATA);
}

bool prepare_collection_data(const char *name, collection_header *header, uint8_t *data, int32_t data_size)
{
	assertion(reinterpret_cast<uintptr_t>(data) % 4 == 0);
	// Cleared before the first check and set again at the very end, so a refused collection is
	// left marked as unresolved.
	header->flags &= ~_collection_resolved_flag;
	if (header->tables[_collection_color_tables].count != 1 || header->unused != 0)
		return refuse("collection %s looks bad", name);
	if (data_size < 0 || header->data_size != data_size)
		return refuse("%s: data block of #%d bytes, the header says #%d", name, data_size, header->data_size);
	for (int16_t table = 0; table < NUMBER_OF_COLLECTION_TABLES; ++table)
		if (!check_table(name, header, table, data_size)) return false;
	if (header->tables[_collection_hue_changes].count > MAXIMUM_HUE_CHANGES_PER_COLLECTION)
		return refuse("%s: #%d hue changes, at most #%d", name, header->tables[_collection_hue_changes].count,
			MAXIMUM_HUE_CHANGES_PER_COLLECTION);

	// The tables first: nothing read from them is trusted before they are
	// known to be apart.
	std::vector<converted_region> regions;
	// The blend and remap tables stay out of the list, since nothing here converts them.
	for (int16_t table = 0; table < _collection_blend_table; ++table)
	{
		const collection_table_reference &reference = header->tables[table];
		// Covers the records that are converted rather than the table's stated size, so spare
		// bytes behind the last record do not count as an overlap.
		int64_t size = int64_t(reference.count) * get_collection_table_record_size(table);
		if (size) regions.push_back({reference.offset, reference.offset + size, collection_table_names[table]});
	}
	if (regions_overlap(name, regions)) return false;

	if (!prepare_stored_color_table(
			table_records<color_table>(header, data, _collection_color_tables), int32_t(sizeof(color_table))))
		return refuse("%s: the color table is damaged", name);
	// From here on the records of these tables can be read as numbers; the offsets and sizes used
	// below are meaningless before this loop.
	for (int16_t table = _collection_hue_changes; table < _collection_blend_table; ++table)
	{
		const collection_table_reference &reference = header->tables[table];
		if (reference.count)
			byte_swap_data(collection_table_names[table], get_collection_data_address(data, reference.data_offset),
				get_collection_table_record_size(table), reference.count, collection_table_descriptors[table]);
	}

	// Then where the sequences and bitmaps lie, each apart from everything else.
	auto *sequences = table_records<sequence_reference>(header, data, _collection_sequence_references);
	for (int32_t n = 0; n < header->tables[_collection_sequence_references].count; ++n)
	{
		sequence_reference &reference = sequences[n];
		prepare_stored_name(reference.name);
		// Zeroed before the range check, so a refusal does not leave a stored value in the
		// run-time slot.
		reference.sequence = 0;
		if (!check_block_range(
				name, "sequence", reference.offset, reference.size, SIZEOF_STRUCT_SEQUENCE_DATA, data_size))
			return false;
		reference.sequence = uint32_t(reference.offset);
		regions.push_back({reference.offset, int64_t(reference.offset) + reference.size, "sequence"});
	}
	auto *bitmaps = table_records<bitmap_reference>(header, data, _collection_bitmap_references);
	for (int32_t n = 0; n < header->tables[_collection_bitmap_references].count; ++n)
	{
		bitmap_reference &reference = bitmaps[n];
		prepare_stored_name(reference.name);
		reference.bitmap = reference.pixels = 0;
		reference.changed = 0;
		reference.submesh_cache_slot = int16_t(NONE);
		// No minimum size is asked for here; prepare_stored_bitmap is given the size and decides
		// whether the bitmap is sound.
		if (!check_block_range(name, "bitmap", reference.offset, reference.size, 0, data_size)) return false;
		reference.bitmap = uint32_t(reference.offset);
		regions.push_back({reference.offset, int64_t(reference.offset) + reference.size, "bitmap"});
	}
	// The list still holds the tables, so this finds a sequence or bitmap lying over a table as
	// well as over another one. It must come before prepare_sequences starts converting.
	if (regions_overlap(name, regions)) return false;

	if (!prepare_sequences(name, header, data) || !prepare_bitmaps(name, header, data) ||
		!check_bitmap_indexes(name, header, data))
		return false;

	// Colour 0 is transparent in sprites; landscape colour maps keep theirs.
	if (!(header->user_data_flags & _collection_is_color_map_flag))
	{
		color_table *colors = table_records<color_table>(header, data, _collection_color_tables);
		colors->colors[0].red = colors->colors[0].green = colors->colors[0].blue = 0;
	}

	// Comes last because it follows sequence, instance and bitmap indexes without range checks of
	// its own, apart from an assertion.
	build_collection_mirrored_views(name, header, data);
	header->flags |= _collection_resolved_flag;
	return true;
}

// Expects a block whose records are converted and whose indexes are checked. Views are handled in
// rising order, so a mirrored view copies a source that has already been filled.
void build_collection_mirrored_views(const char *name, collection_header *header, uint8_t *data)
{
	auto *references = table_records<sequence_reference>(header, data, _collection_sequence_references);
	auto *instances = table_records<bitmap_instance_data>(header, data, _collection_bitmap_instances);
	auto *bitmaps = table_records<bitmap_reference>(header, data, _collection_bitmap_references);
	int32_t bitmap_count = header->tables[_collection_bitmap_references].count;

	for (int32_t n = 0; n < header->tables[_collection_sequence_references].count; ++n)
	{
		auto *sequence = reinterpret_cast<sequence_data *>(get_collection_data_address(data, references[n].sequence));
		int16_t views = sequence->number_of_views;
		int16_t unmirrored_view_count = get_unmirrored_view_count(views);
		// Widened before the multiplication, because ten times a large scale does not fit 32 bits.
		int64_t k = int64_t(sequence->scale) * 10;

		// The two flags contradict each other; mirroring wins and the other is dropped.
		if ((sequence->flags & _sequence_mirrored_flag) && (sequence->flags & _sequence_has_no_rotation_flag))
		{
			sequence->flags &= ~_sequence_has_no_rotation_flag;
			print_debug_message("%s: sequence #%d had mirroring and no rotation flags set.", name, n);
		}
		// The fraction is cut off before scaling: a parameter of 3.5 pixels counts as 3, giving 30
		// units when k is 655,360.
		for (int i = 0; i < 3; ++i)
			sequence->world_parameters[i] = int16_t(((int64_t(sequence->parameters[i]) >> 16) * k) >> 16);

		for (int16_t frame = 0; frame < sequence->frames_per_view; ++frame)
		{
			sequence_frame_data *frame_data = get_sequence_frame_data(sequence, frame);
			const int16_t *indexes = get_sequence_frame_instance_indexes(frame_data);
			int64_t sum_dy = 0, minimum_dx = INT64_MAX, maximum_dx = INT64_MIN, first_dx = 0;
			for (int16_t view = 0; view < views; ++view)
			{
				bitmap_instance_data *instance = &instances[indexes[view]];
				bool mirrored_copy = view >= unmirrored_view_count && (sequence->flags & _sequence_mirrored_flag);
				if (mirrored_copy)
				{
					bitmap_instance_data source = instances[indexes[get_mirrored_view_source(view, views)]];
					// Toggled rather than set, so the mirror image of an instance that is already
					// mirrored comes out unmirrored.
					source.flags ^= _bitmap_instance_mirrored_flag;
					*instance = source;
				}
				// Without a bitmap there is no width or height to work from, so the extents stay
				// as they are; the key point still counts in the sums below.
				if (instance->bitmap_index != NONE)
				{
					vassert(instance->bitmap_index >= 0 && instance->bitmap_index < bitmap_count,
						"bitmap_instance->bitmap_index>=0 && bitmap_instance->bitmap_index<header->bitmap_count");
					set_bitmap_instance_extents(instance, &bitmaps[instance->bitmap_index], k, mirrored_copy);
				}
				// Must follow the extents call, which replaces key_x in a mirrored copy.
				int64_t dx = instance->key_x - instance->origin_x, dy = instance->key_y - instance->origin_y;
				sum_dy += dy;
				minimum_dx = std::min(minimum_dx, dx);
				maximum_dx = std::max(maximum_dx, dx);
				if (view == 0) first_dx = dx;
			}
			// Keeps the division by views below from dividing by zero and the untouched minimum
			// and maximum from being used.
			if (views <= 0) continue;
			int64_t first = (first_dx * k) >> 16;
			// With k = 655,360 and dx of 3, -5 and 5 over three views, first is 30 and half is (50
			// + 50) / 2 = 50, so values[1] is the root of 2,500 - 900, which is 40.
			int64_t half = (((maximum_dx * k) >> 16) - ((minimum_dx * k) >> 16)) / 2;
			// Taken as unsigned: a key point beyond the half width wraps, as it
			// always has.
			frame_data->values[1] = int16_t(integer_square_root(uint32_t(uint64_t(half * half - first * first))));
			frame_data->values[2] = int16_t(first);
			// The average height of the key point over the views, negated because pixel rows count
			// downwards: a dy sum of 24 over 8 views gives -30 when k is 655,360.
			frame_data->values[3] = int16_t(-((k * sum_dy / views) >> 16));
		}
	}
}

// Stored records are used in place through these structs, so a size that differs from the file's
// would shift each later record in a table. The flag tests make sure the declared flags fit their
// fields.
void check_shape_file_structures(void)
{
	vassert(sizeof(collection_header) == SIZEOF_STRUCT_COLLECTION_HEADER,
		"sizeof(struct collection_header)==SIZEOF_STRUCT_COLLECTION_HEADER");
	vassert(int(NUMBER_OF_COLLECTION_HEADER_FLAGS) <= int(LONG_BITS), "NUMBER_OF_COLLECTION_HEADER_FLAGS<=LONG_BITS");
	vassert(sizeof(hue_change) == SIZEOF_STRUCT_HUE_CHANGE, "sizeof(struct hue_change)==SIZEOF_STRUCT_HUE_CHANGE");
	vassert(int(NUMBER_OF_HUE_CHANGE_FLAGS) <= int(SHORT_BITS), "NUMBER_OF_HUE_CHANGE_FLAGS<=SHORT_BITS");
	vassert(sizeof(sequence_reference) == SIZEOF_STRUCT_SEQUENCE_REFERENCE,
		"sizeof(struct sequence_reference)==SIZEOF_STRUCT_SEQUENCE_REFERENCE");
	vassert(sizeof(sequence_data) == SIZEOF_STRUCT_SEQUENCE_DATA,
		"sizeof(struct sequence_data)==SIZEOF_STRUCT_SEQUENCE_DATA");
	vassert(int(NUMBER_OF_SEQUENCE_FLAGS) <= int(LONG_BITS), "NUMBER_OF_SEQUENCE_FLAGS<=LONG_BITS");
	vassert(sizeof(bitmap_instance_data) == SIZEOF_STRUCT_BITMAP_INSTANCE_DATA,
		"sizeof(struct bitmap_instance_data)==SIZEOF_STRUCT_BITMAP_INSTANCE_DATA");
	vassert(int(NUMBER_OF_BITMAP_INSTANCE_FLAGS) <= int(LONG_BITS), "NUMBER_OF_BITMAP_INSTANCE_FLAGS<=LONG_BITS");
	vassert(sizeof(bitmap_reference) == SIZEOF_STRUCT_BITMAP_REFERENCE,
		"sizeof(struct bitmap_reference)==SIZEOF_STRUCT_BITMAP_REFERENCE");
	vassert(int(NUMBER_OF_SHADOW_MAP_FLAGS) <= int(LONG_BITS), "NUMBER_OF_SHADOW_MAP_FLAGS<=LONG_BITS");
	vassert(sizeof(shadow_map_data) == SIZEOF_STRUCT_SHADOW_MAP_DATA,
		"sizeof(struct shadow_map_data)==SIZEOF_STRUCT_SHADOW_MAP_DATA");
}
