// Reads the sample map saved in an application folder and prints one fact
// about it, for the editor's window checks: they edit the map as a person
// would, save it and read the answer here.
// Usage: map_probe <application folder> <probe>
//   height-changes   how many vertices differ from the generated ground, and by
//                    how much: "changed N +delta:count ..."
//   terrain-types    how many triangles carry each terrain type:
//                    "triangles type:count ..."
//   map-actions      the count of the map's actions, then one line each:
//                    "index type name" (type "-" when it has none)
//   editor-markers   the markers the editor placed (identifiers from 10000),
//                    one line each: "type identifier x y z facing"
//   unshadowed-tiles the landscape tiles whose every shadow pixel is 255 (no
//                    shadow): "unshadowed N of M: index ..."
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/map/mesh.h"
#include "map_actions/map_actions.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
void print_height_changes(void)
{
	std::map<int32_t, int32_t> deltas;
	int32_t changed = 0;
	for (int32_t y = 0; y < get_mesh_height(); ++y)
	{
		for (int32_t x = 0; x < get_mesh_width(); ++x)
		{
			int32_t delta = int32_t(get_mesh_cell(x, y)->height) - sample_map_height(x, y);
			if (delta == 0) continue;
			deltas[delta] += 1;
			changed += 1;
		}
	}
	std::printf("changed %d", int(changed));
	for (auto [delta, count] : deltas) std::printf(" %+d:%d", int(delta), int(count));
	std::printf("\n");
}

void print_terrain_types(void)
{
	std::map<int32_t, int32_t> counts;
	for (int32_t y = 0; y < get_mesh_height(); ++y)
	{
		for (int32_t x = 0; x < get_mesh_width(); ++x)
		{
			uint16_t flags = get_mesh_cell(x, y)->flags;
			counts[(flags >> 4) & 0xF] += 1;
			counts[flags & 0xF] += 1;
		}
	}
	std::printf("triangles");
	for (auto [type, count] : counts) std::printf(" %d:%d", int(type), int(count));
	std::printf("\n");
}

void print_map_actions(void)
{
	int16_t count = get_map_action_count();
	std::printf("%d actions\n", int(count));
	for (int16_t index = 0; index < count; ++index)
	{
		tag type = get_map_action_type(index);
		std::printf(
			"%d %s %s\n", int(index), type == tag(NONE) ? "-" : tag_to_string(type), get_map_action_name(index));
	}
}

void print_editor_markers(void)
{
	int32_t count;
	const marker_data *markers = get_mesh_markers(&count);
	for (int32_t i = 0; i < count; ++i)
	{
		const marker_data &marker = markers[i];
		if (marker.identifier < 10000) continue;
		std::printf("%d %d %d %d %d %d\n", int(marker.type), int(marker.identifier), int(marker.location.x),
			int(marker.location.y), int(marker.location.z), int(marker.placement[0]));
	}
}

void print_unshadowed_tiles(void)
{
	int32_t tiles = (get_mesh_width() / MESH_SIZE_UNIT) * (get_mesh_height() / MESH_SIZE_UNIT);
	std::vector<int32_t> unshadowed;
	for (int32_t tile = 0; tile < tiles; ++tile)
	{
		const uint8_t *pixels = get_mesh_shadow_tile(tile);
		const int32_t count = MESH_TILE_TEXEL_WIDTH * MESH_TILE_TEXEL_WIDTH;
		if (pixels && std::all_of(pixels, pixels + count, [](uint8_t p) { return p == 255; }))
			unshadowed.push_back(tile);
	}
	std::printf("unshadowed %d of %d:", int(unshadowed.size()), int(tiles));
	for (int32_t tile : unshadowed) std::printf(" %d", int(tile));
	std::printf("\n");
}

struct map_probe_definition
{
	const char *name;
	void (*print)(void);
};

const map_probe_definition map_probes[] = {
	{"height-changes", print_height_changes},
	{"terrain-types", print_terrain_types},
	{"map-actions", print_map_actions},
	{"editor-markers", print_editor_markers},
	{"unshadowed-tiles", print_unshadowed_tiles},
};

const map_probe_definition *find_map_probe(const char *name)
{
	for (const map_probe_definition &probe : map_probes)
	{
		if (std::strcmp(probe.name, name) == 0) return &probe;
	}
	return nullptr;
}
} // namespace

int main(int argc, char **argv)
{
	const map_probe_definition *probe = argc == 3 ? find_map_probe(argv[2]) : nullptr;
	if (!probe)
	{
		std::fprintf(stderr, "usage: map_probe <application folder> <probe>; probes:");
		for (const map_probe_definition &known : map_probes) std::fprintf(stderr, " %s", known.name);
		std::fprintf(stderr, "\n");
		return 2;
	}
	std::error_code error;
	std::filesystem::current_path(argv[1], error);
	if (error)
	{
		std::fprintf(stderr, "map_probe: can't use the folder '%s': %s\n", argv[1], error.message().c_str());
		return 1;
	}
	get_system_version();
	initialize_error_manager("map_probe");
	initialize_tag_files();
	initialize_sample_map_modules();
	if (!tag_files_open(false, nullptr, 0, int16_t(NONE)) || !open_sample_map(subgroup_tag_from_name(SAMPLE_MAP_NAME)))
	{
		std::fprintf(
			stderr, "map_probe: the sample map can't be opened in '%s' (see %s there)\n", argv[1], LOG_FILE_NAME);
		return 1;
	}
	probe->print();
	close_sample_map();
	tag_files_close();
	return 0;
}
