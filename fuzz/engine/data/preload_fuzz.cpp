// 'prel' tags: whatever the bytes, the list's header is either refused with
// error 10 or names records that lie inside the tag and fill no more than the
// bytes it gives them, so reading and swapping them stays inside the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/data/preload_definitions.h"
#include "fuzz_support.h"

namespace
{
void put_word(std::vector<uint8_t> &bytes, uint32_t value)
{
	for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

std::vector<uint8_t> preload_tag(std::vector<uint32_t> records, uint32_t trailing)
{
	std::vector<uint8_t> bytes;
	uint32_t size = uint32_t(records.size() * 4);
	for (uint32_t word : {size / 8, 32u, size, 0u, 0u, 32u + size, 0u, 0u}) put_word(bytes, word);
	for (uint32_t word : records) put_word(bytes, word);
	bytes.resize(bytes.size() + trailing, 0);
	return bytes;
}
}

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> seeds[] = {
		preload_tag({four_cc("mesh"), 1, four_cc(".256"), 2, four_cc("font"), 3}, 16),
		preload_tag({}, 0),
	};
	const char *names[] = {"three", "empty"};
	for (size_t i = 0; i < number_of_elements(seeds); ++i) add_fuzz_seed(names[i], seeds[i].data(), seeds[i].size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	if (size < SIZEOF_STRUCT_PRELOAD_DEFINITION || size > INT32_MAX) return 0;
	preload_header header;
	std::memcpy(&header, bytes, sizeof(header));
	byte_swap_data("preload", &header, sizeof(header), 1, preload_header_bs_data);
	if (check_preload_header(&header, int32_t(size), "fuzz"))
	{
		// A block of exactly the list's size, as the loader allocates.
		std::unique_ptr<uint8_t[]> records(new uint8_t[size_t(header.preload_size)]);
		std::memcpy(records.get(), bytes + header.preload_offset, size_t(header.preload_size));
		byte_swap_data(
			"preload_data", records.get(), SIZEOF_STRUCT_PRELOAD_DATA, header.preload_count, preload_data_bs_data);
		if (int64_t(header.preload_count) * SIZEOF_STRUCT_PRELOAD_DATA > header.preload_size) std::abort();
	}
	clear_error();
	return 0;
}
