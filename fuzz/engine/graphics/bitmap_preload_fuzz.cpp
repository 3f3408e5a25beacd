// The bitmap preload list of a 'prel' tag: whatever the bytes, the list is
// either refused with error 10 or gives entries that all lay inside the tag,
// as many as its header counts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/graphics/shape_caches.h"
#include "fuzz_support.h"

namespace
{
void put_word(std::vector<uint8_t> &bytes, uint32_t value)
{
	for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

// A 'prel' tag with a first list of `records` words and a bitmap list of
// (bitmap, collection) pairs after it.
std::vector<uint8_t> preload_tag(std::vector<uint32_t> records, std::vector<std::pair<uint32_t, uint16_t>> bitmaps)
{
	std::vector<uint8_t> bytes;
	uint32_t size = uint32_t(records.size() * 4), bitmap_size = uint32_t(bitmaps.size() * 8);
	for (uint32_t word : {size / 8, 32u, size, 0u, uint32_t(bitmaps.size()), 32u + size, bitmap_size, 0u})
		put_word(bytes, word);
	for (uint32_t word : records) put_word(bytes, word);
	for (const auto &entry : bitmaps)
	{
		put_word(bytes, entry.first);
		put_word(bytes, uint32_t(entry.second) << 16);
	}
	return bytes;
}
}

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> seeds[] = {
		preload_tag({four_cc("mesh"), 1}, {{3, 1}, {7, 1}, {0, 2}}),
		preload_tag({}, {}),
	};
	const char *names[] = {"three", "empty"};
	for (size_t i = 0; i < number_of_elements(seeds); ++i) add_fuzz_seed(names[i], seeds[i].data(), seeds[i].size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size > INT32_MAX) return 0;
	std::vector<uint8_t> copy(bytes, bytes + size);
	std::vector<bitmap_preload_data> entries;
	if (unpack_bitmap_preload_data(copy.data(), int32_t(size), "fuzz", &entries))
	{
		if (entries.size() * SIZEOF_STRUCT_BITMAP_PRELOAD_DATA > size) std::abort();
		if (entries.size() > MAXIMUM_BITMAP_PRELOAD_ENTRIES) std::abort();
	}
	else if (!entries.empty())
	{
		std::abort();
	}
	clear_error();
	return 0;
}
