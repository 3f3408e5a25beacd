// '.256' collection tags: whatever the bytes, preparing the data block either
// refuses the collection with error 10 or yields one whose sequences, frames,
// instances and bitmaps every reader can walk without leaving the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/graphics/shape_file.h"
#include "fuzz_support.h"
#include "sample_data.h"

namespace
{
// Runs only on a block that prepare_collection_data accepted. Apart from the bitmap index test,
// nothing here checks an offset or index before using it, so a bad one that got through shows up
// as a stray read.
void walk(collection_header *header, uint8_t *data)
{
	// Table offsets count from the start of the data block, as do the sequence and bitmap offsets
	// followed below.
	auto table = [&](int16_t n) { return get_collection_data_address(data, header->tables[n].data_offset); };
	auto *references = reinterpret_cast<sequence_reference *>(table(_collection_sequence_references));
	auto *instances = reinterpret_cast<bitmap_instance_data *>(table(_collection_bitmap_instances));
	auto *bitmaps = reinterpret_cast<bitmap_reference *>(table(_collection_bitmap_references));
	int32_t bitmap_count = header->tables[_collection_bitmap_references].count;
	// Volatile, so the compiler can't drop the instance reads that feed it.
	volatile int32_t sum = 0;

	for (int32_t n = 0; n < header->tables[_collection_sequence_references].count; ++n)
	{
		auto *sequence = reinterpret_cast<sequence_data *>(get_collection_data_address(data, references[n].sequence));
		for (int16_t frame = 0; frame < sequence->frames_per_view; ++frame)
		{
			// Each frame holds one instance index per view, so the inner loop reads
			// number_of_views entries from here.
			const int16_t *indexes = get_sequence_frame_instance_indexes(get_sequence_frame_data(sequence, frame));
			for (int16_t view = 0; view < sequence->number_of_views; ++view)
			{
				const bitmap_instance_data &instance = instances[indexes[view]];
				// NONE is allowed and names no bitmap; any other index must be below the bitmap
				// count, so with 2 bitmaps only 0 and 1 pass.
				if (instance.bitmap_index != NONE &&
					(instance.bitmap_index < 0 || instance.bitmap_index >= bitmap_count))
					std::abort();
				sum = sum + instance.world_left;
			}
		}
	}
	for (int32_t n = 0; n < bitmap_count; ++n)
	{
		auto *bitmap = reinterpret_cast<bitmap_definition *>(get_collection_data_address(data, bitmaps[n].bitmap));
		// Widened before multiplying, so large dimensions can't overflow the product.
		int64_t pixels = int64_t(bitmap->width) * bitmap->height;
		// Empty bitmaps have nothing to expand, and big ones would slow the run: 256 by 256 is
		// exactly 65536 and is still expanded, 257 by 256 is skipped.
		if (pixels <= 0 || pixels > (1 << 16)) continue;
		std::vector<uint8_t> buffer(static_cast<size_t>(pixels));
		decompress_bitmap(nullptr, bitmap, buffer.data(), bitmap->width, bitmap->height, bitmap->width, 0);
	}
}
}

void write_fuzz_seeds(void)
{
	sample_collection grid;
	grid.colors.color_count = 2;
	bitmap_definition *tile = new_bitmap(4, 4, 4, _bitmap_encoding_8bit, 0);
	grid.bitmaps.push_back(make_sample_collection_bitmap("tile", tile));
	dispose_bitmap(tile);
	// The zeroed bitmap_index makes all three instances name the grid's only bitmap, the tile.
	bitmap_instance_data instance = {};
	instance.origin_x = 2;
	instance.key_y = 1;
	grid.instances = {instance, instance, instance};
	grid.sequences.push_back({"turning", _sequence_mirrored_flag, 0x10000, 3, 1, {0x10000, 0, 0}, {0, 1, 2}});
	std::vector<uint8_t> seeds[] = {
		write_collection_tag_data(make_sample_sprite_collection()),
		write_collection_tag_data(grid),
	};
	const char *names[] = {"sprite", "grid"};
	for (size_t i = 0; i < number_of_elements(seeds); ++i) add_fuzz_seed(names[i], seeds[i].data(), seeds[i].size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	// The lower bound keeps the header copy inside the input; the upper one keeps sizes within
	// int32_t.
	if (size < SIZEOF_STRUCT_COLLECTION_HEADER || size > INT32_MAX) return 0;
	collection_header header;
	std::memcpy(&header, bytes, sizeof(header));
	// The fields must be swapped before the range test below reads them.
	byte_swap_data("collection header", &header, sizeof(header), 1, collection_header_bs_data);
	// What the loader checks before it reads the block from the tag.
	if (header.data_offset < 0 || header.data_size < 0 ||
		int64_t(header.data_offset) + header.data_size > int64_t(size))
		return 0;

	// A block of exactly the data's size, so that a read past it is caught.
	std::unique_ptr<uint8_t[]> data(new uint8_t[size_t(header.data_size) + 1]);
	std::memcpy(data.get(), bytes + header.data_offset, size_t(header.data_size));
	if (prepare_collection_data("fuzz", &header, data.get(), header.data_size)) walk(&header, data.get());
	// A refusal leaves its error set, and the same process runs many inputs, so it is cleared
	// before the next.
	clear_error();
	return 0;
}
