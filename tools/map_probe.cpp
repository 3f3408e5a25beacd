// Reads the sample map saved in an application folder and prints one fact
// about it, for the editor's window checks: they edit the map as a person
// would, save it and read the answer here.
// Usage: map_probe <application folder> <probe>
//   height-changes   how many vertices differ from the generated ground, and by
//                    how much: "changed N +delta:count ..."
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/map/mesh.h"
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

struct map_probe_definition
{
	const char *name;
	void (*print)(void);
};

const map_probe_definition map_probes[] = {
	{"height-changes", print_height_changes},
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
