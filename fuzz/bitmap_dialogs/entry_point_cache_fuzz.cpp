// Map headers from outside: the input is cut into up to four maps (each a
// length byte, a version byte and that many bytes of header), written as
// local map tags named with numbers, listed, and read by the entry point
// cache, which must leave out what it cannot read and never halt.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap_dialogs/entry_point_list_control.h"
#include "engine/map/mesh_tag.h"
#include "fuzz_support.h"
#include "sample_data.h"

namespace
{
const char *const MAP_NAMES[] = {"101 first", "250 second", "vt00", "77 fourth"};
constexpr size_t MAXIMUM_MAPS = 4;

void start_once(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	initialize_fuzz_engine();
	open_tag_store_in_temporary_folder("entry_point_cache_fuzz");
}

std::vector<uint8_t> good_header(uint32_t flags)
{
	std::vector<uint8_t> header(SIZEOF_STRUCT_MESH_HEADER, 0);
	for (int byte = 0; byte < 4; ++byte)
		header[offsetof(mesh_header, map_flags) + size_t(byte)] = uint8_t(flags >> (24 - 8 * byte));
	return header;
}
} // namespace

void write_fuzz_seeds(void)
{
	// Each map's length byte counts 8-byte units of header.
	std::vector<uint8_t> seed;
	const uint32_t flags[] = {0x110000, 0x100002, 0x910000};
	for (uint32_t one : flags)
	{
		const std::vector<uint8_t> header = good_header(one);
		seed.push_back(uint8_t(header.size() / 8));
		seed.push_back(MESH_DEFINITION_VERSION);
		seed.insert(seed.end(), header.begin(), header.end());
	}
	add_fuzz_seed("three-maps", seed.data(), seed.size());
	const uint8_t short_map[] = {3, MESH_DEFINITION_VERSION, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
	add_fuzz_seed("short-map", short_map, sizeof(short_map));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 8192) return 0;
	start_once();
	size_t offset = 0, maps = 0;
	for (; maps < MAXIMUM_MAPS && offset + 2 <= size; ++maps)
	{
		const size_t length = std::min<size_t>(size_t(data[offset]) * 8, size - offset - 2);
		const int16_t version = int16_t(data[offset + 1]);
		replace_fuzz_tag(MESH_DEFINITION_GROUP_TAG, MAP_NAMES[maps], version, data + offset + 2, int32_t(length));
		offset += 2 + length;
	}
	for (size_t n = maps; n < MAXIMUM_MAPS; ++n)
	{
		tag_index old = tag_file_find(MESH_DEFINITION_GROUP_TAG, subgroup_tag_from_name(MAP_NAMES[n]));
		if (old != NONE) tag_file_delete(old);
	}
	// The store lists local maps once per opening run.
	initialize_tag_files();
	if (!tag_files_open(false, nullptr, 0, int16_t(NONE))) std::abort();
	if (build_entry_point_cache())
	{
		for (int16_t n = 0; n < get_entry_point_cache_count(); ++n)
			if (const entry_point_data *entry = get_entry_point_cache_entry(n))
				if (std::memchr(entry->name, 0, sizeof(entry->name)) == nullptr) std::abort();
		find_entry_point_plugin_index(four_cc("vt00"));
		dispose_entry_point_cache();
	}
	clear_error();
	return 0;
}
