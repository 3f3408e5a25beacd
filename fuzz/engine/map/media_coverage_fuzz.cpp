// A map's media coverage region: whatever 16-bit values a map stores there,
// taking it either refuses it through the error manager (and the map has no
// coverage) or gives rows that every texel question can walk without leaving
// the region; the editor's decoder refuses the same regions, reads the same
// texels, and writes an accepted region back word for word. Each input is the region as native 16-bit values, for a map of
// 32 x 32 cells (256 x 256 texels).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cseries/formatting.h"
#include "engine/map/media_coverage.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
const char *const FUZZ_MAP_NAME = "fuzz coverage";
const int32_t TEXELS = 256;

// A tag store of our own in a fresh folder, with a small map open.
void open_fuzz_map(void)
{
	static bool opened = false;
	if (opened) return;
	opened = true;
	open_tag_store_in_temporary_folder("coverage-fuzz");
	initialize_sample_map_modules();
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, FUZZ_MAP_NAME, MESH_DEFINITION_VERSION);
	tag landscape = write_sample_landscape(FUZZ_MAP_NAME, 1, 1);
	tag media = write_sample_media(landscape);
	if (index == NONE || media == tag(NONE) || !create_mesh_tag(index, media, 1, 1) ||
		!open_sample_map(tag_file_get_subgroup_tag(index)))
		std::abort();
}

std::vector<int16_t> region_with_rows(const std::vector<std::vector<int16_t>> &rows)
{
	std::vector<int16_t> region;
	for (int32_t y = 0; y < TEXELS; ++y)
	{
		if (size_t(y) < rows.size()) region.insert(region.end(), rows[size_t(y)].begin(), rows[size_t(y)].end());
		region.push_back(int16_t(TEXELS));
	}
	return region;
}

void add_region_seed(const char *name, const std::vector<int16_t> &region)
{
	add_fuzz_seed(name, region.data(), region.size() * sizeof(int16_t));
}
}

void write_fuzz_seeds(void)
{
	add_region_seed("nothing_covered", region_with_rows({}));
	add_region_seed("a_lake", region_with_rows({{}, {10, 20}, {8, 22}, {0, 30, 200}, {255}}));
	add_region_seed("decreasing", region_with_rows({{20, 10}}));
	std::vector<int16_t> short_region = region_with_rows({{5, 6}});
	short_region.resize(short_region.size() - 3);
	add_region_seed("short", short_region);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 1 << 20) return 0;
	open_fuzz_map();
	// The region lives in memory the map owns: a copy, aligned.
	std::vector<int16_t> region((size + 1) / 2);
	if (size) std::memcpy(region.data(), data, size);
	dispose_media_coverage();
	const bool taken = initialize_media_coverage(region.data(), int32_t(size));
	std::vector<uint16_t> words(region.begin(), region.end());
	std::vector<uint8_t> decoded;
	char reason[TEMPORARY_TEXT_SIZE];
	const bool read = size % 2 == 0 &&
		decode_media_coverage_region(words.data(), int32_t(words.size()), TEXELS, TEXELS, &decoded, reason);
	// One rule for every reader of a region.
	if (size != 0 && read != taken) std::abort();
	for (int32_t y = 0; y < TEXELS; ++y)
		for (int32_t x = 0; x < TEXELS; x += read ? 1 : 7)
		{
			const bool covered = point_in_media_coverage(x, y);
			if (read ? covered != (decoded[size_t(y) * TEXELS + size_t(x)] != 0) : covered) std::abort();
		}
	if (read && encode_media_coverage_region(decoded.data(), TEXELS, TEXELS) != words) std::abort();
	// Nothing may keep pointing into this input's copy.
	dispose_media_coverage();
	initialize_media_coverage(nullptr, 0);
	clear_error();
	return 0;
}
